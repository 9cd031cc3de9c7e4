// A window manager that gives windows the sizes they ask for late, as a busy
// one does: each size asked for is given only once `lag` more have been
// asked for after it, or when the test gives the held ones. Positions and
// the rest of a request are given at once, and a window is mapped when it
// asks. It runs in a child process of its own for the life of the object;
// once it ends, the X server gives sizes at once again.
//
//   LateWindowManager wm(x->name(), 12);
//   ASSERT_TRUE(wm.ready());
//   ... the program resizes its window ...
//   ASSERT_TRUE(waitFor("960x800 asked for", [&] { return wm.asked(960, 800); }));
//   wm.giveHeld();
#pragma once

#include <string>

#include <sys/types.h>

namespace tarvo::e2e {

class LateWindowManager {
 public:
  LateWindowManager(const std::string& display, int lag);
  ~LateWindowManager();
  LateWindowManager(const LateWindowManager&) = delete;
  LateWindowManager& operator=(const LateWindowManager&) = delete;

  // Whether it manages the display's windows (no other manager does).
  [[nodiscard]] bool ready() const { return ready_; }
  // Whether a window has asked for the size w x h since it started.
  [[nodiscard]] bool asked(int w, int h);
  // Gives the sizes still held, in the order they were asked for; returns
  // once they are given.
  void giveHeld();

 private:
  // What the manager has said so far ("S w h" for each size asked for).
  void readSaid(bool wait);

  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string said_;
  bool ready_ = false;
};

}  // namespace tarvo::e2e
