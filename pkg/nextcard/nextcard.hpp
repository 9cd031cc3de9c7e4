// nextcard: SD-card images of the Next (a master boot record with one FAT32
// partition): reading them, building them and checking the boot files.
//
//   auto img = OpenImage("next-card.img");             // the byte source
//   auto vol = Open(**img);                             // tree and FAT in memory
//   if (const Node* n = vol->Root.Find("TBBLUE.FW")) auto bytes = vol->ReadFile(*n);
//
//   Node root = NewDir("");                            // a tree to write
//   root.AddDir("games").Add("hello.nex", bytes);
//   auto out = CreateImage("card.img.part", 280 << 20); // final length, sparse
//   auto err = Build(**out, mbr, 2048, sectors, root, nullptr, nullptr);
//
// Image files are outside input: every size the boot sector claims is checked
// against the image before it is used, so a damaged or hostile card fails with
// an error and never allocates more than the image holds or walks in circles.
//
// Sections: reader.cpp (Open, Volume, Node lookups), builder.cpp (Build and the
// tree operations), checks.cpp (the boot-file folder and its checks),
// image_file.cpp (images as host files). Nothing here is shared between threads:
// a Volume is used by one task at a time; only the clock may be swapped.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace nextcard {

using tarvo::Result;

inline constexpr u32 kSectorBytes = 512;
// The least number of clusters of a FAT32 volume (and of a card the firmware boots).
inline constexpr u32 kMinClusters = 65525;

// A random-access byte source that knows its length. A read past the end is
// short without an error; only a failing device reports one.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // Reads up to buf.size() bytes at offset; gives the number read.
  [[nodiscard]] virtual Result<size_t> ReadAt(std::span<u8> buf, u64 offset) = 0;
  [[nodiscard]] virtual u64 Size() const = 0;
};

// Writes whole buffers at byte offsets of an image.
class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  [[nodiscard]] virtual Result<void> WriteAt(std::span<const u8> buf, u64 offset) = 0;
};

// The layout numbers of a volume.
struct geometry {
  i64 start = 0;         // first sector of the partition in the image
  u32 sectors = 0;       // total sectors of the volume
  u32 perCluster = 0;    // sectors per cluster
  u32 reserved = 0;      // reserved sectors before the first FAT
  u32 fats = 0;          // FAT copies
  u32 fatSectors = 0;    // sectors per FAT copy
  u32 rootCluster = 0;   // first cluster of the root folder
  u32 fsInfo = 0;        // free-space record, relative to start
  u32 backupBoot = 0;    // backup boot sector, relative to start
  u32 clusterCount = 0;  // data clusters, numbered 2 to clusterCount + 1

  [[nodiscard]] u64 clusterBytes() const { return u64{perCluster} * kSectorBytes; }
  [[nodiscard]] u64 fatOffset(u32 copy) const {
    return (static_cast<u64>(start) + reserved + u64{copy} * fatSectors) * kSectorBytes;
  }
  [[nodiscard]] u64 clusterOffset(u32 c) const {
    return (static_cast<u64>(start) + reserved + u64{fats} * fatSectors + (u64{c} - 2) * perCluster) * kSectorBytes;
  }
};

// One file or folder of a card's tree. A folder owns its children.
struct Node {
  // Filled by the reader (and used by the builder).
  std::string Name;            // the long name, else the short name as shown
  std::array<u8, 11> Short{};  // 8.3 as stored; all zero: not assigned yet
  u8 NTRes = 0;                // bit 3: name part in small letters, bit 4: extension
  u8 Attr = 0;                 // 0x10 folder, 0x20 archive
  std::array<u8, 11> Times{};  // entry bytes 13-19 then 22-25
  u32 Size = 0;                // file length (0 for folders)
  std::vector<std::unique_ptr<Node>> Children;
  bool hasLong = false;  // carries (or is to be written with) a long name
  u32 src = 0;           // first cluster in the image it was read from
  // Filled by the builder.
  u32 first = 0;                        // first cluster assigned when written
  u32 count = 0;                        // clusters assigned when written
  std::optional<std::vector<u8>> data;  // content in memory; wins over src

  [[nodiscard]] bool IsDir() const { return (Attr & 0x10) != 0; }

  // The node at path ("/"-separated, case ignored, long or short names); null
  // when a part is missing. The empty path gives this node.
  [[nodiscard]] Node* Find(std::string_view path);
  [[nodiscard]] const Node* Find(std::string_view path) const;
  // Visits this node with the empty path, then everything below it with
  // "/"-joined paths, in directory order.
  void Walk(const std::function<void(const std::string& path, const Node& node)>& fn) const;

  // builder.cpp: the tree operations; times come from the package's clock.
  // Appends a file holding a copy of bytes; the folder's write time becomes now.
  Node& Add(std::string_view name, std::span<const u8> bytes);
  // Appends a new folder; the folder's write time becomes now.
  Node& AddDir(std::string_view name);
  // Replaces a file's content; its write time becomes now.
  void SetData(std::span<const u8> bytes);
};

// A volume's label, 11 bytes padded with blanks, as the boot sector and the
// root folder's label entry keep it.
using VolumeLabel = std::array<u8, 11>;
// The label of the cards the program makes.
inline constexpr VolumeLabel kNextLabel{'N', 'E', 'X', 'T', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// What a volume without a label has in its boot sector.
inline constexpr VolumeLabel kNoLabel{'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};

// An opened card: its layout, its label, its first FAT and its whole folder tree.
struct Volume {
  ImageReader* img = nullptr;  // lent by the caller, who keeps it open
  geometry geo;
  // The root folder's label entry, else the boot sector's label, else kNoLabel.
  VolumeLabel Label = kNoLabel;
  std::vector<u32> fat;  // clusterCount + 2 entries, masked to 28 bits
  Node Root;

  [[nodiscard]] u32 ClusterCount() const { return geo.clusterCount; }
  [[nodiscard]] u32 SectorsPerCluster() const { return geo.perCluster; }
  // The content of a file node: its data when set, else its chain cut to Size.
  [[nodiscard]] Result<std::vector<u8>> ReadFile(const Node& node) const;
  // The path of the file whose first cluster begins at the byte offset.
  [[nodiscard]] std::optional<std::string> FileAt(u64 offset) const;
};

// reader.cpp
// Opens the image's first partition as a FAT32 volume and reads its tree.
[[nodiscard]] Result<Volume> Open(ImageReader& img);

// builder.cpp
// Supplies a file node's content when it carries no data.
using ContentFunc = std::function<Result<std::vector<u8>>(const Node&)>;
// Told (bytes of file content written so far, total bytes of all files).
using ProgressFunc = std::function<void(i64 done, i64 total)>;
// Writes the master boot record and a fresh FAT32 volume holding root into an
// image that already has its final length and reads as zeros. The label goes
// into the boot sector and, unless it is kNoLabel, into a label entry at the
// head of the root folder, as FAT checkers want the two to agree.
[[nodiscard]] Result<void> Build(ImageWriter& img, std::span<const u8> mbr, i64 start, u32 sectors, Node& root,
                                 const ContentFunc& content, const ProgressFunc& progress,
                                 const VolumeLabel& label = kNextLabel);
// A new folder node named name, with the times of now.
[[nodiscard]] Node NewDir(std::string_view name);

// The package's clock for the times the tree operations stamp.
using Clock = std::chrono::system_clock::time_point (*)();
// Replaces the clock (null: the system clock) and gives the one before.
Clock SetClock(Clock clock);

// checks.cpp: the folder of the Next's three boot files.
struct Files {
  std::string Dir, BootROM, DivMMCROM, Card;
  // All three exist and none is a folder.
  [[nodiscard]] bool Present() const;
};
// The boot files of folder, by their fixed names.
[[nodiscard]] Files In(const std::string& folder);
// The per-user folder of the boot files: the configuration folder + tarvo/next.
[[nodiscard]] Result<std::string> DefaultDir();
// The strict check of a folder as the setup leaves it.
[[nodiscard]] Result<void> Verify(const std::string& folder);
// The lenient check that a Next can start from the folder.
[[nodiscard]] Result<void> Usable(const std::string& folder);
// The strict check that a card boots a Next.
[[nodiscard]] Result<void> VerifyCard(ImageReader& img);

// Both sides of an image: what a card in a slot, a stamp and a rewrite use.
class ReadWriterAt : public ImageReader, public ImageWriter {};

// image_file.cpp: card images as host files.
class ImageFile final : public ReadWriterAt {
  struct Key {};

 public:
  // Made only by OpenImage and CreateImage; owns fd and closes it.
  ImageFile(Key, int fd, u64 size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  [[nodiscard]] Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override;
  [[nodiscard]] Result<void> WriteAt(std::span<const u8> buf, u64 offset) override;
  [[nodiscard]] u64 Size() const override { return size_; }
  // Closes the file now and gives the close's error; the destructor then does nothing.
  [[nodiscard]] Result<void> Close();

 private:
  friend Result<std::unique_ptr<ImageFile>> OpenImage(const std::string& path);
  friend Result<std::unique_ptr<ImageFile>> OpenImageRW(const std::string& path);
  friend Result<std::unique_ptr<ImageFile>> CreateImage(const std::string& path, u64 size, unsigned mode);
  int fd_;
  u64 size_;
  std::string path_;
};
// Opens an ordinary file for reading.
[[nodiscard]] Result<std::unique_ptr<ImageFile>> OpenImage(const std::string& path);
// Opens an existing ordinary file for reading and writing.
[[nodiscard]] Result<std::unique_ptr<ImageFile>> OpenImageRW(const std::string& path);
// Creates (or truncates) a file for reading and writing with the permission
// bits mode and sets its length without writing, so it stays sparse where the
// file system allows.
[[nodiscard]] Result<std::unique_ptr<ImageFile>> CreateImage(const std::string& path, u64 size, unsigned mode = 0666);

// identity.cpp: which card an image is, and new cards.
// The size of the program's own card and of every small new card (280 MiB),
// the least a new card may have.
inline constexpr u64 kOwnCardBytes = 0x11800000;
// The first sector of a new card's partition.
inline constexpr u32 kNewCardStart = 2048;
// How alike two identities are: 0 not the same card; 1 same size and
// partition table, a signature missing on one side; 2 the signature too.
using Match = int;
struct Identity {
  u32 Sig = 0;                 // disk signature (sector 0, bytes 440-443); 0: none
  i64 Size = 0;                // the image file's length
  std::array<u8, 64> Table{};  // the four partition entries (bytes 446-509)
  [[nodiscard]] bool Keyed() const { return Sig != 0; }
  [[nodiscard]] Match Compare(const Identity& other) const;
};
// The identity of an image of size bytes. Errors: "reading the partition
// table: ...", "the image has no partition table".
[[nodiscard]] Result<Identity> ReadIdentity(ImageReader& img, i64 size);
// The identity of a card file. Errors: "a folder is not a card image", "not
// an ordinary file" and those of the file system.
[[nodiscard]] Result<Identity> IdentityOfFile(const std::string& path);
// A random disk signature, never 0, from the system's random source; without
// one the program stops ("nextcard: no random numbers: ...").
[[nodiscard]] u32 NewSignature();
struct Stamped {
  bool stamped = false;
  Identity id;
};
// Gives a card without a signature a new one; a signed card is left as it is.
[[nodiscard]] Result<Stamped> Stamp(ReadWriterAt& card, i64 size);
// Writes a fresh signature into a card file (after a copy).
[[nodiscard]] Result<void> Resign(const std::string& path);
// A new card's sector 0 for an image of size bytes.
[[nodiscard]] std::array<u8, kSectorBytes> NewMBR(u64 size);
// Makes a card of size bytes holding root at path, through path + ".part".
// Errors: "a card has to be 280 MB or more", "<path> is already there", the
// builder's and the file system's.
[[nodiscard]] Result<void> NewCard(const std::string& path, i64 size, Node& root);

// changes.cpp: changes to an existing card. Each writes card + ".part" and
// renames it over the card; a failure leaves the card as it was and no
// ".part" behind. A stop requested on the token cancels a change before each
// file is copied and once more after the build ("cancelled").
struct File {
  std::string Name;  // a plain name, or a "/"-separated path for AddTree
  std::vector<u8> Data;
};
// The eight files that make a card bootable, in the order they are copied.
inline constexpr std::array<std::string_view, 8> SystemFiles{
    "TBBLUE.FW",
    "machines/next/config.ini",
    "machines/next/menu.def",
    "machines/next/enNextZX.rom",
    "machines/next/enAltZX.rom",
    "machines/next/enNxtmmc.rom",
    "machines/next/keymap.bin",
    "nextzxos/enSystem.sys",
};
// Five more files of the system card, copied when present.
inline constexpr std::array<std::string_view, 5> OptionalFiles{
    "machines/next/enNextMf.rom", "machines/next/gw03v33.rom", "nextzxos/RTC.SYS",
    "nextzxos/autoexec.1st",      "nextzxos/browser.cfg",
};
// What an unfinished setup can leave in the boot-files folder, in order.
inline constexpr std::array<std::string_view, 5> kLeftoverNames{
    "nextboot.rom.part", "distribution.zip", "distribution.zip.part", "distribution.img.part", "next-card.img.part",
};
struct Leftover {
  std::string Path;
  i64 Size = 0;
};
// Reads the card's tree, lets change alter it and writes the card anew with
// its own sector 0 and partition; the sectors outside the partition are kept.
[[nodiscard]] Result<void> rewriteCard(std::stop_token ctx, const std::string& card, const ProgressFunc& progress,
                                       const std::function<Result<void>(Node& root)>& change);
// Puts files into one folder of the card (made when absent); a file of the
// same name, case ignored, gets the new content and keeps its name.
[[nodiscard]] Result<void> AddFiles(std::stop_token ctx, const std::string& card, std::string_view folder,
                                    std::span<const File> files);
// Puts each file at its own path.
[[nodiscard]] Result<void> AddTree(std::stop_token ctx, const std::string& card, std::span<const File> files,
                                   const ProgressFunc& progress);
// Copies SystemFiles from the standard card onto target and checks that it
// boots; gives the bytes copied.
[[nodiscard]] Result<i64> MakeBootable(std::stop_token ctx, const std::string& standard, const std::string& target,
                                       const ProgressFunc& progress);
// The leftovers present in folder (folders of those names are not).
[[nodiscard]] std::vector<Leftover> Leftovers(const std::string& folder);
// Removes the leftovers in order; gives them, or the first removal's error
// (with removed, when given, holding those removed before it).
[[nodiscard]] Result<std::vector<Leftover>> Cleanup(const std::string& folder,
                                                    std::vector<Leftover>* removed = nullptr);

}  // namespace nextcard
