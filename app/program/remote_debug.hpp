// The remote-debug service and the window's machines. The deck's machines
// join the service as the deck makes them and leave it before the deck
// frees them; the menu's switch runs once the frame loop's turn has let go
// of the front machine's lock, since stopping the service waits for
// sessions that may be waiting for that lock.
//
//   connectRemoteDebug(dzrp, *deck);
//   bar->toggleDZRP = remoteDebugSwitch(dzrp, *deck, bar->afterFrame);
//
// Everything here runs on the window thread.
#pragma once

#include <functional>

#include "app/deck/deck.hpp"
#include "app/machine/machine.hpp"
#include "app/remote/server.hpp"

namespace tarvo {

// Sets the deck's held test (the service holds the machine, or a remote run
// drives it) and chains its hooks: a machine the deck lets go leaves the
// service first (its listener and every session that reaches it end), and a
// machine it makes is served while the service runs ("DeZog server: %v" on
// that machine when it cannot be).
void connectRemoteDebug(dzrpService& svc, machineDeck& deck);

// The Developer menu's switch: hands the work to after (the frame loop's
// list of what runs after the turn), which then stops the service or starts
// it for the deck's machines of that moment; the notice goes to the machine
// in front then.
[[nodiscard]] std::function<void(Tarvo&)> remoteDebugSwitch(dzrpService& svc, machineDeck& deck,
                                                            std::function<void(std::function<void()>)> after);

}  // namespace tarvo
