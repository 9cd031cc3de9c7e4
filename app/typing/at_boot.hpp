// Media given at start that wait for the machine to start up from its ROM,
// whose start-up clears the memory and draws its own screen in its own mode:
// a screen (-scr), and a binary that leaves the program counter alone (-bin
// with a page, or with -binstart -1). Each goes in once the machine's boot
// watch has seen the start-up; a screen waits instead for a typist that
// types over the start-up to finish, since what it types would draw over the
// screen. After kAutorunBootFrames without a start-up seen they go in all
// the same.
//
// HOWTO:
//   auto f = ReadSCR("title.scr");           // errors at once
//   ShowSCRWhenStarted(m, std::move(*f), "48k", "title.scr");
//   WhenStarted(m, "48k", false, [](Tarvo& m) { ...put it in, say so... });
//   then run frames as usual: the machine's boot-wait slot does the rest
//
// What waits lives in the machine's atBoot slot and runs on the thread that
// runs the machine's frames.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/raw_loads.hpp"

namespace tarvo {

// Whether m starts from its ROM (power-on, a reset) rather than having
// started already (Tarvo::startedBy).
[[nodiscard]] bool startsFromROM(const Tarvo& m);

// Runs put on m now when m does not start from its ROM (a snapshot or code
// given at start runs at once); else holds it in m's boot-wait slot, after
// what waits there already, watching m start up as the model (WatchBoot).
// afterTyping: a typist that types over the start-up is waited for instead.
void WhenStarted(Tarvo& m, std::string_view model, bool afterTyping, std::function<void(Tarvo&)> put);

// The screen, put in by WhenStarted after any typing; a late refusal prints
// "Error loading screen %s: %v" with path.
void ShowSCRWhenStarted(Tarvo& m, ScreenFile f, std::string_view model, std::string path);

class heldForBoot final : public BootWaitCompanion {
 public:
  explicit heldForBoot(Tarvo& m) : zx(m) {}
  // Before each frame, after the boot watch: what is due goes in, in the
  // order it was held; once nothing waits the slot is emptied, which ends
  // this object.
  void Step() override;

  struct held {
    bool afterTyping = false;
    std::function<void(Tarvo&)> put;
  };
  std::vector<held> work;
  i64 frames = 0;
  bool typed = false;  // a typist has typed over the start-up

 private:
  Tarvo& zx;
};

}  // namespace tarvo
