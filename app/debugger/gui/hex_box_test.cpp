/*
 * Drives the hex box and the space picker frame by frame with made-up input and checks the text,
 * flags and drawing that result. The box tests go through a small fixture that owns a box and
 * feeds it the same rectangle, line height and maximum on each frame. The picker tests run on
 * machines of several models, since the list of spaces depends on the model. Entering a box takes
 * a frame of its own, so a test clicks first and types in a later frame.
 */
#include "app/debugger/gui/hex_box.hpp"

#include <gtest/gtest.h>

#include "app/debugger/gui/hot_editor.hpp"
#include "app/debugger/gui/mem_tools_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using test::clickAt;
using test::keyed;
using test::typed;

// A four-digit box at (10, 10), 80 pixels wide, line height 8.
struct Box {
  hexBox box;
  int maximum;
  // Each byte counts as 8 pixels, so positions in the tests can be worked out by hand.
  kovui::TextWidthFn width = [](std::string_view s) { return static_cast<int>(s.size()) * 8; };
  explicit Box(int value, int max = 0xFFFF) : box(newHexBox(4, value)), maximum(max) {}
  int frame(const kovui::Input& in) { return box.Update(10, 10, 80, 12, 8, width, maximum, in); }
  // x = 88 is inside the box, which ends at 90, and well right of its four characters, so the
  // caret lands after the last one.
  void clickRightEnd() { frame(clickAt(88, 14)); }
  const std::string& text() const { return box.TextField.Text; }
};

TEST(HexBox, RefusesEverythingButHexDigits) {
  for (const char* in : {"0x", "$0", "#0", "x0", "0g", "0 "}) {
    SCOPED_TRACE(in);
    Box b(0x8000);
    b.clickRightEnd();
    b.frame(typed(in));
    // The 0 in each pair replaces the fresh 8000 and the other character is dropped, whichever of
    // the two comes first.
    EXPECT_EQ(b.text(), "0");
  }
  Box b(0x8000);
  b.clickRightEnd();
  b.frame(typed("$#x"));  // nothing typed that counts: the value stays
  EXPECT_EQ(b.text(), "8000");
}

TEST(HexBox, FirstDigitReplacesThenDigitsAreEditedInPlace) {
  Box b(0x8000);
  b.clickRightEnd();
  EXPECT_TRUE(b.box.fresh);
  b.frame(typed("4"));
  EXPECT_EQ(b.text(), "4");
  EXPECT_FALSE(b.box.fresh);

  Box c(0x8000);
  c.clickRightEnd();
  // Left ends the fresh state and puts the caret before the last 0. The 1 is refused because the
  // box is full, Backspace removes the 0 before the caret, and the next 1 takes its place: 8000,
  // 800, 8010.
  c.frame(keyed(kovui::Key::Left));
  EXPECT_FALSE(c.box.fresh);
  c.frame(typed("1"));
  EXPECT_EQ(c.text(), "8000");  // never beyond the box's four digits
  c.frame(keyed(kovui::Key::Backspace));
  c.frame(typed("1"));
  EXPECT_EQ(c.text(), "8010");
}

TEST(HexBox, ValueAboveTheMaximumBecomesTheMaximum) {
  Box b(0, 0x1FFF);
  b.clickRightEnd();
  // The fourth key makes 3000, which is above 1FFF, so the text becomes the maximum while the box
  // is still being edited.
  const std::pair<const char*, const char*> steps[] = {{"3", "3"}, {"0", "30"}, {"0", "300"}, {"0", "1FFF"}};
  for (const auto& [key, want] : steps) {
    b.frame(typed(key));
    EXPECT_EQ(b.text(), want);
  }
}

TEST(HexBox, LeavingWritesAllDigits) {
  Box empty(0x1234);
  empty.clickRightEnd();
  // Backspace in a fresh box removes the whole value, not one digit. The empty text lasts until
  // Enter ends the editing and writes it out as zero.
  empty.frame(keyed(kovui::Key::Backspace));
  EXPECT_EQ(empty.text(), "");
  EXPECT_EQ(empty.frame(keyed(kovui::Key::Enter)), kovui::FieldCommitted);
  EXPECT_EQ(empty.text(), "0000");

  Box b(0x1234);
  b.clickRightEnd();
  b.frame(typed("1f"));
  EXPECT_EQ(b.text(), "1F");
  b.frame(clickAt(300, 300));  // a press elsewhere
  EXPECT_EQ(b.text(), "001F");
  EXPECT_FALSE(b.box.Active());
}

TEST(HexBox, FreshValueIsDrawnSelected) {
  Box b(0xBEEF);
  b.clickRightEnd();
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  b.box.Draw(r, 10, 10, 80, 12, 1, th);
  const auto draws = r.Draws();
  ASSERT_GE(draws.size(), 2u);
  // The text starts at 10 + 2 across and 10 + 8 / 4 down, and four characters of 8 pixels make it
  // 32 wide.
  EXPECT_EQ(draws[draws.size() - 2], kovui::Call::FillRect({12, 12, 32, 8}, th.SelFill));
  EXPECT_EQ(draws.back(), kovui::Call::DrawText("BEEF", 12, 12, 1, th.SelText));
  EXPECT_EQ(hexWidth(r, 1, 4), 4 * 8 + 8 + 2 * 2);
}

TEST(SpacePicker, OpensOnlyWithTwoSpacesOrMore) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  spacePicker p = newSpacePicker(m48->memory);
  p.place({100, 10, 200, 12}, 8, 400);
  p.update(8, clickAt(150, 15));
  EXPECT_FALSE(p.dropOpen);
  // Nor does the hot editor's own press on the selector open it.
  auto ed = newHotEditor(*m48);
  kovui::RecordingRenderer r;
  ed->layout(r, r, 1, 60, 8, {0, 0, 700, 300});
  ed->update(r, test::clickIn(ed->spacePicker.selRect));
  EXPECT_FALSE(ed->spacePicker.dropOpen);

  auto m128 = ModelMachine(roms, "128k");
  spacePicker q = newSpacePicker(m128->memory);
  q.place({100, 10, 200, 12}, 8, 400);
  q.update(8, clickAt(150, 15));
  ASSERT_TRUE(q.dropOpen);
  ASSERT_EQ(q.drop.Items.size(), 9u);
  EXPECT_EQ(q.drop.Items[6].Name, "Bank 5 (16K): at 0x4000, screen");
  // Down twice and Enter choose bank 1; Escape only closes.
  q.update(8, keyed(kovui::Key::Down));
  q.update(8, keyed(kovui::Key::Down));
  const pickResult res = q.update(8, keyed(kovui::Key::Enter));
  EXPECT_TRUE(res.chosen);
  // The list opens on index 0, the CPU space. Two steps reach index 2, which is page 1 because
  // bank 0 comes straight after the CPU space.
  EXPECT_EQ(q.page(), 1);
  q.open();
  const pickResult esc = q.update(8, keyed(kovui::Key::Escape));
  EXPECT_TRUE(esc.escaped);
  EXPECT_FALSE(q.dropOpen);
  EXPECT_EQ(q.page(), 1);
}

TEST(SpacePicker, DropListRows) {
  RomFolder roms;
  auto next = ModelMachine(roms, "next");
  auto m128 = ModelMachine(roms, "128k");
  // Line height 8: padding 2, a unit of 10, 20 pixels a row, 12 for the extra line.
  struct Case {
    SpectrumMemory* mem;
    int available;
    int height;
  };
  // For the heights: 0 gives no rows and is raised to 3, and 112 less the 12 for the extra line
  // gives exactly 5 rows of 20.
  const Case cases[] = {
      {&next->memory, 1000, 7 * 20 + 12},  // at most 7 rows, and the extra line
      {&next->memory, 0, 3 * 20 + 12},     // at least 3
      {&next->memory, 12 + 5 * 20, 5 * 20 + 12},
      {&m128->memory, 1000, 7 * 20 + 12},  // 9 spaces: still more than fit
  };
  for (const Case& c : cases) {
    spacePicker p = newSpacePicker(*c.mem);
    p.place({100, 10, 200, 12}, 8, c.available);
    EXPECT_EQ(p.popRect, (kovui::Rect{100, 22, 200, c.height})) << c.available;
  }
  spacePicker p = newSpacePicker(next->memory);
  p.open();
  // The CPU space and the pages 00 to DF: 1 + 224.
  ASSERT_EQ(p.drop.Items.size(), 225u);
  EXPECT_EQ(p.drop.Items.back().Name, "Page DF (8K)");
  EXPECT_EQ(p.drop.Selected, 0);
}

TEST(SpacePicker, SelectorCutsTheNameToFit) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  spacePicker p = newSpacePicker(m->memory);
  p.place({100, 10, 8 * 10 + 16 + 8, 12}, 8, 400);  // room for ten characters
  kovui::RecordingRenderer r;
  const kovui::Theme th = kovui::DarkTheme();
  p.draw(r, 1, 4, "Memory", th);
  const auto texts = r.Texts();
  // The label, the shortened name and the arrow, in drawing order.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Memory");
  EXPECT_EQ(texts[1], "CPU addres");
  EXPECT_EQ(texts[2], "v");
}

}  // namespace
}  // namespace tarvo
