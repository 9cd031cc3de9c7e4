/*
 * Checks the numbers behind fitting a dialog to its window: the scale, the panel's rectangle, the
 * scrolling of a body and the clips set while it is drawn. The scrolling test drives one
 * ScrollBody through a sequence in which the offset carries over from step to step, so the order
 * of its calls matters. The last test compares the whole list of recorded draw calls.
 */
#include "kovui/fit.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace kovui {
namespace {

TEST(Fit, TheScaleDropsUntilTheDialogFits) {
  // A dialog that needs 200 x 150 pixels a step of scale.
  const auto need = [](int s) { return Size{200 * s, 150 * s}; };
  // The need at scale 3 is 600 x 450, so a window 500 wide drops to scale 2, which needs 400 x
  // 300.
  struct Case {
    int wanted, w, h, scale;
  } cases[] = {
      {2, 1280, 800, 2}, {2, 400, 300, 2},   // fits exactly
      {2, 399, 800, 1},  {2, 1280, 299, 1},  // too narrow, too low
      {3, 500, 450, 2},  {2, 100, 100, 1},   // at none: the smallest
      {0, 1280, 800, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FitScale(c.wanted, c.w, c.h, need), c.scale) << c.w << "x" << c.h;
}

TEST(Fit, APanelIsCentredAndCutToTheScreen) {
  struct Case {
    int w, h, pw, ph;
    Rect want;
  } cases[] = {
      {1280, 720, 760, 540, {260, 90, 760, 540}},
      {320, 280, 420, 300, {0, 0, 320, 280}},
      {320, 280, 300, 540, {10, 0, 300, 280}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPanel(c.w, c.h, c.pw, c.ph), c.want) << c.pw << "x" << c.ph;
}

TEST(Fit, ABodyTallerThanItsViewScrolls) {
  ScrollBody b;
  b.Step = 10;
  b.Set({20, 40, 200, 100}, 80);
  EXPECT_FALSE(b.Scrolls());
  EXPECT_FALSE(b.Update({.MouseX = 50, .MouseY = 50, .Wheel = -1}, true));
  EXPECT_EQ(b.Thumb, Rect{});

  b.Set({20, 40, 200, 100}, 300);
  ASSERT_TRUE(b.Scrolls());
  // The bar starts one pixel right of the view, 20 + 200 + 1, and is 5 wide: together the 6 of
  // BarWidth.
  EXPECT_EQ(b.Track, (Rect{221, 40, 5, 100}));
  Input wheel{.MouseX = 50, .MouseY = 50, .Wheel = -1};
  // One notch moves three steps of 10 here.
  EXPECT_TRUE(b.Update(wheel, true));
  EXPECT_EQ(b.Offset, 30);
  wheel.MouseX = 400;  // outside the body: not its wheel
  EXPECT_FALSE(b.Update(wheel, true));
  EXPECT_TRUE(b.Update({.Keys = {Key::Down, Key::PageDown, Key::PageDown, Key::PageDown}}, true));
  EXPECT_EQ(b.Offset, 200);  // the end: content less the view
  EXPECT_FALSE(b.Update({.Keys = {Key::Down}}, false));
  EXPECT_TRUE(b.Update({.Keys = {Key::Up}}, true));
  EXPECT_EQ(b.Offset, 190);
  // Dragging the thumb to the top of the track.
  const Rect t = b.Thumb;
  // Taking hold of the thumb moves nothing yet; the drag in the next call does.
  EXPECT_FALSE(b.Update({.MouseX = t.X + 1, .MouseY = t.Y + 1, .LeftDown = true, .LeftPressed = true}, true));
  EXPECT_TRUE(b.Update({.MouseX = t.X + 1, .MouseY = 0, .LeftDown = true}, true));
  EXPECT_EQ(b.Offset, 0);

  // The rows get no pointer outside the view.
  const Input out = b.Masked({.MouseX = 50, .MouseY = 150, .LeftPressed = true});
  EXPECT_EQ(out.MouseX, MouseAway);
  EXPECT_FALSE(out.LeftPressed);
  EXPECT_TRUE(b.Masked({.MouseX = 50, .MouseY = 139, .LeftPressed = true}).LeftPressed);
}

TEST(Fit, TheBodysRendererKeepsTheWidgetsClipsInsideTheView) {
  RecordingRenderer rec;
  {
    BodyRenderer r(rec, {10, 10, 100, 50});
    // Cut to the view this leaves x 10 to 50 and y 40 to 60, hence {10, 40, 40, 20} below.
    r.Clip({0, 40, 50, 50});
    r.FillRect({0, 0, 5, 5}, {});
    r.ClipEnd();
  }
  EXPECT_EQ(rec.Draws(),
            (std::vector<Call>{Call::Clip({10, 10, 100, 50}), Call::Clip({10, 40, 40, 20}),
                               Call::FillRect({0, 0, 5, 5}, {}), Call::Clip({10, 10, 100, 50}), Call::ClipEnd()}));
}

}  // namespace
}  // namespace kovui
