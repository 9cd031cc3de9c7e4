/*
 * Draws each shape into a recording renderer and compares the recorded fills with hand-worked
 * rectangles or pixel sets. Some tests look at single calls in drawing order, so they also fix the
 * order of rows and runs. Others use pixels(), which flattens the calls into a map and fails on
 * empty fills or pixels painted twice.
 */
#include "app/bar/bar_buttons.hpp"

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using kovui::Call;
using kovui::Colour;
using kovui::Rect;

constexpr Colour kWhite{255, 255, 255, 255};

// Every fill's pixels mapped to its alpha; checks that no fill has a
// negative or zero width and that no pixel is filled twice.
std::map<std::pair<int, int>, int> pixels(const kovui::RecordingRenderer& r) {
  // emplace refuses a key that is already there, which is how a doubly painted pixel is caught.
  std::map<std::pair<int, int>, int> out;
  for (const Call& c : r.Draws()) {
    EXPECT_EQ(c.op, kovui::Op::FillRect);
    EXPECT_GT(c.r.W, 0);
    EXPECT_GT(c.r.H, 0);
    for (int y = c.r.Y; y < c.r.Y + c.r.H; ++y)
      for (int x = c.r.X; x < c.r.X + c.r.W; ++x) EXPECT_TRUE(out.emplace(std::pair{x, y}, c.c.A).second);
  }
  return out;
}

TEST(BarButtons, SmallToggleHasRadiusFourAndAOnePixelOutline) {
  kovui::RecordingRenderer r;
  drawBarButton(r, {4, 0, 22, 22}, 0, 0, packColour(kWhite));
  const Colour c{255, 255, 255, 90};
  const auto d = r.Draws();
  ASSERT_EQ(d.size(), 2u + 20 * 2);                   // top and bottom rows whole, two ends on the others
  EXPECT_EQ(d[0], Call::FillRect({6, 0, 18, 1}, c));  // radius 4: inset 2 on the first row
  EXPECT_EQ(d[1], Call::FillRect({5, 1, 1, 1}, c));
  EXPECT_EQ(d[2], Call::FillRect({24, 1, 1, 1}, c));
  EXPECT_EQ(d[19], Call::FillRect({4, 10, 1, 1}, c));
  EXPECT_EQ(d[20], Call::FillRect({25, 10, 1, 1}, c));
  EXPECT_EQ(d.back(), Call::FillRect({6, 21, 18, 1}, c));
}

TEST(BarButtons, LargeToggleHasRadiusNineAndATwoPixelOutline) {
  kovui::RecordingRenderer r;
  drawBarButton(r, {6, 0, 46, 46}, 2, 0, packColour(kWhite));
  const Colour c{255, 255, 255, 90};
  const auto d = r.Draws();
  // The offset dy = 2 moves the first row to y = 2.
  EXPECT_EQ(d[0], Call::FillRect({12, 2, 34, 1}, c));  // radius 9: insets 6 and 4
  EXPECT_EQ(d[1], Call::FillRect({10, 3, 38, 1}, c));
  const auto px = pixels(r);
  // Halfway down, the corners play no part, so exactly two columns are set at each side.
  EXPECT_TRUE(px.contains({6, 25}) && px.contains({7, 25}) && !px.contains({8, 25}));
  EXPECT_TRUE(px.contains({51, 25}) && px.contains({50, 25}) && !px.contains({49, 25}));
}

TEST(BarButtons, StatesFillAndShadeTheOutline) {
  struct Case {
    int state;
    std::optional<Colour> fill;
    u8 outline;
  };
  // The input alpha of 200 must not survive: the fill and the outline each bring their own. The
  // pressed fill is black whatever the button's colour.
  const Case cases[] = {{0, std::nullopt, 90}, {1, Colour{10, 20, 30, 40}, 170}, {2, Colour{0, 0, 0, 80}, 130}};
  for (const Case& k : cases) {
    kovui::RecordingRenderer r;
    drawBarButton(r, {0, 0, 22, 22}, 0, k.state, packColour({10, 20, 30, 200}));
    const auto d = r.Draws();
    if (k.fill) {
      // 22 rows of fill come first, then the 42 runs of the outline.
      ASSERT_EQ(d.size(), 22u + 42);
      EXPECT_EQ(d[0].c, *k.fill) << k.state;
    }
    EXPECT_EQ(d.back().c, (Colour{10, 20, 30, k.outline})) << k.state;
  }
}

TEST(BarButtons, SlashBarsAreCrispAtRestAndAtAHalfTurn) {
  const Rect box{3, 4, 18, 18};
  std::set<std::pair<int, int>> want;  // u = 1: 15 x 6 centred, bands shifted 2, 1, 0
  // The 15 x 6 glyph leaves margins of 1 and 6 in the 18 x 18 box, hence the added constants.
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) want.insert({3 + 1 + (2 - i / 2) + 4 * k, 4 + 6 + i});

  kovui::RecordingRenderer rest, turned, half;
  drawSlashBars(rest, box, 0, packColour(kWhite));
  // The staircase looks the same upside down, so the sampled half turn must give the same pixels
  // at full alpha.
  drawSlashBars(turned, box, 1, packColour(kWhite));
  drawSlashBars(half, box, 0.5, packColour(kWhite));
  for (const auto* r : {&rest, &turned}) {
    std::set<std::pair<int, int>> got;
    for (const auto& [p, a] : pixels(*r)) {
      EXPECT_EQ(a, 255);
      got.insert(p);
    }
    EXPECT_EQ(got, want);
  }
  // At a quarter turn the 6-unit side is centred on a half pixel, so some pixels along the edges
  // are only partly covered.
  bool partial = false;
  for (const auto& [p, a] : pixels(half)) partial |= a > 0 && a < 255;
  EXPECT_TRUE(partial);
}

TEST(BarButtons, SlashBarsNeedRoomForOneUnit) {
  kovui::RecordingRenderer r;
  // One unit needs 15 x 6 pixels: the first box is a column short and the second a row short.
  drawSlashBars(r, {0, 0, 14, 18}, 0, packColour(kWhite));
  drawSlashBars(r, {0, 0, 18, 5}, 0, packColour(kWhite));
  EXPECT_TRUE(r.Draws().empty());
}

TEST(BarButtons, HelpCircleIsOdd) {
  // Both heights give 19: 22 - 4 = 18 is raised to the next odd number, and 23 - 4 is odd already.
  for (int h : {22, 23}) {
    kovui::RecordingRenderer r;
    drawBarCircle(r, {100, 1, 24, h}, -3, 1, packColour(kWhite));
    EXPECT_EQ(barCircleDiameter({100, 1, 24, h}), 19) << h;
    int x0 = 1 << 20, x1 = 0, y0 = 1 << 20, y1 = 0;
    for (const Call& c : r.Draws()) {
      x0 = std::min(x0, c.r.X), x1 = std::max(x1, c.r.X + c.r.W);
      y0 = std::min(y0, c.r.Y), y1 = std::max(y1, c.r.Y + c.r.H);
    }
    EXPECT_EQ(x1 - x0, 19) << h;
    EXPECT_EQ(y1 - y0, 19) << h;
    // The body follows both the -3 offset and the centring: height 22 puts the top at -1, height
    // 23 at 0.
    EXPECT_EQ(y0, 1 - 3 + (h - 19) / 2) << h;
  }
}

TEST(BarButtons, RingIsClosed) {
  kovui::RecordingRenderer r;
  strokeCircle(r, 0, 0, 19, 19, kWhite);
  const auto px = pixels(r);
  // Each ring pixel has a ring neighbour (8-connected) on two sides at least.
  for (const auto& [p, a] : px) {
    // Counts the set pixels among the eight neighbours, so a diagonal step also counts as a link.
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && px.contains({p.first + dx, p.second + dy});
    EXPECT_GE(n, 2) << p.first << "," << p.second;
  }
  EXPECT_EQ(circleSpan(19, 9), (std::pair{0, 19}));
  // The centre stays empty, so the shape is a ring and not a disc.
  EXPECT_FALSE(px.contains({9, 9}));
}

TEST(BarButtons, RadiusAboveHalfTheHeightIsClamped) {
  kovui::RecordingRenderer r;
  fillRounded(r, {0, 0, 30, 6}, 20, packColour(kWhite));
  const auto d = r.Draws();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[0].r, (Rect{1, 0, 28, 1}));  // the radius is 3
  EXPECT_EQ(d[2].r, (Rect{0, 2, 30, 1}));
  kovui::RecordingRenderer tiny;
  // Shapes too small for their radius or thickness must stay within their three columns, and a
  // negative width must draw nothing.
  fillRounded(tiny, {0, 0, 3, 1}, 10, packColour(kWhite));
  strokeRounded(tiny, {0, 0, 3, 7}, 10, 2, packColour(kWhite));
  strokeRounded(tiny, {0, 0, -4, 7}, 2, 1, packColour(kWhite));
  for (const Call& c : tiny.Draws()) {
    EXPECT_GT(c.r.W, 0);
    EXPECT_GE(c.r.X, 0);
    EXPECT_LE(c.r.X + c.r.W, 3);
  }
}

TEST(BarButtons, GlyphBoxes) {
  const Rect box = circleIconBox({0, 1, 24, 22});
  // The circle is 19 across and starts at (2, 2). The margins inside it are (19 - 9) / 2 = 5 and
  // (19 - 7) / 2 = 6, which gives (7, 8).
  EXPECT_EQ(box, (Rect{7, 8, 9, 7}));
  kovui::RecordingRenderer r;
  drawBurger(r, box, kWhite);
  drawDots(r, {0, 0, 22, 24}, kWhite);
  const auto d = r.Draws();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[0].r, (Rect{7, 8, 9, 1}));
  EXPECT_EQ(d[1].r, (Rect{7, 11, 9, 1}));
  EXPECT_EQ(d[2].r, (Rect{7, 14, 9, 1}));
  // The dots follow the three burger bars in the same recording, so they start at index 3.
  EXPECT_EQ(d[3].r, (Rect{6, 11, 2, 2}));
  EXPECT_EQ(d[5].r, (Rect{14, 11, 2, 2}));
}

}  // namespace
}  // namespace tarvo
