// The Machine menu's model rows as the run serves them: a pick starts a
// stopped machine as that model, or switches a running one in place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/bar/menu_bar.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

// Ticks the model of key alone among the Machine menu's model rows.
void tickModel(appMenuBar& bar, std::string_view key);

// A model row (row, sub) picked with m in front: a stopped machine starts
// that model through start; a running one is switched live to it (a Next
// then starts its boot files) and that model is ticked alone.
void pickMachineModel(appMenuBar& bar, Tarvo& m, int row, int sub, const std::function<void(std::string)>& start);

}  // namespace tarvo
