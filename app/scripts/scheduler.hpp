// Action scripts: one script run against one machine by its Scheduler, one
// turn (Tick) per frame of the window loop.
//
//   auto s = NewScheduler(Script{{{.Frame = 0, .Verb = "debug", .Args = {"break", "8000"}, .Line = 1},
//                                 {.Verb = "wait-stop", .Line = 2}}},
//                          ScheduleConfig{.Model = "48k"});
//   each frame:  s->Tick(machine);  machine.RunFrame();
//
// Progress and results go to logOut (standard output), warnings to logErr
// (standard error) as "script warning: ..." lines; both discard their text
// until the window loop has pointed them at the standard streams. Quiet
// scripts print only results that were asked for (registers, listings, a
// stop met by wait-stop).
//
// A Scheduler is used by the window loop's thread only, the thread that runs
// its machine's frames.
//
// Sections (file that defines them):
//   scheduler.cpp    the turn, the barriers, the handler table, parseOffset
//   debug_verbs.cpp  the debugger's verbs: debug, resume, wait-stop
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// One action of a script.
struct Action {
  i64 Frame = 0;  // offset in frames from the timeline's base; 0 on a barrier
  std::string Verb;               // lower case
  std::vector<std::string> Args;  // the words after the verb, as written
  int Line = 0;                   // counted from 1
};

struct Script {
  std::vector<Action> Actions;
};

struct ScheduleConfig {
  std::string ShotDir = ".";
  std::string ShotPrefix = "tarvo";
  bool Quiet = false;  // no progress lines
  std::string Model;   // the machine's model key
};

class Scheduler;
// The handler of a timed verb; its error becomes a warning and the script
// goes on.
using actionHandler = std::function<Result<void>(Scheduler&, Tarvo&, const Action&)>;

// The verbs that hold the script until something has happened.
[[nodiscard]] bool isBarrierVerb(std::string_view verb);

class Scheduler {
 public:
  Scheduler(Script script, ScheduleConfig cfg);

  // One frame of script time against the machine.
  void Tick(Tarvo& m);

  // ---- debug_verbs.cpp ----
  // "debug LINE": one debugger command against the machine's engine.
  [[nodiscard]] Result<void> doDebug(Tarvo& m, const Action& a);
  // "resume": releases the debugger's hold; never fails.
  [[nodiscard]] Result<void> doResume(Tarvo& m, const Action& a);
  // "wait-stop [timeout=]OFFSET": the wait begins (250 frames by default).
  [[nodiscard]] Result<void> beginWaitStop(const Action& a);

  Script script;
  ScheduleConfig cfg;
  i64 frame = 0;   // ticks done since the scheduler was made
  i64 rebase = 0;  // the frame from which offsets count
  size_t next = 0;  // the first action not yet begun
  int expectFailures = 0;
  bool waitStopActive = false;
  i64 waitStopElapsed = 0, waitStopTimeout = 0, waitStopLine = 0;
  std::map<std::string, actionHandler, std::less<>> handlers;

 private:
  // Prints a progress line unless the script is quiet.
  void progress(std::string_view text) const;
  // Prints "script warning: " and the text unless the script is quiet.
  void warn(std::string_view text) const;
  void pollWaitStop(Tarvo& m);
  void runDue(Tarvo& m);
};

// A scheduler over the script with the handlers of the timed verbs.
[[nodiscard]] std::unique_ptr<Scheduler> NewScheduler(Script script, ScheduleConfig cfg);

// A time offset in frames: a non-negative number with no unit or "f"
// (frames), "s" (seconds, 50 frames each) or "ms", to the nearest frame.
// Fails with "invalid offset %q" or "negative offset %q".
[[nodiscard]] Result<i64> parseOffset(std::string_view text);

}  // namespace tarvo
