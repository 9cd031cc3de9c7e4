/*
 * Tests the modal through a recording renderer with fixed text cells, so sizes and positions can
 * be worked out by hand. The tests that need geometry draw once first, because drawing lays out
 * the form and the buttons; clicks are then aimed at the resulting rectangles. The others cover
 * how a modal ends and which scale and grid it takes, from its own settings or from the screen's
 * size.
 */
#include "kovui/modal.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Input;
using kovui::Key;
using kovui::Rect;
using kovui::Status;

Input keys(std::vector<Key> k) {
  Input in;
  in.Keys = std::move(k);
  return in;
}

Input press(int x, int y) {
  Input in;
  in.MouseX = x, in.MouseY = y, in.LeftPressed = in.LeftDown = true;
  return in;
}

TEST(Modal, ButtonRowWidthAndPlacement) {
  // With grid 8 each button is its text plus 8: 48 and 68 wide. One button needs 48 + 8 = 56; no
  // buttons leave just the padding of 8.
  const std::string w40(10, 'a'), w60(15, 'b');  // 4-pixel cells
  const struct {
    std::vector<std::string> buttons;
    int width;
  } cases[] = {{{w40, w60, w40}, 180}, {{w40}, 56}, {{}, 8}};
  for (const auto& c : cases) {
    kovui::RecordingRenderer r(4, 8);
    auto m = kovui::NewModal({.Buttons = c.buttons, .GridSize = 8, .Scale = 1});
    m->Draw(r, 640, 480, kovui::DarkTheme());
    EXPECT_EQ(m->bounds.W, c.width) << c.buttons.size();
  }
  kovui::RecordingRenderer r(4, 8);
  auto m = kovui::NewModal({.Buttons = {w40, w60, w40}, .GridSize = 8, .Scale = 1});
  m->Draw(r, 640, 480, kovui::DarkTheme());
  // No fields: height = extra bottom (8 + 8 + 8) + pad 8; centred.
  const Rect b = m->bounds;
  EXPECT_EQ(b, (Rect{230, 224, 180, 32}));
  // From the right: 230 + 180 - 4 - 48 = 358, then 358 - 4 - 68 = 286, then 286 - 4 - 48 = 234.
  // The top is 256 - 12 - 8 = 236.
  EXPECT_EQ(m->buttonRects, (std::vector<Rect>{{234, 236, 48, 16}, {286, 236, 68, 16}, {358, 236, 48, 16}}));
}

TEST(Modal, EndingRules) {
  // The clicks use the rectangles worked out in the test above: x 240, 300 and 370 hit buttons 0,
  // 1 and 2, while 232 falls in the margin left of the first, which starts at 234.
  const struct {
    const char* name;
    int cancel;
    Input in;
    Status want;
    int result;
  } cases[] = {
      {"Escape without a cancel button", -1, keys({Key::Escape}), Status::Open, -1},
      {"Escape with the zero value", 0, keys({Key::Escape}), Status::Cancelled, 0},
      {"Escape with cancel 2", 2, keys({Key::Escape}), Status::Cancelled, 2},
      {"Enter is ignored", 0, keys({Key::Enter}), Status::Open, -1},
      {"the cancel button", 1, press(300, 240), Status::Cancelled, 1},
      {"another button", 1, press(240, 240), Status::Accepted, 0},
      {"a button with no cancel button", -1, press(370, 240), Status::Accepted, 2},
      {"beside the buttons", 0, press(232, 240), Status::Open, -1},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r(4, 8);
    auto m = kovui::NewModal({.Buttons = {"aaaaaaaaaa", "bbbbbbbbbbbbbbb", "aaaaaaaaaa"},
                              .CancelButtonIndex = c.cancel,
                              .GridSize = 8,
                              .Scale = 1});
    // Must come before Update, as the button rectangles are empty until a layout has run.
    m->Draw(r, 640, 480, kovui::DarkTheme());
    EXPECT_EQ(m->Update(c.in), c.want) << c.name;
    EXPECT_EQ(m->Result(), c.result) << c.name;
    if (c.want == Status::Open) continue;
    // Ended: input is ignored and nothing is drawn.
    EXPECT_EQ(m->Update(press(240, 240)), c.want) << c.name;
    // The second click lands on button 0, so a result of 1 or 2 shows it changed nothing.
    EXPECT_EQ(m->Result(), c.result) << c.name;
    // Cleared so that the check below also catches measuring calls: an ended modal returns before
    // its layout.
    r.Reset();
    m->Draw(r, 640, 480, kovui::DarkTheme());
    EXPECT_TRUE(r.calls.empty()) << c.name;
  }
}

TEST(Modal, ScaleAndGrid) {
  const struct {
    // The form asks for scale 7 in every case and never gets it, while its own grid of 5 beats the
    // modal's 6. With nothing set, the grid is 8 and the scale 2.
    int formGrid, modalGrid, scale;
    int wantGrid, wantScale;
  } cases[] = {{0, 6, 1, 6, 1}, {5, 6, 3, 5, 3}, {0, 0, 0, 8, 2}};
  for (const auto& c : cases) {
    auto m = kovui::NewModal({.Form = {.GridSize = c.formGrid, .Scale = 7}, .GridSize = c.modalGrid, .Scale = c.scale});
    EXPECT_EQ(m->form.gridSize, c.wantGrid);
    EXPECT_EQ(m->form.scale, c.wantScale);
    EXPECT_EQ(m->scale, c.wantScale);
    EXPECT_EQ(m->Result(), -1);
  }
}

TEST(Modal, OnAScreenTooSmallForItsScaleTheTextShrinks) {
  // A label of 30 cells of 8 pixels: 480 wide at scale 2, 240 at scale 1.
  const struct {
    // At 320 wide the 496 of scale 2 does not fit, so scale 1 gives 256, centred at (320 - 256) /
    // 2 = 32. At 200 wide only X is clamped; Y stays centred at (100 - 64) / 2 = 18.
    int w, h, scale;
    Rect bounds;
  } cases[] = {
      {640, 480, 2, {72, 196, 496, 88}},
      {320, 280, 1, {32, 108, 256, 64}},
      {200, 100, 1, {0, 18, 256, 64}},  // too wide at every scale: from the left edge
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;
    auto m = kovui::NewModal(
        {.Form = {.Title = "QUESTION", .Fields = {{.Label = std::string(30, 'x'), .Type = kovui::FieldLabel}}},
         .Buttons = {"No", "Yes"},
         .Scale = 2});
    m->Draw(r, c.w, c.h, kovui::DarkTheme());
    EXPECT_EQ(m->scale, c.scale) << c.w;
    EXPECT_EQ(m->form.scale, c.scale) << c.w;
    EXPECT_EQ(m->bounds, c.bounds) << c.w;
    for (const Rect& b : m->buttonRects) EXPECT_LE(b.Y + b.H, m->bounds.Y + m->bounds.H) << c.w;
    // Its texts are drawn at the scale it shows.
    for (const kovui::Call& k : r.calls) {
      // Only drawn text is checked, since measuring calls made while trying other scales are
      // recorded too.
      if (k.op == kovui::Op::DrawText) {
        EXPECT_EQ(k.scale, c.scale) << k.text;
      }
    }
  }
}

}  // namespace
