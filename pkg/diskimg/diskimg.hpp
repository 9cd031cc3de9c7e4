// diskimg: a +3 disk image read as a +3DOS (CP/M 2.2 style) file system, so
// that host files can be copied onto it, then written back.
//
//   auto img = diskimg::LoadFromFile("game.dsk");        // Result<DiskImage>
//   if (auto ok = img->ImportFile("loader.bin", "LOADER.BIN"); !ok) ...
//   if (auto ok = img->SaveToFile("game.dsk"); !ok) ...  // standard DSK
//
// The geometry is the +3's: one side, 40 to 45 tracks of nine 512-byte
// sectors, track 0 reserved, 1,024-byte blocks of two sectors counted from
// track 1 (linear sector s is on track s / 9 + 1, sector ID s mod 9 + 1), and
// a directory of 64 entries in blocks 0 and 1. Sectors are found by their ID
// in the track's sector list, as the controller and +3DOS find them.
//
// A DSK file (standard or extended) comes back as a standard DSK file; a file
// of exactly 368,640 bytes is the raw +3 image (head 0 then head 1, sectors
// in order) and comes back raw, its head-1 half untouched.
//
// Sections (file that defines them):
//   image.cpp      Load, Save, SaveToFile, sector access, the directory's I/O
//   directory.cpp  entries, FindFile, AddFile, the sector and block tables
//   file.cpp       Plus3DosHeader, open files, splitFilename, ImportFile
//
// Plain values, no threads, no SDL. A File points at its DiskImage, which
// must outlive it and not move while it is open.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace diskimg {

using tarvo::Error;
using tarvo::Result;

inline constexpr int kSectorsPerTrack = 9;
inline constexpr int kSectorBytes = 512;
inline constexpr int kBlockBytes = 1024;
inline constexpr int kDirEntries = 64;
inline constexpr int kDirBytes = 2048;
inline constexpr int kMaxFileBlocks = 256;
inline constexpr std::size_t kStandardTrackBytes = 4864;
inline constexpr std::size_t kRawImageBytes = 368640;
inline constexpr int kBlocksPerEntry = 16;
inline constexpr int kRecordsPerEntry = 128;

// The 256-byte Disk-Info block; its other 204 bytes are not kept.
struct DiskHeader {
  std::array<u8, 34> Signature{};
  std::array<u8, 14> Creator{};
  u8 TracksNum = 0;
  u8 SidesNum = 0;
  u16 TrackSize = 0;
};

struct DirectoryEntry {
  u8 Status = 0xE5;  // user number 0-15, 0xE5 free
  std::array<u8, 8> Name{};
  std::array<u8, 3> Extension{};
  u8 Extent = 0, Reserved1 = 0, Reserved2 = 0, RecordCount = 0;
  std::array<u8, 16> AllocationBlocks{};

  // Free: Status 0xE5, or Status 0 with a name of only 0x00 and 0x20 bytes.
  [[nodiscard]] bool isFree() const;
  [[nodiscard]] std::array<u8, 32> Bytes() const;
  [[nodiscard]] static DirectoryEntry FromBytes(std::span<const u8, 32> b);
  // NAME.EXT with bit 7 cleared and blanks and zeros dropped ("NAME" without
  // an extension).
  [[nodiscard]] std::string fileName() const;
};

struct Directory {
  std::array<DirectoryEntry, kDirEntries> Entries{};

  Directory() {
    for (auto& e : Entries) e.Status = 0;  // zeroed: free by the name rule
  }
  // The index of the first entry in use whose name matches, without regard to
  // case or surrounding blanks. "file %s not found".
  [[nodiscard]] Result<int> FindFile(std::string_view name) const;
  // Stores the entry in the first free slot with user 0; "no free directory
  // entry slots available".
  [[nodiscard]] Result<int> AddFile(const DirectoryEntry& entry);
  // The 64 entries encoded, free ones as 32 bytes of 0xE5.
  [[nodiscard]] Result<std::vector<u8>> Save() const;
};

// One flag per linear sector: the sectors allocated since the image was loaded.
struct SectorAllocation {
  std::vector<bool> allocated;
  // "sector range out of bounds", "sector %d already allocated".
  [[nodiscard]] Result<void> AllocateSectors(int first, int count);
  [[nodiscard]] Result<void> FreeSectors(int first, int count);
};

struct FileAllocation {
  std::vector<int> blockMap;     // first linear sector of each block
  std::vector<bool> freeBlocks;  // one flag per block

  // Blocks for size bytes: the lowest run of free blocks long enough, else the
  // lowest free ones one by one. "file size exceeds maximum (%d blocks needed,
  // max is %d)", "no free blocks available"; on failure nothing stays taken.
  [[nodiscard]] Result<std::vector<int>> AllocateFileSpace(i64 size, SectorAllocation& sectors);
  // "invalid block number: %d"; stops at the first failure.
  [[nodiscard]] Result<void> FreeBlocks(std::span<const int> blocks, SectorAllocation& sectors);
  [[nodiscard]] int lowestFree() const;  // -1 when none
};

// Writes all of bytes to the open descriptor fd (tests fail it part-way).
using SaveWriteHook = std::function<Result<void>(int fd, std::span<const u8> bytes)>;

class File;
struct ImportOptions;

class DiskImage {
 public:
  DiskHeader Header;
  // One track block per track (the Track-Info block and its data), null for a
  // track an extended file marks absent.
  std::vector<std::shared_ptr<std::vector<u8>>> Tracks;
  bool Modified = false;
  Directory directory;
  SectorAllocation allocation;
  FileAllocation fileAlloc;
  // Read from a raw 368,640-byte image: saved raw, with this head-1 half.
  bool raw = false;
  std::vector<u8> rawHead1;

  // The image as a file: the standard DSK form, or the raw image for one read
  // raw. Flushes the directory first. Refuses a track longer than 4,864 bytes.
  [[nodiscard]] Result<std::vector<u8>> Save();
  // Save() written over path through a temporary file renamed over it, so a
  // failure leaves the old file as it was; a new file gets 0666 less umask.
  [[nodiscard]] Result<void> SaveToFile(const std::string& path, const SaveWriteHook& write = {});

  // The 512 bytes of sector ID sector + 1 of the track; "invalid sector number".
  [[nodiscard]] Result<std::vector<u8>> GetSectorData(int track, int sector, int side) const;
  // "invalid sector size", "invalid sector number".
  [[nodiscard]] Result<void> SetSectorData(int track, int sector, int side, std::span<const u8> data);
  // Linear sector access (track s / 9 + 1, side 0).
  [[nodiscard]] Result<std::vector<u8>> readLinear(int s) const;
  [[nodiscard]] Result<void> writeLinear(int s, std::span<const u8> data);

  [[nodiscard]] Result<std::array<DirectoryEntry, kDirEntries>> GetDirectory() const;
  [[nodiscard]] Result<void> FlushDirectory();

  // file.cpp
  [[nodiscard]] Result<File> OpenFile(std::string_view name, bool create);
  // Copies a host file onto the disk under name, replacing a file of that
  // name; the blocks it takes hold nothing of a file that had them before.
  // Errors: the host file's, "file too large for +3DOS (max 8MB)", "%s has
  // nothing before its dot", "%q cannot be a +3DOS name: ..." (a character
  // isNameChar refuses, lower case counting as upper), and the disk's.
  [[nodiscard]] Result<void> ImportFile(const std::string& hostPath, std::string_view name,
                                        const ImportOptions* options = nullptr);
  // Frees the entries and blocks of the file of that name.
  [[nodiscard]] Result<void> deleteFile(std::string_view name);

  [[nodiscard]] int blockCount() const { return static_cast<int>(fileAlloc.freeBlocks.size()); }

 private:
  friend Result<DiskImage> Load(std::span<const u8> data);
  [[nodiscard]] Result<std::vector<u8>> readDirectory() const;
  [[nodiscard]] Result<void> writeDirectory(std::span<const u8> data);
  // Where sector ID r's data lies in the track block, with its stored length.
  [[nodiscard]] Result<std::pair<std::size_t, std::size_t>> locate(int track, int sector, int side) const;
  std::vector<u8> blankTrack(int track, int side) const;
};

// Reads a DSK file or a raw image. Errors: "failed to read disk image", "disk
// image too small", "invalid disk image signature", "invalid number of tracks
// for +3 format", "invalid number of sides for +3 format", "invalid track size
// for +3 format", "track data extends past end of image", "invalid track
// information block signature".
[[nodiscard]] Result<DiskImage> Load(std::span<const u8> data);
// The file read (at most 16 MB) and loaded; the read failure unchanged.
[[nodiscard]] Result<DiskImage> LoadFromFile(const std::string& path);

// The 128-byte header at the start of a headed +3DOS file.
struct Plus3DosHeader {
  std::array<u8, 8> Signature{'P', 'L', 'U', 'S', '3', 'D', 'O', 'S'};
  u8 SoftEOF = 0x1A;
  u8 Issue = 1;
  u8 Version = 0;
  u32 FileLength = 0;
  std::array<u8, 8> HeaderData{};
  std::array<u8, 104> Reserved{};
  u8 Checksum = 0;

  [[nodiscard]] std::array<u8, 128> Bytes() const;
  // "data too short for header".
  [[nodiscard]] Result<void> FromBytes(std::span<const u8> data);
  void UpdateChecksum();
  [[nodiscard]] bool verifyChecksum() const;
  [[nodiscard]] Result<void> Validate() const;
  // "invalid file type: %d".
  [[nodiscard]] Result<void> SetBasicHeader(u8 type, u16 length, u16 param1, u16 param2);
  [[nodiscard]] std::string String() const;
};

struct ImportOptions {
  bool AddHeader = false;
  u8 FileType = 0;  // 0 a BASIC program, 3 code
  u16 LoadAddress = 0;
  u16 AutostartLine = 0;
};

// An open file: its directory entries (one per 16 KB extent, in extent order),
// blocks, position and size (both counting the header of a headed file).
class File {
 public:
  [[nodiscard]] Result<std::size_t> Read(std::span<u8> buffer);
  // The count read; fewer than asked means the end of the file (eof set).
  [[nodiscard]] Result<std::size_t> ReadAt(std::span<u8> buffer, i64 offset);
  [[nodiscard]] Result<std::size_t> Write(std::span<const u8> data);
  [[nodiscard]] Result<std::size_t> WriteAt(std::span<const u8> data, i64 offset);
  // whence 0 start, 1 position, 2 size. "invalid whence", "negative position".
  [[nodiscard]] Result<i64> Seek(i64 offset, int whence);
  // Writes the header (a headed file) and the directory entries.
  [[nodiscard]] Result<void> Close();

  DiskImage* disk = nullptr;
  std::vector<int> entries;  // indices into disk->directory.Entries
  std::unique_ptr<Plus3DosHeader> header;
  std::vector<int> blocks;
  i64 position = 0;
  i64 size = 0;
  bool readOnly = false;
  bool isHeadered = false;
  bool eof = false;  // the last read stopped at the end of the file
};

// The 8 name and 3 extension bytes of a +3DOS name, upper-cased, split at the
// last dot, cut or padded with blanks.
[[nodiscard]] std::pair<std::array<u8, 8>, std::array<u8, 3>> splitFilename(std::string_view name);

// Whether c may stand in a +3DOS (CP/M) file name: a printable ASCII
// character other than a blank, a lower-case letter and < > . , ; : = ? * [ ].
[[nodiscard]] bool isNameChar(char c);

}  // namespace diskimg
