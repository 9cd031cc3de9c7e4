/*
 * Runs a GUI program in a forked child, drives it from a script with mouse and keyboard events,
 * and tells the parent how that went. In the child RunGUI holds the main thread and the script a
 * second one; they meet in a one-job slot guarded by mu_, which the watch callback empties once a
 * turn. The script reads the interface through jobs on the window thread, pushes SDL events and
 * waits some turns for their effect. It must have ended the program before it returns. Steps,
 * failures and the finish travel as text lines through a pipe into a WalkResult.
 */
#include "tests/walk/walker.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/bar/menu_bar.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/program/run_gui.hpp"
#include "gfx/window.hpp"
#include "kovui/menu.hpp"

// Last: Xlib's macros (None, Status) would change the names above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tarvo::walk {

namespace fs = std::filesystem;

namespace {

// The middle as a rectangle without size, rounded down: {10, 20, 5, 8} gives {12, 24, 0, 0}.
kovui::Rect centre(const kovui::Rect& r) { return {r.X + r.W / 2, r.Y + r.H / 2, 0, 0}; }

// Empty until the menu has one rectangle per item. The openers take an empty result as "not open
// yet" and ask again, so a row is not handed out without a place to click.
std::vector<Row> rowsOf(const kovui::Menu& m) {
  std::vector<Row> out;
  if (m.itemRects.size() != m.cfg.Items.size()) return out;
  for (std::size_t i = 0; i < m.cfg.Items.size(); ++i) {
    const kovui::Item& it = m.cfg.Items[i];
    out.push_back({.label = it.Label,
                   .enabled = !it.Separator && !it.Title && !it.Disabled,
                   .hasSub = !it.SubItems.empty(),
                   .rect = m.itemRects[i]});
  }
  return out;
}

// The open menu for a label ("Help and Tools": the button's menu); null when
// that menu is not the open one.
const kovui::Menu* openMenuOf(const appMenuBar& bar, std::string_view label) {
  // This menu hangs on the bar itself, not on the widget's labels, so neither openIndex nor a
  // label is compared; a closed one gives null.
  if (label == "Help and Tools") return bar.logoMenu.get();
  if (!bar.widget || !bar.widget->menu || bar.widget->openIndex < 0) return nullptr;
  if (bar.widget->LabelFor(bar.widget->openIndex) != label) return nullptr;
  return bar.widget->menu.get();
}

// For failure messages: rows without a label, such as plain separators, are left out, and rows
// that cannot be picked are marked "(off)".
std::string joinLabels(const std::vector<Row>& rows) {
  std::string s;
  for (const Row& r : rows) {
    if (r.label.empty()) continue;
    if (!s.empty()) s += ", ";
    s += r.label;
    if (!r.enabled) s += " (off)";
  }
  return s;
}

// Walks back over lines + 1 newlines, because the one that ends the text counts too: with 2 lines,
// "a\nb\nc\n" stops at the newline after a and gives "b\nc\n". A text with fewer newlines comes
// back whole.
std::string tail(const std::string& text, std::size_t lines) {
  std::size_t at = text.size(), n = 0;
  while (at > 0 && n <= lines) {
    const std::size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
    ++n;
  }
  return n <= lines ? text : text.substr(at + 1);
}

// A file that cannot be opened reads as an empty string, so a child that died before making its
// output files still gives a result.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

Walker::Walker(int reportFd) : reportFd_(reportFd) {}

// The callback runs on the thread that turns the frame loop. It captures this, so the Walker has
// to outlive the loop. It takes at most one job a turn, which is what lets turns() count turns by
// posting empty jobs.
TurnWatch Walker::watch() {
  return [this](const TurnView& v) {
    std::function<void(const TurnView&)> job;
    {
      std::lock_guard lock(mu_);
      turn_ = v.turn;
      // Kept from the first turn that has a window. The script's thread reads it without the lock,
      // after a posted job has shown that such a turn has passed.
      if (v.window && window_ == 0) window_ = SDL_GetWindowID(v.window->SdlWindow());
      // The slot is emptied under the lock but the job runs outside it, so a slow job does not
      // block hasEnded() or the timeout in post(). A moved-from function has no defined content,
      // hence the explicit null.
      job = std::move(job_);
      job_ = nullptr;
    }
    if (job) job(v);
    {
      std::lock_guard lock(mu_);
      // Set after the job has returned, since the poster reads results that the job wrote through
      // references.
      if (job) jobDone_ = true;
    }
    cv_.notify_all();
  };
}

// Comes after the loop has returned. It wakes a post() whose job will not be run any more, and the
// waits in quit() and quitBy().
void Walker::ended(int code) {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    code_ = code;
  }
  cv_.notify_all();
}

// One report is one line, as the parent splits at newlines; a newline inside the text would start
// a line of its own there, so it becomes a space.
void Walker::report(std::string_view kind, std::string_view text) {
  std::string body(text);
  for (char& c : body)
    if (c == '\n') c = ' ';
  const std::string line = fmt::format("{} {}\n", kind, body);
  const char* p = line.data();
  std::size_t left = line.size();
  // A pipe may take part of a line, so the rest is written in further rounds. An error ends the
  // report silently.
  while (left > 0) {
    const ssize_t n = ::write(reportFd_, p, left);
    if (n <= 0) break;
    p += n;
    left -= std::size_t(n);
  }
}

// The name is kept as well as sent: fail() puts it before the reason, and done() sends it again.
void Walker::step(std::string name) {
  step_ = std::move(name);
  report("step", step_);
}

// Does not return: the whole child process ends with status 3, whichever thread calls. Callers
// count on that and use a pointer or optional right after the check that would have failed. _exit
// flushes no streams, so this is done by hand first.
void Walker::fail(std::string_view why) {
  report("fail", fmt::format("{}: {}", step_, why));
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(3);
}

void Walker::done() { report("done", step_); }

bool Walker::hasEnded() {
  std::lock_guard lock(mu_);
  return ended_;
}

// Hands one job to the window thread and waits until it has run. Not for use inside a job: that
// turn could not finish while it waits for the next one, and the wait would run into the limit. As
// a timeout ends the process, the job may refer to the caller's locals.
void Walker::post(std::function<void(const TurnView&)> job, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  job_ = std::move(job);
  jobDone_ = false;
  const bool ok = cv_.wait_for(lock, limit, [this] { return jobDone_ || ended_; });
  // Looked at before the timeout, so that a program that has quit is not reported as a stuck loop.
  // If the job ran before the end, the call counts as done.
  if (ended_ && !jobDone_) {
    lock.unlock();
    fail(fmt::format("the program ended by itself (status {})", code_));
  }
  if (!ok) {
    lock.unlock();
    fail(fmt::format("the frame loop stopped turning (no turn for {} s)",
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
}

// An empty job is done at the first turn, whether or not there is a window yet. The caller gives
// its own limit because starting up takes longer than a turn.
void Walker::started(std::chrono::milliseconds limit) {
  post([](const TurnView&) {}, limit);
}

void Walker::turns(int n) {
  for (int i = 0; i < n; ++i) onWindow([](const TurnView&) {});
}

// The condition runs on the window thread, about once a turn, so the loop needs no sleep. It is
// tested before the clock, so it gets at least one try even with a limit of zero.
void Walker::until(std::string_view what, const std::function<bool(const TurnView&)>& cond,
                   std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!onWindow(cond)) {
    if (std::chrono::steady_clock::now() > end) fail(fmt::format("gave up waiting for {}", what));
  }
}

void Walker::push(SDL_Event e) {
  // SDL answers 1 for a queued event, 0 for one that a filter dropped and a negative number for an
  // error. Both of the latter end the walk here, as the script would otherwise wait for an effect
  // that cannot come.
  const int got = SDL_PushEvent(&e);
  if (got < 0) fail(fmt::format("SDL refused an event: {}", SDL_GetError()));
  if (got == 0) fail(fmt::format("SDL dropped an event of type {:#x}", e.type));
  // The two numbers are coordinates for mouse events; for other types they are whatever the event
  // union holds there. The parent does not store these lines, it shows them when
  // TARVO_WALK_VERBOSE is set.
  if (std::getenv("TARVO_WALK_EVENTS")) report("event", fmt::format("{:#x} {},{}", e.type, e.motion.x, e.motion.y));
}

// The drop event built here carries no position, so the pointer goes to the target first.
void Walker::drop(const std::string& path, int x, int y) {
  moveTo(x, y);
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.windowID = window_;
  // The receiver of a drop event frees the name with SDL_free, so it must come from SDL's
  // allocator and not point into path.
  e.drop.file = SDL_strdup(path.c_str());
  push(e);
  turns(2);
}

std::pair<int, int> Walker::size() {
  return onWindow([](const TurnView& v) { return std::pair{v.window->Width(), v.window->Height()}; });
}

namespace {

// A key going down or up in the window.
SDL_Event keyEvent(unsigned window, Uint32 type, SDL_Keycode key) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = window;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  return e;
}

// Text typed into the window.
SDL_Event textEvent(unsigned window, std::string_view text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window;
  // Cut to one byte less than the array; the event was zeroed, so the text stays terminated.
  text.copy(e.text.text, std::min(text.size(), sizeof e.text.text - 1));
  return e;
}

// The left button going down or up at (x, y) in the window.
SDL_Event buttonEvent(unsigned window, Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}

}  // namespace

// Modifiers go down before the key and up after it. The events leave keysym.mod at 0, so a held
// modifier shows through its own key events alone, and their order matters.
void Walker::key(SDL_Keycode k, std::vector<SDL_Keycode> mods) {
  (void)size();  // the window exists and its id is known
  for (SDL_Keycode m : mods) push(keyEvent(window_, SDL_KEYDOWN, m));
  push(keyEvent(window_, SDL_KEYDOWN, k));
  // The key is held over two turns, unlike in tap(), where down and up arrive together.
  turns(2);
  push(keyEvent(window_, SDL_KEYUP, k));
  for (SDL_Keycode m : mods) push(keyEvent(window_, SDL_KEYUP, m));
  turns(2);
}

// A key so quick that its press and release fall into the same turn. With textLate the text
// follows in a batch of its own, after the key is already up again; without it, the text sits
// between down and up.
void Walker::tap(SDL_Keycode k, std::vector<SDL_Keycode> mods, std::string_view text, bool textLate) {
  (void)size();
  std::vector<SDL_Event> events, late;
  for (SDL_Keycode m : mods) events.push_back(keyEvent(window_, SDL_KEYDOWN, m));
  events.push_back(keyEvent(window_, SDL_KEYDOWN, k));
  if (!text.empty()) (textLate ? late : events).push_back(textEvent(window_, text));
  events.push_back(keyEvent(window_, SDL_KEYUP, k));
  for (SDL_Keycode m : mods) events.push_back(keyEvent(window_, SDL_KEYUP, m));
  // Pushed on the window thread between two turns: the next turn reads them
  // all, and the late text the turn after.
  for (std::vector<SDL_Event>* batch : {&events, &late}) {
    if (batch->empty()) continue;
    const int pushed = onWindow([batch](const TurnView&) {
      int n = 0;
      for (SDL_Event& e : *batch) n += SDL_PushEvent(&e) == 1 ? 1 : 0;
      return n;
    });
    if (pushed != int(batch->size())) fail(fmt::format("SDL took {} of the {} events of a tap", pushed, batch->size()));
  }
  turns(2);
}

// Sends key changes in just the given order within one turn, true for down and false for up.
// Nothing is added or released here, so the list has to let go of the keys it presses.
void Walker::burst(const std::vector<std::pair<SDL_Keycode, bool>>& keys) {
  (void)size();
  std::vector<SDL_Event> events;
  for (const auto& [k, down] : keys) events.push_back(keyEvent(window_, down ? SDL_KEYDOWN : SDL_KEYUP, k));
  const int pushed = onWindow([&events](const TurnView&) {
    int n = 0;
    for (SDL_Event& e : events) n += SDL_PushEvent(&e) == 1 ? 1 : 0;
    return n;
  });
  if (pushed != int(events.size())) fail(fmt::format("SDL took {} of the {} events of a burst", pushed, events.size()));
  turns(2);
}

// Types one character after another: down and text together, then up after a turn. It goes byte by
// byte, so it suits ASCII text. It does not ask for the window first, so a turn with a window must
// have come before.
void Walker::type(std::string_view text) {
  for (char c : text) {
    SDL_Keycode k = static_cast<unsigned char>(c);
    // The keycode of a letter is the lower-case one: 'C' gives 'C' - 'A' + 'a' = 'c'. No Shift is
    // sent; the capital arrives through the text event.
    if (c >= 'A' && c <= 'Z') k = c - 'A' + 'a';
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.windowID = window_;
    down.key.state = SDL_PRESSED;
    down.key.keysym.sym = k;
    push(down);
    push(textEvent(window_, std::string_view(&c, 1)));
    turns(1);
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    push(up);
    turns(1);
  }
}

// Unlike typeInOneTurn(), the events are pushed one by one from the script's thread, with a turn
// awaited between the keys and the text. Keycodes are the plain byte values, without the folding
// of capitals that type() does.
void Walker::typeAtOnce(std::string_view text) {
  (void)size();
  // The keys in one turn, their text in the next (as the X input method
  // hands it over).
  for (char c : text) {
    push(keyEvent(window_, SDL_KEYDOWN, static_cast<unsigned char>(c)));
    push(keyEvent(window_, SDL_KEYUP, static_cast<unsigned char>(c)));
  }
  turns(1);
  for (char c : text) push(textEvent(window_, std::string_view(&c, 1)));
  turns(3);
}

// One job queues everything, keys first and then text: "ab" gives a down, a up, b down, b up, text
// a, text b. No turn can fall between them.
void Walker::typeInOneTurn(std::string_view text) {
  (void)size();
  std::vector<SDL_Event> events;
  for (char c : text) {
    events.push_back(keyEvent(window_, SDL_KEYDOWN, static_cast<unsigned char>(c)));
    events.push_back(keyEvent(window_, SDL_KEYUP, static_cast<unsigned char>(c)));
  }
  for (char c : text) events.push_back(textEvent(window_, std::string_view(&c, 1)));
  const int pushed = onWindow([&events](const TurnView&) {
    int n = 0;
    for (SDL_Event& e : events) n += SDL_PushEvent(&e) == 1 ? 1 : 0;
    return n;
  });
  if (pushed != int(events.size())) fail(fmt::format("SDL took {} of the {} events typed", pushed, events.size()));
  turns(3);
}

// Moves in four steps with the button down, then calls held, if given, before the release, so a
// script can look at the interface in mid-drag.
void Walker::drag(int x0, int y0, int x1, int y1, const std::function<void()>& held) {
  moveTo(x0, y0);
  push(buttonEvent(window_, SDL_MOUSEBUTTONDOWN, x0, y0));
  turns(2);
  // Multiplying before dividing lands the last step exactly on the end: from 10 to 17 the stops
  // are 11, 13, 15 and 17.
  for (int i = 1; i <= 4; ++i) moveTo(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
  if (held) held();
  push(buttonEvent(window_, SDL_MOUSEBUTTONUP, x1, y1));
  turns(2);
}

// Uses an X connection of the walk's own, opened at first need and kept in x_, so the script's
// thread does not touch SDL's. The display comes from DISPLAY, which childMain sets. The window's
// id is asked for anew at each call.
unsigned long Walker::xWindow() {
  if (!x_) {
    x_ = XOpenDisplay(nullptr);
    if (!x_) fail("cannot open the X display");
  }
  const unsigned long xwin = onWindow([](const TurnView& v) -> unsigned long {
    SDL_SysWMinfo info;
    // SDL reads the version to know the layout of the structure, so it must be filled in before
    // the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(v.window->SdlWindow(), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
  });
  if (xwin == 0) fail("the window is not an X window");
  return xwin;
}

// Returns once the X server has handled the request, which XSync also flushes out. The program may
// not have seen the new size yet; a script that needs it has to wait for it, for instance with
// until().
void Walker::resizeTo(int w, int h) {
  const unsigned long xwin = xWindow();
  XResizeWindow(x_, xwin, unsigned(w), unsigned(h));
  XSync(x_, False);
}

// Presses the key without releasing it and waits for the end of the program directly. A job posted
// after the press could find the loop gone and would fail the walk for ending by itself.
void Walker::quitBy(SDL_Keycode k) {
  (void)size();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = k;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
  push(e);
  // Sent before the end is certain. If the program is still running after 60 s, the failure that
  // follows comes first in WalkResult::report().
  done();
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, 60s, [this] { return ended_; })) {
    lock.unlock();
    fail("the key did not end the program");
  }
}

void Walker::moveTo(int x, int y) {
  // The pointer itself moves (the X server's pointer, warped over the
  // window), so that the X events of a window that changes its size under
  // the pointer tell the same place as the walk.
  const unsigned long xwin = xWindow();
  XWarpPointer(x_, None, xwin, 0, 0, 0, 0, x, y);
  XSync(x_, False);
  // The same move as an event too: a warp to where the X server already has
  // the pointer makes no event of its own (a full-screen window, for one,
  // moves under a pointer that stays).
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_;
  e.motion.x = x;
  e.motion.y = y;
  push(e);
  // Waits until the window's own input state holds the new place. The failure text is put together
  // when the time is up, so it shows the bar and the mouse as they are then.
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (!onWindow(
      [x, y](const TurnView& v) { return v.window->Input().MouseX() == x && v.window->Input().MouseY() == y; })) {
    if (std::chrono::steady_clock::now() > end)
      fail(fmt::format("the pointer moved to {},{} never reached the window ({})", x, y, barState()));
  }
  // One more turn passes with the pointer in place, so that what reacts to it has a turn to do so
  // before the caller acts.
  turns(1);
}

// A turn passes between press and release, so the two are not read in the same turn.
void Walker::click(int x, int y) {
  moveTo(x, y);
  push(buttonEvent(window_, SDL_MOUSEBUTTONDOWN, x, y));
  turns(1);
  push(buttonEvent(window_, SDL_MOUSEBUTTONUP, x, y));
  turns(1);
}

// Names one open thing, the first that matches, or gives an empty string when nothing is open. The
// order decides which one closeAll() deals with first, and closeAll() compares these very strings,
// so a name changed here has to change there too.
std::string Walker::openNow() {
  return onWindow([](const TurnView& v) -> std::string {
    if (v.asking) return "question";
    if (v.demo) return "demonstration overlay";
    if (v.console && v.console->Active()) return "debugger console";
    if (v.console && v.console->WatchesShown()) return "Watches window";
    if (const appMenuBar* b = v.bar) {
      if (b->prefs) return "Preferences window";
      if (b->cards) return "SD CARDS window";
      if (b->replaceAsk) return "replace question";
      if (b->cardsAsk) return "cards dialog";
      if (b->snaps) return "SNAPSHOTS window";
      if (b->shots) return "SCREENSHOTS window";
      if (b->tapes) return "TAPES window";
      if (b->bin) return "Load Binary window";
      if (b->disks) return "FLOPPY DISKS window";
      if (b->nextSetup) return "first-start window";
      if (b->activeModal) return "text window";
      if (b->diskDialog) return "file dialog";
      if (b->exportAsk) return "EXPORT dialog";
      if (b->logoMenu) return "Help and Tools menu";
      if (b->widget && b->widget->Active()) return "menu " + b->widget->LabelFor(b->widget->openIndex);
    }
    if (v.deck && (v.deck->state != 0 || v.deck->flying)) return "dock";
    return "";
  });
}

// Each round closes what openNow() names and looks again, since closing one thing may leave
// another one behind it. Twelve rounds are the limit, so something that keeps coming back ends the
// walk and not in an endless loop.
void Walker::closeAll() {
  std::string was;
  for (int tries = 0; tries < 12; ++tries) {
    const std::string open = openNow();
    if (open.empty()) return;
    if (open == "debugger console") {
      key(SDLK_d, {SDLK_LALT});
    } else if (open == "Watches window") {
      key(SDLK_w, {SDLK_LALT});
    } else if (open == "demonstration overlay") {
      // Its menu and chooser leave by Escape; its notification when its time is up.
      key(SDLK_ESCAPE);
      until("the demonstration overlay to close", [](const TurnView& v) { return !v.demo; });
    } else if (open == "dock") {
      // A dock that slides or flies settles by itself; a shown one leaves by Escape.
      if (onWindow([](const TurnView& v) { return v.deck->state == 2 && !v.deck->flying; })) key(SDLK_ESCAPE);
      turns(5);
    } else {
      if (open.starts_with("menu ") || open == "Help and Tools menu") {
        // Off the bar and the menus first: a label under the pointer opens
        // its menu again, a row under it its submenu.
        const auto [x, y] = onWindow([](const TurnView& v) {
          const int w = v.window->Width(), h = v.window->Height();
          std::vector<kovui::Rect> covered;
          // Gathers the areas of both possible menus and of the chain of submenus open from each.
          for (const kovui::Menu* m : {v.bar->logoMenu.get(), v.bar->widget ? v.bar->widget->menu.get() : nullptr})
            for (; m; m = m->subMenu.get()) covered.push_back(m->bounds);
          const int top = v.bar->stripFor(std::max(1, v.bar->barK)) + 4;
          // Places are tried in this order, and the first one below the bar and outside all menus
          // is taken. In an 800x600 window they are (400,300), (8,300), (792,300), (400,580),
          // (8,580), (792,580) and the right edge just below the bar. If none is free, the middle
          // has to do.
          for (const auto& [x, y] : {std::pair{w / 2, h / 2},
                                     {8, h / 2},
                                     {w - 8, h / 2},
                                     {w / 2, h - 20},
                                     {8, h - 20},
                                     {w - 8, h - 20},
                                     {w - 8, top}}) {
            bool free = y >= top;
            for (const kovui::Rect& r : covered) free = free && !r.Contains(x, y);
            if (free) return std::pair{x, y};
          }
          return std::pair{w / 2, h / 2};
        });
        moveTo(x, y);
      }
      key(SDLK_ESCAPE);
    }
    turns(3);
    was = open;
  }
  // By now openNow() may find nothing; the message then names what the last round found open.
  fail(fmt::format("the {} did not close ({})", openNow().empty() ? was : openNow(), barState()));
}

// Returns at once if the bar is shown, otherwise moves the mouse to the top edge and waits for it.
// On return there is a bar, so callers use v.bar without a check.
void Walker::revealBar() {
  if (onWindow([](const TurnView& v) { return v.bar && v.bar->state == kBarShown; })) return;
  const auto [w, h] = size();
  (void)h;
  // The mouse rests at the top edge, away from the labels' left end.
  moveTo(w / 2, 1);
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (!onWindow([](const TurnView& v) { return v.bar && v.bar->state == kBarShown; }))
    if (std::chrono::steady_clock::now() > end) fail(fmt::format("the menu bar did not slide in ({})", barState()));
}

// Text for failure messages. It is read by a job on the window thread, so it needs a loop that
// still turns, and it copes with a missing bar because it may be asked for at any stage.
std::string Walker::barState() {
  return onWindow([](const TurnView& v) {
    std::string s = fmt::format("window {}x{}, mouse {},{}", v.window->Width(), v.window->Height(),
                                v.window->Input().MouseX(), v.window->Input().MouseY());
    if (!v.bar || !v.bar->widget) return s + ", no bar";
    const kovui::MenuBar& mb = *v.bar->widget;
    s += fmt::format(", bar state {}, hidden labels from {}, open {}, labels:", v.bar->state,
                     v.bar->hiddenLabelsFrom(v.window->Width()), mb.openIndex);
    for (std::size_t i = 0; i < mb.labelRects.size(); ++i) {
      const kovui::Rect& r = mb.labelRects[i];
      s += fmt::format(" {} ({},{} {}x{})", mb.LabelFor(int(i)), r.X, r.Y, r.W, r.H);
    }
    return s;
  });
}

// The labels in the bar's order, with "Help and Tools" added last, as the widget does not count
// that one among its labels.
std::vector<std::string> Walker::menus() {
  revealBar();
  auto labels = onWindow([](const TurnView& v) {
    std::vector<std::string> out;
    for (int i = 0; i < v.bar->widget->LabelCount(); ++i) out.push_back(v.bar->widget->LabelFor(i));
    return out;
  });
  labels.push_back("Help and Tools");
  return labels;
}

// Depth 0 gives the rows of the menu itself, any other depth those of the submenu opened from the
// row named parent. An empty result covers a menu that is closed, belongs to another label or has
// no laid-out rows yet.
std::vector<Row> Walker::rowsOfOpen(std::string_view label, int depth, std::string_view parent) {
  return onWindow([&](const TurnView& v) -> std::vector<Row> {
    const kovui::Menu* m = v.bar ? openMenuOf(*v.bar, label) : nullptr;
    if (!m) return {};
    if (depth == 0) return rowsOf(*m);
    // subOpen is an index into the items and negative when no submenu is open, so it is checked
    // before it is used.
    if (!m->subMenu || m->subOpen < 0 || std::size_t(m->subOpen) >= m->cfg.Items.size()) return {};
    // While the pointer travels, the submenu of another row can be open; its rows must not pass
    // for the wanted ones.
    if (m->cfg.Items[std::size_t(m->subOpen)].Label != parent) return {};
    return rowsOf(*m->subMenu);
  });
}

// An open menu is used as it is, without moving the pointer. Otherwise everything else is closed
// first, then the help button is clicked or the label hovered, and the rows are awaited.
std::vector<Row> Walker::openMenu(std::string_view label) {
  std::vector<Row> rows = rowsOfOpen(label, 0, "");
  if (!rows.empty()) return rows;
  closeAll();
  revealBar();
  if (label == "Help and Tools") {
    const kovui::Rect r = onWindow([](const TurnView& v) { return v.bar->helpHotZone(v.window->Width()); });
    const kovui::Rect c = centre(r);
    click(c.X, c.Y);
  }
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  // Asking for the rows takes a turn, so the loop is paced by the program. The pointer goes to the
  // label on tries 0, 10, 20 and so on; the click on the help button is not repeated.
  for (int tries = 0; (rows = rowsOfOpen(label, 0, "")).empty(); ++tries) {
    if (std::chrono::steady_clock::now() > end) fail(fmt::format("the {} menu did not open ({})", label, barState()));
    if (label == "Help and Tools" || tries % 10 != 0) continue;
    // The label as drawn now: a window that is still changing its size
    // moves the labels under the mouse, so the move is made again.
    const std::optional<kovui::Rect> r = onWindow([&](const TurnView& v) -> std::optional<kovui::Rect> {
      const kovui::MenuBar& mb = *v.bar->widget;
      // The rectangles may be fewer than the labels while the bar is not laid out, so the index is
      // held within both.
      for (int i = 0; i < mb.LabelCount() && std::size_t(i) < mb.labelRects.size(); ++i)
        if (mb.LabelFor(i) == label) return mb.labelRects[std::size_t(i)];
      return std::nullopt;
    });
    if (!r) fail(fmt::format("the menu bar has no label {}", label));
    const kovui::Rect c = centre(*r);
    moveTo(c.X, c.Y);
  }
  return rows;
}

std::vector<Row> Walker::openSubmenu(std::string_view label, std::string_view row) {
  std::vector<Row> rows = openMenu(label);
  const Row* parent = nullptr;
  // The search runs to the end, so of several rows with the same label the last one counts.
  for (const Row& r : rows)
    if (r.label == row) parent = &r;
  if (!parent) fail(fmt::format("the {} menu has no row {} (rows: {})", label, row, joinLabels(rows)));
  if (!parent->enabled || !parent->hasSub) fail(fmt::format("{} > {} opens no submenu", label, row));
  const kovui::Rect c = centre(parent->rect);
  moveTo(c.X, c.Y);
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  std::vector<Row> subs;
  // Hovering is enough to open a submenu, perhaps after some turns; the rows stay empty until it
  // belongs to this row.
  while ((subs = rowsOfOpen(label, 1, row)).empty()) {
    if (std::chrono::steady_clock::now() > end) fail(fmt::format("the submenu {} > {} did not open", label, row));
  }
  return subs;
}

void Walker::clickRow(const Row& r) {
  const kovui::Rect c = centre(r.rect);
  click(c.X, c.Y);
}

// False means that the row is missing or disabled, with all menus closed again, so a script can
// test for that. A path of the wrong length, or one through a row without a submenu, is a mistake
// in the script and ends the walk.
bool Walker::tryPick(const std::vector<std::string>& path) {
  if (path.size() < 2 || path.size() > 3) fail("a menu path has a menu and one or two rows");
  std::vector<Row> rows = openMenu(path[0]);
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (r.label == path[1]) row = &r;
  if (row && row->enabled && path.size() == 3) {
    if (!row->hasSub) fail(fmt::format("{} > {} opens no submenu", path[0], path[1]));
    rows = openSubmenu(path[0], path[1]);
    // The vector was just replaced, so the old pointer leads nowhere and is cleared before the new
    // search.
    row = nullptr;
    for (const Row& r : rows)
      if (r.label == path[2]) row = &r;
  }
  if (!row || !row->enabled) {
    closeAll();
    return false;
  }
  // A menu opened under the pointer (the help button's View row opens the
  // View menu where the pointer rests) can open the submenu of the row it
  // rests on, over the row to pick: Escape closes that submenu alone.
  if (path.size() == 2 && onWindow([&](const TurnView& v) {
        const kovui::Menu* m = v.bar ? openMenuOf(*v.bar, path[0]) : nullptr;
        return m && m->subMenu && m->subOpen >= 0;
      })) {
    key(SDLK_ESCAPE);
    // Read again, because Escape may have changed what is open; if the menu itself has closed,
    // this opens it once more.
    rows = openMenu(path[0]);
    row = nullptr;
    for (const Row& r : rows)
      if (r.label == path[1]) row = &r;
    if (!row || !row->enabled) {
      closeAll();
      return false;
    }
  }
  // Every row lies inside the window, where the pointer reaches it.
  const auto [w, h] = size();
  // The right and bottom edges are outside: in a window 800 wide, 799 is the last x that can be
  // reached.
  if (const kovui::Rect c = centre(row->rect); c.X < 0 || c.Y < 0 || c.X >= w || c.Y >= h) {
    std::string where = path[0];
    for (std::size_t i = 1; i < path.size(); ++i) where += " > " + path[i];
    fail(fmt::format("{} lies outside the {}x{} window, out of the pointer's reach", where, w, h));
  }
  clickRow(*row);
  turns(2);
  return true;
}

// For rows that must be there: what tryPick() answers with false ends the walk here.
void Walker::pick(const std::vector<std::string>& path) {
  if (tryPick(path)) return;
  std::string where = path[0];
  for (std::size_t i = 1; i < path.size(); ++i) where += " > " + path[i];
  fail(fmt::format("the row {} is missing or disabled", where));
}

void Walker::quit() {
  step("File > Quit");
  const std::vector<Row> rows = openMenu("File");
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (r.label == "Quit" && r.enabled) row = &r;
  if (!row) fail(fmt::format("the File menu has no Quit (rows: {})", joinLabels(rows)));
  const kovui::Rect c = centre(row->rect);
  moveTo(c.X, c.Y);
  // The press ends the program: no turn is waited for after it.
  push(buttonEvent(window_, SDL_MOUSEBUTTONDOWN, c.X, c.Y));
  done();
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, 60s, [this] { return ended_; })) {
    lock.unlock();
    fail("File > Quit did not end the program");
  }
}

// The order of the tests matters. A reported failure also exits with status 3, and a timeout also
// shows as a kill signal, so the real cause is asked for before its traces.
std::string WalkResult::report() const {
  std::string s;
  const std::string at = steps.empty() ? "before the first step" : "during the step \"" + steps.back() + "\"";
  if (!failure.empty())
    s = "the walk failed: " + failure;
  else if (timedOut)
    s = "the walk did not end in time " + at;
  else if (signal != 0)
    s = fmt::format("the program was killed by signal {} {}", signal, at);
  else if (status != 0)
    s = fmt::format("the program exited with status {} {}", status, at);
  else if (!finished)
    s = "the program ended before the walk finished, " + at;
  else
    s = "the walk finished";
  s += fmt::format("\n--- standard error (end) ---\n{}\n--- standard output (end) ---\n{}", tail(err, 60),
                   tail(out, 30));
  return s;
}

namespace {

// The settings a walk starts from: the menu bar stays (fixedBar) or slides in.
constexpr std::string_view kSettings = R"({
  "version": 1,
  "theme": "Spectrum",
  "font": "Spleen",
  "fontZoom": 2,
  "displayScale": 3,
  "fixedMenuBar": true
}
)";

// Programs the interface may start (a browser, an editor) are stand-ins that
// only note they ran.
void writeStandIns(const fs::path& bin) {
  fs::create_directories(bin);
  for (const char* name : {"xdg-open", "code", "open"}) {
    const fs::path p = bin / name;
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // before it is made executable. Each call adds a line with the program's path and arguments to
    // started.txt in the walk's home.
    std::ofstream(p) << "#!/bin/sh\necho \"$0 $*\" >> \"$HOME/started.txt\"\n";
    fs::permissions(p, fs::perms::owner_all);
  }
}

// The life of the child after the fork; it leaves through _exit and not by returning into the
// caller. Output goes to files in the folder, input is empty, and home and settings lie in the
// folder too, so the walk does not use those of the person running it.
[[noreturn]] void childMain(const std::string& display, const WalkPlan& plan, const fs::path& folder, int report) {
  const int out = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, 1);
  ::dup2(err, 2);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("XAUTHORITY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path home = folder / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  writeStandIns(folder / "bin");
  const std::string path = (folder / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);
  if (::chdir(folder.c_str()) != 0) ::_exit(6);

  Walker w(report);
  std::vector<std::string> args{"-settings=" + (folder / "settings.json").string()};
  args.insert(args.end(), plan.args.begin(), plan.args.end());
  // The script runs beside the program and starts only once the loop has turned. It refers to w
  // and plan, which last because the thread is joined below.
  std::thread driver([&w, &plan] {
    w.step("start");
    w.started(180s);
    plan.script(w);
    // Returning from the script is fine once the program has ended, as after quit() or quitBy();
    // otherwise the program would go on with nobody driving it.
    if (!w.hasEnded()) w.fail("the walk's script ended without quitting the program");
  });
  const int code = RunGUI(args, "tarvo", ConsoleStreams{stdin, stdout, stderr}, w.watch());
  // Must come before the join: the script may be waiting for the end or for a turn, and this wakes
  // it.
  w.ended(code);
  driver.join();
  // _exit flushes nothing, and it also skips the exit handlers and static destructors that the
  // fork copied from the parent.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace

// Prepares a folder of its own for the walk, forks the program, gathers its reports until the pipe
// closes or the time is up, then collects its exit status and output.
WalkResult runWalk(const std::string& display, const WalkPlan& plan) {
  WalkResult r;
  const fs::path folder = fs::temp_directory_path() / fmt::format("tarvo-walk-{}-{}", plan.name, ::getpid());
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  std::string settings(kSettings);
  // Replaces the first "true" in the settings, which is the value of fixedMenuBar. A setting with
  // that value placed before it would be changed instead.
  if (!plan.fixedBar) settings.replace(settings.find("true"), 4, "false");
  std::ofstream(folder / "settings.json") << settings;
  // Runs after the settings are written and before the fork, so a plan can replace them or add
  // files that the program finds at its start.
  if (plan.prepare) plan.prepare(folder.string());

  int fds[2];
  if (::pipe(fds) != 0) {
    r.failure = "no pipe";
    return r;
  }
  // Text still in the buffers would be copied by the fork and written by both processes.
  std::fflush(nullptr);
  // Each process then closes the pipe end it does not use. If the parent kept the writing end, its
  // read would not see the end of the reports when the child exits.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    childMain(display, plan, folder, fds[1]);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    r.failure = "no fork";
    return r;
  }
  // The child's reports, a line each, until it closes the pipe.
  std::string pending;
  // TARVO_WALK_VERBOSE=1 echoes the steps as they come.
  const bool verbose = std::getenv("TARVO_WALK_VERBOSE") != nullptr;
  const auto end = std::chrono::steady_clock::now() + plan.limit;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      break;
    }
    // Waits a second at most, then looks at the clock again. A timeout and an interrupted poll
    // both just lead to another round.
    if (::poll(&p, 1, int(std::min<long long>(left.count(), 1000))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    // A read can stop in the middle of a line or bring several. The unfinished part stays in
    // pending: "ste" waits until "p start\n" completes it.
    pending.append(buf, std::size_t(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      // The time shown counts from the start of the walk, which is end - plan.limit.
      if (verbose)
        std::fprintf(stderr, "walk %s %.1fs: %s\n", plan.name.c_str(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - (end - plan.limit)).count(),
                     line.c_str());
      if (line.starts_with("step ")) r.steps.push_back(line.substr(5));
      if (line.starts_with("fail ")) r.failure = line.substr(5);
      if (line.starts_with("done ")) r.finished = true;
    }
  }
  ::close(fds[0]);
  int status = 0;
  if (r.timedOut) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else {
    // The program may still be shutting down after closing the pipe.
    const auto stop = std::chrono::steady_clock::now() + 120s;
    // The pipe can close before the process is gone, so it gets up to 120 s more, asked every 50
    // ms. Past that it is killed and counts as timed out. The last waitpid collects it, so no
    // zombie stays behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > stop) {
        r.timedOut = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(folder / "out.txt");
  r.err = slurp(folder / "err.txt");
  // The folder is removed when ok() holds; otherwise it stays, with the output, settings and home
  // to look into.
  if (r.ok()) fs::remove_all(folder, ec);
  return r;
}

}  // namespace tarvo::walk
