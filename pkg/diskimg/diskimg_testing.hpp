// Test helpers of the +3DOS library: DSK files built byte by byte. Include
// only from tests.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace diskimg::test {

// A Track-Info block of nine 512-byte sectors with the given IDs in that
// order, sector ID r filled with fill(r) (0xE5 by default).
inline std::vector<u8> track(u8 number, const std::vector<u8>& ids = {1, 2, 3, 4, 5, 6, 7, 8, 9}, int fill = -1) {
  std::vector<u8> b(256, 0);
  std::memcpy(b.data(), "Track-Info\r\n", 12);
  b[16] = number;
  b[20] = 2;
  b[21] = static_cast<u8>(ids.size());
  b[22] = 0x52;
  b[23] = 0xE5;
  for (std::size_t i = 0; i < ids.size(); i++) {
    u8* d = b.data() + 24 + 8 * i;
    d[0] = number, d[2] = ids[i], d[3] = 2, d[7] = 2;
  }
  for (u8 id : ids) b.insert(b.end(), 512, fill < 0 ? u8{0xE5} : static_cast<u8>(fill + id));
  return b;
}

// A standard ("MV - CPC") image of tracks x sides, every track formatted.
inline std::vector<u8> standardImage(u8 tracks = 40, u8 sides = 1) {
  std::vector<u8> out(256, 0);
  std::memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  out[48] = tracks, out[49] = sides, out[50] = 0x00, out[51] = 0x13;
  for (int t = 0; t < tracks * sides; t++) {
    const auto b = track(static_cast<u8>(t));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// An extended image of 'tracks' one-sided tracks listing their sectors in
// the order ids; the track 'absent' (when 0 or more) is marked absent.
inline std::vector<u8> extendedImage(u8 tracks = 40, int absent = -1,
                                     const std::vector<u8>& ids = {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  std::vector<u8> out(256, 0);
  std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  out[48] = tracks, out[49] = 1;
  for (int t = 0; t < tracks; t++) {
    if (t == absent) continue;
    const auto b = track(static_cast<u8>(t), ids);
    out[52 + static_cast<std::size_t>(t)] = static_cast<u8>(b.size() / 256);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace diskimg::test
