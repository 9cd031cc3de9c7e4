// Openbox, a window manager as users run it, on a test's display: it frames
// the windows, focuses a window as it maps and a window that is clicked
// (the click goes on to the window). With it, a plain window of the test's
// own to give the focus to, and where the pointer is inside a framed window
// (xdotool's own answer counts from the frame).
//
//   Openbox wm(x->name(), dir);
//   ASSERT_TRUE(wm.ready()) << wm.fault();
//   PlainWindow other(x->name(), {1100, 900, 120, 80});
//   ... x->run("xdotool windowactivate " + other.id()) ...
//   pointerIn(x->name(), id) == std::pair{380, 10}
//   maximize(x->name(), id)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

namespace tarvo::e2e {

class Openbox {
 public:
  // Starts it on display with its default configuration (folder holds its
  // settings and cache, and what it prints) and waits until it manages the
  // screen.
  Openbox(const std::string& display, const std::filesystem::path& folder);
  // Stops it; the windows it framed stay, unframed.
  ~Openbox();
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  // Why it is not ready: the last lines it printed.
  [[nodiscard]] std::string fault() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
  bool ready_ = false;
};

// A window of the test's own, mapped at a place of the screen for the life
// of the object, titled "Other window".
class PlainWindow {
 public:
  struct place {
    int x = 0, y = 0, w = 0, h = 0;
  };
  PlainWindow(const std::string& display, place at);
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;

  // Its id as xdotool writes it; empty when it could not be made.
  [[nodiscard]] std::string id() const;

 private:
  void* display_ = nullptr;  // the connection that owns the window
  unsigned long window_ = 0;
};

// The pointer's place inside window id, counted from the window's own
// top-left corner (a frame round it left out); nothing when the display or
// the window cannot be read.
[[nodiscard]] std::optional<std::pair<int, int>> pointerIn(const std::string& display, const std::string& id);

// Asks the window manager to maximize window id, as its title bar's button
// does (the _NET_WM_STATE message a pager sends for a user); false when the
// display cannot be reached.
bool maximize(const std::string& display, const std::string& id);

}  // namespace tarvo::e2e
