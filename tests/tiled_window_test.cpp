// The tiled layouts' window on a virtual 1920x1080 X display: the window the
// command line's -layout plans, and a resize by hand, each waited for until
// the window has the size the plan gives it.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>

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
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // The program with these arguments on the display; its window, shown.
  std::string start(std::vector<std::string> args, const std::string& tag) {
    args.insert(args.begin(), {"-settings=" + (dir / "settings.json").string(), "-noaudio"});
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    out = (dir / (tag + ".out")).string(), err = (dir / (tag + ".err")).string();
    pid = spawnWith(TARVO_EXE, args, env, out, err, dir.string());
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

  static inline std::unique_ptr<XServer> x;
  fs::path dir;
  pid_t pid = -1;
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

}  // namespace
}  // namespace tarvo::e2e
