/*
 * Drives a text field frame by frame and checks the result code, the text and the caret after
 * each. Editing tests begin with a helper that presses inside the field, because an idle field
 * ignores keys. Characters are 8 pixels wide and the text starts at x 2, so caret positions follow
 * from the press by simple sums. Drawing is compared with the full list of recorded calls.
 */
#include "kovui/text_field.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::Key;
using kovui::TextField;

// lh 8: the field is 12 high, its text starts 2 pixels in.
constexpr kovui::Rect kArea{0, 0, 100, 0};
constexpr int kLh = 8;

// Widths go by code points, so a character of several bytes is still 8 wide.
int fieldCells(std::string_view s) { return kovui::RuneCount(s) * 8; }

Input pressAt(int x, int y) {
  Input in;
  in.LeftPressed = in.LeftDown = true;
  in.MouseX = x, in.MouseY = y;
  return in;
}

// A field made active by a press just after its second character.
TextField activeField(std::string text) {
  TextField f;
  f.Text = std::move(text);
  // The text starts at 2 and two characters take 16, so the caret ends up at index 2 and typed
  // characters go between the second and the third.
  EXPECT_EQ(f.Update(kArea, kLh, fieldCells, pressAt(2 + 16, 4)), kovui::FieldIdle);
  EXPECT_TRUE(f.Active());
  return f;
}

TEST(TextField, PressActivatesAndPlacesCaretButAppliesNoKeys) {
  TextField f;
  f.Text = "abcd";
  // 9 pixels into the text is nearest the boundary at 8, hence caret 1. Row 11 is the last inside
  // the 12-high field.
  Input in = pressAt(2 + 9, 11);
  in.Keys = {Key::Backspace, Key::Enter};
  in.Chars = {'z'};
  EXPECT_EQ(f.Update(kArea, kLh, fieldCells, in), kovui::FieldIdle);
  EXPECT_TRUE(f.Active());
  EXPECT_EQ(f.Text, "abcd");
  EXPECT_EQ(f.ed.caret, 1);
  EXPECT_EQ(f.before, "abcd");
}

TEST(TextField, FrameResults) {
  const struct {
    const char* name;
    std::vector<Key> keys;
    std::u32string chars;
    int want;
    std::string text;
    bool active;
  } cases[] = {
      {"typing changes", {}, U"x", kovui::FieldChanged, "abxcd", true},
      {"nothing", {}, U"", kovui::FieldIdle, "abcd", true},
      {"enter commits and keeps the edit", {Key::Enter}, U"x", kovui::FieldCommitted, "abxcd", false},
      {"escape restores", {Key::Backspace, Key::Escape}, U"", kovui::FieldReverted, "abcd", false},
      {"enter before escape commits", {Key::Enter, Key::Escape}, U"", kovui::FieldCommitted, "abcd", false},
      {"escape before enter reverts", {Key::Escape, Key::Enter}, U"x", kovui::FieldReverted, "abcd", false},
  };
  for (const auto& c : cases) {
    // Each case gets a new field, since a commit or a revert ends the editing.
    TextField f = activeField("abcd");
    Input in;
    in.Keys = c.keys;
    in.Chars.assign(c.chars.begin(), c.chars.end());
    EXPECT_EQ(f.Update(kArea, kLh, fieldCells, in), c.want) << c.name;
    EXPECT_EQ(f.Text, c.text) << c.name;
    EXPECT_EQ(f.Active(), c.active) << c.name;
    // After a revert the caret stands at the end of the restored text; the anchor is there too, so
    // nothing is selected.
    if (c.want == kovui::FieldReverted) {
      EXPECT_EQ(f.ed.caret, 4) << c.name;
      EXPECT_EQ(f.ed.anchor, 4) << c.name;
    }
  }
}

TEST(TextField, PressOutsideCommitsOnlyWhileActive) {
  TextField idle;
  idle.Text = "abc";
  // Row 12 is the first below the field. The same press commits only when the field was being
  // edited.
  EXPECT_EQ(idle.Update(kArea, kLh, fieldCells, pressAt(50, 12)), kovui::FieldIdle);
  TextField f = activeField("abc");
  EXPECT_EQ(f.Update(kArea, kLh, fieldCells, pressAt(50, 12)), kovui::FieldCommitted);
  EXPECT_FALSE(f.Active());
}

TEST(TextField, MaxLenAndAcceptApply) {
  TextField f = activeField("ab");
  f.MaxLen = 3;
  f.Accept = [](char32_t c) { return c != 'y'; };
  Input in;
  // The filter drops 'y' before it can use up room, 'x' fills the third place, and 'z' finds the
  // limit of 3 reached.
  in.Chars = {'y', 'x', 'z'};
  EXPECT_EQ(f.Update(kArea, kLh, fieldCells, in), kovui::FieldChanged);
  EXPECT_EQ(f.Text, "abx");
}

TEST(TextField, DisabledEndsEditingSilently) {
  TextField f = activeField("abc");
  f.Disabled = true;
  // The first pass ends the editing. The others show that neither a press inside nor keys alone
  // bring it back.
  for (Input in : {pressAt(50, 12), pressAt(5, 5), Input{}}) {
    in.Keys = {Key::Enter, Key::Escape};
    in.Chars = {'x'};
    EXPECT_EQ(f.Update(kArea, kLh, fieldCells, in), kovui::FieldIdle);
    EXPECT_FALSE(f.Active());
    EXPECT_EQ(f.Text, "abc");
  }
}

TEST(TextField, Draw) {
  const kovui::Theme th = kovui::DarkTheme();
  TextField f;
  f.Text = "ab";
  {
    kovui::RecordingRenderer r;
    // The height 99 must have no effect: the box is 12 high. The text begins at 5 + 2 = 7, is 60 -
    // 4 = 56 wide at most, and sits at 7 + (12 - 8) / 2 = 9.
    f.Draw(r, {5, 7, 60, 99}, 1, th);
    const std::vector<Call> want = {
        Call::FillRect({5, 7, 60, 12}, th.Panel),
        Call::StrokeRect({5, 7, 60, 12}, th.Border, 1),
        Call::Clip({7, 7, 56, 12}),
        Call::DrawText("ab", 7, 9, 1, th.Text),
        Call::ClipEnd(),
    };
    EXPECT_EQ(r.Draws(), want);
  }
  // Both flags are set by hand, without an Update that would clear active. The frame then follows
  // active, while the text and caret take the disabled colour.
  f.active = true;
  f.Disabled = true;
  {
    kovui::RecordingRenderer r;
    f.Draw(r, {5, 7, 60, 99}, 1, th);
    const std::vector<Call> want = {
        Call::FillRect({5, 7, 60, 12}, th.Panel),
        Call::StrokeRect({5, 7, 60, 12}, th.SelFill, 2),
        Call::Clip({7, 7, 56, 12}),
        Call::DrawText("ab", 7, 9, 1, th.Disabled),
        Call::ClipEnd(),
        Call::FillRect({23, 9, 1, 8}, th.Disabled),
    };
    // The caret comes after the clip has ended and stands behind both characters, at 7 + 16 = 23.
    EXPECT_EQ(r.Draws(), want);
  }
}

}  // namespace
