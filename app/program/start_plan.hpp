// What the command-line checks hand to start-up: the console streams the run
// writes to and the plan for the window and its machines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/deck_options.hpp"
#include "app/cli/options.hpp"

namespace gfx {
class Window;
}  // namespace gfx

namespace tarvo {

class Tarvo;
class appMenuBar;
class machineDeck;
class debugHUD;
struct dropChoice;
struct MachineInputState;
struct FrameLoopParts;

// What a watcher of the frame loop is shown at the end of every turn, on the
// window thread, once the turn has let go of every machine: the turns run so
// far, the front machine and the interface as the turn left them (each but
// front and window may be null). Tests that drive the whole program read the
// menus' layout and the loop's progress through it.
struct TurnView {
  long long turn = 0;
  Tarvo* front = nullptr;
  appMenuBar* bar = nullptr;
  machineDeck* deck = nullptr;
  debugHUD* console = nullptr;
  gfx::Window* window = nullptr;
  bool asking = false;                  // the drop choice or a manual's download question is open
  const dropChoice* dropAsk = nullptr;  // the drop-choice dialog, in a window that has one
  // What the front machine's keys and files call, the machine the loop made
  // them for, and what the loop works with (the links a test checks through
  // unsetLinks).
  const MachineInputState* input = nullptr;
  const Tarvo* wired = nullptr;
  const FrameLoopParts* loop = nullptr;
  bool demo = false;           // the demonstration overlay shows an element
  bool playShown = false;      // the play button shows over the front machine
  bool drawerOpening = false;  // the mount drawer opens (or is open)
  std::string said;            // the last notice the toast was given, empty before the first
};
using TurnWatch = std::function<void(const TurnView&)>;

// The process's standard streams as the entry point left them.
struct ConsoleStreams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// What the checks before any window settle for the rest of start-up.
struct StartPlan {
  CommandLine opts;                   // every option, with explicitOptions filled
  std::string model;                  // the primary place's model
  MultiPlaces places;                 // one place per machine, in -multi order
  std::size_t primary = 0;            // the place that gets the single-machine options
  ResolvedCards cards;                // each place's card and the Next's boot files
  std::vector<int> ports;             // -listen: one port per machine, or none
  std::vector<std::string> autoruns;  // -autorun: one file per machine, empty for none
  std::string layoutCaption;          // -layout's caption
  // Told the name of each close that shutdown runs, in order, just before
  // it runs; none: nobody listens (tests record the order through it).
  std::function<void(std::string_view)> closeWatch;
  // Shown every turn of the frame loop; none: nobody watches.
  TurnWatch turnWatch;
};

}  // namespace tarvo
