/*
 * Ties the remote-debug service to the deck through three of the deck's hooks, and builds the menu
 * action that switches the service. The hooks and the action keep references to svc and deck, so
 * both must outlive them.
 */
#include "app/program/remote_debug.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace tarvo {

void connectRemoteDebug(dzrpService& svc, machineDeck& deck) {
  deck.held = [&svc](Tarvo& t) { return t.DebugDriven() || svc.Held(&t); };
  // A machine the deck lets go is never served again.
  deck.onMachineGone = [&svc, gone = std::move(deck.onMachineGone)](Tarvo& t) {
    svc.CloseFor(&t);
    if (gone) gone(t);
  };
  // The old hook is moved into added before the assignment replaces it, so it still runs.
  deck.onMachineAdded = [&svc, added = std::move(deck.onMachineAdded)](Tarvo& t, std::string_view model) {
    if (auto ok = svc.Add(&t, std::string(model)); !ok) t.notice(fmt::format("DeZog server: {}", ok.error().Message()));
    if (added) added(t, model);
  };
}

std::function<void(Tarvo&)> remoteDebugSwitch(dzrpService& svc, machineDeck& deck,
                                              std::function<void(std::function<void()>)> after) {
  return [&svc, &deck, after = std::move(after)](Tarvo&) {
    auto toggle = [&svc, &deck] {
      // Gathered when toggle runs, not when the row is chosen, since the deck may have freed
      // machines in between.
      std::vector<Tarvo*> machines;
      std::vector<std::string> models;
      for (const auto& rec : deck.machines) {
        machines.push_back(rec->zx.get());
        models.push_back(rec->model);
      }
      const std::string note = toggleRemoteDebug(svc, machines, models);
      deck.Front().notice(note);
    };
    if (after)
      after(toggle);
    else
      toggle();
  };
}

}  // namespace tarvo
