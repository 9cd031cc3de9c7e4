/*
 * Checks the stepper against rectangles and values worked out by hand, with a text measure of 8
 * pixels a character in place of a real font. Most cases start from one stepper over 0..100 with
 * big steps, whose geometry is given above its helper. Presses are fed in as single input frames,
 * and drawing is read back from the calls a recording renderer kept.
 */
#include "kovui/stepper.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Rect;
using kovui::Stepper;

// Counts code points, not bytes, so the widths do not depend on the UTF-8 length.
int cells(std::string_view s) { return kovui::RuneCount(s) * 8; }

// lh 8 with Big 10 over 0..100: "<<" {0,20}, "<" {22,12}, the value box
// {36,32}, ">" {70,12}, ">>" {84,20}; all 12 high.
Stepper big(int value) { return Stepper{value, 0, 100, 10}; }

TEST(Stepper, Layout) {
  Stepper s = big(5);
  // Only the area's corner counts, so its size is left 0. The box starts at 22 + 12 + 2 = 36 and
  // is 8 + 24 wide for "100", which puts ">" at 36 + 32 + 2 = 70.
  const auto laid = s.layout({0, 3, 0, 0}, 8, cells);
  ASSERT_EQ(laid.buttons.size(), 4u);
  const std::vector<std::pair<std::string, Rect>> want = {
      {"<<", {0, 3, 20, 12}}, {"<", {22, 3, 12, 12}}, {">", {70, 3, 12, 12}}, {">>", {84, 3, 20, 12}}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(laid.buttons[i].label, want[i].first);
    EXPECT_EQ(laid.buttons[i].rect, want[i].second) << want[i].first;
  }
  EXPECT_EQ(laid.value, (Rect{36, 3, 32, 12}));
}

TEST(Stepper, Update) {
  const struct {
    const char* name;
    Stepper s;
    int x;
    int want;
    bool changed;
  } cases[] = {
      {"step up", big(50), 75, 51, true},
      {"step down", big(50), 25, 49, true},
      {"big step stops at Max", big(97), 90, 100, true},
      {"big step stops at Min", big(5), 5, 0, true},
      {"at Max nothing moves up", big(100), 75, 100, false},
      {"at Max big step too", big(100), 90, 100, false},
      {"at Min nothing moves down", big(0), 25, 0, false},
      {"value box is no button", big(50), 50, 50, false},
      {"disabled", Stepper{50, 0, 100, 10, nullptr, true}, 75, 50, false},
  };
  // Copied by value because Update changes the stepper and the table is const.
  for (auto c : cases) {
    kovui::Input in;
    in.LeftPressed = true, in.MouseX = c.x, in.MouseY = 5;
    const auto got = c.s.Update({0, 0, 0, 0}, 8, cells, in);
    EXPECT_EQ(got.value, c.want) << c.name;
    EXPECT_EQ(got.changed, c.changed) << c.name;
    EXPECT_EQ(c.s.Value, c.want) << c.name;
  }
}

TEST(Stepper, DrawDisablesButtonsThatCannotStep) {
  const kovui::Theme th = kovui::DarkTheme();
  Stepper s = big(100);
  s.Format = [](int v) { return std::to_string(v) + "%"; };
  // Set directly, as no Update runs here. The wider "100%" only moves what lies right of the box,
  // so "<" still covers 22 to 33.
  s.mouseX = 25, s.mouseY = 5;  // over "<"
  kovui::RecordingRenderer r;
  s.Draw(r, {0, 0, 0, 0}, 1, th);
  std::vector<std::pair<std::string, kovui::Colour>> texts;
  std::vector<kovui::Colour> fills;
  for (const kovui::Call& c : r.Draws()) {
    if (c.op == kovui::Op::DrawText) texts.emplace_back(c.text, c.c);
    if (c.op == kovui::Op::FillRect) fills.push_back(c.c);
  }
  const std::vector<std::pair<std::string, kovui::Colour>> want = {
      {"<<", th.ButtonText}, {"<", th.ButtonText}, {">", th.Disabled}, {">>", th.Disabled}, {"100%", th.Text}};
  EXPECT_EQ(texts, want);
  // Fills come in drawing order: the four buttons, then the value box. Buttons that cannot step
  // keep the plain fill and differ only in their ink.
  EXPECT_EQ(fills, (std::vector<kovui::Colour>{th.Button, th.ButtonHot, th.Button, th.Button, th.Panel}));
}

TEST(Stepper, ButtonRect) {
  Stepper small{1, 0, 9};
  EXPECT_FALSE(small.ButtonRect("<<", {}, 8, cells).found);
  EXPECT_FALSE(small.ButtonRect("+", {}, 8, cells).found);
  const auto r = small.ButtonRect(">", {}, 8, cells);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.rect, (Rect{32, 0, 12, 12}));  // "<" 12, gap 2, box 8 + 8, gap 2
}

TEST(Stepper, WidthsFollowRangeAndLineHeight) {
  int measured = 0;
  const kovui::TextWidthFn counting = [&](std::string_view s) {
    ++measured;
    return cells(s);
  };
  Stepper s = big(5);
  EXPECT_EQ(s.layout({}, 8, counting).value.W, 8 + 24);
  // By now 105 texts are measured: the 101 values of 0..100 and the four labels.
  const int first = measured;
  EXPECT_EQ(s.layout({}, 8, counting).value.W, 8 + 24);
  EXPECT_EQ(measured - first, 4) << "a second layout measures only the button labels";
  s.Max = 1000;
  EXPECT_EQ(s.layout({}, 8, counting).value.W, 8 + 32);
  // The widest text need not be at Max: "-1000" has five characters, "1000" four.
  s.Min = -1000;
  EXPECT_EQ(s.layout({}, 8, counting).value.W, 8 + 40);
  // A new line height alone must renew the cache: five characters at 16 pixels give 80.
  EXPECT_EQ(s.layout({}, 16, [](std::string_view t) { return kovui::RuneCount(t) * 16; }).value.W, 16 + 80);
}

}  // namespace
