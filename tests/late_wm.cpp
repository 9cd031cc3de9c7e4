// The late window manager: a child process holding the display's
// substructure redirection, answering map and configure requests.
#include "tests/late_wm.hpp"

#include <cstdio>
#include <deque>
#include <string_view>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::e2e {

namespace {

bool refused = false;  // the child's: another client manages the windows
// Xlib's default handler would end the process on any error. The server lets one client hold a
// root window's substructure redirection, so a second one asking gets BadAccess.
int noteError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;  // a window gone meanwhile is no fault of the manager's
}

void say(int fd, std::string_view text) {
  // A pipe may take only part of the text, so the rest is written again; a failed write drops it
  // silently.
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

// A size not yet given. The mask keeps only the dimensions the request named, so a width-only
// request leaves the height alone.
struct heldSize {
  Window window;
  unsigned mask;
  int w, h;
};

void give(Display* d, const heldSize& s) {
  XWindowChanges wc{};
  wc.width = s.w, wc.height = s.h;
  XConfigureWindow(d, s.window, s.mask, &wc);
}

// The child's life: manage until the parent closes its end of the pipe.
[[noreturn]] void manage(const std::string& display, int lag, int commands, int replies) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) {
    say(replies, "F\n");
    _exit(1);
  }
  XSetErrorHandler(noteError);
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
  // Errors arrive asynchronously: the round trip brings in any BadAccess before refused is read.
  XSync(d, False);
  say(replies, refused ? "F\n" : "R\n");
  if (refused) _exit(1);
  std::deque<heldSize> held;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {commands, POLLIN, 0}};
  while (true) {
    // Events Xlib has already queued no longer show on the socket, so the queue is emptied before
    // poll waits.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        XMapWindow(d, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges wc{};
        wc.x = r.x, wc.y = r.y, wc.border_width = r.border_width, wc.sibling = r.above, wc.stack_mode = r.detail;
        const unsigned size = r.value_mask & (CWWidth | CWHeight);
        if (const unsigned rest = r.value_mask & ~size) XConfigureWindow(d, r.window, rest, &wc);
        if (size) {
          held.push_back({r.window, size, r.width, r.height});
          say(replies, "S " + std::to_string(r.width) + " " + std::to_string(r.height) + "\n");
          // With lag 2, the third size asked for releases the first, leaving two held.
          if (held.size() > size_t(lag)) {
            give(d, held.front());
            held.pop_front();
          }
        }
      }
    }
    XFlush(d);
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char c = 0;
      if (read(commands, &c, 1) != 1) break;  // the parent is done
      for (const heldSize& s : held) give(d, s);
      held.clear();
      // The server has handled every resize before G is said, which lets giveHeld promise they are
      // given.
      XSync(d, False);
      say(replies, "G\n");
    }
  }
  XCloseDisplay(d);
  _exit(0);
}

}  // namespace

LateWindowManager::LateWindowManager(const std::string& display, int lag) {
  int down[2], up[2];
  if (pipe(down) != 0) return;
  if (pipe(up) != 0) {
    close(down[0]), close(down[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // If the child kept its copy of down[1], its read would never see the end of the pipe and the
    // destructor would wait forever.
    close(down[1]), close(up[0]);
    manage(display, lag, down[0], up[1]);
  }
  close(down[0]), close(up[1]);
  toChild_ = down[1], fromChild_ = up[0];
  if (pid_ < 0) return;
  readSaid(true);
  ready_ = said_.starts_with("R\n");
}

LateWindowManager::~LateWindowManager() {
  // Closing comes before waiting, because the closed pipe is what ends the child's loop.
  if (toChild_ >= 0) close(toChild_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (fromChild_ >= 0) close(fromChild_);
}

// With wait, blocks for one chunk or the pipe's end; without, takes whatever has already arrived.
void LateWindowManager::readSaid(bool wait) {
  char buf[4096];
  pollfd p{fromChild_, POLLIN, 0};
  while (poll(&p, 1, wait ? -1 : 0) > 0) {
    const ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n <= 0) return;
    said_.append(buf, size_t(n));
    if (wait) return;
  }
}

bool LateWindowManager::asked(int w, int h) {
  readSaid(false);
  // The newline ends the match, so asking for 960x80 doesn't find "S 960 800".
  return said_.find("S " + std::to_string(w) + " " + std::to_string(h) + "\n") != std::string::npos;
}

void LateWindowManager::giveHeld() {
  if (!ready_) return;
  // Searching from here keeps an earlier call's G from counting as this one's answer.
  const size_t from = said_.size();
  say(toChild_, "g");
  while (said_.find("G\n", from) == std::string::npos) {
    const size_t before = said_.size();
    readSaid(true);
    if (said_.size() == before) return;  // the manager is gone
  }
}

}  // namespace tarvo::e2e
