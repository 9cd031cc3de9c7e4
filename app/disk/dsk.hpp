// DSK images: a +3 floppy disk in memory, read from a standard ("MV - CPC") or
// extended ("EXTENDED") DSK file and always written back in the extended form.
//
//   auto disk = ParseDSK(bytes);              // Result<Disk>
//   auto file = disk->Serialize();            // Result<std::vector<u8>>
//   if (auto ok = disk->SaveDSK(path); !ok) ...
//
// The raw +3 image, the controller's other form of a disk, is 368,640 bytes:
// head 0 then head 1, cylinder after cylinder, sectors 1 to 9 of 512 bytes.
//
// Sections: dsk.cpp (parsing and writing) (base/replace_file.cpp: the file write).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/replace_file.hpp"
#include "base/types.hpp"

namespace tarvo {

// The raw +3 image's geometry.
inline constexpr int kRawCylinders = 40, kRawHeads = 2, kRawSectors = 9, kRawSectorBytes = 512;
inline constexpr std::size_t kRawDiskBytes = std::size_t{kRawHeads} * kRawCylinders * kRawSectors * kRawSectorBytes;

// Where the raw image keeps (cylinder, head, R); -1 outside cylinders 0-39,
// heads 0-1 and R 1-9.
[[nodiscard]] long rawSectorOffset(int cylinder, int head, int r);

// The bytes of a sector of size code n: 128 << n up to n = 8; no track block
// can hold a larger sector, so 9 and above give no bytes.
[[nodiscard]] std::size_t sectorSizeOf(u8 n);

struct DiskSector {
  u8 C = 0, H = 0, R = 0, N = 0, ST1 = 0, ST2 = 0;
  std::vector<u8> Data;  // its stored size, which may differ from 128 << N
};

struct DiskTrack {
  u8 Track = 0, Side = 0, SizeCode = 0, GapLength = 0, Filler = 0;
  std::vector<DiskSector> Sectors;  // in the physical order of the track
};

struct Disk {
  u8 NumTracks = 0;  // cylinders
  u8 NumSides = 0;
  bool Extended = false;
  // NumTracks * NumSides entries, index cylinder * NumSides + head; a track an
  // extended file marks absent is empty.
  std::vector<DiskTrack> Tracks;
  bool Modified = false;

  // The track at (cylinder, head), or null when the disk has none there.
  [[nodiscard]] DiskTrack* trackAt(int cylinder, int head);
  [[nodiscard]] const DiskTrack* trackAt(int cylinder, int head) const;

  // The disk as an extended DSK file (creator "Tarvo"). Fails, naming the
  // limit, for a disk the form cannot hold: more than 204 tracks, a track of
  // more than 29 sectors, or a track block over 65,280 bytes.
  [[nodiscard]] Result<std::vector<u8>> Serialize() const;
  // Writes Serialize() over path through ReplaceFile; the disk is unchanged.
  [[nodiscard]] Result<void> SaveDSK(const std::string& path, const WriteHook& write = {}) const;
};

// Reads a whole DSK file. Errors: "DSK too small: %d bytes", "not a DSK image
// (bad magic %q)", "DSK reports zero tracks", "extended DSK track table
// overflows info block", and "track %d: %v" over "track info block past end of
// file", "bad track magic at 0x%X" or "sector descriptor table overflows info
// block".
[[nodiscard]] Result<Disk> ParseDSK(std::span<const u8> data);

// Whether data begins with one of the two DSK signatures.
[[nodiscard]] bool hasDSKMagic(std::span<const u8> data);

}  // namespace tarvo
