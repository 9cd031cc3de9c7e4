// A screen given at start (-scr), shown once the machine has started up: a
// machine that starts from its ROM clears the screen and draws its own, in
// its own mode, so the screen goes in when the boot detector sees that
// start-up settle, or when the typist that types over it has finished.
//
// HOWTO:
//   auto f = ReadSCR("title.scr");           // errors at once
//   ShowSCRWhenStarted(m, std::move(*f), "48k", "title.scr");
//   then run frames as usual: the machine's boot-wait slot does the rest
//
// The pending screen lives in the machine's atBoot slot and runs on the
// thread that runs the machine's frames.
#pragma once

#include <string>
#include <string_view>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/raw_loads.hpp"
#include "app/typing/boot_detector.hpp"

namespace tarvo {

// Puts the screen into m now when m does not start from its ROM (a snapshot
// or code given at start runs at once), else fills m's boot-wait slot with
// a screenAtBoot. path names the file in the error line of a late refusal.
void ShowSCRWhenStarted(Tarvo& m, ScreenFile f, std::string_view model, std::string path);

// Whether m is about to start from its ROM: its processor stands at the
// reset address.
[[nodiscard]] bool startsFromROM(const Tarvo& m);

class screenAtBoot final : public BootWaitCompanion {
 public:
  screenAtBoot(Tarvo& m, ScreenFile f, std::string_view model, std::string path);
  // Before each frame: once the start-up has settled (or the typist has
  // finished, or kAutorunBootFrames passed), the screen goes in and the slot
  // is emptied, which ends this object. A refusal then prints
  // "Error loading screen %s: %v".
  void Step() override;

  BootDetector boot;
  i64 frames = 0;
  bool typed = false;  // the typist typed over the start-up

 private:
  Tarvo& zx;
  ScreenFile file;
  std::string path;
};

}  // namespace tarvo
