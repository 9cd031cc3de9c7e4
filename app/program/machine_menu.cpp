/*
 * A live switch that succeeds moves only the tick here; the deck's record takes its model from
 * that tick at the next followFrontModel call with the same machine in front.
 */
#include "app/program/machine_menu.hpp"

#include "app/deck/model_switch.hpp"

namespace tarvo {

void tickModel(appMenuBar& bar, std::string_view key) {
  // A key that matches no row clears every tick.
  for (auto& [k, on] : bar.modelChecked) *on = k == key;
}

void followFrontModel(appMenuBar& bar, machineDeck& deck, const Tarvo*& shown) {
  const Tarvo* now = &deck.Front();
  if (now == shown) {
    if (deck.machines.empty()) return;
    // With nothing ticked, the record keeps the model it had.
    for (const auto& [key, on] : bar.modelChecked)
      if (on && *on) deck.machines[std::size_t(deck.front)]->model = key;
    return;
  }
  shown = now;
  tickModel(bar, deck.machines.empty() ? deck.idleModel : deck.machines[std::size_t(deck.front)]->model);
}

void pickMachineModel(appMenuBar& bar, Tarvo& m, int row, int sub, const std::function<void(std::string)>& start) {
  const std::string key = bar.modelKeyAt(row, sub);
  if (key.empty()) return;
  // The tick stays put here, even when start is empty and nothing happens.
  if (m.stopped) {
    if (start) start(key);
    return;
  }
  // A refused switch leaves the machine, and so the tick, as they were.
  const bool switched = bar.nextServices ? bar.switchModel(m, key) : switchModelLive(m, key, bar.romDir);
  if (switched) tickModel(bar, key);
}

}  // namespace tarvo
