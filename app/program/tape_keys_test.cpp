// The tape keys on the machine's own tape player.
#include <cstdio>

#include <gtest/gtest.h>

#include "app/input/host_input.hpp"
#include "app/tape/tape.hpp"
#include "base/log_capture_testing.hpp"
#include "base/log_writers.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

using LogOut = test::LogCapture;

// Presses each row's keys in order on a fresh silent machine, then compares the log text and the
// player's state. With no tape loaded the keys must log nothing and leave mode, play state and
// position alone.
TEST(TapeKeys, ActOnTheLoadedTape) {
  using Key = void (*)(Tarvo&);
  struct Case {
    // Also selects a check: the row called "rewind" has its position tested below, so renaming it
    // would drop that test.
    std::string_view name;
    bool loaded;
    TapeMode mode;
    std::vector<Key> keys;
    std::string out;
    TapeMode modeAfter;
    bool playingAfter;
  } cases[] = {
      {"play, stop",
       true,
       kTapeAccurate,
       {PlayStopTape, PlayStopTape},
       "Tape: Playing (Accurate mode)\nTape: Stopped\n",
       kTapeAccurate,
       false},
      {"play in the turbo mode", true, kTapeTurbo, {PlayStopTape}, "Tape: Playing (Fast mode)\n", kTapeTurbo, true},
      {"rewind", true, kTapeAccurate, {RewindTape}, "Tape: Rewound\n", kTapeAccurate, false},
      {"accurate to fast", true, kTapeAccurate, {ToggleTapeMode}, "Tape: Fast mode\n", kTapeFast, false},
      {"turbo to accurate", true, kTapeTurbo, {ToggleTapeMode}, "Tape: Accurate mode\n", kTapeAccurate, false},
      {"fast to accurate", true, kTapeFast, {ToggleTapeMode}, "Tape: Accurate mode\n", kTapeAccurate, false},
      {"no tape loaded", false, kTapeAccurate, {PlayStopTape, RewindTape, ToggleTapeMode}, "", kTapeAccurate, false},
  };
  const std::vector<u8> program{1, 2, 3, 4, 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = NewTarvo(kAudioBackendSilent);
    TapePlayer& tape = InstallTape(*m);
    // The tape gets real blocks in every row; Loaded is set by hand afterwards, so the last row
    // has blocks but counts as unloaded.
    ASSERT_TRUE(tape.loadTAP(tap::EncodeProgram("hello", program, 10)));
    tape.st.Loaded = c.loaded;
    tape.st.Mode = c.mode;
    // Away from 0, so that a rewind shows, and so that the unloaded row can be seen to stay at
    // 100.
    tape.st.Position = 100;
    LogOut log;
    for (Key k : c.keys) k(*m);
    EXPECT_EQ(log.text(), c.out);
    EXPECT_EQ(tape.st.Mode, c.modeAfter);
    EXPECT_EQ(tape.st.Playing, c.playingAfter);
    if (c.name == "rewind" || !c.loaded) {
      EXPECT_EQ(tape.st.Position, c.loaded ? 0 : 100);
    }
  }
}

}  // namespace
}  // namespace tarvo
