// The scheduler: runs one action script against one machine, one tick per
// frame of the window while that machine is in front.
//
//   auto s = NewScheduler(*script, ".", "tarvo", "48k");
//   each frame:  s->Tick(m);  m.scriptKeys = s->holdsKeys();  if (s->quit) stop();
//                m.RunTurboAwareFrame(s->scriptWaiting());
//
// Offsets count from the start of the script, and again from each moment a
// key queue of "type" or "key" has finished (the timeline is rebased). While
// a key queue runs nothing else of the script moves. The timed actions due at
// a tick run in order, up to the next barrier; a handler's error is printed
// as a warning and the script goes on. A barrier holds the script until its
// wait ends: the machine has booted, a text or colours show on the screen, a
// memory condition holds, the tape has stopped, the debugger has stopped the
// machine or a GIF recording is written. A wait that ends, matched or timed
// out, rebases the timeline; a barrier whose words are wrong is skipped with
// a warning and does not.
//
// Progress lines ("script: ...") go to out, warnings ("script warning: ...")
// to err: the program's two writers unless a caller points them elsewhere.
// A quiet script prints neither; what a script asked to see (the registers
// of a debugger command, the stop a wait-stop met) goes to out all the same.
// The scheduler is used only by the thread that runs the machine's frames,
// with the machine's lock held.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/capture/gif.hpp"
#include "app/machine/machine.hpp"
#include "app/scripts/screen_text.hpp"
#include "app/scripts/script.hpp"
#include "app/typing/key_queue.hpp"
#include "app/typing/matrix_pos.hpp"
#include "base/error.hpp"
#include "base/log_writers.hpp"
#include "base/types.hpp"
#include "pkg/debug/view.hpp"

namespace tarvo {

struct ScheduleConfig {
  std::string ShotDir;     // where shot names are joined to
  std::string ShotPrefix;  // the first part of an automatic shot name
  bool Quiet = false;      // no progress lines and no warnings
  std::string Model;       // the machine's model key
};

class Scheduler;

// A timed verb: its error becomes the warning "line %d: %s: %v".
using actionHandler = std::function<Result<void>(Scheduler&, Tarvo&, const Action&)>;

// The keys held down by "press".
using heldKeys = std::vector<matrixPos>;

// A memory condition of expect-mem (and the waits): the view, the condition
// and the description "%s (0x%04X) %s".
struct MemCondition {
  debug::View view;
  debug::StopCond cond;
  std::string desc;
};

// The largest shot zoom.
inline constexpr int kMaxShotZoom = 16;

class Scheduler {
 public:
  Script script;
  ScheduleConfig cfg;
  i64 frame = 0;         // ticks done since the scheduler was made
  i64 rebase = 0;        // the frame offsets count from
  std::size_t next = 0;  // the first action not yet begun
  bool quit = false;
  int expectFailures = 0;
  // A wait-boot under way: the frame it began at, the boot watch's last
  // screen change as last seen, and the frame (from the wait's start) it was
  // seen at.
  struct bootWaiting {
    i64 from = 0, lastChange = -1, settled = 0;
  };
  std::optional<bootWaiting> waiting;
  std::unique_ptr<KeyQueue> keys;  // the queue of type and key
  heldKeys pressed;
  int keyHold = 10, keyGap = 5;  // 0 or less: these defaults
  // The waits under way. Elapsed counts the ticks a wait has spent, Timeout
  // is its limit in ticks, Line the barrier's script line.
  bool waitScreenActive = false;
  i64 waitScreenRow = 0;
  std::string waitScreenText;
  i64 waitScreenElapsed = 0, waitScreenTimeout = 0, waitScreenLine = 0;
  bool waitAttrActive = false;
  attrMatch waitAttrMatch;
  i64 waitAttrRowStart = 0, waitAttrRowEnd = 0, waitAttrCount = 0;
  i64 waitAttrElapsed = 0, waitAttrTimeout = 0, waitAttrLine = 0;
  std::string waitAttrDesc;
  bool waitMemActive = false;
  debug::View waitMemView;
  debug::Condition waitMemCond;  // seeded with the reading at the start
  i64 waitMemElapsed = 0, waitMemTimeout = 0, waitMemLine = 0;
  std::string waitMemDesc;
  bool waitStopActive = false;
  i64 waitStopElapsed = 0, waitStopTimeout = 0, waitStopLine = 0;
  // The gif barrier: the recorder's outcome arrives on gifDone.
  bool gifActive = false;
  std::shared_ptr<GIFDone> gifDone;
  i64 gifElapsed = 0, gifTimeout = 0, gifLine = 0;
  std::string gifPath, gifDesc;
  bool waitTapeDoneActive = false;
  i64 waitTapeDoneElapsed = 0, waitTapeDoneTimeout = 0, waitTapeDoneLine = 0;
  std::map<std::string, actionHandler, std::less<>> handlers;

  Writer* out = &logOut();
  Writer* err = &logErr();

  // One frame of script time.
  void Tick(Tarvo& m);
  // Whether a key queue runs or a pressed key is held.
  [[nodiscard]] bool holdsKeys() const { return keys != nullptr || !pressed.empty(); }
  // Whether the script waits for the machine: a boot wait pending, or a
  // screen, attribute, memory, stop or GIF wait active. A tape-done wait
  // does not count, so a tape may load in turbo while the script waits for
  // its end.
  [[nodiscard]] bool scriptWaiting() const {
    return waiting.has_value() || waitScreenActive || waitAttrActive || waitMemActive || waitStopActive || gifActive;
  }
  // Whether a wait-stop is under way or still ahead: the stops the machine
  // meets until it ends are the script's to report, not the console's.
  [[nodiscard]] bool awaitsStop() const;

  // "script: " and the text, a line on out.
  template <class... Args>
  void progress(fmt::format_string<Args...> f, Args&&... args) {
    if (cfg.Quiet) return;
    out->Write("script: " + fmt::format(f, std::forward<Args>(args)...) + "\n");
  }
  // "script warning: " and the text, a line on err.
  template <class... Args>
  void warn(fmt::format_string<Args...> f, Args&&... args) {
    if (cfg.Quiet) return;
    err->Write("script warning: " + fmt::format(f, std::forward<Args>(args)...) + "\n");
  }

  // The memory condition of words on m.
  [[nodiscard]] Result<MemCondition> memCondition(Tarvo& m, std::span<const std::string> words);

  // The timed verbs.
  [[nodiscard]] Result<void> doShot(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doReset(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doTapePlay(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doTapeStop(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doSnapshot(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doSnapshotSave(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doBin(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doBinSafe(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doScr(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doQuit(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doDumpScreen(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doExpectScreen(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doSym(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doExpectMem(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doDumpMem(Tarvo& m, const Action& a);
  // debug_verbs.cpp: the debugger's command line and letting a held machine go.
  [[nodiscard]] Result<void> doDebug(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doResume(Tarvo& m, const Action& a);
  // "wait-stop [timeout=]OFFSET": the wait begins (250 frames by default).
  [[nodiscard]] Result<void> beginWaitStop(const Action& a);
  // waits.cpp: the barriers' begin operations; an error skips the barrier.
  [[nodiscard]] Result<void> beginWaitScreen(const Action& a);
  [[nodiscard]] Result<void> beginWaitAttr(const Action& a);
  [[nodiscard]] Result<void> beginWaitMem(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> beginWaitTapeDone(const Action& a);
  // gif_verb.cpp: "gif <name> [frames=N] [every=N] [zoom=N]".
  [[nodiscard]] Result<void> beginGIF(Tarvo& m, const Action& a);
  // Once a tick while gifActive; true when the barrier has ended.
  bool pollGIF(Tarvo& m);
  [[nodiscard]] Result<void> doType(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doKey(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doPress(Tarvo& m, const Action& a);
  [[nodiscard]] Result<void> doRelease(Tarvo& m, const Action& a);

 private:
  KeyQueue& keyQueue();
  void runDue(Tarvo& m);
  // True when the tick ends at the waits (a wait went on or ended).
  bool runWaits(Tarvo& m);
  void pollBoot(Tarvo& m);
  void pollWaitScreen(Tarvo& m);
  void pollWaitAttr(Tarvo& m);
  void pollWaitMem(Tarvo& m);
  void pollWaitTapeDone(Tarvo& m);
  void pollWaitStop(Tarvo& m);
  // Clears active, rebases the timeline and moves past the barrier.
  void endWait(bool& active);
  // Whether the action at next is verb.
  [[nodiscard]] bool headIs(std::string_view verb) const;
};

// A scheduler for script with its 21 handlers; hold 10 and gap 5.
[[nodiscard]] std::unique_ptr<Scheduler> NewScheduler(Script script, std::string shotDir, std::string shotPrefix,
                                                      std::string model);

// "all" gives rows 0-23, "N" the row N, "A-B" the rows A to B: "bad row %q",
// "bad row range %q".
[[nodiscard]] Result<std::pair<int, int>> parseRowSpec(std::string_view word);

// The bytes a GIF recording holds: frames pictures of (w x zoom) x (h x zoom)
// pixels of 4 bytes.
[[nodiscard]] constexpr u64 gifMemory(int frames, int zoom, int w, int h) {
  return u64(frames) * u64(w) * u64(zoom) * u64(h) * u64(zoom) * 4;
}

// The picture of m as a PNG at path, each pixel a zoom x zoom square.
[[nodiscard]] Result<void> writeScreenPNG(const std::string& path, Tarvo& m, int zoom);

// The table from machine to scheduler that the frame loop keeps. Entries
// are never removed.
class ScriptTable {
 public:
  // Enters s for m, replacing an earlier one of m.
  void Enter(const Tarvo& m, std::unique_ptr<Scheduler> s);
  [[nodiscard]] Scheduler* Find(const Tarvo& m) const;
  // Drops m's script: m is going, and a machine made later in its place in
  // memory is not to run it.
  void Forget(const Tarvo& m);
  // Ticks the front machine's scheduler, if it has one, and sets its
  // scriptKeys. True when the script has quit.
  bool TickFront(Tarvo& front);

 private:
  std::map<const Tarvo*, std::unique_ptr<Scheduler>> entries;
};

}  // namespace tarvo
