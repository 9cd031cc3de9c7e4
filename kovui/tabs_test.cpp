/*
 * Checks tab geometry, selection and painting against numbers worked out by hand. The drawing
 * tests run Draw on a recording renderer and then pick out the one-row fills of a given colour on
 * a given row, so they depend on the order in which Draw paints as well as on the pixels. The
 * heading test compares the whole list of calls instead.
 */
#include "kovui/tabs.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Rect;
using kovui::Tabs;

TEST(Tabs, LayoutSharesTheWidth) {
  const Tabs three{{"a", "b", "c"}};
  // 100 pixels over three tabs leave one over, which the first tab takes; the height is 8 + 4.
  EXPECT_EQ(three.Layout({10, 5, 100, 0}, 8), (std::vector<Rect>{{10, 5, 34, 12}, {44, 5, 33, 12}, {77, 5, 33, 12}}));
  EXPECT_EQ(Tabs{}.Layout({0, 0, 100, 0}, 8), std::vector<Rect>{});
}

TEST(Tabs, Update) {
  const struct {
    int x;
    bool press;
    int want;
    // The tabs begin at 0, 34 and 67. So 50 is on the second, 10 is on the tab already selected,
    // and 150 is past the strip.
    bool changed;
  } cases[] = {{50, true, 1, true}, {10, true, 0, false}, {50, false, 0, false}, {150, true, 0, false}};
  for (const auto& c : cases) {
    Tabs t{{"a", "b", "c"}};
    kovui::Input in;
    in.LeftPressed = c.press, in.MouseX = c.x, in.MouseY = 3;
    const auto got = t.Update({0, 0, 100, 0}, 8, in);
    EXPECT_EQ(got.value, c.want) << c.x;
    EXPECT_EQ(got.changed, c.changed) << c.x;
  }
}

// The spans a draw filled in colour c on row y, as {x, width}.
std::vector<std::pair<int, int>> rowSpans(const kovui::RecordingRenderer& r, int y, kovui::Colour c) {
  std::vector<std::pair<int, int>> out;
  for (const Call& k : r.Draws()) {
    // Spans keep their drawing order, which lets callers take the first as the tab's own fill and
    // the last as the underline.
    if (k.op == kovui::Op::FillRect && k.r.Y == y && k.r.H == 1 && k.c == c) out.emplace_back(k.r.X, k.r.W);
  }
  return out;
}

TEST(Tabs, StripHeightAndRoundedCorners) {
  kovui::Theme th = kovui::DarkTheme();
  const struct {
    int lh, height;
    std::vector<int> insets;  // of the top rows, then 0
  } cases[] = {
      {12, 18, {1, 0}},                 // radius 2
      {48, 72, {4, 2, 1, 1, 0, 0, 0}},  // radius 6
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r(8, c.lh);
    Tabs t{{"a"}};
    t.mouseX = -1;
    t.Draw(r, {0, 0, 40, 0}, 1, th);
    for (std::size_t j = 0; j < c.insets.size(); ++j) {
      const int in = c.insets[j];
      // One tab: cut at both ends; the same cut mirrored at the bottom.
      EXPECT_EQ(rowSpans(r, int(j), th.SelFill).at(0), std::make_pair(in, 40 - 2 * in)) << c.lh << " row " << j;
      EXPECT_EQ(rowSpans(r, c.height - 1 - int(j), th.SelFill).at(0), std::make_pair(in, 40 - 2 * in))
          << c.lh << " row " << c.height - 1 - int(j);
    }
    EXPECT_EQ(rowSpans(r, c.height - 1, th.SelFill).back(), std::make_pair(c.insets[0], 40 - 2 * c.insets[0]));
    // Row c.height is the first below the strip, and nothing may be painted there.
    EXPECT_TRUE(rowSpans(r, c.height, th.SelFill).empty()) << c.lh;
  }
}

TEST(Tabs, CornerOutlineStaysClosed) {
  // lh 48: the cut steps from 4 to 2 on row 1, so the side there is 2 wide.
  const kovui::Theme th = kovui::DarkTheme();
  kovui::RecordingRenderer r(8, 48);
  Tabs t{{"a", "b"}};
  t.mouseX = -1;
  t.Draw(r, {0, 0, 40, 0}, 1, th);
  // Each tab is 20 wide. The outer sides are cut to 2 and grow by 4 - 2 = 2; the inner sides at 19
  // and 20 are straight and one pixel wide.
  EXPECT_EQ(rowSpans(r, 1, th.Border), (std::vector<std::pair<int, int>>{{2, 2}, {19, 1}, {20, 1}, {36, 2}}));
  // The unselected tab has a line on row h - 3 (where the corners cut 1),
  // the selected one none.
  EXPECT_EQ(rowSpans(r, 69, th.Border),
            (std::vector<std::pair<int, int>>{{1, 1}, {19, 1}, {20, 1}, {38, 1}, {20, 19}}));
  // The underline crosses the whole strip.
  EXPECT_EQ(rowSpans(r, 70, th.SelFill).back(), std::make_pair(2, 36));
}

TEST(Tabs, HoverNeverLooksSelected) {
  const struct {
    kovui::Theme th;
    bool keepsPanel;
  } cases[] = {{kovui::SpectrumTheme(), true}, {kovui::DarkTheme(), false}};
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;  // lh 8: 12 rows
    Tabs t{{"a", "b"}};
    // Over the second tab, which covers 20 to 39, while the first one is selected.
    t.mouseX = 30, t.mouseY = 5;
    t.Draw(r, {0, 0, 40, 0}, 1, c.th);
    // Where the theme's hover fill equals its selection fill the panel colour must stay. Row 5
    // lies clear of the corners, so the span is the full 20.
    const auto spans = rowSpans(r, 5, c.keepsPanel ? c.th.Panel : c.th.ButtonHot);
    EXPECT_EQ(spans, (std::vector<std::pair<int, int>>{{20, 20}}));
    const auto texts = r.Draws();
    const auto b = std::find_if(texts.begin(), texts.end(), [](const Call& k) { return k.text == "b"; });
    ASSERT_NE(b, texts.end());
    EXPECT_EQ(b->c, c.th.ButtonText);
  }
}

TEST(Tabs, TooLowToDraw) {
  kovui::RecordingRenderer r(8, 1);
  // Line height 1 gives a height of 1 + 0, under the three rows needed.
  Tabs{{"a"}}.Draw(r, {0, 0, 40, 0}, 1, kovui::DarkTheme());
  EXPECT_TRUE(r.Draws().empty());
}

TEST(Section, TitleAndRule) {
  const kovui::Theme th = kovui::DarkTheme();
  kovui::RecordingRenderer r(8, 12);  // lh 12: band 16, gap 4
  kovui::DrawSection(r, {10, 20, 100, 0}, 1, "abc", th);
  // The title is 24 wide, so the rule starts at 10 + 24 + 4 = 38, halfway down the band at 20 + 8.
  const std::vector<Call> want = {
      Call::Clip({10, 20, 100, 16}),
      Call::DrawText("abc", 10, 22, 1, th.DirText),
      Call::ClipEnd(),
      Call::DrawLine(38, 28, 110, 28, 1, th.SeparatorColour),
  };
  EXPECT_EQ(r.Draws(), want);
  r.Reset();
  // Now the area ends at 38, just where the rule would start, so only the clip, the title and the
  // clip's end remain.
  kovui::DrawSection(r, {10, 20, 28, 0}, 1, "abc", th);
  EXPECT_EQ(r.Draws().size(), 3u) << "no room for the rule";
}

}  // namespace
