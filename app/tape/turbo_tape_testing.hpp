// A tape with a loader of its own, for the tests: a 48K or 128K snapshot written
// here (a picture on the screen and a program that marks memory and waits)
// turned into a TZX image by fuse-emulator-utils' snap2tzx, an independent
// tool. Its tape holds a BASIC loader in standard-speed blocks, whose machine
// code then loads the picture and the rest of the memory from turbo blocks.
//
//   const std::string tzx = test::writeTurboTape(dir, "game");
//   if (tzx.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
//   ... load it, run frames until memory[kTurboMark] == kTurboMarkValue ...
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/types.hpp"

namespace tarvo::test {

inline constexpr const char* kNoSnap2tzx = "snap2tzx (fuse-emulator-utils, scripts/setup.sh) is not installed";
// Where the program writes its mark once it runs.
inline constexpr u16 kTurboMark = 0x9000;
inline constexpr u8 kTurboMarkValue = 0x5A;

// The picture of the snapshot's screen: 6,144 bitmap bytes, 768 attributes.
inline std::vector<u8> turboPicture() {
  std::vector<u8> p(6912);
  for (std::size_t i = 0; i < 6144; i++) p[i] = static_cast<u8>(i * 7 >> 3);
  for (std::size_t i = 0; i < 768; i++) p[6144 + i] = i % 2 ? 0x38 : 0x07;
  return p;
}

// The 27-byte header of a .sna: I = 0x3F, IY = 0x5C3A (as BASIC keeps it),
// the stack pointer given, IM 1, the border given.
inline std::vector<u8> snaHeader(u16 sp, u8 border) {
  std::vector<u8> sna(27, 0);
  sna[0] = 0x3F;
  sna[15] = 0x3A;
  sna[16] = 0x5C;
  sna[23] = sp & 0xFF;
  sna[24] = sp >> 8;
  sna[25] = 1;
  sna[26] = border;
  return sna;
}

// A 48K .sna: the picture, and at 0x8000 LD A,0x5A / LD (0x9000),A / JR $,
// entered with interrupts off through the return address on the stack.
inline std::vector<u8> turboSnapshot() {
  std::vector<u8> ram(49152, 0);
  const std::vector<u8> pic = turboPicture();
  std::copy(pic.begin(), pic.end(), ram.begin());
  const u8 code[] = {0x3E, kTurboMarkValue, 0x32, kTurboMark & 0xFF, kTurboMark >> 8, 0x18, 0xFE};
  std::copy(std::begin(code), std::end(code), ram.begin() + (0x8000 - 0x4000));
  const u16 sp = 0xFEFE;
  ram[sp - 0x4000] = 0x00;
  ram[sp - 0x4000 + 1] = 0x80;
  std::vector<u8> sna = snaHeader(sp, 7);  // a white border, then the 48K of RAM
  sna.insert(sna.end(), ram.begin(), ram.end());
  return sna;
}

// A 48K .sna with a blue border whose program, entered at 0x8000, is
//   DI ; fill the attributes with red paper (0x10) ; LD A,4 ; OUT (0xFE),A ; JR $
// and whose memory from 0x6000 holds 28,000 bytes that do not pack, so that
// its tape is long (about 30 KB of turbo data).
inline std::vector<u8> greenBorderSnapshot() {
  std::vector<u8> ram(49152, 0);
  u32 seed = 7;
  for (std::size_t i = 0x2000; i < 0x2000 + 28000; i++) {
    seed = seed * 1103515245u + 12345u;
    ram[i] = u8(seed >> 16);
  }
  const u8 code[] = {0xF3, 0x21, 0x00, 0x58, 0x11, 0x01, 0x58, 0x01, 0xFF, 0x02,
                     0x36, 0x10, 0xED, 0xB0, 0x3E, 0x04, 0xD3, 0xFE, 0x18, 0xFE};
  std::copy(std::begin(code), std::end(code), ram.begin() + (0x8000 - 0x4000));
  const u16 sp = 0xFEFE;
  ram[sp - 0x4000] = 0x00;
  ram[sp - 0x4000 + 1] = 0x80;
  std::vector<u8> sna = snaHeader(sp, 1);  // a blue border, then the 48K of RAM
  sna.insert(sna.end(), ram.begin(), ram.end());
  return sna;
}

// Where each RAM bank of turbo128Snapshot holds its mark, 0xB0 + the bank.
inline constexpr std::size_t kBankMarkOffset = 0x3000;

// A 128K .sna: the picture in bank 5, turboSnapshot's program at 0x8000 (bank
// 2), entered with interrupts off, each bank's mark, and port 0x7FFD as given
// (its bank at 0xC000; not 2 or 5). The tape's loader pages every bank in
// turn to load it.
inline std::vector<u8> turbo128Snapshot(u8 port7FFD) {
  std::vector<std::vector<u8>> banks(8, std::vector<u8>(16384, 0));
  const std::vector<u8> pic = turboPicture();
  std::copy(pic.begin(), pic.end(), banks[5].begin());
  const u8 code[] = {0x3E, kTurboMarkValue, 0x32, kTurboMark & 0xFF, kTurboMark >> 8, 0x18, 0xFE};
  std::copy(std::begin(code), std::end(code), banks[2].begin());
  for (std::size_t b = 0; b < 8; b++) banks[b][kBankMarkOffset] = u8(0xB0 + b);
  std::vector<u8> sna = snaHeader(0x7FF0, 7);
  const std::size_t top = port7FFD & 7;
  for (const std::size_t b : {std::size_t(5), std::size_t(2), top})
    sna.insert(sna.end(), banks[b].begin(), banks[b].end());
  sna.insert(sna.end(), {0x00, 0x80, port7FFD, 0x00});  // PC, port 0x7FFD, no TR-DOS ROM
  for (std::size_t b = 0; b < 8; b++)
    if (b != 5 && b != 2 && b != top) sna.insert(sna.end(), banks[b].begin(), banks[b].end());
  return sna;
}

inline bool haveSnap2tzx() { return std::system("command -v snap2tzx >/dev/null 2>&1") == 0; }

// Writes the snapshot as dir/name.sna and, through snap2tzx at the given
// loading speed (0-5; below 0 the tool's default), dir/name.tzx; the TZX's
// path, or empty when the tool is missing or fails.
inline std::string writeSnapshotTape(const std::string& dir, const std::string& name, const std::vector<u8>& snapshot,
                                     int speed = -1) {
  if (!haveSnap2tzx()) return "";
  const std::string sna = dir + "/" + name + ".sna", tzx = dir + "/" + name + ".tzx";
  std::ofstream(sna, std::ios::binary)
      .write(reinterpret_cast<const char*>(snapshot.data()), std::streamsize(snapshot.size()));
  const std::string speedArg = speed >= 0 ? " -s " + std::to_string(speed) : "";
  const std::string cmd = "snap2tzx" + speedArg + " -o '" + tzx + "' '" + sna + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return "";
  return tzx;
}

// The tape of turboSnapshot.
inline std::string writeTurboTape(const std::string& dir, const std::string& name, int speed = -1) {
  return writeSnapshotTape(dir, name, turboSnapshot(), speed);
}

}  // namespace tarvo::test
