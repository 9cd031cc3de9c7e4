// The window's size on a virtual 1920x1080 X display, with openbox framing it
// and without a window manager: the window the command line's -layout plans,
// and a resize by hand, each waited for until the window has the size the
// plan gives it; every layout's window holding still on the screen; the zoom
// the window opens at and the one Page Up gives back; the zoom keys without
// a window manager, the pointer left where it was; a tiled window maximized
// by the window manager, drawn whole.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/openbox.hpp"
#include "tests/window_picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

class TiledWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(1920, 1080); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "Xvfb could not start a virtual display";
    if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
    dir = x->dir() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    // The bar slides in at the top edge and keeps no strip: the tile area
    // is the whole window.
    std::ofstream(dir / "settings.json")
        << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
           "  \"fontZoom\": 1,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": false\n}\n";
  }
  void TearDown() override {
    for (const pid_t p : batch) stop(p);
    stop(pid);
  }
  static void stop(pid_t p) {
    if (p > 0 && waitpid(p, nullptr, WNOHANG) == 0) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }

  // The program with these arguments on the display, in the background.
  pid_t spawn(std::vector<std::string> args, const std::string& tag) {
    args.insert(args.begin(), {"-settings=" + (dir / "settings.json").string(), "-noaudio"});
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    out = (dir / (tag + ".out")).string(), err = (dir / (tag + ".err")).string();
    return spawnWith(TARVO_EXE, args, env, out, err, dir.string());
  }
  // The program with these arguments on the display; its window, shown.
  std::string start(std::vector<std::string> args, const std::string& tag) {
    pid = spawn(std::move(args), tag);
    std::string id = x->windowOf(pid);
    if (id.empty()) ADD_FAILURE() << x->windowFault() << "\n" << slurp(out) << slurp(err);
    return id;
  }
  // Waits until the window is w x h; the failure says the size it has.
  testing::AssertionResult settlesAt(const std::string& id, int w, int h) {
    XDisplay::place at;
    auto r = waitFor(fmt::format("the window to be {}x{}", w, h), [&] {
      at = x->placeOf(id);
      return at.w == w && at.h == h;
    });
    if (!r) r << "; it is " << at.w << "x" << at.h;
    return r;
  }
  void end() {
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid, 60s), 0) << slurp(err);
    pid = -1;
  }
  // The menu bar fixed above the picture: the window is sized with its strip.
  void fixedBar() {
    std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
                                            "  \"fontZoom\": 1,\n  \"displayScale\": 3,\n  \"fixedMenuBar\": true\n}\n";
  }
  // Samples each window's place and frame from the X server until every one
  // has held still for 2 s (a window is still within two seconds of its last
  // change), then for a second more, in which none may change; their places
  // then in at. The failure names the window and the places it went through.
  testing::AssertionResult settle(const std::vector<std::string>& ids, std::vector<windowPlace>& at) {
    using clock = std::chrono::steady_clock;
    struct watch {
      unsigned long xid = 0;
      std::optional<windowPlace> last;
      clock::time_point since;
      std::string seen;
      int changes = 0;
    };
    std::vector<watch> w(ids.size());
    for (std::size_t i = 0; i < ids.size(); i++) w[i].xid = std::strtoul(ids[i].c_str(), nullptr, 10);
    const auto sample = [&] {
      for (watch& v : w) {
        const std::optional<windowPlace> p = windowPlaceOf(x->name(), v.xid);
        if (!p || (v.last && p->x == v.last->x && p->y == v.last->y && p->w == v.last->w && p->h == v.last->h))
          continue;
        v.last = p, v.since = clock::now();
        if (++v.changes <= 12) v.seen += fmt::format(" {}x{} at {},{};", p->w, p->h, p->x, p->y);
      }
    };
    const auto still = [&](const watch& v) { return v.last && clock::now() - v.since >= 2s; };
    const auto allStill = [&] { return std::ranges::all_of(w, still); };
    auto r = waitFor(
        "every window to hold still for 2 s",
        [&] {
          sample();
          return allStill();
        },
        60s);
    if (r && pollUntil(
                 [&] {
                   sample();
                   return !allStill();
                 },
                 1s))
      r = testing::AssertionFailure() << "a window moved again after holding still for 2 s";
    at.clear();
    for (const watch& v : w) at.push_back(v.last.value_or(windowPlace{}));
    for (std::size_t i = 0; !r && i < w.size(); i++)
      r << "; window " << ids[i] << (still(w[i]) ? " still" : " moving") << ", it was" << w[i].seen
        << (w[i].changes > 12 ? " ..." : "") << " (" << w[i].changes << " places)";
    return r;
  }
  testing::AssertionResult settles(const std::string& id, windowPlace& at) {
    std::vector<windowPlace> places;
    auto r = settle({id}, places);
    at = places.front();
    return r;
  }
  // Whether the frame round the window (none without a window manager) lies
  // on the 1920x1080 screen.
  static testing::AssertionResult onScreen(const windowPlace& at) {
    if (at.x - at.left >= 0 && at.y - at.top >= 0 && at.x + at.w + at.right <= 1920 && at.y + at.h + at.bottom <= 1080)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << fmt::format(
               "the window {}x{} at {},{} in a frame of {},{},{},{} runs off the screen", at.w, at.h, at.x, at.y,
               at.left, at.right, at.top, at.bottom);
  }

  static inline std::unique_ptr<XServer> x;
  fs::path dir;
  pid_t pid = -1;
  std::vector<pid_t> batch;  // programs run side by side
  std::string out, err;
};

// The window grows from one machine's to the plan of the layout a step a
// frame, and X reports each step: none is a resize by hand, and the window
// settles at the plan. The tile area is columns x rows cells of 320x256 at
// the zoom (3, lowered until the plan fits the 1920x1080 screen), at least
// 336 high.
TEST_F(TiledWindow, TheWindowSettlesAtThePlanOfItsLayout) {
  struct Case {
    std::vector<std::string> args;
    int w, h;
  };
  const Case cases[] = {
      {{"-multi=2:48k", "-layout=columns"}, 2 * 3 * 320, 3 * 256},
      {{"-multi=3:48k", "-layout=columns"}, 3 * 2 * 320, 2 * 256},
      {{"-multi=3:48k", "-layout=grid"}, 2 * 2 * 320, 2 * 2 * 256},
      {{"-multi=3:48k", "-layout=main-right"}, 3 * 2 * 320, 2 * 2 * 256},
      {{"-scale=1", "-multi=2:48k", "-layout=columns"}, 2 * 320, 336},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const std::string id = start(c.args, "run" + std::to_string(++n));
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(settlesAt(id, c.w, c.h));
    end();
  }
}

// A resize by hand to 1300x700 of the two columns' 1920x768 window: the
// width moved more than the height, so the height follows the width in the
// columns' proportion of 640 to 256, and the window settles at 1300x520.
TEST_F(TiledWindow, AResizeByHandSettlesAtThePlansProportion) {
  const std::string id = start({"-multi=2:48k", "-layout=columns"}, "run");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(settlesAt(id, 1920, 768));
  (void)x->run("xdotool windowsize " + id + " 1300 700");
  EXPECT_TRUE(settlesAt(id, 1300, 520));
  end();
}

// Every layout of two to four machines below the fixed bar, under openbox,
// which frames the window, and without a window manager: the window goes to
// its plan and holds still there, its frame on the screen, the tile area the
// layout's cells at a whole scale below one of the bar's strips. (A plan that
// did not fit with the frame was fitted by the window manager, taken for a
// resize by hand, snapped and asked for again; a plan made below the strip of
// the window's size before it flipped between two plans for as long as the
// window was open.) The layouts of a number of machines run side by side,
// each program in a window of its own, so that each runs beside a load.
TEST_F(TiledWindow, EveryLayoutHoldsStillWithItsFrameOnTheScreen) {
  fixedBar();
  struct Layout {
    std::string_view word;
    int needs;
  };
  const Layout layouts[] = {{"columns", 2}, {"rows", 2}, {"grid", 3}, {"main-right", 3}, {"main-left", 3}};
  for (const bool managed : {true, false}) {
    std::optional<Openbox> wm;
    if (managed) {
      wm.emplace(x->name(), dir / "openbox");
      ASSERT_TRUE(wm->ready()) << wm->fault();
    }
    for (int n = 2; n <= 4; n++) {
      const std::string where = managed ? "under openbox" : "no window manager";
      std::vector<const Layout*> shown;
      for (const Layout& l : layouts)
        if (n >= l.needs) {
          shown.push_back(&l);
          batch.push_back(spawn({fmt::format("-multi={}:48k", n), fmt::format("-layout={}", l.word)},
                                fmt::format("{}-{}-{}", managed ? "wm" : "bare", n, l.word)));
        }
      std::vector<std::string> ids;
      for (const pid_t p : batch) {
        ids.push_back(x->windowOf(p));
        ASSERT_FALSE(ids.back().empty()) << where << ": " << x->windowFault();
      }
      std::vector<windowPlace> at;
      EXPECT_TRUE(settle(ids, at)) << n << " machines " << where;
      for (std::size_t i = 0; i < shown.size(); i++) {
        const std::string_view word = shown[i]->word;
        SCOPED_TRACE(fmt::format("{} machines, {}, {}", n, word, where));
        EXPECT_TRUE(onScreen(at[i]));
        const bool main = word.starts_with("main");
        const int columns = main ? n : word == "rows" ? 1 : word == "grid" ? 2 : n;
        const int rows = main ? n - 1 : word == "rows" ? n : word == "grid" ? 2 : 1;
        const int scale = at[i].w / (columns * 320);
        const int strip = at[i].h - std::max(rows * 256 * scale, 336);
        EXPECT_TRUE(scale >= 1 && at[i].w == scale * columns * 320 && (strip == 24 || strip == 32 || strip == 48))
            << "a " << at[i].w << "x" << at[i].h << " window";
      }
      for (const pid_t p : std::exchange(batch, {})) {
        kill(p, SIGTERM);
        EXPECT_EQ(waitExit(p, 60s), 0);
      }
    }
  }
}

// Zoom 4 asked for under openbox: the picture of 1280x1024 and the bar's
// strip of 48 above it do not fit inside the frame on a 1920x1080 screen, so
// the window opens at the zoom that fits, within the screen, and Page Down
// then Page Up give back that zoom. (Start-up measured the screen before the
// window manager had framed the window: the window opened 16 pixels off the
// bottom of the screen, at a zoom Page Up then refused.)
TEST_F(TiledWindow, UnderOpenboxTheZoomTheWindowOpensAtIsTheOnePageUpGivesBack) {
  fixedBar();
  Openbox wm(x->name(), dir / "openbox");
  ASSERT_TRUE(wm.ready()) << wm.fault();
  const std::string id = start({"-scale=4", "-model=48k"}, "run");
  ASSERT_FALSE(id.empty());
  windowPlace opened, at;
  ASSERT_TRUE(settles(id, opened));
  EXPECT_TRUE(onScreen(opened));
  EXPECT_EQ(opened.w, 3 * 320);
  ASSERT_TRUE(x->key(id, "Next"));
  ASSERT_TRUE(waitFor(
      "the window a zoom smaller", [&] { return x->placeOf(id).w == opened.w - 320; }, 60s));
  ASSERT_TRUE(x->key(id, "Prior"));
  EXPECT_TRUE(waitFor(
      "the window at the zoom it opened at", [&] { return x->placeOf(id).w == opened.w; }, 60s));
  EXPECT_TRUE(settles(id, at));
  EXPECT_EQ(std::pair(at.w, at.h), std::pair(opened.w, opened.h));
  EXPECT_TRUE(onScreen(at));
  end();
}

// Without a window manager, -scale=4 on the 48K, the pointer at rest in
// the middle of the screen: each Page Down shrinks the window toward its top
// left corner, and as it shrinks its bottom edge passes the pointer, which
// is left outside it. The dock stays down (it rose as the edge passed,
// and took the third Page Down).
TEST_F(TiledWindow, WithoutAWindowManagerAnEdgePassingThePointerLeavesTheDockDown) {
  fixedBar();
  const std::string id = start({"-scale=4", "-model=48k"}, "run");
  ASSERT_FALSE(id.empty());
  windowPlace at;
  ASSERT_TRUE(settles(id, at));
  ASSERT_EQ(at.w, 4 * 320);
  for (int zoom = 3; zoom >= 1; zoom--) {
    ASSERT_TRUE(x->key(id, "Next"));
    ASSERT_TRUE(waitFor(fmt::format("the window at zoom {}", zoom), [&] { return x->placeOf(id).w == zoom * 320; }))
        << "it is " << x->placeOf(id).w << " wide";
    ASSERT_TRUE(settles(id, at));
  }
  const std::optional<std::pair<int, int>> pointer = pointerIn(x->name(), id);
  ASSERT_TRUE(pointer);
  EXPECT_TRUE(pointer->first >= at.w || pointer->second >= at.h)
      << "the pointer at " << pointer->first << "," << pointer->second << " in the window";
  end();
}

// Whether every pixel of a w x h picture of a tiled window below a strip of
// height top and outside the tile area is the backdrop: each row of it one
// grey (the gradient, or one of its engraved lines), neither black nor as
// light as a machine's paper. The tile area is the plan of columns x rows
// cells of 5:4 at the largest size the area below the strip holds, centred
// there; a pixel at its edges is left to the tiles. why says the first row
// that is not.
bool backdropOutsideTiles(const picture& p, int top, int columns, int rows, std::string& why) {
  const double aw = p.w, ah = p.h - top;
  double cw = aw / columns, ch = ah / rows;
  if (256 * cw > 320 * ch)
    cw = 320 * ch / 256;
  else
    ch = 256 * cw / 320;
  const double x0 = (aw - columns * cw) / 2, y0 = top + (ah - rows * ch) / 2;
  const int left = int(std::floor(x0)) - 1, right = int(std::ceil(x0 + columns * cw)) + 1;
  const int above = int(std::floor(y0)) - 1, below = int(std::ceil(y0 + rows * ch)) + 1;
  for (int y = top; y < p.h; y++) {
    const bool beside = y >= above && y < below;
    std::optional<std::array<u8, 3>> grey;
    for (int x = 0; x < p.w; x++) {
      if (beside && x >= left && x < right) continue;
      const std::array<u8, 3> c = p.at(x, y);
      if (!grey) grey = c;
      if (c != *grey || c[0] != c[1] || c[1] != c[2] || c[0] < 15 || c[0] > 95) {
        why =
            fmt::format("row {} of a {}x{} window (tiles in rows {} to {}) at x {} is {},{},{} where it began {},{},{}",
                        y, p.w, p.h, above + 1, below - 2, x, c[0], c[1], c[2], (*grey)[0], (*grey)[1], (*grey)[2]);
        return false;
      }
    }
  }
  return true;
}

// A tiled window maximized by the window manager under openbox is larger
// than its plan: the plan is centred in it, and every pixel outside the
// tiles and below the bar's strip is the backdrop, from the moment the
// window has its new size for as long as it keeps it. (The band between the
// bar and the tiles showed old copies of the bar and of the tiles.)
TEST_F(TiledWindow, AMaximizedTiledWindowIsDrawnWholeOutsideItsTiles) {
  fixedBar();
  Openbox wm(x->name(), dir / "openbox");
  ASSERT_TRUE(wm.ready()) << wm.fault();
  struct Case {
    std::vector<std::string> args;
    int columns, rows;
  };
  const Case cases[] = {{{"-multi=2:48k", "-layout=columns"}, 2, 1}, {{"-multi=3:48k", "-layout=grid"}, 2, 2}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const std::string id = start(c.args, "run" + std::to_string(++n));
    ASSERT_FALSE(id.empty());
    windowPlace planned, maximized;
    ASSERT_TRUE(settles(id, planned));
    ASSERT_TRUE(maximize(x->name(), id));
    ASSERT_TRUE(waitFor("the window maximized", [&] {
      const XDisplay::place at = x->placeOf(id);
      return at.w == 1920 && at.h > planned.h;
    }));
    ASSERT_TRUE(settles(id, maximized));
    // Below one of the bar's strips (it follows the area's size).
    std::string why;
    const auto clean = [&](const picture& p) {
      std::string first;
      for (const int top : {24, 32, 48}) {
        if (backdropOutsideTiles(p, top, c.columns, c.rows, why)) return true;
        if (first.empty()) first = why;
      }
      why = first;
      return false;
    };
    EXPECT_TRUE(x->waitShows(id, "the backdrop outside the tiles", clean, nullptr, 60s)) << why;
    // And it stays so.
    const std::optional<picture> later = x->shot(id);
    ASSERT_TRUE(later);
    EXPECT_TRUE(clean(*later)) << why;
    EXPECT_EQ(std::pair(later->w, later->h), std::pair(maximized.w, maximized.h));
    end();
  }
}

}  // namespace
}  // namespace tarvo::e2e
