/*
 * Checks the button bar's geometry, press handling and painting without a window. Layout and
 * Update measure text with cells, at eight pixels a character, while Draw paints into a
 * RecordingRenderer whose calls are compared with exact rectangles and colours. The drawing tests
 * set the pointer fields directly instead of calling Update first.
 */
#include "kovui/buttons.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::BarButton;
using kovui::ButtonBar;
using kovui::Call;
using kovui::Rect;

int cells(std::string_view s) { return kovui::RuneCount(s) * 8; }

// Each label serves as the ID too, so a returned ID names the button by its text.
ButtonBar bar(std::vector<std::string> labels) {
  ButtonBar b;
  for (auto& l : labels) b.Buttons.push_back({l, l});
  return b;
}

TEST(ButtonBar, Layout) {
  ButtonBar icon = bar({"ab", "cd"});
  icon.UseIcons = true;  // no Icons renderer: laid out as text
  icon.Buttons[0].Icon = 'I';
  const struct {
    const char* name;
    ButtonBar b;
    bool centred;
    Rect area;
    int lh;
    std::vector<Rect> want;
    int height;
  } cases[] = {
      {"wraps, lh 16: 24 high, 4 apart",
       bar({"ab", "cd", "ef"}),
       false,
       {0, 0, 100, 0},
       16,
       {{0, 0, 32, 24}, {36, 0, 32, 24}, {0, 28, 32, 24}},
       52},
      {"each row centred, the last too",
       bar({"ab", "cd", "ef"}),
       true,
       {0, 0, 100, 0},
       16,
       {{16, 0, 32, 24}, {52, 0, 32, 24}, {34, 28, 32, 24}},
       52},
      {"lh 8: 12 high, 2 apart", bar({"ab", "cd"}), false, {5, 7, 100, 0}, 8, {{5, 7, 24, 12}, {31, 7, 24, 12}}, 12},
      {"too wide alone, not shrunk",
       bar({"abcdef", "a"}),
       false,
       {0, 0, 20, 0},
       8,
       {{0, 0, 56, 12}, {0, 14, 16, 12}},
       26},
      {"icon without renderer is text", icon, false, {0, 0, 100, 0}, 8, {{0, 0, 24, 12}, {26, 0, 24, 12}}, 12},
      {"empty", bar({}), false, {0, 0, 100, 0}, 8, {}, 0},
  };
  // Taken by value because Centred is set on the bar, and the table is const.
  for (auto c : cases) {
    c.b.Centred = c.centred;
    const auto laid = c.b.Layout(c.area, c.lh, cells);
    EXPECT_EQ(laid.rects, c.want) << c.name;
    EXPECT_EQ(laid.height, c.height) << c.name;
  }
}

TEST(ButtonBar, UpdateReturnsPressedEnabledButton) {
  ButtonBar b = bar({"ab", "cd"});
  b.Buttons[1].Disabled = true;
  const struct {
    int x;
    bool press;
    std::string id;
  } cases[] = {{3, true, "ab"}, {30, true, ""}, {3, false, ""}, {25, true, ""}};
  // At line height 8 the buttons cover x 0 to 23 and 26 to 49, so 3 hits the first, 30 the
  // disabled second and 25 the gap.
  for (const auto& c : cases) {
    kovui::Input in;
    in.MouseX = c.x, in.MouseY = 5, in.LeftPressed = c.press;
    const auto got = b.Update({0, 0, 100, 0}, 8, cells, in);
    EXPECT_EQ(got.id, c.id) << c.x;
    EXPECT_EQ(got.pressed, !c.id.empty()) << c.x;
  }
}

TEST(ButtonBar, DrawColours) {
  const kovui::Theme th = kovui::DarkTheme();
  ButtonBar b = bar({"a", "b", "c", "d"});
  // Both flags on one button show that Disabled wins: its fill stays theme.Button, not SelFill.
  b.Buttons[0].Disabled = b.Buttons[0].On = true;
  b.Buttons[1].On = true;
  // Each button is 8 + 8 = 16 wide with a gap of 2, so the third covers x 36 to 51.
  b.mouseX = 40, b.mouseY = 3;  // over the third button
  kovui::RecordingRenderer r;
  b.Draw(r, {0, 0, 200, 0}, 1, th);
  std::vector<Call> fills;
  for (const Call& c : r.Draws()) {
    // Borders are left out, so the wanted list holds one fill and one text per button.
    if (c.op == kovui::Op::FillRect || c.op == kovui::Op::DrawText) fills.push_back(c);
  }
  const std::vector<Call> want = {
      Call::FillRect({0, 0, 16, 12}, th.Button),     Call::DrawText("a", 4, 2, 1, th.Disabled),
      Call::FillRect({18, 0, 16, 12}, th.SelFill),   Call::DrawText("b", 22, 2, 1, th.SelText),
      Call::FillRect({36, 0, 16, 12}, th.ButtonHot), Call::DrawText("c", 40, 2, 1, th.ButtonText),
      Call::FillRect({54, 0, 16, 12}, th.Button),    Call::DrawText("d", 58, 2, 1, th.ButtonText),
  };
  EXPECT_EQ(fills, want);
}

TEST(ButtonBar, IconGlyphAndToolTip) {
  const kovui::Theme th = kovui::DarkTheme();
  const struct {
    const char* name;
    Rect area;
    int hoverX, hoverY;
    Rect tip;
  } cases[] = {
      // scale 2: lh 16, icons 24 square at 52 and 80; the tip (72 wide) ends
      // at the area's right edge.
      {"pushed left", {0, 0, 120, 0}, 85, 5, {48, 26, 72, 12}},
      {"fits where it is", {0, 0, 200, 0}, 85, 5, {80, 26, 72, 12}},
      // Narrow: the icons wrap to a second row, the last at {38, 28}.
      {"never left of the area", {10, 0, 60, 0}, 40, 30, {10, 54, 72, 12}},
  };
  for (const auto& c : cases) {
    // Separate from r, so that glyph calls can be told from label and tip calls.
    kovui::RecordingRenderer icons(10, 10);
    // At scale 2 "ab" takes 32 + 16 = 48, and a gap of 4 puts the first icon at 52 when it fits on
    // the same row.
    ButtonBar b = bar({"ab", "first", "long tip"});
    b.UseIcons = true, b.Icons = &icons;
    b.Buttons[1].Icon = U'★', b.Buttons[2].Icon = 'T';
    b.Buttons[2].Disabled = true;  // a disabled icon still shows its tip
    b.mouseX = c.hoverX, b.mouseY = c.hoverY;
    kovui::RecordingRenderer r;
    b.Draw(r, c.area, 2, th);
    const auto d = r.Draws();
    // The tip comes last, as fill, border and text. At scale 1 its label takes 64 + 8 = 72, and it
    // starts 2 below the button, which is 24 high, so at y 26 on the first row.
    ASSERT_GE(d.size(), 3u) << c.name;
    EXPECT_EQ(d[d.size() - 3], Call::FillRect(c.tip, th.Panel)) << c.name;
    EXPECT_EQ(d[d.size() - 2], Call::StrokeRect(c.tip, th.Border, 1)) << c.name;
    EXPECT_EQ(d.back(), Call::DrawText("long tip", c.tip.X + 4, c.tip.Y + 2, 1, th.Text)) << c.name;
    EXPECT_EQ(icons.Draws().size(), 2u) << c.name;
  }
  kovui::RecordingRenderer icons(10, 10);
  ButtonBar b = bar({"first"});
  b.UseIcons = true, b.Icons = &icons;
  b.Buttons[0].Icon = U'★';
  // The default pointer (0, 0) would lie on the button and bring up the tip.
  b.mouseX = -1;
  kovui::RecordingRenderer r;
  b.Draw(r, {0, 0, 100, 0}, 2, th);
  // 24-pixel square, 20-pixel glyph: 2 in from each side.
  EXPECT_EQ(icons.Draws(), std::vector<Call>{Call::DrawText("★", 2, 2, 2, th.ButtonText)});
  EXPECT_EQ(r.Texts(), std::vector<std::string>{}) << "no tip without hover";
}

}  // namespace
