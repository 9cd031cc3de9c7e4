// The Next's boot cache: the whole state of a Next taken at a known point of
// its boot (a stage), kept in a file with a key that says exactly what it was
// made from (the two ROMs, the system card's firmware files, the board issue,
// the ROM patches, the program's version and the state's layout). A later
// start with the same key restores the file instead of booting.
//
//   auto fw = nextcache::ReadFiles(card, required, optional);   // the card's digest
//   key.Firmware = *fw;
//   nextcache::Write(dir, {.Key = key, .Stage = "settled", .Frames = n, .State = bytes});
//   auto e = nextcache::Read(dir, "settled", key);   // stale, damaged or no cache: an error
//
// File layout (".zxnc"): "ZXNEXTCACHE1\n", the header's length (32-bit big
// endian, never 0), the header as compact JSON, then the state bytes. The
// header carries the state's length and SHA-256: a file whose bytes do not
// agree with it is damaged and never restored. The functions keep no state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/jsonrecord/jsonrecord.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace nextcache {

using tarvo::Error;
using tarvo::Result;

using Stage = std::string;
inline constexpr std::string_view kSettled = "settled";
inline constexpr std::string_view kHandOver = "hand-over";

inline constexpr tarvo::ErrorKind ErrNoCache{"nextcache: no cache"};
inline constexpr tarvo::ErrorKind ErrDamaged{"nextcache: the cache file is damaged"};
inline constexpr tarvo::ErrorKind ErrStale{"nextcache: the cache is stale"};

struct FileDigest {
  std::string Path;  // canonical once combined
  i64 Size = 0;
  std::string SHA256;  // 64 lower-case hexadecimal digits
  bool operator==(const FileDigest&) const = default;
};
constexpr auto Fields(const FileDigest*) {
  using jsonrecord::Field, jsonrecord::Write;
  return std::make_tuple(Field("path", &FileDigest::Path, Write::Always),
                         Field("size", &FileDigest::Size, Write::Always),
                         Field("sha256", &FileDigest::SHA256, Write::Always));
}

struct Firmware {
  std::string Digest;
  std::vector<FileDigest> Files;  // sorted by canonical path
  bool operator==(const Firmware&) const = default;
};
constexpr auto Fields(const Firmware*) {
  using jsonrecord::Field, jsonrecord::Write;
  return std::make_tuple(Field("digest", &Firmware::Digest, Write::Always),
                         Field("files", &Firmware::Files, Write::Always));
}

struct Key {
  std::string BootROM;                              // SHA-256 of the boot ROM file
  std::string DivMMCROM;                            // SHA-256 of the DivMMC ROM file
  nextcache::Firmware Firmware;                     // the card's required system files
  nextcache::Firmware Startup;                      // the required and the optional system files
  std::string Issue;                                // the board issue in decimal
  std::optional<std::vector<std::string>> Patches;  // the ROM patches' identity keys; unset when none
  std::string Version;                              // the program's version
  std::string Layout;                               // the machine state's layout fingerprint, hexadecimal

  // What differs between a cached key and the current one, in words.
  [[nodiscard]] static std::vector<std::string> Diff(const Key& cached, const Key& current);
  // Diff, and for the settled stage also the start-up files.
  [[nodiscard]] static std::vector<std::string> DiffFor(std::string_view stage, const Key& cached, const Key& current);
  bool operator==(const Key&) const = default;
};
constexpr auto Fields(const Key*) {
  using jsonrecord::Field, jsonrecord::Write;
  return std::make_tuple(
      Field("boot_rom", &Key::BootROM, Write::Always), Field("divmmc_rom", &Key::DivMMCROM, Write::Always),
      Field("firmware", &Key::Firmware, Write::Always), Field("startup", &Key::Startup, Write::Always),
      Field("issue", &Key::Issue, Write::Always), Field("patches", &Key::Patches, Write::Always),
      Field("version", &Key::Version, Write::Always), Field("layout", &Key::Layout, Write::Always));
}

using Time = std::chrono::system_clock::time_point;

struct Entry {
  nextcache::Key Key;
  nextcache::Stage Stage;
  i64 Frames = 0;  // the machine's frame count when the state was taken
  Time Created{};  // zero: now, when written
  std::vector<u8> State;
};

// One file of a listing. When Err is set the file could not be loaded and
// only Path and Size mean anything.
struct Info {
  std::string Path;
  nextcache::Stage Stage;
  nextcache::Key Key;
  i64 Frames = 0;
  Time Created{};
  i64 Size = 0;
  std::optional<Error> Err;
};

// "nextcache: the cache is stale: " and the words, of kind ErrStale.
[[nodiscard]] Error StaleError(const std::vector<std::string>& differs);

// A card file's path as compared: slashes for backslashes, no leading or
// trailing slash, upper case.
[[nodiscard]] std::string canonicalPath(std::string_view path);
// The lower-case hexadecimal SHA-256 of bytes.
[[nodiscard]] std::string SHA256Hex(std::span<const u8> bytes);

// The records with canonical paths, sorted, and their digest.
[[nodiscard]] Result<Firmware> Combine(std::vector<FileDigest> files);
// Reads the system files from a card image: every required path must be a
// file; missing optional ones are left out.
[[nodiscard]] Result<Firmware> ReadFiles(nextcard::ImageReader& card, std::span<const std::string> required,
                                         std::span<const std::string> optional);

// The cache file of a firmware digest and a stage in folder.
[[nodiscard]] std::string Path(const std::string& folder, std::string_view firmware, std::string_view stage);
// Writes the entry through a temporary file renamed into place.
[[nodiscard]] Result<void> Write(const std::string& folder, const Entry& entry);
// The entry cached for stage and key; ErrNoCache, ErrDamaged or ErrStale.
[[nodiscard]] Result<Entry> Read(const std::string& folder, std::string_view stage, const Key& key);
// Decodes the bytes of a cache file.
[[nodiscard]] Result<Entry> Decode(std::span<const u8> file);
// Every ".zxnc" file of folder, in path order.
[[nodiscard]] std::vector<Info> List(const std::string& folder);

struct Pruned {
  int Count = 0;             // files deleted
  std::optional<Error> Err;  // the delete that stopped the pruning
};
// Deletes the files that cannot be loaded or that keep refuses, then any
// leftover temporary files.
[[nodiscard]] Pruned Prune(const std::string& folder, const std::function<bool(const Info&)>& keep);

}  // namespace nextcache
