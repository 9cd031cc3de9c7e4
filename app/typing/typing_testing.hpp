// Test helpers: keys played on a machine through a KeyQueue, a frame a step,
// as the +3's and the 48K's editors take them, and the BASIC program the ROM
// stored. Include only from tests.
//
//   test::TypeText(m, "save \"t\"\n", 400);   // then 400 frames with no key down
//   test::PressKey(m, "down");
//   EXPECT_EQ(test::ProgramText(m), "10 PRINT1\n");
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/typing/key_queue.hpp"
#include "base/text.hpp"
#include "pkg/basic/basic.hpp"

namespace tarvo::test {

// The keyboard matrix with no key down, and with the keys given down.
inline constexpr std::array<u8, 8> kNoKeysDown{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
inline std::array<u8, 8> MatrixOf(std::initializer_list<matrixPos> keys) {
  std::array<u8, 8> m = kNoKeysDown;
  for (matrixPos k : keys) m[k.row] &= u8(~(1u << k.col));
  return m;
}

// Runs the queue's keys, then lets the machine run on for after frames with
// every key up.
inline void PlayKeys(Tarvo& m, KeyQueue& q, int after) {
  while (q.Step(m.io.keyboard)) m.RunFrame();
  m.io.keyboard.fill(0x1F);
  RunFrames(m, after);
}

// Types text character by character (the +3 editor takes keywords spelt
// out), then lets the machine run on.
inline void TypeText(Tarvo& m, std::string_view text, int after = 50) {
  KeyQueue q(3, 3);
  for (char c : text) EXPECT_EQ(q.EnqueueText(std::string(1, c)), 0) << c;
  PlayKeys(m, q, after);
}

// Presses a named key ("down", "enter" ...).
inline void PressKey(Tarvo& m, std::string_view key, int after = 5) {
  KeyQueue q(3, 3);
  const auto keys = namedKey(key);
  EXPECT_TRUE(keys.has_value()) << key;
  if (keys) q.EnqueueChord(*keys);
  PlayKeys(m, q, after);
}

// The BASIC program in the machine's memory (PROG to VARS), a line a row:
// its number, a space, then its text with keywords spelt out and the hidden
// forms of numbers left out.
inline std::string ProgramText(Tarvo& m) {
  const auto word = [&m](u16 a) { return u16(m.memory.Read(a) | m.memory.Read(u16(a + 1)) << 8); };
  std::string out;
  for (u16 p = word(0x5C53), end = word(0x5C4B); p + 4 <= end;) {
    const u16 length = word(u16(p + 2));
    out += std::to_string(m.memory.Read(p) << 8 | m.memory.Read(u16(p + 1))) + " ";
    for (u16 i = u16(p + 4); i < p + 4 + length; i++) {
      const u8 b = m.memory.Read(i);
      if (b == 0x0D) break;
      if (b == 0x0E) {
        i += 5;
      } else if (b >= 0xA3) {
        for (const auto& k : basic::keywordTable())
          if (k.token == b) out += std::string(TrimSpace(k.text));
      } else {
        out += char(b);
      }
    }
    out += "\n";
    p = u16(p + 4 + length);
  }
  return out;
}

}  // namespace tarvo::test
