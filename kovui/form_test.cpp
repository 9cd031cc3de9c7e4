/*
 * Checks the form grid with a recording renderer whose fixed cell size makes the layout a matter
 * of simple sums. Rectangles are compared with values worked out by hand, focus and typing are
 * driven through Update, and the drawing test looks for expected calls in the recorded list. Forms
 * that take presses are drawn first, because Update tests the pointer against the rectangles Draw
 * left behind.
 */
#include "kovui/form.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::FieldCheck;
using kovui::FieldText;
using kovui::FormField;
using kovui::Input;
using kovui::Key;
using kovui::Rect;
using kovui::Status;

// 5-pixel cells 8 high: lh 8 at scale 1.
kovui::Form drawnForm(kovui::FormConfig cfg, kovui::RecordingRenderer& r) {
  // Overrides the case's scale, so a character is one renderer cell wide. The form keeps r's text
  // measure after this returns, which is why the caller owns r and must keep it alive as long as
  // the form.
  cfg.Scale = 1;
  kovui::Form f = kovui::NewForm(std::move(cfg));
  f.Draw(r, 400, 300, kovui::DarkTheme());
  return f;
}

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

TEST(Form, Layout) {
  const std::string fifty(10, 'a');  // 50 pixels
  // The size of 1 x 1 does not reach the layout; the anchor gives the corner, and being not all
  // zero it turns centring off.
  const Rect at{100, 50, 1, 1};
  // In the first case "ab" is 10 pixels, 18 with the pad, and rounds up to 24; the row is 8 + 8 =
  // 16. The panel adds a margin of 4 on each side, giving 32 x 24 with the field at 104, 54. A
  // title pushes the field down by 16. In the last case the height is 16 + 8 + 10 = 34, so on the
  // 400 x 300 screen the corner is (400 - 100) / 2 = 150 and (300 - 34) / 2 = 133.
  const struct {
    const char* name;
    kovui::FormConfig cfg;
    Rect bounds;
    std::size_t field;
    Rect want;
  } cases[] = {
      {"margins of half a cell",
       {.Fields = {{.Label = "ab"}}, .GridSize = 8, .Anchor = at},
       {100, 50, 32, 24},
       0,
       {104, 54, 24, 16}},
      {"title row",
       {.Title = "T", .Fields = {{.Label = "ab"}}, .GridSize = 8, .Anchor = at},
       {100, 50, 32, 40},
       0,
       {104, 70, 24, 16}},
      {"50 + 8 rounds up to 64",
       {.Fields = {{.Label = fifty}}, .GridSize = 8, .Anchor = at},
       {100, 50, 72, 24},
       0,
       {104, 54, 64, 16}},
      {"an empty column is one cell",
       {.Fields = {{.Label = fifty}, {.Label = fifty, .Col = 2}}, .GridSize = 8, .Anchor = at},
       {100, 50, 8 + 64 + 8 + 64, 24},
       1,
       {104 + 72, 54, 64, 16}},
      {"columns spanned that nothing sizes",
       {.Fields = {{.Label = fifty}, {.Label = "x", .Type = FieldText, .Row = 1, .ColSpan = 3}},
        .GridSize = 8,
        .Anchor = at},
       {100, 50, 8 + 64 + 16, 40},
       1,
       {104, 70, 64 + 16, 16}},
      {"odd grid 7: pad 6, margins 3",
       {.Fields = {{.Label = "ab"}}, .GridSize = 7, .Anchor = at},
       {100, 50, 6 + 21, 14 + 6},
       0,
       {103, 53, 21, 14}},
      {"check box: mark and gap",
       {.Fields = {{.Label = fifty, .Type = FieldCheck}}, .GridSize = 8, .Anchor = at},
       {100, 50, 8 + 72, 24},
       0,
       {104, 54, 72, 16}},  // 50 + 4 + 4 + 8 = 66 -> 72
      {"minimum cells",
       {.Fields = {{.Label = "ab", .MinWidthCells = 5}}, .GridSize = 8, .Anchor = at},
       {100, 50, 8 + 48, 24},
       0,
       {104, 54, 48, 16}},
      {"minimum width, extra bottom, centred",
       {.Fields = {{.Label = "ab"}}, .GridSize = 8, .MinWidth = 100, .ExtraBottom = 10},
       {150, 133, 100, 34},
       0,
       {154, 137, 24, 16}},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r(5, 8);
    const kovui::Form f = drawnForm(c.cfg, r);
    EXPECT_EQ(f.bounds, c.bounds) << c.name;
    EXPECT_EQ(f.fieldRects[c.field], c.want) << c.name;
  }
}

TEST(Form, TabFocus) {
  std::string a, b;
  bool k = false;
  // Fields 2 and 3 are the focusable ones: 0 is a label and 1 is disabled.
  const std::vector<FormField> fields = {{.Label = "L"},
                                         {.Label = "t", .Type = FieldText, .Text = &a, .Disabled = true},
                                         {.Label = "c", .Type = FieldCheck, .Row = 1, .Checked = &k},
                                         {.Label = "t", .Type = FieldText, .Row = 2, .Text = &b}};
  const struct {
    // Each inner list holds the keys of one Update call.
    std::vector<std::vector<Key>> frames;
    int want;
  } cases[] = {
      {{}, 2},  // the first focusable field
      {{{Key::Tab}}, 3},
      {{{Key::Tab}, {Key::Tab}}, 2},          // wraps, skipping label and disabled field
      {{{Key::Tab, Key::Tab, Key::Tab}}, 3},  // once per frame
  };
  for (const auto& c : cases) {
    // These forms are never drawn, so Update has to create the editors before Tab uses them.
    kovui::Form f = kovui::NewForm({.Fields = fields});
    for (const auto& frame : c.frames) {
      Input in = keys(frame);
      in.Shift = true;  // never backwards
      f.Update(in);
    }
    EXPECT_EQ(f.focus, c.want) << c.frames.size();
  }
  // With nothing to focus, Tab must leave -1 in place, and Update must not index a field with it.
  kovui::Form none = kovui::NewForm({.Fields = {{.Label = "L"}, {.Label = "c", .Type = FieldCheck, .Disabled = true}}});
  EXPECT_EQ(none.focus, -1);
  none.Update(keys({Key::Tab}));
  EXPECT_EQ(none.focus, -1);
}

TEST(Form, PressesAndTyping) {
  std::string name = "ab";
  bool on = false, off = false;
  kovui::RecordingRenderer r(8, 8);
  kovui::Form f =
      drawnForm({.Fields = {{.Label = "MMMMMMMM", .Type = FieldText, .Text = &name, .MaxLen = 4},
                            {.Label = "on", .Type = FieldCheck, .Row = 1, .Checked = &on},
                            {.Label = "off", .Type = FieldCheck, .Row = 2, .Checked = &off, .Disabled = true}},
                 .GridSize = 8},
                r);
  // The form is not drawn again, so these rectangles hold for all the presses below.
  const Rect onR = f.fieldRects[1], offR = f.fieldRects[2];
  // The press on the disabled box neither flips it nor takes the focus from the text field.
  f.Update(press(offR.X + 1, offR.Y + 1));
  EXPECT_EQ(f.focus, 0);
  EXPECT_FALSE(off);
  f.Update(press(onR.X + 1, onR.Y + 1));
  EXPECT_EQ(f.focus, 1);
  EXPECT_TRUE(on);
  Input type;
  type.Chars = {'x'};
  EXPECT_EQ(f.Update(type), Status::Open);
  EXPECT_EQ(name, "ab");  // the check box has the focus

  // Puts the caret at the start, so that finding it at 2 afterwards can come from Tab alone. The
  // anchor moves along to leave no selection.
  f.edits[0].caret = f.edits[0].anchor = 0;
  // From the check box at 1, Tab passes the disabled box at 2 and wraps to 0.
  f.Update(keys({Key::Tab, Key::Enter, Key::Escape}));  // back to the text field; Enter, Escape ignored
  ASSERT_EQ(f.focus, 0);
  EXPECT_EQ(f.edits[0].caret, 2);  // Tab puts the caret at the end
  // "ab" has room for two more characters under the limit of 4, so z is dropped.
  type.Chars = {'x', 'y', 'z'};
  f.Update(type);
  EXPECT_EQ(name, "abxy");  // four characters at most
}

TEST(Form, DrawsFieldsAndFocus) {
  std::string name = "hi";
  bool on = true;
  const kovui::Theme th = kovui::DarkTheme();
  kovui::RecordingRenderer r(8, 8);
  const kovui::Form f = drawnForm({.Title = "Rename",
                                   .Fields = {{.Label = "MMMM", .Type = FieldText, .Text = &name},
                                              {.Label = "on", .Type = FieldCheck, .Row = 1, .Checked = &on},
                                              {.Label = "L", .Row = 2, .Disabled = true}},
                                   .GridSize = 8},
                                  r);
  const auto d = r.Draws();
  // Matches whole calls, so position, size and colour must all agree.
  const auto has = [&](const Call& c) { return std::ranges::count(d, c) > 0; };
  const Rect b = f.bounds, t = f.fieldRects[0], c = f.fieldRects[1], l = f.fieldRects[2];
  // The panel has to come first, or it would cover the title and the fields.
  EXPECT_EQ(d[0], Call::FillRect(b, th.Panel));
  EXPECT_TRUE(has(Call::DrawText("Rename", b.X + 4, b.Y + 4, 1, th.Text)));
  EXPECT_TRUE(has(Call::FillRect(t, th.Field)));
  // A one-pixel strip along the top stands for the whole focus border.
  EXPECT_TRUE(has(Call::FillRect({t.X, t.Y, t.W, 1}, th.SelFill)));             // focused: the first focusable field
  // The box is 8 / 2 = 4 pixels and sits (16 - 4) / 2 = 6 below the top of its row.
  EXPECT_TRUE(has(Call::FillRect({c.X, c.Y + (c.H - 4) / 2, 4, 4}, th.Text)));  // checked: a filled box
  EXPECT_TRUE(has(Call::DrawText("on", c.X + 4 + 4, c.Y + 4, 1, th.Text)));
  EXPECT_TRUE(has(Call::DrawText("L", l.X, l.Y + 4, 1, th.Disabled)));
  // The check box does not have the focus, so its border must be absent.
  EXPECT_FALSE(has(Call::FillRect({c.X, c.Y, c.W, 1}, th.SelFill)));
}

}  // namespace
