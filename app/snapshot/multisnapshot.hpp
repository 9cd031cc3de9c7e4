// Multisnapshots (.tms): every machine of the deck in one zip archive, with
// the deck's tiling, front machine and window zoom.
//
// The archive holds "manifest.json" (JSON indented by two spaces and a line
// feed) and then one own-format snapshot per machine, "machine01.tvs" and on,
// all deflated. Readers take the first entry of each name, ignore entries the
// manifest does not name, and check every size the archive declares before
// they read a byte of it.
//
//   multiManifest m{.layout = "Side by Side", .front = 1, .machines = {{.model = "48k"}, {.model = "next"}}};
//   if (auto ok = writeMultiSnapshot("deck.tms", {snap1, snap2}, m); !ok) ...
//   auto read = readMultiSnapshot("deck.tms");   // read->snapshots, read->manifest
//
// Everything runs synchronously on the calling thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot/file_layer.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr std::string_view kMultiSnapshotFormat = "tarvo-multisnapshot";
inline constexpr int kMultiSnapshotVersion = 1;
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr int kMaxMultiMachines = 32;
inline constexpr u64 kManifestLimit = u64(1) << 20;      // 1 MiB
inline constexpr u64 kMultiEntryLimit = u64(256) << 20;  // 256 MiB per machine
inline constexpr u64 kMultiTotalLimit = u64(1) << 30;    // 1 GiB for all machines

struct multiMachineEntry {
  std::string file;   // the machine's entry in the archive
  std::string model;  // the model key ("48k", "next", ...)
  std::string name;   // the deck's name for it; may be empty
  bool renamed = false;
  friend bool operator==(const multiMachineEntry&, const multiMachineEntry&) = default;
};

struct multiManifest {
  std::string format;
  int version = 0;
  std::string layout;  // the tiling's caption ("Side by Side", ...)
  int front = 0;       // index of the machine in front
  int zoom = 0;        // the window zoom; 0 not kept
  std::vector<multiMachineEntry> machines;

  // The manifest's rules, shared by the writer and the readers.
  [[nodiscard]] Result<void> check() const;
  friend bool operator==(const multiManifest&, const multiManifest&) = default;
};

// Whether the path's extension (after its last point past the last
// separator) is ".tms" in any case.
[[nodiscard]] bool isMultiSnapshotPath(std::string_view path);

// The manifest as the archive keeps it: two-space JSON and a line feed, the
// empty zoom, names and renamed flags left out.
[[nodiscard]] std::string encodeManifest(const multiManifest& m);

// Writes the machines' snapshots (deck order) with the manifest, whose
// format, version and files are filled in here. The file is replaced in one
// rename; on failure the old file stays and no temporary file is left.
[[nodiscard]] Result<void> writeMultiSnapshot(const std::string& path, const std::vector<std::vector<u8>>& snapshots,
                                              multiManifest manifest, const FileLayer& files = systemFiles());

// One entry of an open archive.
struct ZipEntry {
  std::string name;
  i64 size = 0;  // the uncompressed size the archive declares
};

// A zip archive open for reading, over a file or bytes that outlive it.
class ZipArchive {
 public:
  [[nodiscard]] static Result<std::unique_ptr<ZipArchive>> OpenFile(const std::string& path);
  [[nodiscard]] static Result<std::unique_ptr<ZipArchive>> OpenMemory(std::span<const u8> bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Positions the archive at the first entry of that name; none when it has
  // none.
  [[nodiscard]] Result<std::optional<ZipEntry>> Find(std::string_view name);
  // Reads up to size bytes of the entry found last; 0 at its end.
  [[nodiscard]] Result<size_t> ReadData(std::span<u8> into);

 private:
  struct Source;
  explicit ZipArchive(std::unique_ptr<Source> source);
  [[nodiscard]] Result<void> reopen();

  std::unique_ptr<Source> source_;
  void* handle_ = nullptr;  // struct archive*
  bool fresh_ = false;      // no header read since it was opened
};

// The entry found last, read whole under a size limit: "<name> is too big"
// when it declares or holds more.
[[nodiscard]] Result<std::vector<u8>> readZipEntry(ZipArchive& archive, const ZipEntry& entry, u64 limit);

struct OpenedMultiSnapshot {
  std::unique_ptr<ZipArchive> archive;
  multiManifest manifest;
};
struct MultiSnapshotContents {
  std::vector<std::vector<u8>> snapshots;  // in manifest order
  multiManifest manifest;
};

// The archive, still open, and its checked manifest.
[[nodiscard]] Result<OpenedMultiSnapshot> openMultiSnapshot(const std::string& path);
// The checked manifest alone.
[[nodiscard]] Result<multiManifest> peekMultiSnapshot(const std::string& path);
// Every machine's snapshot and the manifest.
[[nodiscard]] Result<MultiSnapshotContents> readMultiSnapshot(const std::string& path);

// The same over an archive already open (for a multisnapshot held in memory).
[[nodiscard]] Result<multiManifest> readManifest(ZipArchive& archive);
[[nodiscard]] Result<MultiSnapshotContents> readMultiSnapshot(std::unique_ptr<ZipArchive> archive);

}  // namespace tarvo
