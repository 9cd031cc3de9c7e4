// Test helpers: keys played on a machine through a KeyQueue, a frame a step,
// as the +3's and the 48K's editors take them. Include only from tests.
//
//   test::TypeText(m, "save \"t\"\n", 400);   // then 400 frames with no key down
//   test::PressKey(m, "down");
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/typing/key_queue.hpp"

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

}  // namespace tarvo::test
