/*
 * Checks the text window by drawing it into a recording renderer, feeding it hand-made input and
 * comparing its public state and the recorded draw calls. Most window tests draw first, because
 * Update works with the rectangles and row counts that the last Draw left behind. Where a change
 * only shows on screen, such as a hovered link or a lit thumb, the test draws again after Update.
 * Line wrapping and line styles are tested through their free functions, without a window.
 * Expected positions are worked out from 8-pixel cells on an 800x600 screen.
 */
#include "kovui/text_modal.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::Key;
using kovui::Rect;

// 8x8 cells on an 800x600 screen: body scale 1, panel {106, 16, 588, 568},
// body {114, 48, 560, 528} (70 "M" wide), 66 visible lines.
constexpr int kModalW = 800, kModalH = 600;

// The newline after the last line is cut by NewTextModal, so the window gets exactly n lines for n
// above 0.
std::string numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// A press sets both the pressed and the held flag. Without it the button counts as up, which ends
// a drag; a drag that goes on needs LeftDown set by hand.
Input at(int x, int y, bool press = false) {
  Input in;
  in.MouseX = x, in.MouseY = y, in.LeftPressed = press, in.LeftDown = press;
  return in;
}

TEST(TextModal, SplitsLines) {
  using Lines = std::vector<std::string>;
  // Only newlines are trimmed from the end: inner empty lines stay, and a carriage return stays
  // part of its line.
  const struct {
    std::string_view text;
    Lines want;
  } cases[] = {{"a\nb\n\n", {"a", "b"}}, {"", {""}}, {"\n\n", {""}}, {"a\n\nb", {"a", "", "b"}}, {"a\r\n", {"a\r"}}};
  for (const auto& c : cases) EXPECT_EQ(kovui::NewTextModal("t", c.text, false)->Lines(), c.want) << c.text;
}

TEST(TextModal, Layout) {
  kovui::RecordingRenderer r;
  auto m = kovui::NewTextModal("Help", numbered(100), false);
  m->Draw(r, kModalW, kModalH, kovui::DarkTheme());
  // The height is 600 less four line heights, 568, and both offsets are half of what is left: (800
  // - 588) / 2 = 106 and (600 - 568) / 2 = 16.
  EXPECT_EQ(m->panel, (Rect{106, 16, 588, 568}));
  EXPECT_EQ(m->body, (Rect{114, 48, 560, 528}));
  EXPECT_EQ(m->closeBx, (Rect{670, 24, 16, 16}));
  EXPECT_EQ(m->visible, 66);
  EXPECT_EQ(m->track, (Rect{680, 48, 8, 528}));
  EXPECT_EQ(m->thumb, (Rect{680, 48, 8, 348}));  // 66/100 of the track

  auto a = kovui::NewTextModal("Help", numbered(10), true);  // as tall as 10 lines need
  a->Draw(r, kModalW, kModalH, kovui::DarkTheme());
  EXPECT_EQ(a->panel.H, 16 + 80 + 16 + 8);
  EXPECT_EQ(a->visible, 10);

  // At scale 2 an "M" is 16 wide: 70 * 16 + 16 + 12 = 1148. A margin of 8 on each side makes 1164
  // the narrowest screen that gets the large text.
  EXPECT_EQ(kovui::TextPanelWidth(r, 2), 1148);
  EXPECT_EQ(kovui::TextBodyScale(r, 1164), 2);
  EXPECT_EQ(kovui::TextBodyScale(r, 1163), 1);
}

// Rows of at most 10 cells (80 pixels at scale 1).
TEST(TextModal, WrapTextLine) {
  using Rows = std::vector<std::string>;
  // The cases cover each way a row can end: at a space, exactly at the edge, inside a long word,
  // and around a link, which stays whole even when its label alone is wider than the row.
  const struct {
    std::string_view line;
    Rows want;
  } cases[] = {
      {"fits", {"fits"}},
      {"exactly 10", {"exactly 10"}},
      {"", {""}},
      {"              ", {"              "}},
      {"aaa bbb ccc", {"aaa bbb", "ccc"}},
      {"aaa    bbb ccc", {"aaa    bbb", "ccc"}},  // spaces inside a row stay
      {"ab cdefghijklmnop", {"ab", "cdefghijkl", "mnop"}},
      {"## Heading that wraps", {"## Heading", "## that wraps"}},
      {"  dim text wrapping", {"  dim text", "  wrapping"}},
      {"  - item that wraps", {"  - item", "    that", "    wraps"}},  // under the item's text
      {"  A  bb cc dd ee", {"  A  bb cc", "     dd ee"}},              // under the value
      {"  Labelled  vv ww", {"  Labelled", "  vv ww"}},                // a value too far right: under the label
      {"Name:  the value, long", {"Name:  the", "value,", "long"}},
      {"éééééééééééé", {"éééééééééé", "éé"}},  // whole characters
      {"see [the link](https://x.org) now", {"see", "[the link](https://x.org)", "now"}},
      {"[a link wider than ten](https://x.org) x", {"[a link wider than ten](https://x.org)", "x"}},
  };
  kovui::RecordingRenderer r;
  for (const auto& c : cases) EXPECT_EQ(kovui::WrapTextLine(r, c.line, 80, 1), c.want) << c.line;
}

// A line wider than the body is shown as rows: nothing of it is cut off,
// and the rows are what is counted and scrolled.
TEST(TextModal, LongLinesWrapWithinTheBody) {
  kovui::RecordingRenderer r;
  const std::string value(100, 'v');
  // "Contents: " and 60 letters fill the 70 cells exactly, so the break falls on the space after
  // them and the other 40 letters form the second row. Nine lines thus give ten rows.
  const std::string text = "Contents: " + value.substr(0, 60) + " " + value.substr(60) + "\n" + numbered(8);
  auto m = kovui::NewTextModal("CARD INFO", text, true);
  m->Draw(r, kModalW, kModalH, kovui::DarkTheme());
  EXPECT_EQ(m->Lines().size(), 9u);
  ASSERT_EQ(m->rows.size(), 10u);
  EXPECT_EQ(m->rows[0], "Contents: " + value.substr(0, 60));
  EXPECT_EQ(m->rows[1], value.substr(60));
  EXPECT_EQ(m->rows[2], "line 0");
  EXPECT_EQ(m->total, 10);
  EXPECT_EQ(m->panel.H, 16 + 10 * 8 + 16 + 8);  // as tall as its ten rows
  const auto texts = r.Texts();
  for (const std::string& row : m->rows) EXPECT_NE(std::ranges::find(texts, row), texts.end()) << row;
  for (const Call& c : r.Draws()) {
    // The title is drawn above body.Y and at a scale of its own, so it is left out of the width
    // check.
    if (c.op == kovui::Op::DrawText && c.y1 >= m->body.Y) {
      EXPECT_LE(c.x1 + r.TextWidth(c.text, c.scale), m->body.X + m->body.W) << c.text;
    }
  }

  // A window too narrow for the panel's width wraps to its narrower body.
  auto narrow = kovui::NewTextModal("t", text, false);
  narrow->Draw(r, 400, kModalH, kovui::DarkTheme());
  // The panel shrinks to 400 - 16 = 384, which leaves a body of 356 pixels or 44 whole cells.
  EXPECT_EQ(narrow->body.W, 400 - 16 - 16 - 12);
  for (const std::string& row : narrow->rows) EXPECT_LE(r.TextWidth(row, 1), narrow->body.W) << row;
  EXPECT_EQ(narrow->total, int(narrow->rows.size()));
  EXPECT_GT(narrow->total, 10);
}

TEST(TextModal, Scrolling) {
  const struct {
    int lines, from;
    std::vector<Key> keys;
    float wheel;
    int want;
  } cases[] = {
      {100, 0, {Key::Down}, 0, 1},
      {100, 0, {Key::Down, Key::Down, Key::Up, Key::Down}, 0, 2},
      {100, 0, {Key::PageDown}, 0, 34},  // clamped to 100 - 66
      {100, 0, {Key::End}, 0, 34},
      {100, 20, {Key::Home}, 0, 0},
      {100, 34, {Key::PageUp}, 0, 0},
      {100, 0, {Key::Up}, 0, 0},
      {100, 0, {}, -1, 3},     // one notch: three lines
      {100, 0, {}, -0.9f, 0},  // less than a notch
      {100, 10, {}, 2, 4},
      {10, 0, {Key::PageDown}, 0, 0},  // everything visible
      {10, 0, {}, -1, 0},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;
    auto m = kovui::NewTextModal("t", numbered(c.lines), false);
    m->Draw(r, kModalW, kModalH, kovui::DarkTheme());
    // Set after Draw, so that only the clamping in Update can change it. Drawing first is needed
    // all the same: before it, visible is still 1.
    m->scroll = c.from;
    Input in = at(300, 300);
    in.Keys = c.keys, in.Wheel = c.wheel;
    EXPECT_TRUE(m->Update(in));
    EXPECT_EQ(m->scroll, c.want) << c.lines << " from " << c.from << " wheel " << c.wheel;
  }
}

TEST(TextModal, NoScrollbarWhenAllFitAndShortestThumb) {
  kovui::RecordingRenderer r;
  auto few = kovui::NewTextModal("t", numbered(10), false);
  few->Draw(r, kModalW, kModalH, kovui::DarkTheme());
  EXPECT_EQ(few->track, Rect{});
  EXPECT_EQ(few->thumb, Rect{});
  auto many = kovui::NewTextModal("t", numbered(10000), false);
  many->Draw(r, kModalW, kModalH, kovui::DarkTheme());
  // The true share would be 66 / 10000 of 528, about 3 pixels, so the minimum height applies.
  EXPECT_EQ(many->thumb.H, 16);
}

TEST(TextModal, PressesAndDragging) {
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  const struct {
    const char* name;
    int x, y;
    bool open;
    int scroll;  // from 10
  } cases[] = {
      {"outside the panel", 20, 20, false, 10},    {"inside the panel", 300, 300, true, 10},
      {"close box", 671, 25, false, 10},           {"track below the thumb", 684, 500, true, 34},
      {"track above the thumb", 684, 50, true, 0},
  };
  for (const auto& c : cases) {
    auto m = kovui::NewTextModal("t", numbered(100), false);
    // Set before Draw, so the thumb is placed for row 10: its top is 48 + 52 = 100 and its end
    // 448. The presses at 50 and 500 therefore hit the track on either side, and a page of 66 rows
    // is clamped to 0 or 34.
    m->scroll = 10;
    m->Draw(r, kModalW, kModalH, th);
    EXPECT_EQ(m->Update(at(c.x, c.y, true)), c.open) << c.name;
    EXPECT_EQ(m->scroll, c.scroll) << c.name;
  }
  // Escape needs no earlier Draw, as it is handled before any rectangle of the panel is looked at.
  EXPECT_FALSE(kovui::NewTextModal("t", "x", false)->Update([] {
    Input in;
    in.Keys = {Key::Escape};
    return in;
  }()));

  auto m = kovui::NewTextModal("t", numbered(100), false);
  m->Draw(r, kModalW, kModalH, th);
  ASSERT_TRUE(m->Update(at(684, 50, true)));  // on the thumb, 2 below its top
  EXPECT_TRUE(m->dragging);
  Input drag = at(684, 140);
  drag.LeftDown = true;
  m->Update(drag);
  // The grab was 2 below the thumb's top, so (140 - 2 - 48) / (528 - 348) = 0.5, and half of the
  // range of 34 is 17.
  EXPECT_EQ(m->scroll, 17);  // half of the free track: half of 34
  m->Draw(r, kModalW, kModalH, th);
  // The thumb is the last thing Draw paints, so its fill is the last recorded call.
  EXPECT_EQ(r.Draws().back(), Call::FillRect(m->thumb, th.Text));  // lit while dragged
  m->Update(at(684, 600));                                         // button up: the drag ends
  EXPECT_FALSE(m->dragging);
  EXPECT_EQ(m->scroll, 17);
}

TEST(TextModal, Links) {
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  const std::string text = "visit https://a.org now\n## [Docs](https://b.org)";
  std::vector<std::string> opened;

  auto plain = kovui::NewTextModal("t", text, false);
  plain->Draw(r, kModalW, kModalH, th);
  EXPECT_TRUE(plain->links.empty());
  // Without a handler the row is drawn in one call, address included, in the ordinary text colour.
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::DrawText("visit https://a.org now", 114, 48, 1, th.Text)), 1);
  EXPECT_TRUE(plain->Update(at(170, 50, true)));  // no handler: nothing opens

  auto m = kovui::NewTextModal("t", text, false);
  m->WithLinks([&](std::string_view u) { opened.emplace_back(u); });
  r.Reset();
  m->Draw(r, kModalW, kModalH, th);
  ASSERT_EQ(m->links.size(), 2u);
  // "visit " takes six cells, so the link starts at 114 + 48 = 162, and its 13 characters are 104
  // wide. The second link is measured by its label "Docs" alone, on the next row.
  EXPECT_EQ(m->links[0].r, (Rect{162, 48, 104, 8}));
  EXPECT_EQ(m->links[1].r, (Rect{114, 56, 32, 8}));
  const auto d = r.Draws();
  EXPECT_NE(std::ranges::find(d, Call::DrawLine(162, 55, 266, 55, 1, th.DirText)), d.end());     // underline
  // Bold text is drawn a second time one pixel to the right, so a call at 163 would mean the link
  // is lit.
  EXPECT_EQ(std::ranges::count(d, Call::DrawText("https://a.org", 163, 48, 1, th.DirText)), 0);  // not hovered

  EXPECT_TRUE(m->Update(at(300, 300)));
  EXPECT_FALSE(m->OverLink());
  EXPECT_TRUE(m->Update(at(170, 50)));
  EXPECT_TRUE(m->OverLink());
  // Update only stores the mouse position; the link turns bold in the Draw that follows. Old calls
  // are dropped so that the count covers this draw alone.
  r.Reset();
  m->Draw(r, kModalW, kModalH, th);
  EXPECT_EQ(std::ranges::count(r.Draws(), Call::DrawText("https://a.org", 163, 48, 1, th.DirText)), 1);  // bold

  EXPECT_TRUE(m->Update(at(170, 50, true)));
  EXPECT_TRUE(m->Update(at(120, 57, true)));
  EXPECT_TRUE(m->Update(at(300, 50, true)));  // plain text of the line
  EXPECT_EQ(opened, (std::vector<std::string>{"https://a.org", "https://b.org"}));
}

TEST(TextModal, LineStyles) {
  const kovui::Theme th = kovui::DarkTheme();
  // The calls are compared in full and in order, so an extra or missing bold copy fails too. A
  // line of spaces still counts as dim, and "#" without a space after it is ordinary text.
  const struct {
    std::string_view line;
    std::vector<Call> want;
  } cases[] = {
      {"## Keys", {Call::DrawText("Keys", 5, 7, 1, th.DirText), Call::DrawText("Keys", 6, 7, 1, th.DirText)}},
      {"# Top", {Call::DrawText("Top", 5, 7, 1, th.DirText), Call::DrawText("Top", 6, 7, 1, th.DirText)}},
      {"  ", {Call::DrawText("  ", 5, 7, 1, th.DimText)}},
      {"#x", {Call::DrawText("#x", 5, 7, 1, th.Text)}},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;
    kovui::DrawTextLine(r, c.line, 5, 7, 1, th);
    EXPECT_EQ(r.Draws(), c.want) << c.line;
  }
}

}  // namespace
