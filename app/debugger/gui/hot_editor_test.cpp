/*
 * Feeds an editor whole frames of typed characters, keys, clicks and wheel turns, then checks the
 * machine's memory and the editor's cursor, nibble, mode and view. The fixture makes a machine, an
 * editor on it and a recording renderer, and lays the grid out at once, so a test starts from a
 * known row length and height. Drawing is checked by the texts and colours the renderer recorded,
 * which is why it is reset before a draw.
 */
#include "app/debugger/gui/hot_editor.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/debugger/gui/mem_tools_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using test::keyed;
using test::typed;

// An editor laid out wide enough for 16 bytes a row, 8 rows, on an 8 x 8 face.
struct Editor {
  // Built in this order and destroyed in reverse: the machine needs the ROM folder, and the
  // editor, which holds a plain pointer to the machine, goes before it.
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  std::unique_ptr<hotEditor> ed;
  kovui::RecordingRenderer r;
  explicit Editor(std::string_view model) : m(ModelMachine(roms, model)), ed(newHotEditor(*m)) { lay(); }
  // The default width is the narrowest that gives 16 bytes a row: 16 * 4 + 7 = 71 columns of 8
  // pixels, plus 8 pixels of margin.
  void lay(int width = 8 * 71 + 8) { ed->layout(r, r, 1, 60, 8, {0, 0, width, 400}); }
  int frame(const kovui::Input& in = {}) { return ed->update(r, in); }
  // The index of the space of that page.
  int spaceOf(int page) const {
    const auto& s = ed->spacePicker.spaces;
    return static_cast<int>(std::ranges::find_if(s, [&](hotSpace h) { return h.Page == page; }) - s.begin());
  }
};

TEST(HotEditor, RomInTheCPUSpaceIsRefused) {
  Editor e("48k");
  EXPECT_EQ(e.ed->pos, 0x8000);
  EXPECT_EQ(e.ed->goBox.TextField.Text, "8000");
  e.ed->goTo(0x1000);
  const u8 before = e.m->memory.Read(0x1000);
  e.frame(typed("4"));
  EXPECT_EQ(e.ed->note,
            "0x1000 is ROM, or no RAM is paged in there: it can't be written. Choose a RAM page from the list to "
            "edit that.");
  EXPECT_TRUE(e.ed->refused);
  EXPECT_EQ(e.m->memory.Read(0x1000), before);
  EXPECT_EQ(e.ed->pos, 0x1000);
  EXPECT_EQ(e.ed->nib, 0);

  e.r.Reset();
  e.ed->draw(e.r, e.r, 0, kovui::DarkTheme());
  const auto texts = e.r.Texts();
  const auto readout = std::ranges::find_if(texts, [](const std::string& t) { return t.starts_with("0x1000 = "); });
  ASSERT_NE(readout, texts.end());
  EXPECT_TRUE(readout->ends_with("  (ROM)")) << *readout;

  e.ed->goTo(0x8000);
  e.frame(typed("A"));
  EXPECT_EQ(e.ed->note, "");
  EXPECT_EQ(e.m->memory.Read(0x8000), 0xA0);
}

// Page 5 is what the 128K's CPU sees at 0x4000, so a byte typed at offset 0 of the bank must show
// up there.
TEST(HotEditor, BankByItselfIsWrittenAndSeenByTheCPU) {
  Editor e("128k");
  e.ed->selectSpace(e.spaceOf(5));
  EXPECT_EQ(e.ed->pos, 0);
  e.frame(typed("42"));
  EXPECT_EQ(e.m->memory.Read(0x4000), 0x42);
  EXPECT_EQ(e.ed->pos, 1);
}

TEST(HotEditor, NibblesThenTheCursorMoves) {
  Editor e("128k");
  e.ed->selectSpace(e.spaceOf(3));
  e.ed->goTo(0x10);
  // Starting from 0xFF shows that a digit leaves the other half alone: 4 gives 0x4F, then 2 gives
  // 0x42. Starting from 0 would hide a digit that cleared it.
  ASSERT_TRUE(e.m->memory.PokePage(3, 0x10, std::vector<u8>{0xFF}));
  e.frame(typed("4"));
  EXPECT_EQ(e.m->memory.ram[3][0x10], 0x4F);
  EXPECT_EQ(e.ed->pos, 0x10);
  EXPECT_EQ(e.ed->nib, 1);
  e.frame(typed("2"));
  EXPECT_EQ(e.m->memory.ram[3][0x10], 0x42);
  EXPECT_EQ(e.ed->pos, 0x11);
  EXPECT_EQ(e.ed->nib, 0);
  // Character entry writes the code and moves on.
  e.ed->setMode(1);
  e.frame(typed("Z"));
  EXPECT_EQ(e.m->memory.ram[3][0x11], 'Z');
  EXPECT_EQ(e.ed->pos, 0x12);
}

TEST(HotEditor, LastOffsetHoldsTheCursor) {
  Editor e("128k");
  e.ed->selectSpace(e.spaceOf(7));
  e.ed->goTo(0x3FFF);
  // After the second digit the cursor would step to 0x4000, past the end of the 16K bank, so it
  // has to stay.
  e.frame(typed("12"));
  EXPECT_EQ(e.m->memory.ram[7][0x3FFF], 0x12);
  EXPECT_EQ(e.ed->pos, 0x3FFF);
  e.frame(keyed(kovui::Key::Right));
  EXPECT_EQ(e.ed->pos, 0x3FFF);
  e.ed->setMode(1);
  e.frame(typed("A"));
  EXPECT_EQ(e.ed->pos, 0x3FFF);
  // The view follows the cursor to the end of the bank.
  EXPECT_EQ(e.ed->top, 0x4000 - 8 * 16);
}

TEST(HotEditor, KeysMoveTheCursor) {
  Editor e("48k");  // 16 a row, 8 rows; the cursor starts at 0x8000
  struct Case {
    kovui::Key key;
    int pos;
  };
  // The cases build on one another, so their order matters. A row is 0x10 bytes and a page 8 rows,
  // 0x80: from 0x800F, Up gives 0x7FFF and PageDown then 0x807F.
  const Case cases[] = {{kovui::Key::Right, 0x8001},    {kovui::Key::Down, 0x8011},      {kovui::Key::End, 0x801F},
                        {kovui::Key::Home, 0x8010},     {kovui::Key::Backspace, 0x800F}, {kovui::Key::Up, 0x7FFF},
                        {kovui::Key::PageDown, 0x807F}, {kovui::Key::PageUp, 0x7FFF},    {kovui::Key::Left, 0x7FFE}};
  for (const Case& c : cases) {
    e.frame(keyed(c.key));
    EXPECT_EQ(e.ed->pos, c.pos) << static_cast<int>(c.key);
  }
  EXPECT_EQ(e.ed->goBox.TextField.Text, "7FFE");
}

TEST(HotEditor, ChangedBytesAgeOut) {
  Editor e("48k");
  e.ed->goTo(0x8000);
  // A frame before the writes gives the editor bytes to compare the next ones with.
  e.frame();
  const size_t at = static_cast<size_t>(0x8000 - e.ed->top);
  // 0x8000 changes every frame; 0x8001 once.
  e.m->memory.Write(0x8001, 0x77);
  for (int f = 0; f < 40; f++) {
    e.m->memory.Write(0x8000, static_cast<u8>(f + 1));
    e.frame();
    EXPECT_GE(e.ed->age[at], 1) << f;
    // The single change is seen at f = 0, so its highlight lasts from f = 0 to 29 and is gone at f
    // = 30.
    EXPECT_EQ(e.ed->age[at + 1] >= 1, f < kHotAgeFrames) << f;
  }
  const kovui::Theme th = kovui::DarkTheme();
  e.r.Reset();
  e.ed->draw(e.r, e.r, 0, th);
  const auto draws = e.r.Draws();
  const auto colourOf = [&](const std::string& text) {
    const auto it = std::ranges::find_if(draws, [&](const kovui::Call& c) { return c.text == text; });
    return it == draws.end() ? kovui::Colour{} : it->c;
  };
  EXPECT_EQ(colourOf("28"), th.DirText);  // the byte that keeps changing (40 = 0x28)
  EXPECT_EQ(colourOf("77"), th.Text);
}

TEST(HotEditor, BytesARowByWidth) {
  Editor e("48k");
  // The widths lie at an edge and one pixel below it: 576 fits 16 bytes a row and 575 drops to 8;
  // 320 fits 8 and 319 drops to 4.
  const std::pair<int, int> cases[] = {{8 * 71 + 8, 16}, {8 * 71 + 7, 8}, {8 * 39 + 8, 8}, {8 * 39 + 7, 4}};
  for (const auto& [width, per] : cases) {
    e.lay(width);
    EXPECT_EQ(e.ed->perRow, per) << width;
    EXPECT_EQ(e.ed->gridRect.W, 8 * (per * 4 + 7) + 8);
    EXPECT_EQ(e.ed->top % per, 0);
  }
}

TEST(HotEditor, CellsUnderThePointer) {
  Editor e("48k");
  const kovui::Rect g = e.ed->gridRect;
  const int top = e.ed->top;
  struct Case {
    int col, row;
    hotCell want;
  };
  // Hexadecimal cell i starts at column 6 + 3i and character i at 16 * 3 + 7 + i. Column 53 is
  // thus the space after byte 15, 54 the gap and 70 the last character.
  const Case cases[] = {
      {0, 0, {}},                       // the offset column
      {6, 0, {top, false, true}},       // first hexadecimal cell
      {8, 1, {top + 16, false, true}},  // the space after a cell belongs to it
      {16 * 3 + 5, 0, {top + 15, false, true}},
      {16 * 3 + 6, 0, {}},  // the gap before the characters
      {16 * 3 + 7, 2, {top + 32, true, true}},
      {16 * 4 + 6, 7, {top + 7 * 16 + 15, true, true}},
      {16 * 4 + 7, 0, {}},
  };
  for (const Case& c : cases) {
    const hotCell got = e.ed->cellAt(g.X + 4 + c.col * 8 + 3, g.Y + 4 + c.row * 8 + 3);
    EXPECT_EQ(got.hit, c.want.hit) << c.col;
    EXPECT_EQ(got.offset, c.want.offset) << c.col;
    EXPECT_EQ(got.inChars, c.want.inChars) << c.col;
  }
  // A click on a character cell picks it and switches to character entry.
  e.frame(test::clickAt(g.X + 4 + (16 * 3 + 9) * 8 + 1, g.Y + 4 + 8 + 1));
  EXPECT_EQ(e.ed->pos, top + 16 + 2);
  EXPECT_EQ(e.ed->mode, 1);
}

TEST(HotEditor, EscapeInTheGoToBoxRestoresIt) {
  Editor e("48k");
  e.frame(test::clickIn(e.ed->goRect));
  ASSERT_TRUE(e.ed->goBox.Active());
  e.frame(typed("12"));
  EXPECT_EQ(e.ed->goBox.TextField.Text, "12");
  EXPECT_EQ(e.frame(keyed(kovui::Key::Escape)), 1);
  EXPECT_EQ(e.ed->goBox.TextField.Text, "8000");
  EXPECT_EQ(e.frame(keyed(kovui::Key::Escape)), 0);  // not editing: the window's to use
  // Enter goes to the typed offset.
  e.frame(test::clickIn(e.ed->goRect));
  e.frame(typed("C000"));
  e.frame(keyed(kovui::Key::Enter));
  EXPECT_EQ(e.ed->pos, 0xC000);
  // The view scrolls just far enough to make the cursor's row the last of the 8 shown, with 7 rows
  // above it.
  EXPECT_EQ(e.ed->top, 0xC000 - 7 * 16);
}

TEST(HotEditor, WheelScrollsThreeRowsAStep) {
  Editor e("48k");
  const int top = e.ed->top;
  // The click supplies a pointer position over the grid; with its buttons cleared, the wheel is
  // what is left to act.
  kovui::Input in = test::clickIn(e.ed->gridRect);
  in.LeftPressed = in.LeftDown = false;
  in.Wheel = -1.7f;  // cut toward zero: one step down
  e.frame(in);
  EXPECT_EQ(e.ed->top, top + 3 * 16);
  EXPECT_EQ(e.ed->pos, 0x8000);
}

}  // namespace
}  // namespace tarvo
