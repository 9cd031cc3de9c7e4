// The frame loop: one emulated frame of the front machine per displayed
// frame, paced at 50 frames per second by the window, until the window closes
// or Escape quits.
//
// Each turn holds the front machine's lock (Tarvo::mu) for everything it
// reads or changes of the machine: the Escape decision, the host's input, the
// frame and the drawing, then the disk tick (a changed disk goes back to its
// file some time after the last write). The lock is released between turns,
// before the window waits for the next frame, so that other threads'
// commands on the machine run between frames.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/bar/demo_overlay.hpp"
#include "app/bar/drop_choice.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/mount_drawer.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/deck/factory.hpp"
#include "app/deck/play_button.hpp"
#include "app/display/display_manager.hpp"
#include "app/fetch/gui/manual_ask.hpp"
#include "app/input/host_input.hpp"
#include "app/machine/machine.hpp"
#include "app/program/key_holder.hpp"
#include "app/program/start_plan.hpp"
#include "app/scripts/scheduler.hpp"
#include "gfx/window.hpp"

namespace tarvo {

struct dropTarget;
class tapeDeckUI;

// How long the query mode waits for the second press of Escape.
inline constexpr double kQuitQuerySeconds = 2.0;

// The query mode's second-press test at time now (seconds on the window's
// clock), with firstPress the pending first press (0: none). True when a
// first press is pending no more than 2 seconds back (and clears it); else
// records now as the first press and gives false.
[[nodiscard]] bool confirmQuitAt(double now, double& firstPress);
// Whether the time for the second press has run out at now: true (and
// firstPress cleared) when a first press is pending more than 2 seconds back.
[[nodiscard]] bool quitQueryEndsAt(double now, double& firstPress);

// confirmQuitAt on the window's clock; a first press retitles the window
// "Tarvo -- press Esc again to quit".
[[nodiscard]] bool confirmQuit(gfx::Window& win, double& firstPress);
// Once a turn: the window's own title again when the time for the second
// press has run out.
void endQuitQuery(gfx::Window& win, double& firstPress);

// What Escape does this turn in mode: true to leave the loop.
[[nodiscard]] bool escapeQuits(escapeMode mode, gfx::Window& win, double& firstPress);

// What the loop keeps from one turn to the next.
struct FrameLoopState {
  // Each machine's input (what its keys call, its keyboard's strokes), made
  // from the loop's files as the machine is first met and kept while it is
  // in the window: the strokes struck while it was in front are played to
  // it as it runs behind another.
  std::map<const Tarvo*, std::unique_ptr<MachineInputState>> inputs;
  MachineInputState* input = nullptr;  // the front machine's
  // Who had the keyboard as the input frame began.
  frameKeys keys;
  // The bar's keys of the input frame before: struck after a hot key of the
  // machine opened a window of the bar, once the bar had read that frame.
  kovui::Input carried;
  double firstPress = 0;          // the query mode's pending first Escape press (0: none)
  bool quit = false;              // the menu bar asked to end the loop
  i64 turn = 0;                   // turns run, the disk tick's frame counter
  const Tarvo* ticked = nullptr;  // the machine the Machine menu's tick was last set for
};

// Whether something outside the machine holds it (a remote debugger's
// listener); none: nothing does.
using FrameHeld = std::function<bool(const Tarvo&)>;

// One turn's work on the machine, under its lock: the host's input (a
// stopped machine answers F10 only), the frame (unless stopped, held or
// driven by a remote debugger, or frozen by the open console), the drawing
// and the notices of finished GIF recordings. dm may be null (no window).
// script is m's scheduler, or null: while it waits for the machine, a
// turbo-loading tape runs ordinary frames. afterFrame runs right after a
// frame that ran (the loop's consoleAfterFrame).
void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                    const FrameHeld& held = {}, const Scheduler* script = nullptr, bool frozen = false,
                    const std::function<void()>& afterFrame = {});

// The console's steps of one turn that come before the front machine's
// frame, with the front machine (and the console's machine) locked: the
// console closed when a script resumed its machine, Alt+D, Alt+W, the
// Watches window following the front machine, the console's input and the
// settings of the bar (may be null). keys: the input frame's decision, now:
// who has the keyboard now. The console's keys act while the machine or the
// console has the keyboard; it reads its keys of the frame (keysOf) in the
// order struck, and notes the Alt+D that opens it in keys (noteOpened).
void consoleTurn(debugHUD& hud, const hudHost& host, Tarvo& front, appMenuBar* bar, frameKeys& keys, keyHolder now,
                 gfx::Window& win);
// After the front machine's frame: the stops of the console's machine when
// it is the front one, and the console opened by a report. waitsForStop:
// the machine's script has a wait-stop under way or ahead, which reports
// the stops (then nothing is polled). A machine held on a stop of a remote
// debugger's run is left to that debugger: nothing is polled either.
void consoleAfterFrame(debugHUD& hud, const hudHost& host, Tarvo& front, bool waitsForStop);

// What the loop works with besides the window.
struct FrameLoopParts {
  // The machines of the window; null: first is the only machine.
  machineDeck* deck = nullptr;
  // The machines' hooks: each turn shows the notices other threads posted,
  // and a new front machine gets its file hooks from them. May be null.
  machineHooks* hooks = nullptr;
  // What the front machine's file keys go through: the loaders and the
  // preferences, copied for each machine that comes to the front.
  MachineFiles files;
  // Changes to the deck's machines asked for during a turn (the bar's Play
  // and Stop); they run after the turn has let go of the front's lock.
  std::vector<std::function<void()>>* later = nullptr;
  // Files dropped on the window or opened from the bar's File menu: (paths,
  // Shift held, the mouse's x at the drop or -1 from the menu, the front
  // machine's files); empty: drops are ignored.
  std::function<void(const std::vector<std::string>&, bool, int, MachineFiles&)> dropped;
  // Asked every turn before the front machine's frame; none: nothing holds it.
  FrameHeld held;
  // The action scripts, whose front entry is ticked before the machine's
  // input and frame; may be null.
  ScriptTable* scripts = nullptr;
  // The demonstration overlay: Shift+F1, F2 and F3 open its elements while
  // nothing of it or the bar is open; may be null.
  demoOverlay* demo = nullptr;
  // The play button over a paused front machine; null: none.
  playButtonStep* play = nullptr;
  // The debugger console and what it asks of the window; may be null. While
  // it is open the front machine runs no frame and gets no keys.
  debugHUD* console = nullptr;
  hudHost consoleHost;
  // The tape deck's frame over the front machine (given whether something
  // else has the pointer), run under its lock before its picture is drawn
  // while it is not stopped; empty: no deck.
  std::function<void(Tarvo&, bool)> tapeDeck;
  // The mount drawer: it opens and closes by the pointer and types its
  // re-mount keys each turn before the dropped files; may be null.
  mountDrawer* drawer = nullptr;
  // The drop-choice dialog: while open it has the pointer and Escape and the
  // front machine gets no host input; each answer goes to answer with the
  // front machine's files, under the front machine's lock. May be null.
  dropChoice* dialog = nullptr;
  std::function<void(int, MachineFiles&)> answer;
  // The Help menu's manuals: each turn a finished download is told and
  // opened; while the question before a download is shown it has the
  // pointer and Escape, and the front machine gets no host input. May be null.
  manualAsker* manuals = nullptr;
  // What dropped and answer work with, and the tape deck's frame: read only
  // by the links' self-check (unsetLinks); may be null.
  const dropTarget* drop = nullptr;
  const tapeDeckUI* tapeDeckView = nullptr;
  // Shown at the end of every turn, after the machines behind the front one
  // ran and before the window waits for the next frame; none: nobody watches.
  TurnWatch watch;
};

// The pointer, its left button and Escape of this frame as the kit sees
// them, without draining the typed text that the menu bar reads.
[[nodiscard]] kovui::Input drawerPointer(const gfx::InputState& in);

// Runs turns until the window is asked to close, Escape quits, the menu bar
// quits or the front machine's action script quits. With a bar (may be null)
// each turn ends with the bar's frame. With a deck the turn runs its front
// machine, then the machines behind it. Each input frame's keys, Escape
// among them, go where keyHolder's list says: to the front machine while no
// part of the window has the keyboard, as far as it had it.
void runFrameLoop(Tarvo& first, DisplayManager& dm, gfx::Window& win, appMenuBar* bar, FrameLoopParts parts);

// The demonstration keys of one turn: with a Shift key down, F1 opens the
// menu, else F2 the notification, else F3 the file chooser.
void demoKeys(demoOverlay& demo, const gfx::InputState& in);

}  // namespace tarvo
