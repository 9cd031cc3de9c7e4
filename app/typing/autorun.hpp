// -autorun: a machine that runs a file by itself once it has started. The
// file (a tape image, or BASIC program text tokenised into a tape that
// auto-starts) goes into the machine's tape player; when the machine's boot
// watch has seen the start-up screen settle, the tape is started and the
// model's load command is typed through a key queue.
//
// HOWTO:
//   if (auto ok = AutorunFile(m, "game.bas", "48k"); !ok) ...ok.error()...
//   then run frames as usual: the machine's autorun slot does the rest
//
// The pending autorun lives in the machine's autorun slot and runs on the
// thread that runs the machine's frames.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/typing/key_queue.hpp"
#include "base/error.hpp"

namespace tarvo {

class TapePlayer;

// Frames an autorun waits for the start-up screen to settle (60 seconds of
// machine time).
inline constexpr i64 kAutorunBootFrames = 3000;
// The largest file -autorun reads.
inline constexpr std::size_t kMaxAutorunFileBytes = 64 * 1024 * 1024;

// Per model key, the text typed to load a tape once the machine has booted;
// the TS2068 and the Next have none.
[[nodiscard]] const std::map<std::string, std::string, std::less<>>& autorunLoadKeys();

// Reads the file and arms the autorun: ".tap" and ".tzx" (any case) are tape
// images, anything else BASIC text. Errors as the arming functions below,
// and "autorun: <read error>".
[[nodiscard]] Result<void> AutorunFile(Tarvo& m, const std::string& path, std::string_view model);
// BASIC text, tokenised into a tape named label.
[[nodiscard]] Result<void> AutorunBASIC(Tarvo& m, std::string_view label, std::string_view text,
                                        std::string_view model);
// A tape image, TAP or (tzx set) TZX.
[[nodiscard]] Result<void> AutorunTAP(Tarvo& m, std::string_view label, std::span<const u8> tape,
                                      std::string_view model, bool tzx = false);
// Puts the tape in the machine's player (at block 0, stopped, fast mode),
// fills the machine's autorun slot and watches the machine start up as the
// model (WatchBoot).
[[nodiscard]] Result<void> autorunTape(Tarvo& m, std::string_view label, std::span<const u8> tape,
                                       std::string_view model, std::string_view keys, bool tzx);

// The pending autorun of a machine: the wait for the boot watch, then the
// tape started and the load command typed, one key-queue step a frame.
class autorun final : public AutorunCompanion {
 public:
  autorun(Tarvo& m, TapePlayer& tape, std::string_view model, std::string_view label, std::string_view keys);
  // The machine's step before each frame; clears the machine's slot (and so
  // ends this object) when the keys are typed or the boot never settled.
  void Step() override;

  std::string model, label;
  KeyQueue keys;
  i64 frames = 0;       // frames waited for the start-up
  bool typing = false;  // the start-up was seen: the tape plays, the keys go

 private:
  Tarvo& zx;
  TapePlayer& tape;
};

}  // namespace tarvo
