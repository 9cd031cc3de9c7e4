// Test helpers: a Z80 program that logs the keyboard a frame at a time, as a
// program given to the machine by a file (-bin) reads it, and its log read
// back. Include only from tests.
//
//   LoadBIN(m, dir.Write("logger.bin", test::KeyboardLogger()), test::kLoggerAt, test::kLoggerAt);
//   ... frames ...
//   const auto log = test::ReadKeyboardLog(m);   // log[i][row]: the half-row in its i-th frame
#pragma once

#include <array>
#include <vector>

#include "app/machine/machine.hpp"
#include "base/types.hpp"

namespace tarvo::test {

inline constexpr u16 kLoggerAt = 0x8000;  // where the program is loaded and starts
inline constexpr u16 kLogAt = 0x9000;     // its log, eight bytes a frame
inline constexpr u16 kLogEndAt = 0x8FFE;  // the word holding the log's end

// The program: it takes the interrupt in mode 2 (a vector table of 0xFD at
// 0xFE00 to 0xFF00, JP to an EI; RET at 0xFDFD), and after each interrupt
// reads the eight half-rows, CAPS SHIFT-V first, and appends them to the log.
//   8000 F3        di
//   8001 31 00 80  ld sp,0x8000
//   8004 21 00 FE  ld hl,0xFE00
//   8007 36 FD     fill: ld (hl),0xFD
//   8009 23        inc hl
//   800A 7C        ld a,h
//   800B FE FF     cp 0xFF
//   800D 20 F8     jr nz,fill
//   800F 36 FD     ld (hl),0xFD
//   8011 3E C3     ld a,0xC3
//   8013 32 FD FD  ld (0xFDFD),a
//   8016 21 3F 80  ld hl,handler
//   8019 22 FE FD  ld (0xFDFE),hl
//   801C 3E FE     ld a,0xFE
//   801E ED 47     ld i,a
//   8020 ED 5E     im 2
//   8022 21 00 90  ld hl,0x9000
//   8025 FB        ei
//   8026 76        main: halt
//   8027 01 FE FE  ld bc,0xFEFE
//   802A ED 78     read: in a,(c)
//   802C 77        ld (hl),a
//   802D 23        inc hl
//   802E CB 00     rlc b
//   8030 38 F8     jr c,read
//   8032 22 FE 8F  ld (0x8FFE),hl
//   8035 7C        ld a,h
//   8036 FE FD     cp 0xFD
//   8038 38 EC     jr c,main
//   803A 21 00 90  ld hl,0x9000
//   803D 18 E7     jr main
//   803F FB        handler: ei
//   8040 C9        ret
inline std::vector<u8> KeyboardLogger() {
  return {0xF3, 0x31, 0x00, 0x80, 0x21, 0x00, 0xFE, 0x36, 0xFD, 0x23, 0x7C, 0xFE, 0xFF, 0x20, 0xF8, 0x36, 0xFD,
          0x3E, 0xC3, 0x32, 0xFD, 0xFD, 0x21, 0x3F, 0x80, 0x22, 0xFE, 0xFD, 0x3E, 0xFE, 0xED, 0x47, 0xED, 0x5E,
          0x21, 0x00, 0x90, 0xFB, 0x76, 0x01, 0xFE, 0xFE, 0xED, 0x78, 0x77, 0x23, 0xCB, 0x00, 0x38, 0xF8, 0x22,
          0xFE, 0x8F, 0x7C, 0xFE, 0xFD, 0x38, 0xEC, 0x21, 0x00, 0x90, 0x18, 0xE7, 0xFB, 0xC9};
}

// The log so far: the half-rows the program read in each frame it logged
// (bits 0-4, a clear bit for a key down).
inline std::vector<std::array<u8, 8>> ReadKeyboardLog(Tarvo& m) {
  const u16 end = u16(m.memory.Read(kLogEndAt) | m.memory.Read(u16(kLogEndAt + 1)) << 8);
  std::vector<std::array<u8, 8>> log;
  for (u16 at = kLogAt; at + 8 <= end && end <= 0xFD00; at = u16(at + 8)) {
    std::array<u8, 8> rows{};
    for (u16 r = 0; r < 8; r++) rows[r] = m.memory.Read(u16(at + r)) & 0x1F;
    log.push_back(rows);
  }
  return log;
}

// The frames of a log in which the key at (row, col) is down.
inline std::vector<int> FramesDown(const std::vector<std::array<u8, 8>>& log, int row, int col) {
  std::vector<int> out;
  for (std::size_t i = 0; i < log.size(); i++)
    if (!(log[i][std::size_t(row)] >> col & 1)) out.push_back(int(i));
  return out;
}

}  // namespace tarvo::test
