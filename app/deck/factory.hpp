// The machine factory and the hooks every machine of the window carries.
//
// machineHooks holds the window's services a machine reaches but does not
// own: the deck's snapshot opener, the multi-machine snapshot loader, the
// diagnostics and information windows, the drop-choice dialog's reset
// question and the toast. Each is a cell the start-up code fills once the
// service exists; a hook reads its cell when it runs, so a machine given its
// hooks early (the first machine) uses a service as soon as it exists.
// The factory makes every later machine of the deck: devices, Escape mode,
// snapshot format, non-standard settings, hooks, the model, the mouse mode
// and, under -noaudio, a silent sound engine.
//
// HOWTO:
//   machineHooks hooks;  hooks.toast = [&](std::string_view s) { board.say(s); };
//   installMachineHooks(hooks, first, &files);
//   deck = newMachineDeck(std::move(first), model, dm, dev, makeMachineFactory({.hooks = &hooks, ...}), files);
//   hooks.openSnapshot = [&](auto& p, auto& f, bool k) { return deck->openSnapshot(p, f, k); };
//   ... each turn of the frame loop, on the window thread: hooks.drain();
//
// Threading: cells are set on the window thread during start-up, before any
// other thread runs. A notice may come from any thread (a remote debugger
// runs frames on its own): on the window thread it reaches the toast at
// once, from elsewhere it waits in a locked queue until the next drain.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/deck/deck.hpp"
#include "app/input/files.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

class machineHooks {
 public:
  machineHooks() : windowThread_(std::this_thread::get_id()) {}
  machineHooks(const machineHooks&) = delete;
  machineHooks& operator=(const machineHooks&) = delete;

  // The cells; empty until their service exists.
  std::function<Result<void>(const std::string& path, const std::string& format, bool keepPaused)> openSnapshot;
  std::function<void(Tarvo&, const std::string&)> openMultisnapshot;
  std::function<void(Tarvo&)> diagnostics;
  std::function<void(std::string_view, std::string_view)> info;
  std::function<void(const std::string&)> askReset;
  // Where messages are shown; runs on the window thread only.
  std::function<void(std::string_view)> toast;

  // Shows a message: at once on the window thread, else at the next drain.
  void post(std::string_view text);
  // Shows the messages other threads posted since the last drain, in order.
  void drain();

 private:
  std::thread::id windowThread_;
  std::mutex mu_;
  std::vector<std::string> queued_;
};

// Sets m's notice, information and diagnostics hooks (the end of an RZX
// playback is a notice too), and with files the
// file hooks of m: the snapshot opener (the cell, else m's own loader through
// files), the multi-machine snapshot loader and the reset question (false
// while the cell is empty: no dialog to ask in).
void installMachineHooks(machineHooks& hooks, Tarvo& m, MachineFiles* files = nullptr);

// What the factory copies into every machine it makes.
struct machineFactoryConfig {
  machineHooks* hooks = nullptr;
  // The Escape mode and the custom ROM folder, read at each call.
  std::function<escapeMode()> escape;
  std::function<std::string()> romDir;
  std::string format = "auto";
  NonStandardConfig nonStandard;
  MouseMode mouse = MouseMode::None;
  bool noaudio = false;
};

// The deck's factory: a machine of the model with the tape, the +3 drive
// and the Next's devices. A model it cannot set up (no such model, ROMs that
// cannot be loaded and no stand-in) gives null, after saying why on standard
// output and in a notice ("The TS2068 cannot start: the ROMs of the ts2068
// could not be loaded (...)").
[[nodiscard]] MachineFactory makeMachineFactory(machineFactoryConfig config);

// The devices of every machine of the window: tape player, +3 drive, the
// Next's core devices.
void installDevices(Tarvo& m);

// The deck's reach into those devices: the disk tick, the disk in the drive
// (also while the model has the drive switched off) and its save, a Next's
// cards and taking its boot chain away.
[[nodiscard]] DeckDevices deckDevices();

}  // namespace tarvo
