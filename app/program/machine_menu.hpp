// The Machine menu's model rows as the run serves them: a pick starts a
// stopped machine as that model, or switches a running one in place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/bar/menu_bar.hpp"
#include "app/deck/deck.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

// Ticks the model of key alone among the Machine menu's model rows.
void tickModel(appMenuBar& bar, std::string_view key);

// Keeps the Machine menu's tick and the deck's front machine in step, once a
// turn: while the same machine stays in front its ticked model becomes its
// record's model (a switch from the menu or a snapshot ticks it); when
// another machine comes to the front (shown is the machine the tick was last
// set for), the tick moves to that machine's model.
void followFrontModel(appMenuBar& bar, machineDeck& deck, const Tarvo*& shown);

// A model row (row, sub) picked with m in front: a stopped machine starts
// that model through start; a running one is switched live to it (a Next
// then starts its boot files) and that model is ticked alone.
void pickMachineModel(appMenuBar& bar, Tarvo& m, int row, int sub, const std::function<void(std::string)>& start);

}  // namespace tarvo
