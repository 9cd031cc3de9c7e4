// Test helper: the first difference between two machines with tape players,
// the machines' own records first (app/machine/state_diff_testing.hpp), then
// where each tape is and what it plays.
//
//   EXPECT_EQ(test::TapeMachineDiff(a, b), "");
#pragma once

#include <string>

#include "app/machine/state_diff_testing.hpp"
#include "app/tape/tape.hpp"

namespace tarvo::test {

inline std::string TapeMachineDiff(Tarvo& a, Tarvo& b) {
  if (std::string d = MachineStateDiff(a, b); !d.empty()) return d;
  const TapePlayer* ta = tapeOf(a);
  const TapePlayer* tb = tapeOf(b);
  if (!ta || !tb) return ta == tb ? "" : "tape: on one side only";
  const TapeState &x = ta->st, &y = tb->st;
  const auto num = [](const char* what, int p, int q) {
    return std::string("tape.") + what + ": " + std::to_string(p) + " != " + std::to_string(q);
  };
  if (x.Position != y.Position) return num("Position", x.Position, y.Position);
  if (x.EdgeOffset != y.EdgeOffset) return num("EdgeOffset", x.EdgeOffset, y.EdgeOffset);
  if (x.EarLevel != y.EarLevel) return num("EarLevel", x.EarLevel, y.EarLevel);
  if (x.Playing != y.Playing) return num("Playing", x.Playing, y.Playing);
  if (x.Paused != y.Paused) return num("Paused", x.Paused, y.Paused);
  if (x.Mode != y.Mode) return num("Mode", x.Mode, y.Mode);
  return "";
}

}  // namespace tarvo::test
