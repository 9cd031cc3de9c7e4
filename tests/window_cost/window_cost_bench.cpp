// What the program's window costs: the program (its real start-up, 48Ks,
// no sound) and the floor program (window_floor: one streamed texture of the
// machine's frame size per frame, 50 frames a second, at the same window
// size) run side by side on one virtual display for the same seconds, and
// each one's CPU share is read from /proc (user and system time of all its
// threads). The machine is shared, so the shares are noisy; both programs
// are measured over the same seconds and the ratio is the figure to read.
//
// Counters per setting:
//   program, floor   CPU share, in per cent of one core
//   ratio            program / floor
//   program_faults, floor_faults   page faults per second (minor and major)
//   program_cs, floor_cs           context switches per second
// The seconds measured are TARVO_WINDOW_SECONDS (default 8).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include "tests/window_picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CPU time, faults and context switches of a process so far.
struct Usage {
  double cpu = 0;  // seconds, user and system
  double faults = 0;
  double switches = 0;
  bool ok = false;
};

Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return u;
  // The command name is in parentheses and may hold blanks: fields are counted after it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream s(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string t; s >> t;) f.push_back(t);
  // Fields from 3 (state): minflt is 10, majflt 12, utime 14, stime 15.
  if (f.size() < 13) return u;
  const double tick = double(sysconf(_SC_CLK_TCK));
  u.faults = std::stod(f[10 - 3]) + std::stod(f[12 - 3]);
  u.cpu = (std::stod(f[14 - 3]) + std::stod(f[15 - 3])) / tick;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(status, l);) {
    if (l.starts_with("voluntary_ctxt_switches:") || l.starts_with("nonvoluntary_ctxt_switches:"))
      u.switches += std::stod(l.substr(l.find(':') + 1));
  }
  u.ok = true;
  return u;
}

struct Geometry {
  int w = 0, h = 0;
  bool operator==(const Geometry&) const = default;
};

class Bench {
 public:
  Bench() : x_(std::make_unique<XServer>()) {}
  [[nodiscard]] bool ready() const { return x_->ready(); }

  // The first visible window of pid, once there is one (empty after the limit).
  std::string windowOf(pid_t pid, std::chrono::milliseconds limit = 60s) const {
    std::string id;
    pollUntil(
        [&] {
          std::istringstream s(x_->run("xdotool search --onlyvisible --pid " + std::to_string(pid)));
          s >> id;
          return !id.empty();
        },
        limit);
    return id;
  }
  Geometry geometry(const std::string& id) const {
    Geometry g;
    std::istringstream s(x_->run("xdotool getwindowgeometry --shell " + id));
    for (std::string l; std::getline(s, l);) {
      if (l.starts_with("WIDTH=")) g.w = std::atoi(l.c_str() + 6);
      if (l.starts_with("HEIGHT=")) g.h = std::atoi(l.c_str() + 7);
    }
    return g;
  }
  // The window's size once it has held for a second (the start animation is over).
  Geometry settled(const std::string& id) const {
    Geometry last = geometry(id);
    int same = 0;
    pollUntil(
        [&] {
          const Geometry g = geometry(id);
          same = g == last ? same + 1 : 0;
          last = g;
          return same >= 20;
        },
        30s);
    return last;
  }
  void mouse(const std::string& id, int x, int y) const {
    (void)x_->run("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void keys(const std::string& id, const std::string& k) const {
    (void)x_->run("xdotool key --window " + id + " " + k);
  }
  // What the window shows now; none when it cannot be read.
  [[nodiscard]] std::optional<picture> shot(const std::string& id) const { return x_->shot(id); }
  [[nodiscard]] std::vector<std::string> env() const { return x_->env(); }
  [[nodiscard]] const fs::path& dir() const { return x_->dir(); }

 private:
  std::unique_ptr<XServer> x_;
};

Bench& bench() {
  static Bench b;
  return b;
}

double secondsToMeasure() {
  const char* v = std::getenv("TARVO_WINDOW_SECONDS");
  const double s = v ? std::atof(v) : 0;
  return s > 0 ? s : 8;
}

// How long a program may take to show what a setting waits for.
constexpr auto kShowLimit = 60s;

// Whether two pictures differ inside (x, y, w, h) (clipped to both).
bool differsIn(const picture& a, const picture& b, int x, int y, int w, int h) {
  const int x1 = std::min({x + w, a.w, b.w}), y1 = std::min({y + h, a.h, b.h});
  for (int py = std::max(0, y); py < y1; py++)
    for (int px = std::max(0, x); px < x1; px++)
      if (a.at(px, py) != b.at(px, py)) return true;
  return false;
}

// Whether a picture holds more than one colour: something has been drawn.
bool drawn(const picture& p) {
  for (size_t i = 3; i < p.rgb.size(); i++)
    if (p.rgb[i] != p.rgb[i % 3]) return true;
  return false;
}

// Waits until the window of pid shows a drawn picture while the process
// keeps running (its CPU time moves between two looks).
bool waitRunning(const Bench& b, pid_t pid, const std::string& win) {
  const double cpu0 = usageOf(pid).cpu;
  return pollUntil(
      [&] {
        const std::optional<picture> p = b.shot(win);
        const Usage u = usageOf(pid);
        return p && drawn(*p) && u.ok && u.cpu > cpu0;
      },
      kShowLimit);
}

// Waits until the window shows two different pictures one after the other.
bool waitMoving(const Bench& b, const std::string& win) {
  std::optional<picture> first;
  return pollUntil(
      [&] {
        std::optional<picture> p = b.shot(win);
        if (!p) return false;
        if (!first || first->w != p->w || first->h != p->h) {
          first = std::move(p);
          return false;
        }
        return differsIn(*first, *p, 0, 0, p->w, p->h);
      },
      kShowLimit);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (waitExit(pid, 10s) == -1) kill(pid, SIGKILL);
}

struct Setting {
  std::vector<std::string> args;
  bool fixedBar = true;
  // Done once the window has settled, before the floor starts; gives what
  // it waited for and did not come (empty: all came).
  std::function<std::string(Bench&, const std::string& window)> then;
  int machines = 1;  // how many machines run (for the emulation budget)
};

void measure(benchmark::State& state, const std::string& name, const Setting& set) {
  Bench& b = bench();
  if (!b.ready()) return state.SkipWithError("no virtual display (Xvfb)");
  const fs::path dir = b.dir() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The settings start-up writes when there are none, with the bar fixed or not.
  std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Spectrum\",\n  \"font\": \"Spleen\",\n"
                                          "  \"fontZoom\": 3,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": "
                                       << (set.fixedBar ? "true" : "false") << ",\n  \"escape\": \"off\"\n}\n";
  std::vector<std::string> args{"-noaudio"};
  args.insert(args.end(), set.args.begin(), set.args.end());
  const pid_t program =
      spawnWith(TARVO_EXE, args, b.env(), (dir / "program.out").string(), (dir / "program.err").string(), dir.string());
  const std::string win = b.windowOf(program);
  if (win.empty() ||
      !pollUntil([&] { return slurp((dir / "program.out").string()).find("Tarvo Started") != std::string::npos; },
                 60s)) {
    stop(program);
    return state.SkipWithError("the program's window did not open");
  }
  Geometry g = b.settled(win);
  if (!waitRunning(b, program, win)) {
    stop(program);
    return state.SkipWithError("gave up after 60 s waiting for the program's window to show a picture while it runs");
  }
  if (set.then) {
    if (const std::string missing = set.then(b, win); !missing.empty()) {
      stop(program);
      return state.SkipWithError(("gave up after 60 s waiting for " + missing).c_str());
    }
    g = b.settled(win);
  }
  const pid_t floor = spawnWith(TARVO_FLOOR_EXE, {std::to_string(g.w), std::to_string(g.h), "320", "256"}, b.env(),
                                (dir / "floor.out").string(), (dir / "floor.err").string(), dir.string());
  const std::string floorWin = b.windowOf(floor);
  if (floorWin.empty()) {
    stop(floor);
    stop(program);
    return state.SkipWithError("the floor's window did not open");
  }
  // The floor covers the program's window: the floor's pictures move, and
  // the program keeps running beside it.
  const double programCPU = usageOf(program).cpu;
  if (!waitMoving(b, floorWin) || !pollUntil([&] { return usageOf(program).cpu > programCPU; }, kShowLimit)) {
    stop(floor);
    stop(program);
    return state.SkipWithError("gave up after 60 s waiting for the floor's frames and the program's to go on");
  }

  const double seconds = secondsToMeasure();
  Usage p0, f0, p1, f1;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    p0 = usageOf(program), f0 = usageOf(floor);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    p1 = usageOf(program), f1 = usageOf(floor);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
  }
  stop(floor);
  stop(program);
  if (!p0.ok || !p1.ok || !f0.ok || !f1.ok) return state.SkipWithError("a program ended while it was measured");
  const double share = 100 * (p1.cpu - p0.cpu) / wall, floorShare = 100 * (f1.cpu - f0.cpu) / wall;
  state.counters["program"] = share;
  state.counters["floor"] = floorShare;
  state.counters["ratio"] = floorShare > 0 ? share / floorShare : 0;
  state.counters["program_faults"] = (p1.faults - p0.faults) / wall;
  state.counters["floor_faults"] = (f1.faults - f0.faults) / wall;
  state.counters["program_cs"] = (p1.switches - p0.switches) / wall;
  state.counters["floor_cs"] = (f1.switches - f0.switches) / wall;
  state.SetLabel(std::to_string(g.w) + "x" + std::to_string(g.h));
}

void run(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond); }

// One 48K as start-up gives it: zoom 3 with the menu bar fixed above the picture.
void BM_Window48KDefault(benchmark::State& s) { measure(s, "Window48KDefault", {.args = {"-model=48k"}}); }
// The same at zoom 1.
void BM_Window48KZoom1(benchmark::State& s) { measure(s, "Window48KZoom1", {.args = {"-model=48k", "-scale=1"}}); }
// The picture alone: the menu bar not fixed, hidden until the mouse reaches the top.
void BM_Window48KNoBar(benchmark::State& s) {
  measure(s, "Window48KNoBar", {.args = {"-model=48k"}, .fixedBar = false});
}
// The bar's File menu open over the picture.
void BM_Window48KMenuOpen(benchmark::State& s) {
  measure(s, "Window48KMenuOpen", {.args = {"-model=48k"}, .then = [](Bench& b, const std::string& w) {
                                     // The first label, File, at the bar's scale for this window:
                                     // the pointer rests on it until the menu shows below it
                                     // (the pixels under the label change), then moves a little.
                                     const std::optional<picture> before = b.shot(w);
                                     b.mouse(w, 80, 16);
                                     const bool shown =
                                         before && pollUntil(
                                                       [&] {
                                                         const std::optional<picture> p = b.shot(w);
                                                         return p && differsIn(*before, *p, 60, 40, 200, 120);
                                                       },
                                                       kShowLimit);
                                     b.mouse(w, 82, 16);
                                     return shown ? std::string() : std::string("the File menu to show");
                                   }});
}
// The debugger console open over the machine.
void BM_Window48KConsole(benchmark::State& s) {
  measure(s, "Window48KConsole", {.args = {"-model=48k"}, .then = [](Bench& b, const std::string& w) {
                                    b.keys(w, "alt+d");
                                    return std::string();
                                  }});
}
// Three 48Ks tiled side by side.
void BM_Window48KTiledThree(benchmark::State& s) {
  measure(s, "Window48KTiledThree", {.args = {"-multi=3:48k", "-layout=columns"}, .machines = 3});
}
// The same with the pointer in the middle of the window, where it leaves
// the dock hidden (in the setting above it rests where the window system
// last left it, on the window's bottom edge, which shows the dock).
void BM_Window48KTiledThreeNoDock(benchmark::State& s) {
  measure(s, "Window48KTiledThreeNoDock",
          {.args = {"-multi=3:48k", "-layout=columns"},
           .then =
               [](Bench& b, const std::string& w) {
                 const Geometry g = b.geometry(w);
                 b.mouse(w, g.w / 2, g.h / 2);
                 return std::string();
               },
           .machines = 3});
}
BENCHMARK(BM_Window48KDefault)->Apply(run);
BENCHMARK(BM_Window48KZoom1)->Apply(run);
BENCHMARK(BM_Window48KNoBar)->Apply(run);
BENCHMARK(BM_Window48KMenuOpen)->Apply(run);
BENCHMARK(BM_Window48KConsole)->Apply(run);
BENCHMARK(BM_Window48KTiledThree)->Apply(run);
BENCHMARK(BM_Window48KTiledThreeNoDock)->Apply(run);

}  // namespace
}  // namespace tarvo::e2e
