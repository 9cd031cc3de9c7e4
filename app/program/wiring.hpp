// The window's links as the frame loop holds them at the end of a turn: the
// hooks, callbacks and lent services that start-up, the deck's factory and
// the frame loop hang on the machines, the menu bar, the deck and the loop,
// each of which some part reaches only through it. A test that drives the
// whole program reads the gaps through the loop's watcher:
//
//   TurnWatch watch = [&](const TurnView& v) { gaps = unsetLinks(v); };
//
// Links that a run has only with a menu bar (the deck, the bar's callbacks,
// the drop-choice dialog) or with the debugger console are asked for only
// when the run has them. Runs on the window thread.
#pragma once

#include <string>
#include <vector>

#include "app/program/start_plan.hpp"

namespace tarvo {

// The names of the links that are unset now ("bar.machineAt", "machine 2
// (128k): OnInfo", "front: files.recentTapeHook", ...); empty when every
// link of the run is set.
[[nodiscard]] std::vector<std::string> unsetLinks(const TurnView& v);

}  // namespace tarvo
