// Window size and zoom. The window-opening checks run in child processes:
// one under an X server of its own (Xvfb), one with no display at all.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/display/display_manager.hpp"
#include "base/log.hpp"
#include "base/log_writers.hpp"

namespace tarvo {
namespace {

VideoRenderer* standard() { return *LookupVideoRenderer(""); }

TEST(WindowSize, AnimationStep) {
  const struct {
    i64 from, to, want;
  } cases[] = {
      {640, 1280, 704},   {512, 1024, 563},   {1280, 640, 1216},  {1275, 1280, 1276},
      {1279, 1280, 1280}, {1290, 1280, 1289}, {1300, 1280, 1298}, {640, 640, 640},
  };
  for (const auto& c : cases) EXPECT_EQ(animateStep(c.from, c.to), c.want) << c.from << " -> " << c.to;
}

// The animation covers the distance in frames and lands on the target
// exactly; the frame after landing ends it.
TEST(WindowSize, AnimationLandsAndStops) {
  SpectrumScreen screen;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(standard());
  dm->currentWidth = 640, dm->currentHeight = 512;
  ASSERT_TRUE(dm->SetScale(4));
  EXPECT_EQ(dm->targetWidth, 1280);
  EXPECT_EQ(dm->targetHeight, 1024);
  dm->UpdateWindowSize();
  EXPECT_EQ(dm->currentWidth, 704);
  EXPECT_EQ(dm->currentHeight, 563);
  int frames = 1;
  while (dm->isAnimating && frames < 100) {
    dm->UpdateWindowSize();
    frames++;
  }
  EXPECT_FALSE(dm->isAnimating);
  EXPECT_EQ(dm->currentWidth, 1280);
  EXPECT_EQ(dm->currentHeight, 1024);
  EXPECT_LT(frames, 100);
}

// A 48K at zoom 3 below a 32-row strip, its window on its way back from
// 250x1024 (a stacked layout's) to 960x800, on the offscreen driver: the
// sizes the window system reports are put into the frame's input by hand.
struct WindowOnItsWay : ::testing::Test {
  void SetUp() override {
    auto w = gfx::Window::Open({.width = 250, .height = 1024, .title = "test", .hidden = true, .software = true});
    ASSERT_TRUE(w.has_value()) << "no window on this video driver";
    win = std::move(*w);
    startOver();
  }
  // The display afresh, the window 250x1024 again.
  void startOver() {
    win->SetMinSize(1, 1);
    win->SetSize(250, 1024);
    screen.multiplier = 3;
    dm = NewDisplayManager(&screen);
    dm->SetVideoRenderer(standard());
    dm->reservedTopHeight = 32;
    dm->currentWidth = 250, dm->currentHeight = 1024;
    dm->updateTargetSize();
    ASSERT_EQ(dm->targetWidth, 960);
    ASSERT_EQ(dm->targetHeight, 800);
  }
  // n frames of the animation; the sizes it gave, in order.
  std::vector<std::pair<i64, i64>> steps(int n) {
    std::vector<std::pair<i64, i64>> given;
    for (int i = 0; i < n; i++) {
      dm->UpdateWindowSize();
      given.emplace_back(dm->currentWidth, dm->currentHeight);
    }
    return given;
  }
  // A frame in which the window system reports (w, h).
  void reported(i64 w, i64 h) {
    win->Input().resizedTo = {{int(w), int(h)}};
    dm->UpdateWindowSize();
    win->Input().resizedTo.clear();
  }

  std::unique_ptr<gfx::Window> win;
  SpectrumScreen screen;
  std::unique_ptr<DisplayManager> dm;
};

// A step the window system reports late, however many frames after it was
// given, is the animation's own: the window goes on to the size it had.
TEST_F(WindowOnItsWay, AStepReportedLateIsNotTheUsersSize) {
  const auto given = steps(40);
  ASSERT_TRUE(dm->isAnimating);
  for (const size_t back : {1u, 8u, 20u, 39u}) {
    const auto [w, h] = given[given.size() - 1 - back];
    SCOPED_TRACE(::testing::Message() << "the step " << back << " frames back, " << w << "x" << h);
    reported(w, h);
    EXPECT_TRUE(dm->isAnimating);
    EXPECT_FALSE(dm->windowKept);
  }
  for (int frames = 0; dm->isAnimating && frames < 100; frames++) dm->UpdateWindowSize();
  EXPECT_FALSE(dm->isAnimating);
  EXPECT_EQ(std::pair(dm->currentWidth, dm->currentHeight), (std::pair<i64, i64>(960, 800)));
  EXPECT_EQ(std::pair(win->Width(), win->Height()), std::pair(960, 800));
  EXPECT_FALSE(dm->pictureCanvasWanted());
}

// A size that came from outside while the window moved holds, and the
// picture, at the zoom it has, is fitted into it whole: centred below the
// strip, not drawn at the size of the step the animation had reached.
TEST_F(WindowOnItsWay, ASizeFromOutsideHoldsAndThePictureIsFittedIntoIt) {
  (void)steps(10);
  win->SetSize(1100, 900);
  reported(1100, 900);
  EXPECT_FALSE(dm->isAnimating);
  EXPECT_TRUE(dm->windowKept);
  EXPECT_EQ(std::pair(win->Width(), win->Height()), std::pair(1100, 900));
  EXPECT_EQ(std::pair(dm->currentWidth, dm->currentHeight), (std::pair<i64, i64>(960, 800)));
  bool fitted = false;
  for (int frames = 0; frames < 3; frames++) fitted = dm->pictureCanvasWanted();
  EXPECT_TRUE(fitted);
  EXPECT_EQ(screen.multiplier, 3);
  const gfx::RectF at = dm->inWindow(0, 32, 960, 768);
  EXPECT_EQ(at.x, 70);
  EXPECT_EQ(at.y, 32 + 50);
  EXPECT_EQ(at.w, 960);
  EXPECT_EQ(at.h, 768);
}

// A window manager may answer the program's request at once with a size of
// its own (it keeps the window within its screen): the window keeps that
// size, what it shows is fitted into it, and nothing more is asked (asked
// again, the window manager would answer the same, without end). Here the
// window's least size stands for the window manager: the window system
// gives it for the smaller step the animation asks for.
TEST_F(WindowOnItsWay, ASizeTheWindowSystemAnswersWithIsKept) {
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "one machine");
    startOver();
    if (tiled) {
      dm->tiles = [] {};
      dm->tilesW = 1920, dm->tilesH = 768;
      dm->updateTargetSize();
    }
    // The first step asks for 321x1002 (tiled, 417x1002).
    win->SetMinSize(1, 1010);
    dm->UpdateWindowSize();
    const std::pair<i64, i64> answered{win->Width(), win->Height()};
    ASSERT_EQ(answered, (std::pair<i64, i64>(tiled ? 417 : 321, 1010)));
    EXPECT_FALSE(dm->isAnimating);
    EXPECT_EQ(dm->windowKept, !tiled);
    // Tiles are drawn into the window as it is; one machine's picture keeps
    // its zoom, fitted into it.
    EXPECT_EQ(std::pair(dm->currentWidth, dm->currentHeight),
              tiled ? answered : std::pair(dm->targetWidth, dm->targetHeight));
    (void)steps(20);
    EXPECT_EQ((std::pair<i64, i64>(win->Width(), win->Height())), answered);
  }
}

// A zoom fits the room the window system leaves, but the window grows from
// where it lies: one that would run past the room's right or bottom edge
// moves in first (the offscreen driver's display is 1024x768). One that
// fits stays where the user put it.
TEST(WindowSize, AGrowingWindowMovesIntoTheRoom) {
  auto w = gfx::Window::Open({.width = 320, .height = 256, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(w.has_value()) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*w);
  const gfx::RectI room = win->Room().w > 0 ? win->Room() : gfx::RectI{0, 0, win->MonitorWidth(), win->MonitorHeight()};
  ASSERT_EQ(std::pair(room.w, room.h), std::pair(1024, 768));
  SpectrumScreen screen;
  screen.multiplier = 1;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(standard());
  dm->currentWidth = 320, dm->currentHeight = 256;
  win->SetPosition(600, 400);
  ASSERT_TRUE(dm->SetScale(2));  // 640x512 does not fit from (600, 400)
  EXPECT_EQ(win->Position(), (gfx::Vec2i{room.x + 1024 - 640, room.y + 768 - 512}));
  win->SetPosition(10, 20);
  ASSERT_TRUE(dm->SetScale(1));
  ASSERT_TRUE(dm->SetScale(2));  // fits from where it lies
  EXPECT_EQ(win->Position(), (gfx::Vec2i{10, 20}));
}

// Leaving full screen gives the window its windowed size back, also where
// the window system still tells the full-screen size after it (as without a
// window manager, where the window never changed size at all).
TEST(WindowSize, LeavingFullScreenGivesTheWindowItsSizeBack) {
  auto w = gfx::Window::Open({.width = 640, .height = 512, .title = "test", .software = true});
  ASSERT_TRUE(w.has_value()) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*w);
  SpectrumScreen screen;
  screen.multiplier = 2;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(standard());
  dm->currentWidth = 640, dm->currentHeight = 512;
  dm->SetFullscreen(true);
  win->BeginFrame();
  ASSERT_NE(std::pair(win->Width(), win->Height()), std::pair(640, 512)) << "full screen took no room";
  dm->SetFullscreen(false);
  for (int frame = 0; frame < 5; frame++) {
    win->BeginFrame();
    dm->HandleSingleResize();
    dm->UpdateWindowSize();
  }
  EXPECT_EQ(std::pair(win->Width(), win->Height()), std::pair(640, 512));
  EXPECT_EQ(std::pair(dm->currentWidth, dm->currentHeight), (std::pair<i64, i64>(640, 512)));
  EXPECT_FALSE(dm->isAnimating);
}

TEST(WindowSize, ZoomOperations) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  SpectrumScreen screen;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(standard());
  const std::string tiled =
      "Scale: the zoom is for one machine filling the window; a tiled layout sizes its tiles itself (View menu)";
  const struct {
    std::string_view op;
    i64 arg;
    bool tiles;
    bool result;
    i64 zoomAfter;
    std::vector<std::string> lines;
  } steps[] = {
      {"up", 0, false, true, 3, {"Scale: 3x"}}, {"set", 5, false, true, 5, {"Scale: 5x"}},
      {"up", 0, false, false, 5, {}},           {"set", 6, false, false, 5, {}},
      {"set", 5, false, true, 5, {}},           {"set", 1, false, true, 1, {"Scale: 1x"}},
      {"down", 0, false, false, 1, {}},         {"down", 0, true, false, 1, {tiled}},
      {"up", 0, true, false, 1, {tiled}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.op << " " << s.arg);
    lines.clear();
    dm->tiles = s.tiles ? std::function<void()>([] {}) : nullptr;
    const bool r = s.op == "up" ? dm->ScaleUp() : s.op == "down" ? dm->ScaleDown() : dm->SetScale(s.arg);
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(screen.multiplier, s.zoomAfter);
    EXPECT_EQ(lines, s.lines);
    if (!s.tiles) {
      EXPECT_EQ(dm->targetWidth, 320 * screen.multiplier);
    }
  }
  SetLogSink(nullptr);
}

// The children exit with the system's display libraries still holding
// memory; the leak check would change their exit code.
void quietLeakCheck() { setenv("LSAN_OPTIONS", "detect_leaks=0", 1); }

// A child's statement: open the window at zoom 5 and report its size.
void openAtZoomFive(const std::string& display) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  pointLogWriters(stderr, stderr);
  auto opened = InitDisplay(5, true, *standard());
  std::fprintf(stderr, "opened %dx%d window %dx%d\n", opened.width, opened.height, opened.window->Width(),
               opened.window->Height());
  opened.window.reset();
  std::exit(0);
}

// An X server of 1920x1080 on a free display number; stopped at the end.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // Only the display pipe goes to the server: it must not hold the test's own pipes open.
      for (int fd = 3; fd < 1024; fd++) {
        if (fd != fds[1]) close(fd);
      }
      const std::string fd = std::to_string(fds[1]);
      // -noreset: a server that starts afresh when its last client leaves
      // drops a connection still in its set-up then.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = 0, got = 0;
    while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) {
      got += n;
      if (buf[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 1) display_ = ":" + std::string(buf, size_t(got - 1));
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(WindowSizeDeathTest, ZoomLoweredToFitTheMonitor) {
  // The child runs this body again up to the statement: only the parent
  // starts the server, and the child finds it in the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  quietLeakCheck();
  std::optional<XServer> x;
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
    x.emplace();
    if (x->display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    setenv("TARVO_TEST_X_DISPLAY", x->display().c_str(), 1);
  }
  const char* display = std::getenv("TARVO_TEST_X_DISPLAY");
  EXPECT_EXIT(openAtZoomFive(display ? display : ""), ::testing::ExitedWithCode(0),
              "Requested scale 5x doesn't fit this display; using 4x\nopened 1280x1024 window 1280x1024\n");
  unsetenv("TARVO_TEST_X_DISPLAY");
}

TEST(WindowSizeDeathTest, NoDisplayExitsWithCodeOneSayingSDLsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  quietLeakCheck();
  // No display at all: SDL falls back to an invisible driver. A display
  // named, that no server answers: the driver asked for says why it failed.
  struct Case {
    const char* display;
    const char* driver;
    const char* reason;
  };
  for (const Case c : {Case{nullptr, nullptr, "SDL found only its offscreen driver, which shows nothing"},
                       Case{"unix:65000", "x11", "x11 not available"}}) {
    SCOPED_TRACE(c.reason);
    EXPECT_EXIT(
        {
          c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
          c.driver ? setenv("SDL_VIDEODRIVER", c.driver, 1) : unsetenv("SDL_VIDEODRIVER");
          unsetenv("WAYLAND_DISPLAY");
          (void)InitDisplay(2, true, *standard());
        },
        ::testing::ExitedWithCode(1),
        "Error: cannot open a window; no display is available \\(is DISPLAY or WAYLAND_DISPLAY set, and is a "
        "display server running\\?\\): " +
            std::string(c.reason) + "\n");
  }
}

}  // namespace
}  // namespace tarvo
