/*
 * Checks lineEdit and its free functions without a window, by building the state and one frame of
 * Input by hand and comparing the results. The helper at() supplies an editor that already knows
 * its text, and small builders supply the keys, typing, paste or shortcut of a frame. Tables of
 * cases cover editing, paste cleaning, the view and the pointer's nearest boundary, while the
 * clamp and drag tests run several calls on one editor, where each step depends on the state left
 * by the last. Drawing goes to a RecordingRenderer, whose calls are compared in order.
 */
#include "kovui/line_edit.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"
#include "kovui/text.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::Key;
using kovui::lineEdit;

// An editor that has seen the text, with the caret and anchor given.
lineEdit at(std::string_view text, int caret, int anchor) {
  lineEdit e;
  // This first clamp sets last and the set flag, and has to precede the caret and anchor. Without
  // it the clamp inside edit or view would count as the first and put the caret at the end.
  e.clamp(kovui::RuneCount(text));
  e.caret = caret, e.anchor = anchor;
  return e;
}

Input editKeys(std::vector<Key> k, bool shift = false, bool cmd = false, bool alt = false) {
  Input in;
  in.Keys = std::move(k), in.Shift = shift, in.Cmd = cmd, in.Alt = alt;
  return in;
}

Input typed(std::u32string s) {
  Input in;
  in.Chars.assign(s.begin(), s.end());
  return in;
}

Input pasted(std::string s) {
  Input in;
  in.Paste = std::move(s);
  return in;
}

Input shortcut(char32_t c) {
  Input in;
  // Cmd is set as in a real key press, which also makes edit ignore typed characters in the same
  // frame.
  in.Cmd = true;
  in.Shortcuts = {c};
  return in;
}

TEST(LineEdit, Edit) {
  const auto noQ = [](char32_t c) { return c != 'q'; };
  // Keys are applied before typing: Right with Shift selects "b" of "abc", then "x" replaces it,
  // giving "axc".
  Input shiftRightX = editKeys({Key::Right}, true);
  shiftRightX.Chars = {'x'};
  Input cmdTyped = typed(U"z");
  cmdTyped.Cmd = true;
  // Together with cmdTyped this shows that Cmd blocks typing but lets a paste through.
  Input cmdPaste = pasted("z");
  cmdPaste.Cmd = true;
  Input selectAllThenType = shortcut('a');
  // Shortcuts are applied without a look at Cmd, while typing needs it off, so clearing it lets
  // both act in one frame.
  selectAllThenType.Cmd = false;
  selectAllThenType.Chars = {'z'};
  // The caret comes before the anchor, so "2, 1" is a selection of one character with the caret at
  // its right. Positions count characters: "x héllo wörld2" has 14, and the word backspace from 14
  // stops at 8. In the limit case with a selection, "ab" loses "b", which leaves room for 2 of
  // "xyz" under the limit of 3, hence "axy".
  const struct {
    const char* name;
    std::string text;
    int caret, anchor;
    Input in;
    int maxLen;
    kovui::AcceptFn accept;
    std::string want;
    int wantCaret, wantAnchor;
    bool changed;
  } cases[] = {
      {"shift-right then type replaces", "abc", 1, 1, shiftRightX, 0, nullptr, "axc", 2, 2, true},
      {"refused char still removes selection", "abc", 2, 1, typed(U"q"), 0, noQ, "ac", 1, 1, true},
      {"control and delete typed are refused", "abc", 2, 1, typed(U"\x01\x7f"), 0, nullptr, "ac", 1, 1, true},
      {"max length cuts typing", "ab", 2, 2, typed(U"xyz"), 3, nullptr, "abx", 3, 3, true},
      {"max length after deleting selection", "ab", 2, 1, pasted("xyz"), 3, nullptr, "axy", 3, 3, true},
      {"text already over the limit takes none", "abcd", 4, 4, typed(U"x"), 3, nullptr, "abcd", 4, 4, false},
      {"multi-line paste becomes one line", "", 0, 0, pasted("one\r\ntwo\tthree\x01\x7f!"), 0, nullptr, "onetwo three!",
       13, 13, true},
      {"paste filtered by accept", "", 0, 0, pasted("aqb"), 0, noQ, "ab", 2, 2, true},
      {"word backspace", "foo bar", 7, 7, editKeys({Key::Backspace}, false, true), 0, nullptr, "foo ", 4, 4, true},
      {"word delete with alt", "foo bar", 0, 0, editKeys({Key::Delete}, false, false, true), 0, nullptr, " bar", 0, 0,
       true},
      {"word backspace over unicode letters", "x héllo wörld2", 14, 14, editKeys({Key::Backspace}, false, true), 0,
       nullptr, "x héllo ", 8, 8, true},
      {"underscore and digits are word characters", "a.b_1", 5, 5, editKeys({Key::Backspace}, false, true), 0, nullptr,
       "a.", 2, 2, true},
      {"backspace removes a whole multibyte char", "a€", 2, 2, editKeys({Key::Backspace}), 0, nullptr, "a", 1, 1, true},
      {"backspace at start", "ab", 0, 0, editKeys({Key::Backspace}), 0, nullptr, "ab", 0, 0, false},
      {"delete at end", "ab", 2, 2, editKeys({Key::Delete}), 0, nullptr, "ab", 2, 2, false},
      {"delete removes selection whatever shift", "abcd", 1, 3, editKeys({Key::Delete}, true), 0, nullptr, "ad", 1, 1,
       true},
      {"alt-left to word start", "foo bar", 7, 7, editKeys({Key::Left}, false, false, true), 0, nullptr, "foo bar", 4,
       4, false},
      {"alt-right skips gap then word", "foo bar", 3, 3, editKeys({Key::Right}, false, false, true), 0, nullptr,
       "foo bar", 7, 7, false},
      {"left collapses selection to its start", "abcd", 3, 1, editKeys({Key::Left}), 0, nullptr, "abcd", 1, 1, false},
      {"right collapses selection to its end", "abcd", 1, 3, editKeys({Key::Right}), 0, nullptr, "abcd", 3, 3, false},
      {"shift-left extends", "abcd", 3, 2, editKeys({Key::Left, Key::Left}, true), 0, nullptr, "abcd", 1, 2, false},
      {"left stops at 0", "ab", 0, 0, editKeys({Key::Left}), 0, nullptr, "ab", 0, 0, false},
      {"shift-home selects to start", "abcd", 2, 2, editKeys({Key::Home}, true), 0, nullptr, "abcd", 0, 2, false},
      {"end", "abcd", 1, 3, editKeys({Key::End}), 0, nullptr, "abcd", 4, 4, false},
      {"other keys ignored", "ab", 1, 1, editKeys({Key::Enter, Key::Tab, Key::Up, Key::Escape}), 0, nullptr, "ab", 1, 1,
       false},
      {"typing ignored with cmd", "ab", 2, 2, cmdTyped, 0, nullptr, "ab", 2, 2, false},
      {"paste applies with cmd", "ab", 2, 2, cmdPaste, 0, nullptr, "abz", 3, 3, true},
      {"cut without clipboard still removes", "abcd", 1, 3, shortcut('x'), 0, nullptr, "ad", 1, 1, true},
      {"copy leaves text", "abcd", 1, 3, shortcut('c'), 0, nullptr, "abcd", 1, 3, false},
      {"select all then type", "abcd", 1, 1, selectAllThenType, 0, nullptr, "z", 1, 1, true},
      {"multibyte typed at caret", "ab", 1, 1, typed(U"€"), 0, nullptr, "a€b", 2, 2, true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh editor, so no state passes from one row to the next.
    lineEdit e = at(c.text, c.caret, c.anchor);
    const auto [text, changed] = e.edit(c.text, c.maxLen, c.accept, c.in);
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(e.caret, c.wantCaret) << c.name;
    EXPECT_EQ(e.anchor, c.wantAnchor) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    // last must match the edited text, or the next clamp would see a change from outside.
    EXPECT_EQ(e.last, kovui::RuneCount(c.want)) << c.name;
  }
}

TEST(LineEdit, CopyAndCutPutTheSelectionOnTheClipboard) {
  for (char32_t letter : {U'c', U'x'}) {
    std::vector<std::string> got;
    Input in = shortcut(letter);
    // The text is copied into got, because the view handed over refers to a temporary string
    // inside edit.
    in.SetClipboard = [&](std::string_view s) { got.emplace_back(s); };
    // Characters 1..3 of "a€bc" are "€b"; taken as byte positions the same range would split the
    // euro sign.
    lineEdit e = at("a€bc", 3, 1);
    (void)e.edit("a€bc", 0, nullptr, in);
    EXPECT_EQ(got, std::vector<std::string>{"€b"});
    // The same Input is used again with nothing selected, so got must still hold the one entry
    // from above.
    lineEdit none = at("abc", 1, 1);
    (void)none.edit("abc", 0, nullptr, in);
    EXPECT_EQ(got.size(), 1u) << "nothing selected, nothing copied";
  }
}

TEST(LineEdit, CleanPaste) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"a\nb\r\nc", "abc"},         {"a\tb", "a b"}, {"\x1b[0m\x7fok", "[0mok"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},  // invalid byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::cleanPaste(c.in), c.want) << c.in;
}

TEST(LineEdit, ClampFollowsTheTextFromOutside) {
  // The steps build on each other: every clamp stores its count in last, and the next one is
  // judged against it.
  lineEdit e;
  e.clamp(5);
  EXPECT_EQ(e.caret, 5) << "a fresh editor starts at the end";
  EXPECT_EQ(e.anchor, 5);
  e.clamp(8);
  EXPECT_EQ(e.caret, 8) << "caret at the end follows a longer text";
  // last is 8 here, so a caret at 2 is not at the old end and does not follow.
  e.caret = e.anchor = 2;
  e.clamp(10);
  EXPECT_EQ(e.caret, 2) << "caret elsewhere stays";
  // The caret stands at the old end, 10, but the anchor at 4 makes it a selection, which does not
  // follow the longer text.
  e.caret = 10, e.anchor = 4;
  e.clamp(12);
  EXPECT_EQ(e.caret, 10) << "a selection ending at the end stays";
  EXPECT_EQ(e.anchor, 4);
  // Both ends lie past the new count of 3, so they meet there and the selection vanishes.
  e.caret = 9, e.anchor = 4;
  e.clamp(3);
  EXPECT_EQ(e.caret, 3);
  EXPECT_EQ(e.anchor, 3);
  EXPECT_EQ(e.last, 3);
}

// Gives each character 8 pixels, which keeps the rule that a text is as wide as the sum of its
// characters.
kovui::TextWidthFn cells() {
  return [](std::string_view s) { return kovui::RuneCount(s) * 8; };
}

TEST(LineEdit, View) {
  const std::vector<char32_t> ten = kovui::Runes("abcdefghij");
  // The ten characters are 80 pixels wide. With caret 6, scroll 3 and width 40, the text from 3 to
  // the end takes 56, so there is no spare room on the left and the view stays.
  const struct {
    int caret, scroll, width, want;
  } cases[] = {
      {10, 0, 40, 5},                  // caret at the end pulls the view right
      {0, 5, 40, 0},                   // caret before the view pulls it left
      {7, 5, 40, 5},                   // caret in view: stays
      {6, 3, 40, 3},  {4, 3, 100, 0},  // whole text fits: fills from the left
      {10, 3, 80, 0},                  // exactly fits
      {10, 9, 44, 5},                  // room for 5.5 characters: the end shows 5
  };
  for (const auto& c : cases) {
    lineEdit e = at("abcdefghij", c.caret, c.caret);
    // Set after at(), which leaves scroll at 0, so that each case starts from its own old view.
    e.scroll = c.scroll;
    EXPECT_EQ(e.view(ten, c.width, cells()), c.want) << c.caret << " " << c.scroll << " " << c.width;
    // view must also store its result, since the next frame starts from scroll.
    EXPECT_EQ(e.scroll, c.want);
  }
}

TEST(LineEdit, CaretAtXTakesNearestBoundaryLeftOnTies) {
  const std::vector<char32_t> chars = kovui::Runes("abcd");
  const lineEdit e = at("abcd", 0, 0);
  // The text is drawn from x 100, so 104 and 112 lie midway between two boundaries and take the
  // left one. At 90 the pointer is before the text and first is kept; at 200 the walk ends at 4.
  // With first 2, x 109 is 9 pixels in, nearest to the boundary after one character, which is 3.
  const struct {
    int first, x, want;
  } cases[] = {
      {0, 100, 0}, {0, 104, 0}, {0, 105, 1}, {0, 111, 1}, {0, 112, 1},
      {0, 113, 2}, {0, 90, 0},  {0, 200, 4}, {2, 103, 2}, {2, 109, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(e.caretAtX(chars, c.first, c.x, 100, cells()), c.want) << c.x;
}

TEST(LineEdit, PointerPlacesAndDragsTheCaret) {
  const std::vector<char32_t> chars = kovui::Runes("abcdef");
  // The text starts 2 pixels inside the hit rectangle, so pointer positions are given as 2 plus
  // the distance into the text.
  const kovui::Rect hit{0, 0, 100, 12}, text{2, 0, 96, 12};
  lineEdit e = at("abcdef", 6, 6);
  Input press;
  press.LeftPressed = press.LeftDown = true;
  // 17 pixels into the text is nearest to 16, the boundary after two characters.
  press.MouseX = 2 + 17, press.MouseY = 5;
  EXPECT_TRUE(e.pointer(chars, hit, cells(), press, text));
  EXPECT_EQ(e.caret, 2);
  EXPECT_EQ(e.anchor, 2);
  EXPECT_TRUE(e.drag);

  Input hold;
  hold.LeftDown = true;
  // 40 pixels is exactly the boundary after five characters.
  hold.MouseX = 2 + 40, hold.MouseY = 50;  // outside the field: the drag goes on
  EXPECT_FALSE(e.pointer(chars, hit, cells(), hold, text));
  EXPECT_EQ(e.caret, 5);
  EXPECT_EQ(e.anchor, 2);

  Input up;
  // The button is up, so the drag ends and the caret stays at 5 although the pointer is now at the
  // start.
  up.MouseX = 2;
  EXPECT_FALSE(e.pointer(chars, hit, cells(), up, text));
  EXPECT_FALSE(e.drag);
  EXPECT_EQ(e.caret, 5);

  // Copies the press on purpose: the anchor is still 2 from the first press, and Shift must leave
  // it there.
  Input shiftPress = press;
  shiftPress.Shift = true;
  shiftPress.MouseX = 2;
  EXPECT_TRUE(e.pointer(chars, hit, cells(), shiftPress, text));
  EXPECT_EQ(e.caret, 0);
  EXPECT_EQ(e.anchor, 2) << "shift+press extends the selection";

  Input outside = press;
  // Row 12 is the first one below a rectangle 12 high from 0. The drag begun by the Shift press
  // must end here, with the caret unmoved.
  outside.MouseY = 12;
  EXPECT_FALSE(e.pointer(chars, hit, cells(), outside, text));
  EXPECT_FALSE(e.drag);
  EXPECT_EQ(e.caret, 0);
}

TEST(LineEdit, DrawText) {
  const kovui::Theme th = kovui::DarkTheme();
  const kovui::Colour ink{1, 2, 3, 255};
  const std::vector<char32_t> chars = kovui::Runes("abcd");
  {
    kovui::RecordingRenderer r;  // lh 8 at scale 1
    lineEdit e = at("abcd", 3, 1);
    e.drawText(r, 10, 0, 100, 12, 0, 1, th, chars, ink, true);
    const std::vector<Call> want = {
        Call::Clip({10, 0, 100, 12}),       Call::FillRect({18, 2, 16, 8}, th.SelFill),
        Call::DrawText("a", 10, 2, 1, ink), Call::DrawText("bc", 18, 2, 1, th.SelText),
        Call::DrawText("d", 34, 2, 1, ink), Call::ClipEnd(),
        Call::FillRect({34, 2, 1, 8}, ink),
    };
    EXPECT_EQ(r.Draws(), want);
  }
  {
    kovui::RecordingRenderer r;  // scrolled past part of the selection, not focused
    // Without focus neither the selection nor the caret is drawn, and the visible text goes out as
    // one run.
    lineEdit e = at("abcd", 3, 1);
    e.drawText(r, 10, 0, 100, 12, 2, 1, th, chars, ink, false);
    const std::vector<Call> want = {Call::Clip({10, 0, 100, 12}), Call::DrawText("cd", 10, 2, 1, ink), Call::ClipEnd()};
    EXPECT_EQ(r.Draws(), want);
  }
  {
    kovui::RecordingRenderer r;  // selection starting before the view is cut at first
    // The selection 0..3 is cut to 2..3, so the run before it is empty and gives no call. The
    // caret at 3 is one cell past x, at 18.
    lineEdit e = at("abcd", 3, 0);
    e.drawText(r, 10, 0, 100, 12, 2, 1, th, chars, ink, true);
    const std::vector<Call> want = {
        Call::Clip({10, 0, 100, 12}),
        Call::FillRect({10, 2, 8, 8}, th.SelFill),
        Call::DrawText("c", 10, 2, 1, th.SelText),
        Call::DrawText("d", 18, 2, 1, ink),
        Call::ClipEnd(),
        Call::FillRect({18, 2, 1, 8}, ink),
    };
    EXPECT_EQ(r.Draws(), want);
  }
}

TEST(LineEdit, ScrolledTextIsWholeCharacters) {
  // Two-byte letters in a narrow view: every drawn piece is valid UTF-8 of
  // whole characters.
  const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::vector<char32_t> chars = kovui::Runes(text);
  kovui::RecordingRenderer r;
  lineEdit e = at(text, 5, 5);
  // Five cells of 8 pixels with the caret at the end leave room for two in 16, so first is 3 and
  // the last two letters, four bytes, are drawn.
  const int first = e.view(chars, 16, kovui::WidthAt(r, 1));
  e.drawText(r, 0, 0, 16, 12, first, 1, kovui::DarkTheme(), chars, {}, true);
  EXPECT_EQ(r.Texts(), std::vector<std::string>{"\xC3\xA9\xC3\xA9"});
}

}  // namespace
