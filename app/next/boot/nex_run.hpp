// The NEX runner: starts a NEX program on a Next that boots NextZXOS the way
// a user would. The file goes onto a card in slot 2, and the run then drives
// the firmware's menus with timed key presses, one step per frame, watching
// the picture and the Browser's idle loop to know where it is. A Next away
// from its menu is reset first; when driving the menus fails, the run falls
// back once to a scratch boot: a new system card holding the firmware's
// files, the program as run.nex and an autoexec.bas that loads it.
//
// HOWTO (start-up, once):
//   nexRunner runner({.keys = [](int hold, int gap) { return myKeyTyper(hold, gap); }});
//   files.media.nex = &runner;                  // dropped .nex files run
//   m.OnNEXRun = [](std::string_view note) { ... show it ... };
// then RunNEX(m, path, force) starts a run and the frame steps it.
//
// Threading: everything runs on the thread that runs the machine's frames,
// under the machine's lock.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/media.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The keys a run types on the Spectrum's keyboard, each press held and
// followed by a gap; filled by whoever owns the program's key queue.
class NEXKeys {
 public:
  virtual ~NEXKeys() = default;
  // Presses a named key ("space", "enter", "down").
  virtual void Press(std::string_view name) = 0;
  // Types text; a line break is Enter.
  virtual void Type(std::string_view text) = 0;
  // A step with no key down for frames.
  virtual void Pause(int frames) = 0;
  // Whether presses are still queued.
  [[nodiscard]] virtual bool Queued() const = 0;
  // One frame of typing onto the keyboard rows.
  virtual void Step(std::array<u8, 8>& keyboard) = 0;
};

// What a run needs from outside: its key typer (hold and gap in frames)
// and, for tests, what it sees of the machine (null: the machine's own idle
// loop and picture).
struct nexSeams {
  std::function<std::unique_ptr<NEXKeys>(int hold, int gap)> keys;
  std::function<bool(Tarvo&)> atIdle;
  std::function<int(Tarvo&)> screen;
};

inline constexpr int kNEXHold = 6, kNEXGap = 8;
inline constexpr int kNEXMaxFrames = 6000;

// A program being started (the machine's nexRun slot; empty when none).
class nexRun final : public NEXRunnerCompanion {
 public:
  explicit nexRun(Tarvo& m) : zx(m) {}
  void Step() override;

  Tarvo& zx;
  int stage = 0;
  std::unique_ptr<NEXKeys> keys;
  std::string name;   // the name on the card, lower case, as typed after .nexload
  std::string label;  // the last element of the file's path
  bool remount = false;
  int frames = 0, inStage = 0, idle = 0, busy = 0, tries = 0, sub = 0, subWait = 0;
  std::vector<u8> data;
  bool scratch = false;
  nexSeams seams;
  bool over = false;      // ended
  bool stepping = false;  // in its step, which takes it out of the slot when over
};

// The machine's run, or null.
[[nodiscard]] nexRun* nexRunOf(Tarvo& m);

// Starts a NEX; force when the user agreed to a reset. The message is the
// user's sentence; busy when the Next has to be reset first.
[[nodiscard]] NEXPrograms::Outcome RunNEX(Tarvo& m, const std::string& path, bool force, const nexSeams& seams);
// One step of the run; nothing without one.
void nexRunStep(Tarvo& m);
// The kind of the machine's current picture.
[[nodiscard]] int nexScreenNow(Tarvo& m);
// Puts the file on a card in slot 2; gives where, for the message.
[[nodiscard]] Result<std::string> stageNEX(Tarvo& m, const std::string& name, std::span<const u8> data);
// Takes the runner's scratch card out of slot 2 and deletes its folder.
void dropNEXScratch(Tarvo& m);
// Starts the Next again from a new system card that runs the program.
[[nodiscard]] Result<void> bootNEXScratch(Tarvo& m, nexRun& run);
// The run ends: done, or failed for reason (first turned into a scratch
// boot when none was made yet).
void nexDone(Tarvo& m, nexRun& run);
void nexFail(Tarvo& m, nexRun& run, std::string_view reason);
// Through OnNEXRun, else the text and a line break on standard output.
void nexNote(Tarvo& m, std::string_view text);

// The NEX programs of every machine, run with the given seams.
class nexRunner final : public NEXPrograms {
 public:
  explicit nexRunner(nexSeams seams) : seams_(std::move(seams)) {}
  [[nodiscard]] Outcome RunNEX(Tarvo& m, const std::string& path, bool force) override {
    return tarvo::RunNEX(m, path, force, seams_);
  }

 private:
  nexSeams seams_;
};

}  // namespace tarvo
