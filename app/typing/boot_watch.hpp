// The boot watch: whether a machine has finished starting up from its ROM,
// decided once for the machine by a BootDetector fed before every frame, from
// the moment the machine starts (or is reset) on. Everything that waits for
// the start-up reads it: the -autorun, the phantom typist of a tape's
// autoload, the screen and binary held for the start-up, and a script's
// wait-boot. So a typist that types over the start-up screen, or a program
// that never comes back to BASIC, cannot hide a boot that was seen.
//
// HOWTO:
//   bootWatch& w = WatchBoot(m, "48k");   // the machine's, made when it has none
//   then run frames; Booted(m) tells, w.boot.readyFrame says when it settled
//   m.Reset() starts the watch anew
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
  bool Booted() const override { return boot.ready; }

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
// rainbow stripe: the models whose baseline says so, and a Next that starts
// from the +3's ROMs rather than its boot chain.
[[nodiscard]] bool bootRainbowOf(const Tarvo& m, std::string_view model);

}  // namespace tarvo
