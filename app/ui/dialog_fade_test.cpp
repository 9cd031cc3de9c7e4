/*
 * Drives the fader with a clock set by hand, a ghost surface that records and a recording screen.
 * Painters go in through watch, are captured, and the calls that reach the ghost and the screen
 * are compared. Time stands still unless a test moves t, so sizes and alphas can be worked out
 * beforehand.
 */
#include "app/ui/dialog_fade.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using kovui::Call;

// A ghost surface that records what is drawn into it and from it.
class RecordingGhost final : public ghostSurface {
 public:
  // The recording starts empty for each picture, while made keeps the size of every one, so its
  // length counts the captures.
  kovui::Renderer* begin(kovui::Renderer&, int w, int h) override {
    into.Reset();
    made.push_back({w, h});
    return &into;
  }
  void end() override {}
  void draw(float x, float y, float w, float h, int tint) override { drawn.push_back({x, y, w, h, float(tint)}); }
  void release() override { ++releases; }
  kovui::RecordingRenderer into;
  std::vector<std::pair<int, int>> made;
  std::vector<std::array<float, 5>> drawn;
  int releases = 0;
};

struct FadeTest : ::testing::Test {
  RecordingGhost ghost;
  kovui::RecordingRenderer screen;
  dialogFader fade;
  dialogFader::time_point t{};
  const kovui::Colour dim{0, 0, 0, 204}, panel{40, 40, 48, 255};
  void SetUp() override {
    fade.ghost = &ghost;
    // The lambda reads t at each call, so moving t moves the fade.
    fade.now = [this] { return t; };
  }
  // A window with an 80 % backdrop and a panel.
  windowPainter window(int w, int h) {
    // The first fill covers the whole window and is held back as the backdrop; the second ends up
    // in the ghost.
    return [this, w, h](kovui::Renderer& r) {
      r.FillRect({0, 0, w, h}, dim);
      r.FillRect({100, 100, 200, 100}, panel);
    };
  }
};

TEST_F(FadeTest, GhostShrinksAndFadesOverItsBackdrop) {
  struct Step {
    std::chrono::milliseconds at;
    bool drawn;
    std::array<float, 5> ghost;  // x, y, w, h, tint
    u8 backdropAlpha;
  };
  // At 80 ms t is 0.5 and the scale 0.97: 400 becomes 388 and 300 becomes 291, placed at 6 and
  // 4.5. The tint is 127.5 + 0.5 = 128 and the backdrop's alpha 204 / 2 = 102.
  const Step steps[] = {
      {0ms, true, {0, 0, 400, 300, 255}, 204},
      {80ms, true, {6, 4.5f, 388, 291, 128}, 102},
      {160ms, false, {}, 0},
  };
  fade.watch(window(400, 300));
  fade.capture(screen, 400, 300);
  ASSERT_TRUE(fade.have);
  EXPECT_TRUE(fade.hasBackdrop);
  EXPECT_EQ(ghost.into.Draws(), std::vector<Call>{Call::FillRect({100, 100, 200, 100}, panel)});
  for (const Step& s : steps) {
    t = dialogFader::time_point{} + s.at;
    screen.Reset();
    ghost.drawn.clear();
    fade.paint(screen);
    if (!s.drawn) {
      EXPECT_TRUE(ghost.drawn.empty());
      EXPECT_TRUE(screen.Draws().empty());
      EXPECT_FALSE(fade.have);
      EXPECT_EQ(ghost.releases, 1);
      continue;
    }
    ASSERT_EQ(ghost.drawn.size(), 1u) << s.at.count();
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(ghost.drawn[0][std::size_t(i)], s.ghost[std::size_t(i)], 0.01f) << s.at.count();
    // The backdrop keeps the full 400 x 300 at each drawn step; only the picture shrinks.
    EXPECT_EQ(screen.Draws(), std::vector<Call>{Call::FillRect({0, 0, 400, 300}, {0, 0, 0, s.backdropAlpha})});
  }
}

TEST_F(FadeTest, WithoutAWholeWindowFillItFadesAsOnePicture) {
  fade.watch([](kovui::Renderer& r) { r.FillRect({10, 10, 50, 50}, {1, 2, 3, 255}); });
  fade.capture(screen, 400, 300);
  EXPECT_FALSE(fade.hasBackdrop);
  t += 80ms;
  fade.paint(screen);
  EXPECT_TRUE(screen.Draws().empty());
  EXPECT_EQ(ghost.drawn.size(), 1u);
}

TEST_F(FadeTest, AWindowOpeningEndsTheFadeAndResizingKeepsTheSize) {
  fade.watch(window(400, 300));
  fade.capture(screen, 400, 300);
  t += 20ms;
  fade.capture(screen, 800, 600);  // resized: nothing new to capture
  fade.paint(screen);
  ASSERT_EQ(ghost.drawn.size(), 1u);
  // 20 of 160 ms is 0.125 of the fade, and the width is still taken from 400, the size at capture,
  // not 800.
  EXPECT_NEAR(ghost.drawn[0][2], 400 * (1 - 0.06f * 0.125f), 0.01f);
  EXPECT_EQ(ghost.made.size(), 1u);

  fade.watch(window(800, 600));
  // No window pointer was given to watch, so over cannot match and the ghost goes.
  EXPECT_FALSE(fade.have);
  EXPECT_EQ(ghost.releases, 1);
  ghost.drawn.clear();
  fade.paint(screen);
  EXPECT_TRUE(ghost.drawn.empty());
}

TEST_F(FadeTest, ADialogClosedOverItsWindowFadesOverItWhileThatWindowIsShown) {
  int host = 0, other = 0;  // two windows, told apart by address
  const windowPainter files = window(400, 300);
  fade.watch(window(400, 300), &host);
  fade.captureOver(screen, 400, 300, files, &host);
  ASSERT_TRUE(fade.have);
  EXPECT_TRUE(fade.hasBackdrop);
  EXPECT_EQ(ghost.into.Draws(), std::vector<Call>{Call::FillRect({100, 100, 200, 100}, panel)});

  // The window it was opened from stays: the ghost fades over it.
  t += 80ms;
  // The same address as over, so watch leaves the ghost alone.
  fade.watch(window(400, 300), &host);
  screen.Reset();
  fade.paint(screen);
  ASSERT_EQ(ghost.drawn.size(), 1u);
  EXPECT_NEAR(ghost.drawn[0][0], 6, 0.01f);
  EXPECT_NEAR(ghost.drawn[0][4], 128, 0.01f);
  EXPECT_EQ(screen.Draws(), std::vector<Call>{Call::FillRect({0, 0, 400, 300}, {0, 0, 0, 102})});
  t += 80ms;
  fade.paint(screen);
  EXPECT_FALSE(fade.have);
  EXPECT_EQ(ghost.releases, 1);

  // Another window shown ends it at once, as a window opening does.
  fade.captureOver(screen, 400, 300, files, &host);
  fade.watch(window(400, 300), &other);
  EXPECT_FALSE(fade.have);
  // One release from the fade that ran out, one from watch.
  EXPECT_EQ(ghost.releases, 2);

  // The window closing during the fade replaces the ghost with its own.
  fade.watch(window(400, 300), &host);
  // captureOver leaves last in place, so the capture after it still has the host window's painter.
  fade.captureOver(screen, 400, 300, files, &host);
  fade.capture(screen, 400, 300);
  EXPECT_TRUE(fade.have);
  EXPECT_EQ(fade.over, nullptr);
  // Three pictures from captureOver and one from capture.
  EXPECT_EQ(ghost.made.size(), 4u);
  // over is null now, so even the same host ends the ghost.
  fade.watch(window(400, 300), &host);
  EXPECT_FALSE(fade.have);
}

TEST_F(FadeTest, NothingIsCapturedWhileHeld) {
  fade.watch(window(400, 300));
  fade.hold = true;
  // hold stops capture before it asks the surface for a picture, which is why made stays empty.
  fade.capture(screen, 400, 300);
  EXPECT_FALSE(fade.have);
  EXPECT_TRUE(ghost.made.empty());
}

}  // namespace
}  // namespace tarvo
