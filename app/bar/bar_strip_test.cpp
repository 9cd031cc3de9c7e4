#include "app/bar/bar_strip.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

stripMetrics barLabels() {
  return {8, 8, {"File", "Machine", "Custom ROM", "Tape", "Storage", "Snapshot", "View", "Theme"}};
}

TEST(BarStrip, StripHeightsForAnEightPixelFace) {
  const stripMetrics s = barLabels();
  EXPECT_EQ(s.stripFor(1), 24);
  EXPECT_EQ(s.stripFor(2), 32);
  EXPECT_EQ(s.stripFor(3), 48);
  EXPECT_EQ(s.stripFor(0), 24);
  EXPECT_EQ((stripMetrics{6, 16, {}}.stripFor(1)), 32);
}

TEST(BarStrip, ButtonsAtEitherEnd) {
  const stripMetrics s = barLabels();
  EXPECT_EQ(s.toggleButton(1), (kovui::Rect{4, 0, 22, 22}));
  EXPECT_EQ(s.helpButton(1, 640), (kovui::Rect{612, 1, 24, 22}));
  EXPECT_EQ(s.helpButton(3, 1800), (kovui::Rect{1800 - 8 - 48, 1, 48, 46}));
}

TEST(BarStrip, ScaleFromTheWindowSize) {
  // The labels need 18 + 8 x 57 = 474 pixels at scale 1, 28 + 912 = 940 at
  // 2 and 50 + 1368 = 1418 at 3.
  struct Case {
    int w, h, k;
  };
  const Case cases[] = {
      {4000, 180, 1},  // 8 x 24 = 192 > 180: no candidate passes
      {1174, 800, 1},  // 4w just short of 5 x 940
      {1175, 800, 2},  // widened past 5/4 of the labels at scale 2
      {1775, 800, 3},  // and at scale 3
      {1775, 383, 2},  // wide but lower than 8 x 48
      {2000, 256, 2},
  };
  const stripMetrics s = barLabels();
  for (const Case& c : cases) EXPECT_EQ(s.barScale(c.w, c.h), c.k) << c.w << "x" << c.h;
}

TEST(BarStrip, LabelsBeyondTheHelpButtonAreHidden) {
  // At scale 1 the labels start at x 30 and Theme ends at 550; the help
  // button's gap begins at w - 30.
  struct Case {
    int w, from;
  };
  const Case cases[] = {{580, std::numeric_limits<int>::max()}, {579, 494}, {524, 494}, {523, 446}};
  const stripMetrics s = barLabels();
  for (const Case& c : cases) EXPECT_EQ(s.hiddenLabelsFrom(1, c.w), c.from) << c.w;
}

TEST(BarStrip, MaskTakesTheMouseOffHiddenLabelsOnly) {
  const stripMetrics s = barLabels();
  kovui::Input in;
  in.MouseX = 500, in.MouseY = 10, in.LeftDown = in.LeftPressed = in.RightDown = in.RightPressed = true;
  in.Wheel = 2;
  const kovui::Input masked = s.maskHiddenLabels(1, 579, in);
  EXPECT_EQ(masked.MouseX, kMouseAway);
  EXPECT_EQ(masked.MouseY, kMouseAway);
  EXPECT_FALSE(masked.LeftDown || masked.LeftPressed || masked.RightDown || masked.RightPressed);
  EXPECT_EQ(masked.Wheel, 2);
  for (auto [x, y] : {std::pair{500, 24}, std::pair{300, 10}}) {
    in.MouseX = x, in.MouseY = y;
    const kovui::Input same = s.maskHiddenLabels(1, 579, in);
    EXPECT_EQ(same.MouseX, x);
    EXPECT_TRUE(same.LeftDown);
  }
}

TEST(BarStrip, ScaleRendererScalesLabelsUntilTheBottomLine) {
  kovui::RecordingRenderer rec;
  barScaleRenderer r(rec, 3, 200);
  EXPECT_EQ(r.TextWidth("ab", 1), 48);
  EXPECT_EQ(r.LineHeight(1), 24);
  r.DrawText("abcd", 90, 0, 1, {});   // ends at 90 + 96 + 8 = 194
  r.DrawText("abcd", 100, 0, 1, {});  // would end at 204: left out
  r.DrawText("big", 0, 0, 2, {});     // other scales pass unchanged
  r.StrokeRect({0, 47, 640, 1}, {}, 1);
  r.DrawText("menu", 10, 60, 1, {});
  EXPECT_EQ(r.TextWidth("ab", 1), 16);
  const std::vector<kovui::Call> want{
      kovui::Call::DrawText("abcd", 90, 0, 3, {}), kovui::Call::DrawText("big", 0, 0, 2, {}),
      kovui::Call::StrokeRect({0, 47, 640, 1}, {}, 1), kovui::Call::DrawText("menu", 10, 60, 1, {})};
  EXPECT_EQ(rec.Draws(), want);
}

}  // namespace
}  // namespace tarvo
