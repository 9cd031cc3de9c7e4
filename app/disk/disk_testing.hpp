// Test helpers of the disk package: DSK files built byte by byte, and port
// scripts run against a controller. Include only from tests.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "app/disk/dsk.hpp"
#include "app/disk/fdc.hpp"
#include "base/types.hpp"

namespace tarvo::test {

// One sector of a hand-made track: its ID, its descriptor's data length and
// the bytes stored after the Track-Info block.
struct SectorSpec {
  u8 C = 0, H = 0, R = 1, N = 2;
  u16 length = 512;
  std::size_t stored = 512;  // bytes actually placed in the block
  u8 fill = 0;
};

// A Track-Info block with its sectors' data, padded to 'block' bytes when
// block is larger.
inline std::vector<u8> trackBlock(u8 track, u8 side, const std::vector<SectorSpec>& sectors, std::size_t block = 0) {
  std::vector<u8> b(256, 0);
  std::memcpy(b.data(), "Track-Info\r\n", 12);
  b[16] = track;
  b[17] = side;
  b[20] = 2;
  b[21] = static_cast<u8>(sectors.size());
  b[22] = 0x52;
  b[23] = 0xE5;
  for (std::size_t i = 0; i < sectors.size(); i++) {
    const SectorSpec& s = sectors[i];
    u8* d = b.data() + 24 + 8 * i;
    d[0] = s.C, d[1] = s.H, d[2] = s.R, d[3] = s.N;
    d[6] = static_cast<u8>(s.length), d[7] = static_cast<u8>(s.length >> 8);
  }
  for (const SectorSpec& s : sectors) b.insert(b.end(), s.stored, s.fill);
  if (b.size() < block) b.resize(block, 0);
  return b;
}

// A Disk-Info block: magic (padded with blanks to 34 bytes), tracks, sides,
// the standard form's track size and the extended form's size table.
inline std::vector<u8> diskInfo(std::string_view magic, u8 tracks, u8 sides, u16 trackSize = 0,
                                const std::vector<u8>& table = {}) {
  std::vector<u8> b(256, 0);
  std::memcpy(b.data(), magic.data(), std::min<std::size_t>(magic.size(), 34));
  b[48] = tracks;
  b[49] = sides;
  b[50] = static_cast<u8>(trackSize), b[51] = static_cast<u8>(trackSize >> 8);
  for (std::size_t i = 0; i < table.size(); i++) b[52 + i] = table[i];
  return b;
}

// A one-sided +3 disk of 'tracks' cylinders, nine 512-byte sectors a track
// numbered 1-9, sector R of cylinder C filled with C * 16 + R.
inline Disk plus3Disk(u8 tracks = 40) {
  Disk d;
  d.NumTracks = tracks;
  d.NumSides = 1;
  d.Extended = true;
  for (u8 c = 0; c < tracks; c++) {
    DiskTrack t{c, 0, 2, 0x52, 0xE5, {}};
    for (u8 r = 1; r <= 9; r++)
      t.Sectors.push_back(DiskSector{c, 0, r, 2, 0, 0, std::vector<u8>(512, static_cast<u8>(c * 16 + r))});
    d.Tracks.push_back(std::move(t));
  }
  return d;
}

inline void append(std::vector<u8>& to, const std::vector<u8>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Port scripts: bytes written, then n bytes read from the data port.
inline void send(FDC765& f, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) f.WriteData(b);
}
inline std::vector<u8> readResult(FDC765& f, std::size_t n) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < n; i++) out.push_back(f.ReadData());
  return out;
}

}  // namespace tarvo::test
