/*
 * Checks the disc helpers behind the radio marks, then where presses on the check box and radio
 * group land, how options are placed and which calls Draw makes. Update and Layout get text widths
 * from checkCells, while the drawing tests read back a RecordingRenderer whose line height decides
 * the mark size. Draw runs without Update here, so the pointer is set by hand or stays at (0, 0).
 */
#include "kovui/checks.hpp"

#include <gtest/gtest.h>

#include "kovui/disc.hpp"
#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Rect;

int checkCells(std::string_view s) { return kovui::RuneCount(s) * 8; }

kovui::Input pressAt(int x, int y) {
  kovui::Input in;
  in.LeftPressed = in.LeftDown = true;
  in.MouseX = x, in.MouseY = y;
  return in;
}

TEST(Disc, Spans) {
  // One entry per row: the columns left blank at each side, or -1 for an empty row. A 2 in the
  // first row of 8 leaves 8 - 2 * 2 = 4 pixels.
  EXPECT_EQ(kovui::discSpans(8, 4), (std::vector<int>{2, 1, 0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(kovui::discSpans(8, 2), (std::vector<int>{-1, -1, 3, 2, 2, 3, -1, -1}));
  EXPECT_EQ(kovui::discSpans(3, 0), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(kovui::discSpans(8, 0.6), std::vector<int>(8, -1)) << "a span narrower than a pixel is empty";
  EXPECT_EQ(kovui::discSpans(0, 4), std::vector<int>{});
}

TEST(Disc, StrokeCircleLeavesAHole) {
  kovui::RecordingRenderer r;
  const kovui::Colour k{9, 9, 9, 255};
  // The height of 99 must not matter: eight rows are expected from y 20, as the width gives.
  kovui::strokeCircle(r, {10, 20, 8, 99}, 2, k);
  std::vector<Call> want;
  const auto span = [&](int x, int row, int w) { want.push_back(Call::FillRect({10 + x, 20 + row, w, 1}, k)); };
  span(2, 0, 4), span(1, 1, 6);
  // Row 2 of the inner disc, radius 4 - 2 = 2, is blank for 3 columns, so the hole is columns 3
  // and 4 and the right part starts at 5.
  span(0, 2, 3), span(5, 2, 3);  // a 2-pixel hole
  span(0, 3, 2), span(6, 3, 2);  // a 4-pixel hole
  span(0, 4, 2), span(6, 4, 2);
  span(0, 5, 3), span(5, 5, 3);
  span(1, 6, 6), span(2, 7, 4);
  EXPECT_EQ(r.Draws(), want);
}

TEST(Checkbox, PressOnBoxOrLabelToggles) {
  // lh 16: mark 12, label gap 5, "abc" 24: the control is 41 wide.
  const struct {
    // (40, 23) is the last pixel inside the 41 by 24 control; x 41 and y 24 are the first outside.
    int x, y;
    bool disabled, toggles;
  } cases[] = {
      {0, 0, false, true}, {40, 23, false, true}, {41, 5, false, false}, {5, 24, false, false}, {5, 5, true, false},
  };
  for (const auto& c : cases) {
    kovui::Checkbox cb{"abc", false, c.disabled};
    const auto got = cb.Update({0, 0, 100, 0}, 16, checkCells, pressAt(c.x, c.y));
    EXPECT_EQ(got.changed, c.toggles) << c.x << "," << c.y;
    EXPECT_EQ(cb.Checked, c.toggles);
    EXPECT_EQ(got.value, cb.Checked);
  }
  kovui::Checkbox narrow{"abcdefgh"};
  // The label would need 64 + 12 + 5 = 81, but the area caps the control at 20, so x 20 is just
  // outside.
  EXPECT_FALSE(narrow.Update({0, 0, 20, 0}, 16, checkCells, pressAt(20, 5)).changed) << "the area's width bounds it";
}

TEST(Checkbox, DrawBySize) {
  kovui::Theme th = kovui::DarkTheme();
  th.UseCheckboxColour = true;
  th.CheckboxColour = {7, 7, 7, 255};
  const kovui::Colour m = th.CheckboxColour;
  {
    // lh 16: a 12-pixel box, 2-pixel outline, full diagonals clipped to it.
    kovui::RecordingRenderer r(8, 16);
    kovui::Checkbox cb{"ab", true};
    // Off the control; the default (0, 0) would add a hover outline as the first call.
    cb.mouseX = -1;
    cb.Draw(r, {0, 0, 100, 0}, 1, th);
    const Rect box{0, 6, 12, 12};
    const std::vector<Call> want = {
        Call::StrokeRect(box, m, 2),
        Call::Clip(box),
        Call::DrawLine(0, 6, 12, 18, 2, m),
        Call::DrawLine(12, 6, 0, 18, 2, m),
        Call::ClipEnd(),
        Call::Clip({0, 0, 33, 24}),
        Call::DrawText("ab", 17, 4, 1, th.Text),
        Call::ClipEnd(),
    };
    EXPECT_EQ(r.Draws(), want);
  }
  {
    // lh 12: a 9-pixel box, 1-pixel outline, an inset cross; hovered.
    kovui::RecordingRenderer r(8, 12);
    kovui::Checkbox cb{"ab", true};
    cb.Draw(r, {0, 0, 100, 0}, 1, th);
    // The row is 18 high, so the box starts at (18 - 9) / 2 = 4, rounded down. Across, the cross
    // runs from 1 + 1 = 2 to 9 - 1 - 2 = 6.
    const Rect box{0, 4, 9, 9};
    const std::vector<Call> want = {
        Call::StrokeRect({0, 0, 29, 18}, th.Border, 1),
        Call::StrokeRect(box, m, 1),
        Call::DrawLine(2, 6, 6, 10, 1, m),
        Call::DrawLine(6, 6, 2, 10, 1, m),
        Call::Clip({0, 0, 29, 18}),
        Call::DrawText("ab", 13, 3, 1, th.Text),
        Call::ClipEnd(),
    };
    EXPECT_EQ(r.Draws(), want);
  }
  {
    kovui::RecordingRenderer r(8, 12);
    kovui::Checkbox cb{"ab", false, true};
    cb.Draw(r, {0, 0, 100, 0}, 1, th);
    const auto d = r.Draws();
    // The four calls are box, clip, label and clip end, so d[2] is the label.
    ASSERT_EQ(d.size(), 4u) << "disabled: no hover outline, no cross";
    EXPECT_EQ(d[0], Call::StrokeRect({0, 4, 9, 9}, th.Disabled, 1));
    EXPECT_EQ(d[2].c, th.Disabled);
  }
}

TEST(RadioGroup, Layout) {
  const struct {
    const char* name;
    bool horizontal;
    std::vector<std::string> options;
    std::vector<Rect> want;
    int height;
  } cases[] = {
      // lh 8: rows 12 high, 2 apart; mark 8, gap 4: "ab" is 28 wide.
      {"vertical", false, {"ab", "abcd"}, {{5, 0, 28, 12}, {5, 14, 44, 12}}, 26},
      {"horizontal wraps", true, {"ab", "ab", "ab"}, {{5, 0, 28, 12}, {41, 0, 28, 12}, {5, 14, 28, 12}}, 26},
      {"width capped by area", false, {"abcdefghijkl"}, {{5, 0, 70, 12}}, 12},
      {"empty", true, {}, {}, 0},
  };
  for (const auto& c : cases) {
    kovui::RadioGroup g{c.options, 0, c.horizontal};
    // In the capped case the option needs 96 + 8 + 4 = 108 and is cut to 70.
    const auto laid = g.Layout({5, 0, 70, 0}, 8, checkCells);
    EXPECT_EQ(laid.rects, c.want) << c.name;
    EXPECT_EQ(laid.height, c.height) << c.name;
  }
}

TEST(RadioGroup, Update) {
  const struct {
    int x, y;
    bool disabled;
    int want;
    bool changed;
  } cases[] = {
      {1, 1, false, 0, false},   // the selected option
      {1, 15, false, 1, true},   // the second option
      {1, 13, false, 0, false},  // the gap between rows
      {1, 15, true, 0, false},   // disabled
  };
  // Rows cover y 0 to 11 and 14 to 25, so 13 falls between them.
  for (const auto& c : cases) {
    kovui::RadioGroup g{{"ab", "cd"}, 0, false, c.disabled};
    const auto got = g.Update({0, 0, 70, 0}, 8, checkCells, pressAt(c.x, c.y));
    EXPECT_EQ(got.value, c.want) << c.y;
    EXPECT_EQ(got.changed, c.changed) << c.y;
    EXPECT_EQ(g.Selected, c.want);
  }
}

TEST(RadioGroup, DrawMarks) {
  kovui::Theme th = kovui::DarkTheme();
  th.UseCheckmarkColour = true;
  th.CheckmarkColour = {3, 3, 3, 255};
  kovui::RadioGroup g{{"ab", "cd"}, 1};
  g.mouseX = -1;
  kovui::RecordingRenderer r;  // lh 8: mark 8, ring 2 thick, dot radius 2.2
  g.Draw(r, {0, 0, 70, 0}, 1, th);
  int empty = 0, marked = 0;
  for (const Call& c : r.Draws()) {
    // Ring and dot are painted as fills one pixel high. A ring row split by the hole takes two
    // fills, which gives 4 + 4 * 2 = 12.
    if (c.op != kovui::Op::FillRect) continue;
    empty += c.c == th.CheckboxEmptyColour;
    marked += c.c == th.CheckmarkColour;
  }
  EXPECT_EQ(empty, 12) << "a ring: 4 full rows and 4 split ones";
  EXPECT_EQ(marked, 12 + 4) << "a ring and a dot of 4 rows";
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"ab", "cd"}));
}

}  // namespace
