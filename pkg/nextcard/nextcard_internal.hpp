// The package's inner steps, shared between its files and its tests.
#pragma once

#include <array>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/nextcard/nextcard.hpp"

namespace nextcard::detail {

using tarvo::Result;

// reader.cpp
struct PartitionInfo {
  std::array<u8, kSectorBytes> mbr{};
  i64 start = 0;
  u32 sectors = 0;
};
// The image's sector 0 and its first partition, when it is a FAT32 one.
[[nodiscard]] Result<PartitionInfo> partition(ImageReader& img);
// The layout the boot sector of the partition at start describes; with label,
// also the boot sector's label (kNoLabel when it keeps none).
[[nodiscard]] Result<geometry> readGeometry(ImageReader& img, i64 start, VolumeLabel* label = nullptr);
// The label as kept: one of only blanks and zero bytes is none (kNoLabel).
[[nodiscard]] VolumeLabel labelOrNone(std::span<const u8, 11> bytes);
// The clusters of the chain from first, in order.
[[nodiscard]] Result<std::vector<u32>> chain(const Volume& v, u32 first);
// The chain's clusters read into one buffer.
[[nodiscard]] Result<std::vector<u8>> readChain(const Volume& v, u32 first);
// The short name as shown: name "." extension, small letters by NTRes.
[[nodiscard]] std::string shortDisplay(u8 ntres, std::span<const u8, 11> name);
// The checksum long-name entries carry of their short name.
[[nodiscard]] u8 shortChecksum(std::span<const u8, 11> name);
// UTF-16 code units to UTF-8 (bad surrogates become U+FFFD), and back.
[[nodiscard]] std::string fromUTF16(std::span<const u16> units);
[[nodiscard]] std::vector<u16> toUTF16(std::string_view text);
// Whether two names are the same ignoring case.
[[nodiscard]] bool equalFold(std::string_view a, std::string_view b);

// builder.cpp
[[nodiscard]] Result<geometry> buildGeometry(i64 start, u32 sectors);
[[nodiscard]] std::array<u8, kSectorBytes> bootSector(const geometry& g, const VolumeLabel& label = kNextLabel);
[[nodiscard]] std::array<u8, kSectorBytes> fsInfoSector(u32 freeClusters, u32 nextFree);
[[nodiscard]] Result<void> assignShortNames(Node& folder);
struct ShortName {
  bool exact = false;
  std::array<u8, 11> name{};
};
[[nodiscard]] ShortName makeShort(std::string_view name);
[[nodiscard]] u32 longSlots(const Node& node);
// The entries of a folder; a labelled root has one more, its label entry.
[[nodiscard]] u32 dirEntryCount(const Node& folder, bool isRoot, bool labelled = false);
// Encodes folder's entries into buf (zero-filled, large enough); a root given
// a label starts with its label entry.
void encodeDir(std::span<u8> buf, const Node& folder, const Node* parent, bool isRoot,
               const VolumeLabel* label = nullptr);
// The Times of a broken-down local time (nanoseconds within the second).
[[nodiscard]] std::array<u8, 11> fatTimes(const std::tm& local, long nanos);
[[nodiscard]] std::array<u8, 11> fatTimes(std::chrono::system_clock::time_point t);
[[nodiscard]] std::array<u8, 11> touchWrite(std::chrono::system_clock::time_point t, std::array<u8, 11> times);

// image_file.cpp
// The system's text for errno err, its first letter small ("no such file or directory").
[[nodiscard]] std::string causeOf(int err);

// identity.cpp
// Writes the four signature bytes at offset 440.
[[nodiscard]] Result<void> writeSignature(ImageWriter& img, u32 sig);

// changes.cpp
// The folder at path below root, made where absent. Error: "the card has a
// file called <part> where the folder would go".
[[nodiscard]] Result<Node*> folderOf(Node& root, std::string_view path);
// Puts a file into folder: replaces the content of one of that name.
[[nodiscard]] Result<void> putFile(Node& folder, std::string_view name, std::span<const u8> bytes);
// Whether two paths reach the same file.
[[nodiscard]] Result<bool> sameFile(const std::string& a, const std::string& b);
// Forgets every node's short name and its case bits, so that the builder assigns fresh ones.
void clearShortNames(Node& n);

// checks.cpp
// The configuration folder + tarvo/next from the two variables' values.
[[nodiscard]] Result<std::string> defaultDirFrom(const char* xdgConfigHome, const char* home);

}  // namespace nextcard::detail
