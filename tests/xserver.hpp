// A virtual X display for the tests that open the program's window, the
// keys and pointer moves xdotool sends there, and the pictures of the
// program's window read back from the display. A test drives a
// window only through the state it sees: before each input it waits for the
// window to take it, and after each input for its effect, each wait with a
// generous limit that fails saying what it waited for.
//
//   XServer x;
//   const std::string id = x.windowOf(pid);        // mapped, shown, focused
//   ASSERT_TRUE(x.waitShows(id, "the start screen", copyright48));
//   ASSERT_TRUE(x.key(id, "F3"));
//   ASSERT_TRUE(x.waitShows(id, "the report over the picture", covered));
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/picture.hpp"
#include "tests/process.hpp"
#include "tests/window_picture.hpp"

namespace tarvo::e2e {

using namespace std::chrono_literals;

// How long a window test waits for a state (a window shown, a key's effect)
// before it fails naming it: a sanitizer build beside other builds on a
// loaded machine can take minutes to start and show its window.
inline constexpr std::chrono::milliseconds kWaitLimit = 180s;

// Polls cond every 50 ms until it holds or limit passes; gives its last answer.
inline bool pollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Waits until cond holds, as pollUntil does; the failure names what it
// waited for, so that ASSERT_TRUE(waitFor("the menu", ...)) says it.
[[nodiscard]] inline testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& cond,
                                                      std::chrono::milliseconds limit = kWaitLimit) {
  if (pollUntil(cond, limit)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "gave up after "
                                     << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                                     << " s waiting for " << what;
}

// The environment of this process without the given variables, plus extra.
inline std::vector<std::string> environmentWithout(const std::vector<std::string>& drop,
                                                   const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    bool keep = true;
    for (const auto& d : drop)
      if (kv.starts_with(d + "=")) keep = false;
    if (keep) env.push_back(kv);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts exe with arguments and environment; stdout and stderr go to files.
inline pid_t spawnWith(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& outPath, const std::string& errPath,
                       const std::string& cwd = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for pid to end within limit; its exit code, or -1 (killed after the limit).
inline int waitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = pollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X display and the program's windows on it, driven as a user drives
// them: one input at a time, each sent once the window has the keyboard
// focus (no window manager gives it one), so that the keys go to the window
// as a keyboard's do.
class XDisplay {
 public:
  // "is running", "has ended" or "is gone", read from /proc without
  // reaping it, so that whoever started it still collects its status.
  static std::string processState(pid_t pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return "is gone";
    const std::size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    return state == 'Z' || state == 'X' ? "has ended" : "is running";
  }

  // The display of that name; without authority, the tools leave the
  // environment's XAUTHORITY out (a server of the test's own needs none).
  explicit XDisplay(std::string name = "", bool authority = true) : name_(std::move(name)), authority_(authority) {}
  virtual ~XDisplay() = default;
  XDisplay(const XDisplay&) = default;
  XDisplay& operator=(const XDisplay&) = default;
  // The display's name (":1"); empty when there is none.
  [[nodiscard]] const std::string& name() const { return name_; }
  // Runs a shell command on this display; gives its standard output.
  [[nodiscard]] std::string run(const std::string& cmd) const {
    const std::string full =
        std::string("env ") + (authority_ ? "" : "-u XAUTHORITY ") + "DISPLAY=" + name_ + " " + cmd + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(full.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

  // The window of the program run by pid, once it is mapped and has the
  // keyboard focus; empty when that did not come within limit, and then
  // windowFault() says which of the two did not come.
  [[nodiscard]] std::string windowOf(pid_t pid, std::chrono::milliseconds limit = kWaitLimit) const {
    std::string id;
    fault_.clear();
    // --all: the window of that process with that title (without it, any
    // window of either, another program's as well).
    const auto search = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Tarvo'";
    pollUntil(
        [&] {
          std::istringstream s(run(search));
          s >> id;
          return !id.empty();
        },
        limit);
    if (id.empty()) {
      // The process's own windows (a search that adds another condition
      // lists every window that meets either, the root window too).
      std::string own = run("xdotool search --pid " + std::to_string(pid));
      std::replace(own.begin(), own.end(), '\n', ' ');
      fault_ = "no shown window titled Tarvo of process " + std::to_string(pid) + " came within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s; the process " +
               processState(pid) + "; its windows, shown or not: [" + own + "]; " + serverState();
      return "";
    }
    if (auto focused = focus(id, limit); !focused) {
      fault_ = std::string(focused.message()) + " (the process " + processState(pid) + ")";
      return "";
    }
    return id;
  }
  // Whether the display's server answers (a server of the test's own says
  // more).
  [[nodiscard]] virtual std::string serverState() const {
    const std::string root = run("xdotool getmouselocation --shell");
    return root.find("WINDOW=") != std::string::npos ? "the display " + name_ + " answers"
                                                     : "the display " + name_ + " does not answer";
  }
  // Why the last windowOf gave no window.
  [[nodiscard]] const std::string& windowFault() const { return fault_; }
  // Gives the window the keyboard focus and waits until it has it.
  [[nodiscard]] testing::AssertionResult focus(const std::string& id,
                                               std::chrono::milliseconds limit = kWaitLimit) const {
    return waitFor(
        "window " + id + " to have the keyboard focus",
        [&] {
          std::string now = run("xdotool getwindowfocus");
          while (!now.empty() && now.back() == '\n') now.pop_back();
          if (now == id) return true;
          (void)run("xdotool windowfocus " + id);
          return false;
        },
        limit);
  }

  // Where the window lies on the display, and its size.
  struct place {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // Read from the server: xdotool's getwindowgeometry puts a window that a
  // window manager has framed off by the frame's edges.
  [[nodiscard]] place placeOf(const std::string& id) const {
    const auto p = windowPlaceOf(name_, std::strtoul(id.c_str(), nullptr, 10));
    return p ? place{p->x, p->y, p->w, p->h} : place{-1, -1, -1, -1};
  }

  [[nodiscard]] std::optional<picture> shot(const std::string& id) const {
    return windowPicture(name_, std::strtoul(id.c_str(), nullptr, 10));
  }
  // Waits until a picture of the window shows what shows checks; the last
  // picture taken is left in *last when given.
  [[nodiscard]] testing::AssertionResult waitShows(const std::string& id, std::string_view what,
                                                   const std::function<bool(const picture&)>& shows,
                                                   std::optional<picture>* last = nullptr,
                                                   std::chrono::milliseconds limit = kWaitLimit) const {
    std::optional<picture> p;
    auto r = waitFor(
        what,
        [&] {
          p = shot(id);
          return p && shows(*p);
        },
        limit);
    if (!r && !p) r << " (no picture of window " << id << ")";
    if (last) *last = std::move(p);
    return r;
  }

  // Keys by xdotool's names ("Down", "ctrl+p"), each sent once the window
  // has the focus: struck (pressed and let go at once), pressed or let go.
  [[nodiscard]] testing::AssertionResult key(const std::string& id, const std::string& k) const {
    return send(id, "key --window " + id + " " + k);
  }
  [[nodiscard]] testing::AssertionResult keyDown(const std::string& id, const std::string& k) const {
    return send(id, "keydown --window " + id + " " + k);
  }
  [[nodiscard]] testing::AssertionResult keyUp(const std::string& id, const std::string& k) const {
    return send(id, "keyup --window " + id + " " + k);
  }
  // Holds keys down ("alt+f", "ctrl+p") until a picture of the window shows
  // their effect, then lets them go: what reads the keys once a frame (the
  // hot keys, the machine's keyboard) sees them held however slow its frames.
  [[nodiscard]] testing::AssertionResult holdUntil(const std::string& id, const std::string& keys,
                                                   std::string_view what,
                                                   const std::function<bool(const picture&)>& shows,
                                                   std::optional<picture>* last = nullptr,
                                                   std::chrono::milliseconds limit = kWaitLimit) const {
    auto r = keyDown(id, keys);
    if (!r) return r;
    r = waitShows(id, what, shows, last, limit);
    // Let go in the opposite order, the modifier last: the key is never
    // seen on its own.
    std::string reversed;
    std::istringstream parts(keys);
    for (std::string k; std::getline(parts, k, '+');) reversed = k + (reversed.empty() ? "" : " ") + reversed;
    auto up = keyUp(id, reversed);
    return r ? up : r;
  }
  // Types text as keys, one character after the other.
  [[nodiscard]] testing::AssertionResult type(const std::string& id, const std::string& text) const {
    return send(id, "type --window " + id + " --delay 40 '" + text + "'");
  }
  // Moves the pointer to (x, y) in the window and waits until it is there.
  [[nodiscard]] testing::AssertionResult mouseMove(const std::string& id, int x, int y) const {
    const std::string to = std::to_string(x) + " " + std::to_string(y);
    return waitFor("the pointer at " + to + " in window " + id, [&] {
      (void)run("xdotool mousemove --window " + id + " " + to);
      const place where = placeOf(id);
      const auto pointer = shellValues(run("xdotool getmouselocation --shell"));
      // Under a window manager xdotool names the window of the frame round
      // the window, not the window itself.
      const bool over = pointer.window == id || windowManaged(name_);
      return over && pointer.x == where.x + x && pointer.y == where.y + y;
    });
  }
  // Clicks the left button with the pointer at (x, y) in the window.
  [[nodiscard]] testing::AssertionResult click(const std::string& id, int x, int y) const {
    auto moved = mouseMove(id, x, y);
    if (moved) (void)run("xdotool click 1");
    return moved;
  }

 protected:
  std::string name_;
  bool authority_ = true;

 private:
  mutable std::string fault_;
  // The values xdotool's --shell output gives.
  struct shellOutput {
    int x = -1, y = -1, width = -1, height = -1;
    std::string window;
  };
  static shellOutput shellValues(const std::string& text) {
    shellOutput v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      if (name == "X") v.x = std::atoi(value.c_str());
      if (name == "Y") v.y = std::atoi(value.c_str());
      if (name == "WIDTH") v.width = std::atoi(value.c_str());
      if (name == "HEIGHT") v.height = std::atoi(value.c_str());
      if (name == "WINDOW") v.window = value;
    }
    return v;
  }
  [[nodiscard]] testing::AssertionResult send(const std::string& id, const std::string& xdotool) const {
    auto focused = focus(id);
    if (focused) (void)run("xdotool " + xdotool);
    return focused;
  }
};

class XServer;
namespace detail {
// The servers this process runs.
inline std::vector<XServer*>& liveServers() {
  static std::vector<XServer*> servers;
  return servers;
}
}  // namespace detail

// An X server (Xvfb) for the life of the object. The server picks a free
// display number itself and reports it through a pipe (-displayfd), so
// servers started at once by parallel tests never race for one. Keys do not
// repeat on it: a key a test holds down until its effect shows is one press.
// It keeps going when its last client leaves, from one test to the next;
// each test starts with the pointer in the middle of the screen, where a new
// server has it. What it writes goes to xvfb.log in dir(), and a window that
// does not come says how the server is.
class XServer : public XDisplay {
 public:
  // A screen of w x h pixels.
  explicit XServer(int w = 1280, int h = 1024) : XDisplay("", false), w_(w), h_(h) {
    // A folder of its own: a test may run a server beside its suite's.
    static int servers = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvo-x-" + std::to_string(getpid()) + (servers++ ? "-" + std::to_string(servers) : ""));
    std::filesystem::create_directories(dir_);
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string log = (dir_ / "xvfb.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(devnull, 0);
      dup2(logFd >= 0 ? logFd : devnull, 1);
      dup2(logFd >= 0 ? logFd : devnull, 2);
      // Only the display pipe goes to the server: it must not hold the test's own pipes open.
      for (int fd = 3; fd < 1024; fd++)
        if (fd != fds[1]) close(fd);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: by default the server starts afresh when its last client
      // leaves, and drops every connection still in its set-up then; the
      // tests' own clients come and go all the time (each xdotool, each
      // picture), and a program that connected meanwhile would find no
      // display.
      const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-r",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients; a server
    // that fails closes the pipe instead.
    char buf[16] = {};
    ssize_t got = 0, n = 0;
    while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
      got += n;
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 1 && buf[got - 1] == '\n') name_ = ":" + std::string(buf, size_t(got - 1));
    if (ready()) detail::liveServers().push_back(this);
  }
  ~XServer() {
    // A child forked from the test (the walk's) that ends through exit()
    // runs this too: only the process that started the server stops it.
    if (getpid() != owner_) return;
    std::erase(detail::liveServers(), this);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      waitExit(pid_, 10s);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  [[nodiscard]] bool ready() const { return !name_.empty(); }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // The server's process.
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Puts the pointer in the middle of the screen and waits until it is there.
  [[nodiscard]] testing::AssertionResult pointerToTheMiddle() const {
    const std::string x = std::to_string(w_ / 2), y = std::to_string(h_ / 2);
    return waitFor("the pointer in the middle of the screen", [&] {
      (void)run("xdotool mousemove " + x + " " + y);
      const std::string at = run("xdotool getmouselocation --shell");
      return at.find("X=" + x + "\n") != std::string::npos && at.find("Y=" + y + "\n") != std::string::npos;
    });
  }

  // The environment of a program shown on this display, without sound.
  [[nodiscard]] std::vector<std::string> env() const {
    return environmentWithout(
        {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "ASAN_OPTIONS"},
        {"DISPLAY=" + name_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  }

  // Whether the server still runs; once it has ended, how it ended and the
  // last lines it wrote.
  [[nodiscard]] std::string serverState() const override {
    std::string state = XDisplay::serverState();
    if (pid_ <= 0 || getpid() != owner_) return state;
    int status = 0;
    if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      endedHow_ = WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                      : "exited with code " + std::to_string(WEXITSTATUS(status));
    }
    if (!ended_) return state + "; its server (process " + std::to_string(pid_) + ") runs";
    std::string log = slurp((dir_ / "xvfb.log").string());
    if (log.size() > 2000) log = "..." + log.substr(log.size() - 2000);
    return state + "; its server (process " + std::to_string(pid_) + ") " + endedHow_ + ", its last words:\n" + log;
  }

 private:
  int w_, h_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  pid_t owner_ = getpid();
  mutable bool ended_ = false;
  mutable std::string endedHow_;
};

namespace detail {
// A server that started afresh when its last client left (as Xvfb does
// without -noreset) put the pointer back in the middle between two tests; a
// pointer left at the top edge by one test would bring the menu bar into the
// next one's window.
class PointerToTheMiddle final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    for (const XServer* s : liveServers()) EXPECT_TRUE(s->pointerToTheMiddle());
  }
};
inline const bool kPointerToTheMiddle = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new PointerToTheMiddle);
  return true;
}();
}  // namespace detail

}  // namespace tarvo::e2e
