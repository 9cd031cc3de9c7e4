// Test helpers: keys played on a machine through a KeyQueue, a frame a step,
// as the +3's and the 48K's editors take them. Include only from tests.
//
//   test::TypeText(m, "save \"t\"\n", 400);   // then 400 frames with no key down
//   test::PressKey(m, "down");
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/typing/key_queue.hpp"

namespace tarvo::test {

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
