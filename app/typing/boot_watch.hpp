// The boot watch: whether a machine has started up, decided once for the
// machine. A machine whose run began with a snapshot, the Next's settled boot
// cache or code given to run has started (Tarvo::startedBy); one that starts
// from its ROM (power-on, any reset) has started once a BootDetector, fed
// before every frame from that start on, has seen the ROM's start-up. A reset
// begins a new watch, which counts nothing of the picture the start-up before
// left. Everything that waits for the start-up reads it: the -autorun, the
// phantom typist of a tape's autoload, the screen and binary held for the
// start-up, and a script's wait-boot. So a typist that types over the
// start-up screen, or a program that never comes back to BASIC, cannot hide
// a boot that was seen, and a machine that starts running is not waited on.
//
// HOWTO:
//   bootWatch& w = WatchBoot(m, "48k");   // the machine's, made when it has none
//   then run frames; Booted(m) tells, w.boot.readyFrame says when it settled
//   m.Reset() (or m.StartFromROM()) starts the watch anew
//
// The watch lives in the machine's bootWatch slot and runs on the thread that
// runs the machine's frames.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/typing/boot_detector.hpp"

namespace tarvo {

class bootWatch final : public BootWatchCompanion {
 public:
  // Watches m start up as the model of key model (whose start-up menu may
  // carry the rainbow stripe).
  bootWatch(const Tarvo& m, std::string model);
  void Frame() override;
  void Restart() override;
  bool Booted() const override { return zx.startedBy != StartedBy::ROM || boot.ready; }

  std::string model;
  // The detector of the current start; it keeps counting frames once ready.
  BootDetector boot;

 private:
  const Tarvo& zx;
};

// The machine's boot watch; one for the model is made, watching from now on,
// when the machine has none.
bootWatch& WatchBoot(Tarvo& m, std::string_view model);
// A new watch for the model in m's slot, watching from now on (a machine that
// starts, or becomes another model).
bootWatch& WatchBootAnew(Tarvo& m, std::string_view model);
// The machine's boot watch; null when it has none.
[[nodiscard]] const bootWatch* watchOf(const Tarvo& m);
// Whether the machine's watch has seen it start up (false without a watch).
[[nodiscard]] bool Booted(const Tarvo& m);

// Whether the start-up of m, of the model given, ends on a menu with the
// rainbow stripe: the models whose baseline says so, for the ROMs m runs
// (a stand-in's, when its own could not be had), and a Next that starts from
// the +3's ROMs rather than its boot chain.
[[nodiscard]] bool bootRainbowOf(const Tarvo& m, std::string_view model);

}  // namespace tarvo
