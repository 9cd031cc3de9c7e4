// The walk: the whole program, started as tarvo starts it, driven by a user
// who goes through every menu row, hot key and the dock.
//
// A walk runs in a child process of the test. The child starts the program
// (RunGUI, the entry point's own call) on its main thread with a watcher of
// the frame loop, and drives it from a second thread with SDL events pushed
// into the window's queue: key presses, typed text, mouse moves and clicks.
// Where to click is read from the interface's own layout at the end of a
// turn (the menu bar's labels and rows, the Help and Tools menu, the dock's
// tiles), so rows are found by their names. Every wait is bounded: a loop
// that stops turning is reported as a freeze of the step in progress.
//
// The child reports each step to the test through a pipe; the test fails
// with the step's name when the child reports a failure, crashes (a signal,
// a sanitizer's report), freezes, or exits with another status than 0.
//
//   WalkResult r = runWalk("48k", {"-noaudio"}, [](Walker& w) {
//     w.step("F1");  w.key(SDLK_F1);  w.closeAll();
//     w.pick({"View", "Screenshot", "PNG"});
//     w.quit();
//   });
//   EXPECT_TRUE(r.ok()) << r.report();
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <SDL.h>

#include "app/program/start_plan.hpp"
#include "kovui/types.hpp"

struct _XDisplay;

namespace tarvo::walk {

using namespace std::chrono_literals;

// How long the walk waits for a state of the interface (a menu open, the
// pointer in place, a machine stopped) before it fails naming it: long
// enough for a sanitizer build on a loaded machine.
inline constexpr std::chrono::milliseconds kWaitLimit = 60s;

// One row of an open menu as the user sees it.
struct Row {
  std::string label;
  bool enabled = false;  // can be picked (not a title, separator or dimmed row)
  bool hasSub = false;   // opens a submenu
  kovui::Rect rect;
};

class Walker {
 public:
  explicit Walker(int reportFd);
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // What RunGUI is given: runs the walk's window-thread work each turn.
  [[nodiscard]] TurnWatch watch();
  // The program has returned with code (from the main thread).
  void ended(int code);
  [[nodiscard]] bool hasEnded();

  // ---- steps and checks ----
  // Names the user's action that follows; a failure or a crash names it.
  void step(std::string name);
  [[noreturn]] void fail(std::string_view why);
  void check(bool ok, std::string_view why) {
    if (!ok) fail(why);
  }
  // Reports the walk finished (the program is then quit by the walk).
  void done();

  // ---- the window thread ----
  // Runs f on the window thread at the end of the next turn; gives its result.
  template <class F>
  auto onWindow(F f) -> std::invoke_result_t<F, const TurnView&> {
    using R = std::invoke_result_t<F, const TurnView&>;
    if constexpr (std::is_void_v<R>) {
      post([&f](const TurnView& v) { f(v); });
    } else {
      std::optional<R> out;
      post([&f, &out](const TurnView& v) { out.emplace(f(v)); });
      return std::move(*out);
    }
  }
  // Waits for the program's first turn: start-up (machines, ROMs, the window)
  // may take a while on a loaded machine, so this wait has its own limit.
  void started(std::chrono::milliseconds limit);
  // Waits for n more turns of the frame loop.
  void turns(int n);
  // Waits until cond holds at the end of a turn; fails naming what after limit.
  void until(std::string_view what, const std::function<bool(const TurnView&)>& cond,
             std::chrono::milliseconds limit = kWaitLimit);

  // ---- input, as SDL events in the window's queue ----
  // Presses and releases key with the modifiers held (SDLK_LALT, SDLK_LSHIFT, ...).
  void key(SDL_Keycode k, std::vector<SDL_Keycode> mods = {});
  // Presses and lets go of key with the modifiers held, all within one turn
  // of the frame loop, as a quick tap (or a tool typing for the user) does;
  // the key's typed text comes with it when given, or in the next turn with
  // textLate (as the X input method hands it over).
  void tap(SDL_Keycode k, std::vector<SDL_Keycode> mods, std::string_view text = {}, bool textLate = false);
  // Presses (true) and lets go (false) of keys in the order given, all within
  // one turn of the frame loop, as a burst of quick taps between two frames.
  void burst(const std::vector<std::pair<SDL_Keycode, bool>>& keys);
  // Types text: for each character its key and its typed text.
  void type(std::string_view text);
  // Types text as a fast typist does under X: every key within one turn,
  // their typed text in the next.
  void typeAtOnce(std::string_view text);
  // Types text with every key pressed and let go and then all their text,
  // within one turn, as a burst read in a single frame.
  void typeInOneTurn(std::string_view text);
  void moveTo(int x, int y);
  void click(int x, int y);
  // Presses the left button at (x0, y0), moves it to (x1, y1) in steps, runs
  // held while the button is down, and lets go.
  void drag(int x0, int y0, int x1, int y1, const std::function<void()>& held = {});
  // Drops a file on the window with the pointer at (x, y), as the window
  // system hands over a file dragged from a file manager.
  void drop(const std::string& path, int x, int y);
  // Resizes the window as a window manager does for a user who drags its edge.
  void resizeTo(int w, int h);
  // Presses k to end the program; it must end with status 0.
  void quitBy(SDL_Keycode k);
  // The window's size now.
  [[nodiscard]] std::pair<int, int> size();

  // ---- the interface ----
  // Something of the interface is open that has the input: a menu, a window
  // of the bar, the console, the Watches window, a question, the
  // demonstration overlay or the dock. Empty: nothing.
  [[nodiscard]] std::string openNow();
  // Closes whatever is open as a user does: Escape, or the key that opened
  // it where Escape is not its way out; fails when something stays open.
  void closeAll();
  // The menu bar shown, as the mouse at the top edge reveals it.
  void revealBar();
  // The labels of the bar, and "Help and Tools" for the menu of the button at its right end.
  [[nodiscard]] std::vector<std::string> menus();
  // Opens a menu by its label and gives its rows.
  std::vector<Row> openMenu(std::string_view label);
  // The rows of the submenu of row (its menu is opened on the way).
  std::vector<Row> openSubmenu(std::string_view label, std::string_view row);
  // Picks a row by its path of names: {menu, row} or {menu, row, sub-row};
  // fails when it is missing or disabled.
  void pick(const std::vector<std::string>& path);
  // Picks the row when it is there and enabled now (the menus follow the
  // machine); else closes the menu and gives false.
  bool tryPick(const std::vector<std::string>& path);
  // Quits through File > Quit; the program must end with status 0.
  void quit();

 private:
  // How long a single wait on the window thread may take before the loop
  // counts as frozen: long enough for a sanitizer build on a busy machine.
  static constexpr std::chrono::seconds kTurnLimit{60};
  void post(std::function<void(const TurnView&)> job, std::chrono::milliseconds limit = kTurnLimit);
  void push(SDL_Event e);
  void report(std::string_view kind, std::string_view text);
  void clickRow(const Row& r);
  // The window's X id, on the walk's own connection to the X server.
  unsigned long xWindow();
  // The bar as the walk sees it, for failure reports.
  std::string barState();
  // The open menu of path[0] as rows; empty when it is not open (yet).
  std::vector<Row> rowsOfOpen(std::string_view label, int depth, std::string_view parent);

  int reportFd_;
  std::string step_ = "start";
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void(const TurnView&)> job_;
  bool jobDone_ = false;
  long long turn_ = 0;
  bool ended_ = false;
  int code_ = 0;
  unsigned window_ = 0;     // the SDL window's id
  _XDisplay* x_ = nullptr;  // the walk's own connection to the X server, for the pointer
};

// How a walk ended.
struct WalkResult {
  int status = -1;                 // the child's exit status; -1: killed by a signal or not waited for
  int signal = 0;                  // the signal that ended it, if one did
  std::vector<std::string> steps;  // the steps reported, in order
  std::string failure;             // the walk's own failure report, if any
  bool finished = false;           // the walk reported done
  bool timedOut = false;
  std::string out, err;  // the program's standard output and error
  [[nodiscard]] bool ok() const { return status == 0 && finished && failure.empty() && !timedOut; }
  // What went wrong, with the step it happened in and the ends of the output.
  [[nodiscard]] std::string report() const;
};

// Runs a walk: the program started with args (after "-settings=" and the
// walk's own settings) on display, its working folder and home a new
// temporary folder, its sound off, the script driving it. Files the script
// needs can be made in folder (given the folder) before the start.
struct WalkPlan {
  std::string name;
  std::vector<std::string> args;
  std::function<void(Walker&)> script;
  std::function<void(const std::string& folder)> prepare;
  // The whole walk: the longest take over fifteen minutes on a loaded
  // two-core machine under the sanitizers.
  std::chrono::seconds limit = 1500s;
  bool fixedBar = true;  // the menu bar stays; else it slides in when the mouse rests at the top edge
};
[[nodiscard]] WalkResult runWalk(const std::string& display, const WalkPlan& plan);

}  // namespace tarvo::walk
