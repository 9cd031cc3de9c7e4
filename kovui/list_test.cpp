/*
 * Drives the list with made-up input and compares its events, selection, scroll, hover and drawing
 * calls with fixed pixel values. Most tests build a list with listOf, lay it out in kArea at line
 * height kLH and send presses made by listPress, so the expected numbers all follow from those two
 * constants. The drawing tests paint into a RecordingRenderer at scale 1 and search the recorded
 * calls. Changing the padding or cell formulas in geom means working these numbers out again.
 */
#include "kovui/list.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::Key;
using kovui::List;
using kovui::ListEvent;
using kovui::Rect;

// lh 8 at scale 1: pad 2, toolbar buttons 12 wide, toolbar 16 high; rows
// 20 high; a 3-column grid over 300 pixels has 100-wide cells 110 high.
constexpr int kLH = 8;
// Starts at 0, 0, so positions in the area and on the screen are the same numbers.
constexpr Rect kArea{0, 0, 300, 200};

// Gives entries named item0, item1 and so on, with an empty Thumb, so Draw has no picture to paint
// unless a test sets one.
List listOf(int n, int columns = 1) {
  List l = kovui::NewList();
  for (int i = 0; i < n; ++i) l.Items.push_back({"item" + std::to_string(i), {}});
  l.Columns = columns;
  return l;
}

Input listPress(int x, int y) {
  Input in;
  in.MouseX = x, in.MouseY = y, in.LeftPressed = true, in.LeftDown = true;
  return in;
}

// Covers both ends of the list, a missing selection and keys that do nothing. Down from 5 in 3
// columns aims at 8 and is held at 6, the last of 7 entries.
TEST(List, StepTable) {
  const struct {
    int n, columns, selected;
    Key key;
    int want;  // new Selected
    bool ok;
  } cases[] = {
      {7, 3, 5, Key::Down, 6, true},                                 // clamped to the last entry
      {7, 3, 6, Key::Right, 6, false},                               // already last
      {7, 3, 4, Key::Up, 1, true},     {7, 3, 1, Key::Up, 0, true},  // above the first row stays on the first entry
      {7, 3, 0, Key::Up, 0, false},    {7, 3, 3, Key::Left, 2, true},
      {7, 1, -1, Key::Down, 0, true},  // nothing selected: the first entry
      {7, 1, -1, Key::Up, 0, true},    {7, 1, 3, Key::Down, 4, true},
      {7, 1, 3, Key::Left, 3, false},  // rows: Left and Right do nothing
      {7, 1, 3, Key::Right, 3, false}, {7, 1, -1, Key::Right, -1, false},
      {7, 1, 3, Key::Enter, 3, false}, {0, 1, -1, Key::Down, -1, false},  // empty list
  };
  for (const auto& c : cases) {
    List l = listOf(c.n, c.columns);
    l.Selected = c.selected;
    const ListEvent ev = l.Step(c.key);
    EXPECT_EQ(l.Selected, c.want) << c.n << " " << c.columns << " " << c.selected << " key " << int(c.key);
    // A step that does not move must give the default event, whose index is 0 and not the current
    // selection.
    EXPECT_EQ(ev, (c.ok ? ListEvent{kovui::ListClicked, c.want, true} : ListEvent{}));
  }
}

TEST(List, HitAndItemRect) {
  List rows = listOf(5);
  const List::Geom g = rows.geom(kArea, kLH);
  EXPECT_EQ(g.body, (Rect{0, 16, 300, 184}));
  EXPECT_FALSE(g.overflow);  // 5 x 20 fits
  // Row 2 starts two rows of 20 below the body's top: 16 + 40 = 56.
  EXPECT_EQ(rows.ItemRect(2, kArea, kLH), (Rect{0, 56, 300, 20}));
  // The pairs sit on both sides of each edge: y 35 is the last pixel of entry 0 and 36 the first
  // of entry 1. The five rows end at 116, y 15 is still toolbar, and x 300 is just outside the
  // body.
  const struct {
    int x, y, want;
  } rowCases[] = {{10, 16, 0}, {10, 35, 0}, {10, 36, 1}, {299, 115, 4}, {10, 116, -1}, {10, 15, -1}, {300, 20, -1}};
  for (const auto& c : rowCases) EXPECT_EQ(rows.hit(g, c.x, c.y), c.want) << c.x << "," << c.y;

  List grid = listOf(7, 3);
  const List::Geom gg = grid.geom({0, 0, 301, 400}, kLH);  // 301 / 3 = 100: one spare pixel column
  EXPECT_EQ(gg.cellW, 100);
  EXPECT_EQ(gg.cellH, 110);
  // At 150, 236 the cell is column 1 of row 2, index 7, which does not exist among 7 entries. At x
  // 300 the press falls on the spare pixel column.
  const struct {
    int x, y, want;
  } gridCases[] = {{0, 16, 0}, {250, 16, 2}, {150, 126, 4}, {50, 236, 6}, {150, 236, -1}, {300, 16, -1}};
  for (const auto& c : gridCases) EXPECT_EQ(grid.hit(gg, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(List, OverflowWheelTopBottomAndReveal) {
  List l = listOf(20);  // content 400 > body 184
  const List::Geom g = l.geom(kArea, kLH);
  // Stops the test here when the list does not overflow, since every scroll value below relies on
  // it.
  ASSERT_TRUE(g.overflow);
  EXPECT_EQ(g.body.H, 184 - 12);
  EXPECT_EQ(g.top, (Rect{0, 188, 150, 12}));
  EXPECT_EQ(g.bottom, (Rect{150, 188, 150, 12}));
  EXPECT_EQ(g.maxScroll, 400 - 172);

  Input wheel;
  wheel.MouseX = 10, wheel.MouseY = 50, wheel.Wheel = -2.5f;  // toward the user: down
  l.Update(kArea, kLH, wheel);
  EXPECT_EQ(l.scroll, 50);  // 2.5 notches of 20
  wheel.Wheel = 1;
  l.Update(kArea, kLH, wheel);
  EXPECT_EQ(l.scroll, 30);  // one notch up: one row
  wheel.MouseX = 400;       // outside the area
  l.Update(kArea, kLH, wheel);
  EXPECT_EQ(l.scroll, 30);

  // Bottom and Top only scroll, so the press gives the default event even though the list has
  // moved.
  EXPECT_EQ(l.Update(kArea, kLH, listPress(200, 190)), ListEvent{});
  EXPECT_EQ(l.scroll, g.maxScroll);
  l.Update(kArea, kLH, listPress(10, 190));
  EXPECT_EQ(l.scroll, 0);

  l.Selected = 19;
  l.Reveal(kArea, kLH);
  // Entry 19 ends at 400 in the content and the body is 172 high, so 228 just shows it, which is
  // also maxScroll.
  EXPECT_EQ(l.scroll, g.maxScroll);  // bottom of entry 19 at the body's bottom
  l.Selected = 3;
  // Seen from scroll 228, entry 3 lies at 16 + 60 - 228 = -152, which is 168 above the body, and
  // 228 - 168 = 60.
  l.Reveal(kArea, kLH);
  EXPECT_EQ(l.scroll, 60);  // top of entry 3 at the body's top

  // Three rows fit, so the wheel is ignored.
  List fits = listOf(3);
  wheel.MouseX = 10, wheel.Wheel = -1;
  fits.Update(kArea, kLH, wheel);
  EXPECT_EQ(fits.scroll, 0);
}

TEST(List, ToolbarClicks) {
  // The first three follow each other from the left, each 12 + 2 further on. The view buttons are
  // counted back from the right edge: 300 - 2 - 12 = 286 and 300 - 4 - 24 = 272.
  const Rect addB{2, 2, 12, 12}, dupB{16, 2, 12, 12}, delB{30, 2, 12, 12}, listB{272, 2, 12, 12}, gridB{286, 2, 12, 12};
  const struct {
    const char* name;
    int selected;
    bool disabled;  // the clicked button's own switch
    Rect button;
    // The view button that matches the current layout must give no event, so these rows are run
    // from both layouts.
    int columnsBefore;
    ListEvent want;
    int columnsAfter;
  } cases[] = {
      {"add", -1, false, addB, 1, {kovui::ListAdd, -1, true}, 1},
      {"add disabled", -1, true, addB, 1, {}, 1},
      {"duplicate", 2, false, dupB, 1, {kovui::ListDuplicate, 2, true}, 1},
      {"duplicate without selection", -1, false, dupB, 1, {}, 1},
      {"duplicate disabled", 2, true, dupB, 1, {}, 1},
      {"delete", 1, false, delB, 1, {kovui::ListDelete, 1, true}, 1},
      {"delete without selection", -1, false, delB, 1, {}, 1},
      {"list view in rows", -1, false, listB, 1, {}, 1},
      {"grid view", -1, false, gridB, 1, {kovui::ListViewChanged, -1, true}, 3},
      {"grid view in grid", -1, false, gridB, 3, {}, 3},
      {"list view from grid", -1, false, listB, 3, {kovui::ListViewChanged, -1, true}, 1},
      {"entry", -1, false, {5, 40, 1, 1}, 1, {kovui::ListClicked, 1, true}, 1},
  };
  for (const auto& c : cases) {
    List l = listOf(4, c.columnsBefore);
    l.Selected = c.selected;
    // All three switches get the same value; only the one belonging to the pressed button can
    // affect the result.
    l.AddDisabled = l.DuplicateDisabled = l.DeleteDisabled = c.disabled;
    // The last row is no button: its press lands at 6, 40, and (40 - 16) / 20 = 1 selects entry 1.
    EXPECT_EQ(l.Update(kArea, kLH, listPress(c.button.X + 1, c.button.Y)), c.want) << c.name;
    EXPECT_EQ(l.Columns, c.columnsAfter) << c.name;
  }
}

TEST(List, KeyMoveSuppressesHoverUntilTheMouseMoves) {
  List l = listOf(5);
  Input rest;
  rest.MouseX = 10, rest.MouseY = 40;  // over entry 1
  l.Update(kArea, kLH, rest);
  EXPECT_EQ(l.hover, 1);
  // Nothing is selected yet, so this picks entry 0. The selection has to change, because a step
  // without a move leaves the hover as it is.
  l.Step(Key::Down);
  EXPECT_EQ(l.hover, -1);
  l.Update(kArea, kLH, rest);
  EXPECT_EQ(l.hover, -1);  // the mouse rests
  // One pixel is enough to end the suppression, and y 41 is still within entry 1, which spans 36
  // to 55.
  rest.MouseY = 41;
  l.Update(kArea, kLH, rest);
  EXPECT_EQ(l.hover, 1);
  l.Step(Key::Down);
  rest.RightPressed = true;  // a button lifts the suppression too
  l.Update(kArea, kLH, rest);
  EXPECT_EQ(l.hover, 1);
}

TEST(List, FitText) {
  kovui::RecordingRenderer r;
  // Each code point is 8 pixels wide here, so the two-byte letters count once: one of them and
  // ".." need 24. The last literal is written in two parts because "bcd" are hex digits and would
  // otherwise be read as part of the escape.
  const struct {
    const char* text;
    int width;
    const char* want;
  } cases[] = {
      {"abcdef", 48, "abcdef"},
      {"abcdefg", 48, "abcd.."},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 16, ".."},
      {"ab", 8, ""},
      {"abc", 16, ".."},
      {"\xC3\xA9"
       "bcd",
       24, "\xC3\xA9.."},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::fitText(r, c.text, c.width, 1), c.want) << c.text << " " << c.width;
}

TEST(List, DrawEmptyListAndSelection) {
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  List empty = kovui::NewList();
  empty.Draw(r, kArea, 1, th);
  // add and the view buttons act; duplicate and delete are disabled; no Top/Bottom.
  const auto draws = r.Draws();
  // Only the texts and their colours are kept, in drawing order, which is the order of the toolbar
  // table in Draw. Icons is null, so the fallback characters appear.
  std::vector<std::pair<std::string, kovui::Colour>> glyphs;
  for (const Call& c : draws) {
    if (c.op == kovui::Op::DrawText) glyphs.emplace_back(c.text, c.c);
  }
  const std::vector<std::pair<std::string, kovui::Colour>> want = {
      {"+", th.ButtonText}, {"c", th.Disabled}, {"x", th.Disabled}, {"=", th.SelText}, {"#", th.ButtonText}};
  EXPECT_EQ(glyphs, want);
  // A click on the disabled delete button does nothing.
  EXPECT_EQ(empty.Update(kArea, kLH, listPress(31, 3)), ListEvent{});

  // Rows: selected entry filled and named in SelText; Unfocused fades it.
  List l = listOf(3);
  // Without the toolbar the body starts at y 0, so entry 1 fills y 20 to 39.
  l.NoToolbar = true;
  l.Selected = 1;
  l.Items[0].Name = "a name far too long for the cell";
  int thumbs = 0;
  // Runs inside Draw. Entry 2 starts at y 40, and the pad of 2 puts its square at 2, 42.
  l.Items[2].Thumb = [&](kovui::Renderer&, Rect sq) {
    ++thumbs;
    EXPECT_EQ(sq, (Rect{2, 42, 16, 16}));
  };
  r.Reset();
  l.Draw(r, {0, 0, 100, 200}, 1, th);
  const auto d = r.Draws();
  EXPECT_EQ(d.front(), Call::Clip({0, 0, 100, 200}));
  EXPECT_NE(std::ranges::find(d, Call::FillRect({0, 20, 100, 20}, th.SelFill)), d.end());
  // The name starts after the square and two pads, 4 + 16 = 20, and is centred in the row: 20 +
  // (20 - 8) / 2 = 26.
  EXPECT_NE(std::ranges::find(d, Call::DrawText("item1", 20, 26, 1, th.SelText)), d.end());
  // The name has 100 - 16 - 6 = 78 pixels, room for 9 characters of 8, so 7 of the text and the
  // two dots.
  EXPECT_NE(std::ranges::find(d, Call::DrawText("a name ..", 20, 6, 1, th.Text)), d.end());  // 9 cells fit 100-16-6
  EXPECT_EQ(thumbs, 1);
  l.Unfocused = true;
  r.Reset();
  l.Draw(r, {0, 0, 100, 200}, 1, th);
  kovui::Colour faint = th.SelFill;
  faint.A = 64;
  const auto u = r.Draws();
  EXPECT_NE(std::ranges::find(u, Call::FillRect({0, 20, 100, 20}, faint)), u.end());
  // The faint fill goes with the ordinary text colour, not SelText.
  EXPECT_NE(std::ranges::find(u, Call::DrawText("item1", 20, 26, 1, th.Text)), u.end());
}

TEST(List, DrawsOnlyVisibleEntriesAndTheThumb) {
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  List l = listOf(1000);
  l.NoToolbar = true;
  // Below maxScroll, which is 20000 - 88 = 19912, so the clamp in Draw leaves it alone.
  l.scroll = 20 * 500 + 5;  // entry 500 partly scrolled off
  l.Draw(r, {0, 0, 100, 100}, 1, th);
  const auto texts = r.Texts();
  // body 100 - 12 = 88 high: entries 500 (from -5) to 504 (from 75) reach into it.
  const std::vector<std::string> want = {"item500", "item501", "item502", "item503", "item504", "Top", "Bottom"};
  EXPECT_EQ(texts, want);
  // thumb: width 2, height max(lh, 88*88/20000) = 8, y = 10005 * 80 / 19912 = 40.
  const auto d = r.Draws();
  // The bar stands one pixel in from the right edge: 100 - 2 - 1 = 97.
  EXPECT_NE(std::ranges::find(d, Call::FillRect({97, 40, 2, 8}, th.DimText)), d.end());
}

}  // namespace
