// Openbox run as a child process, a plain window and the pointer's place, over Xlib.
#include "tests/openbox.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/process.hpp"

namespace tarvo::e2e {

namespace {

using namespace std::chrono_literals;

// As the window tests wait for a state (their X helpers bring in GoogleTest,
// whose names X's macros break in this file).
constexpr auto kLimit = 180s;

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Polls cond every 50 ms until it holds or limit passes; gives its last answer.
template <class F>
bool pollFor(F cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Whether a window manager of the EWMH kind has said it manages the
// display's screen: the root names its check window, which names itself.
bool managed(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const auto before = XSetErrorHandler(ignoreErrors);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto named = [&](Window w) -> Window {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
        type == XA_WINDOW && format == 32 && n == 1)
      found = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return found;
  };
  const Window w = named(DefaultRootWindow(d));
  const bool ok = w != 0 && named(w) == w;
  XCloseDisplay(d);
  XSetErrorHandler(before);
  return ok;
}

}  // namespace

Openbox::Openbox(const std::string& display, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "config");
  std::filesystem::create_directories(folder / "cache");
  log_ = folder / "openbox.log";
  const std::string home = folder.string(), config = (folder / "config").string(), cache = (folder / "cache").string(),
                    log = log_.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open("/dev/null", O_RDONLY);
    dup2(in, 0), dup2(out, 1), dup2(out, 2);
    // It holds none of the test's pipes open.
    for (int fd = 3; fd < 1024; fd++) close(fd);
    // Its own settings: the user's are not read.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    unsetenv("XAUTHORITY");
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) return;
  ready_ = pollFor(
      [&] {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return true;
        }
        return managed(display);
      },
      kLimit);
  ready_ = ready_ && pid_ > 0;
}

Openbox::~Openbox() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!pollFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 30s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Openbox::fault() const {
  if (ready_) return "";
  return "openbox did not come to manage the screen; it printed: " + slurp(log_.string());
}

PlainWindow::PlainWindow(const std::string& display, place at) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  display_ = d;
  const int screen = DefaultScreen(d);
  window_ = XCreateSimpleWindow(d, RootWindow(d, screen), at.x, at.y, unsigned(at.w), unsigned(at.h), 0,
                                BlackPixel(d, screen), WhitePixel(d, screen));
  XStoreName(d, window_, "Other window");
  // Placed where the test says, as a user's own placement is kept.
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = at.x, hints.y = at.y, hints.width = at.w, hints.height = at.h;
  XSetWMNormalHints(d, window_, &hints);
  XMapWindow(d, window_);
  XSync(d, False);
}

PlainWindow::~PlainWindow() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::string PlainWindow::id() const { return window_ ? std::to_string(window_) : ""; }

std::optional<std::pair<int, int>> pointerIn(const std::string& display, const std::string& id) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  const auto before = XSetErrorHandler(ignoreErrors);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool same =
      XQueryPointer(d, Window(std::strtoul(id.c_str(), nullptr, 10)), &root, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(d);
  XSetErrorHandler(before);
  if (!same) return std::nullopt;
  return std::pair{wx, wy};
}

bool maximize(const std::string& display, const std::string& id) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(std::strtoul(id.c_str(), nullptr, 10));
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // from a pager, for the user
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace tarvo::e2e
