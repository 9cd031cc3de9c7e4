/*
 * Drives the window as its host would, with simulated clicks and keys over model machines, and
 * checks notes, button states, memory and recorded drawing. A fixture owns the machine, the window
 * and a recording renderer, and runs one frame on construction so that the rectangles exist before
 * a test clicks in them. Tests either set fields directly and run a frame to have them checked, or
 * send input through Update. The cases cover loading, poking, stepping, the two pure helpers,
 * focus and the lists.
 */
#include "app/debugger/gui/binary_window.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/debugger/gui/mem_tools_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

using test::keyed;
using test::typed;

// Large enough for the full 12 rows of 16 bytes, which the stepping test depends on.
constexpr int kBinaryW = 1600, kBinaryH = 1200;

// The common part of the refusal. The notes end it with the window's own wording, while a failed
// load ends it with the memory's.
const std::string kRomNote =
    "0x0000 is ROM, or no RAM is paged in there, with the memory as it is now: nothing can be written to it ";

// A window over a machine of the model, run and drawn on an 8 x 8 face.
struct Window {
  // The order of the members matters: the machine is built from roms and the window points at the
  // machine, so they are built in this order and destroyed in reverse.
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  std::unique_ptr<binaryWindow> w;
  kovui::RecordingRenderer r;
  Window(std::string_view model, int tab) : m(ModelMachine(roms, model)), w(newBinaryWindow(*m, tab)) { frame(); }
  // Without an argument this is a frame with no input, enough to have the fields checked and the
  // note rebuilt.
  int frame(const kovui::Input& in = {}) { return w->Update(r, kBinaryW, kBinaryH, in); }
  void draw() {
    // Forgets earlier drawing, so a test sees the calls of one Draw.
    r.Reset();
    w->Draw(r, kBinaryW, kBinaryH, kovui::DarkTheme());
  }
  // The id has to be in the shown tab's bar, as the search result is dereferenced directly. The
  // reference holds until the bar is rebuilt, so tests ask again after a frame.
  const kovui::BarButton& button(std::string_view id) const {
    return *std::ranges::find_if(w->buttons.Buttons, [&](const kovui::BarButton& b) { return b.ID == id; });
  }
  // Lays the bar out with the same area, line height and text widths as Update, so a click in the
  // result lands on the button.
  kovui::Rect buttonRect(std::string_view id) {
    const auto laid = w->buttons.Layout(w->barArea, w->lineH, kovui::WidthAt(r, w->scale));
    for (size_t i = 0; i < w->buttons.Buttons.size(); i++) {
      if (w->buttons.Buttons[i].ID == id) return laid.rects[i];
    }
    return {};
  }
};

TEST(BinaryWindow, LoadNotes) {
  test::TempDir dir("bin");
  const std::string screen = dir.Path() + "/screen.scr";
  dir.Write("screen.scr", std::vector<u8>(6912, 0x55));
  dir.Write("empty.bin", std::vector<u8>{});
  Window win("48k", 0);
  EXPECT_EQ(win.w->note, "Name a file, or choose one with Browse...");
  EXPECT_FALSE(win.w->refused);
  EXPECT_TRUE(win.button("load").Disabled);

  struct Case {
    std::string file;
    int address;
    bool startAt;
    std::string note;
    bool refused;
  };
  // 6912 is 0x1B00, so a load at 0x4000 ends at 0x5AFF. From 0xF000 there is room for 4096 bytes,
  // and 6912 - 4096 = 2816 are too many. The second case has blanks around the path, which are
  // trimmed.
  const Case cases[] = {
      {screen, 0x4000, false, "6912 bytes, from 0x4000 to 0x5AFF.", false},
      {"  " + screen + " ", 0x4000, true,
       "6912 bytes, from 0x4000 to 0x5AFF. Then the program counter is set to 0x8000.", false},
      {screen, 0x0000, false, kRomNote + "(choose a RAM page in Memory)", true},
      {screen, 0xF000, false, "6912 bytes at 0xF000 would pass the top of the 64K address space by 2816 bytes", true},
      {dir.Path(), 0x8000, false, dir.Path().substr(dir.Path().rfind('/') + 1) + " is a folder, not a file.", true},
      {dir.Path() + "/empty.bin", 0x8000, false, "empty.bin is empty.", true},
      {dir.Path() + "/none.bin", 0x8000, false, "none.bin: no such file or directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    win.w->file.Text = c.file;
    win.w->addr.show(c.address);
    win.w->startChk.Checked = c.startAt;
    // Marks the start as edited, or keepInRange would replace 8000 with the load address.
    win.w->startTouched = c.startAt;
    win.w->start.show(0x8000);
    win.frame();
    EXPECT_EQ(win.w->note, c.note);
    EXPECT_EQ(win.w->refused, c.refused);
    // Each case names a file, so Load is disabled exactly when the note is a refusal. The empty
    // name checked above is the exception: disabled without being refused.
    EXPECT_EQ(win.button("load").Disabled, c.refused);
  }
}

TEST(BinaryWindow, StartFollowsTheAddressUntilChanged) {
  Window win("48k", 0);
  win.w->addr.show(0x6000);
  win.frame();
  EXPECT_EQ(win.w->start.TextField.Text, "6000");
  EXPECT_TRUE(win.w->start.TextField.Disabled);
  win.frame(test::clickIn(win.w->chkA));
  ASSERT_TRUE(win.w->startChk.Checked);
  win.frame(test::clickIn(win.w->startA));
  // Typing in the start box sets startTouched, which cuts the link to the load address.
  win.frame(typed("9"));
  EXPECT_TRUE(win.w->startTouched);
  win.w->addr.show(0x7000);
  // Enter ends the edit. The start keeps its own value, padded to 0009, instead of taking 7000;
  // with no file named, nothing is loaded.
  win.frame(keyed(kovui::Key::Enter));
  EXPECT_EQ(win.w->start.TextField.Text, "0009");
}

TEST(BinaryWindow, BankChosenDisablesStartAndLimitsTheAddress) {
  Window win("128k", 0);
  // Ticked first, so the test can show that choosing a bank clears it.
  win.w->startChk.Checked = true;
  win.frame(test::clickIn(win.w->memA));
  ASSERT_TRUE(win.w->loadMem.dropOpen);
  // The list starts on the CPU space at index 0, so four steps down reach index 4, which is bank
  // 3.
  for (int i = 0; i < 4; i++) win.frame(keyed(kovui::Key::Down));
  win.frame(keyed(kovui::Key::Enter));
  EXPECT_EQ(win.w->loadMem.page(), 3);
  EXPECT_FALSE(win.w->startChk.Checked);
  EXPECT_TRUE(win.w->startChk.Disabled);
  EXPECT_TRUE(win.w->start.TextField.Disabled);
  EXPECT_EQ(win.w->addr.TextField.Text, "3FFF");  // 8000 is past the bank
  win.frame(test::clickIn(win.w->addrA));
  // Above the bank's last offset, so the box falls back to 3FFF.
  win.frame(typed("5000"));
  EXPECT_EQ(win.w->addr.TextField.Text, "3FFF");
}

TEST(BinaryWindow, PokeNotesAndPoke) {
  Window win("48k", 1);
  EXPECT_EQ(win.w->note, "Type the bytes to write as hex digits, two to a byte.");
  struct Case {
    const char* bytes;
    std::string note;
    bool canPoke;
  };
  const Case cases[] = {
      {"3", "A byte is two digits: one more.", false},
      {"3E0", "One digit more makes the last byte: two digits to a byte.", false},
      {"3E00", "2 bytes to write at 0x8000.", true},
  };
  win.frame(test::clickIn(win.w->pBytesA));
  for (const Case& c : cases) {
    // Clears the text but keeps the focus, so the digits of the next case are typed into the same
    // field.
    win.w->pBytes.Text.clear();
    win.frame(typed(c.bytes));
    EXPECT_EQ(win.w->note, c.note) << c.bytes;
    EXPECT_EQ(win.w->canPoke, c.canPoke) << c.bytes;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(win.frame(keyed(kovui::Key::Enter)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Poke: 2 bytes at 0x8000\n");
  EXPECT_EQ(win.m->memory.Read(0x8000), 0x3E);
  EXPECT_EQ(win.w->pBytes.Text, "");
  // The poke empties the byte field, yet its message has to outlast a draw and a frame without
  // input. The change of address further down is what drops it.
  win.draw();
  EXPECT_EQ(win.w->note, "2 bytes written at 0x8000.");
  win.frame();
  EXPECT_EQ(win.w->note, "2 bytes written at 0x8000.");
  win.w->pAddr.show(0x9000);
  win.frame();
  EXPECT_EQ(win.w->note, "Type the bytes to write as hex digits, two to a byte.");

  // Lower-case digits are upper-cased; ROM is refused before writing.
  win.w->pAddr.show(0x0000);
  win.frame(test::clickIn(win.w->pBytesA));
  // One whole byte is enough for the address to be checked, so the refusal shows before any
  // attempt to write.
  win.frame(typed("ab"));
  EXPECT_EQ(win.w->pBytes.Text, "AB");
  EXPECT_EQ(win.w->note, kRomNote + "(choose a RAM page in Memory)");
  EXPECT_TRUE(win.w->refused);
  EXPECT_TRUE(win.button("poke").Disabled);
}

TEST(BinaryWindow, DumpStepsAcrossNextPages) {
  Window win("next", 1);
  ASSERT_EQ(win.w->rows, 12);
  ASSERT_EQ(win.w->per, 16);
  win.w->peekMem.cur = 1;  // page 0
  // A screen is 192 bytes, or 0xC0: 0x1F80 + 0xC0 = 0x2040, which is offset 0x0040 of page 1 with
  // 8K pages. PageUp then has to return to the exact starting place.
  win.w->pAddr.show(0x1F80);
  win.frame();
  EXPECT_FALSE(win.button("next").Disabled);
  win.frame(test::clickIn(win.buttonRect("next")));
  EXPECT_EQ(win.w->peekMem.page(), 1);
  EXPECT_EQ(win.w->pAddr.TextField.Text, "0040");
  EXPECT_EQ(win.w->dumpAt, "page 1");
  EXPECT_EQ(win.w->dump.front().substr(0, 6), "0040  ");
  win.frame(keyed(kovui::Key::PageUp));
  EXPECT_EQ(win.w->peekMem.page(), 0);
  EXPECT_EQ(win.w->pAddr.TextField.Text, "1F80");

  // The last page: Forward until the dump reaches its end.
  win.w->peekMem.cur = 224;  // page DF
  // 193 bytes from the end leave one byte past the 192 shown, so Forward is enabled; at 192 the
  // dump ends with the page, and it is disabled.
  win.w->pAddr.show(0x2000 - 193);
  win.frame();
  EXPECT_FALSE(win.button("next").Disabled);
  win.w->pAddr.show(0x2000 - 192);
  win.frame();
  EXPECT_TRUE(win.button("next").Disabled);

  // The CPU space: Back is disabled at 0000.
  win.w->peekMem.cur = 0;
  win.w->pAddr.show(0);
  win.frame();
  EXPECT_TRUE(win.button("back").Disabled);
  EXPECT_EQ(win.w->dumpAt, "the memory as the CPU sees it");
  win.w->pAddr.show(0x10);
  win.frame();
  EXPECT_FALSE(win.button("back").Disabled);
  // A full step back from 0x10 would pass the start, so it stops at 0000.
  win.frame(keyed(kovui::Key::PageUp));
  EXPECT_EQ(win.w->pAddr.TextField.Text, "0000");
}

TEST(BinaryWindow, HexDumpLines) {
  // The values sit at the edges of the printable range: 0x20 and 0x7E appear as themselves, 0x1F
  // and 0x7F as dots.
  const std::vector<u8> bytes{0x41, 0x00, 0x7E, 0x7F, 0x20, 0x1F, 0x80, 0x5A, 0x61};
  struct Case {
    int start, per;
    std::vector<std::string> lines;
  };
  // The short rows test the padding: 9 bytes fill 27 of the 48 hex columns at 16 a line, and the
  // remaining 21 are blanks.
  const Case cases[] = {
      {0x8000, 4, {"8000  41 00 7E 7F  A.~.", "8004  20 1F 80 5A   ..Z", "8008  61           a"}},
      {0x1FFE, 16, {"1FFE  41 00 7E 7F 20 1F 80 5A 61 " + std::string(48 - 27, ' ') + " A.~. ..Za"}},
      {0, 8, {"0000  41 00 7E 7F 20 1F 80 5A  A.~. ..Z", "0008  61                       a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hexDump(c.start, bytes, c.per), c.lines) << c.per;
  EXPECT_TRUE(hexDump(0, {}, 16).empty());
}

TEST(BinaryWindow, PokeDigits) {
  struct Case {
    const char* text;
    std::vector<u8> bytes;
    bool odd;
  };
  // Covers nothing typed, a lone digit, a digit left after a whole byte, and lower case. A lone
  // digit gives no bytes but sets odd.
  const Case cases[] = {{"", {}, false}, {"3", {}, true}, {"3E0", {0x3E}, true}, {"3e00ff", {0x3E, 0x00, 0xFF}, false}};
  for (const Case& c : cases) {
    const pokeDigits p = pokeBytes(c.text);
    EXPECT_EQ(p.bytes, c.bytes) << c.text;
    EXPECT_EQ(p.odd, c.odd) << c.text;
  }
}

TEST(BinaryWindow, SuccessfulLoadCloses) {
  test::TempDir dir("bin");
  dir.Write("code.bin", std::vector<u8>{1, 2, 3});
  Window win("48k", 0);
  win.w->file.Text = dir.Path() + "/code.bin";
  // The start is ticked but not edited, so it follows the load address, 0x8000.
  win.w->startChk.Checked = true;
  win.frame();
  ASSERT_EQ(win.w->note, "3 bytes, from 0x8000 to 0x8002. Then the program counter is set to 0x8000.");
  testing::internal::CaptureStdout();
  // The click returns 1, the sign to close. The message is printed and also kept in said for the
  // host.
  EXPECT_EQ(win.frame(test::clickIn(win.buttonRect("load"))), 1);
  const std::string said = "code.bin: 3 bytes loaded at 0x8000, and started at 0x8000";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Binary: " + said + "\n");
  EXPECT_EQ(win.w->said, said);
  EXPECT_EQ(win.m->memory.Read(0x8002), 3);
  EXPECT_EQ(win.m->cpu.PC, 0x8000);
}

TEST(BinaryWindow, PagingChangedAfterTheNoteRefusesTheLoad) {
  test::TempDir dir("bin");
  dir.Write("low.bin", std::vector<u8>{9, 9});
  Window win("plus3", 0);
  // With RAM at 0x0000 the window accepts the address, which sets canLoad.
  win.m->memory.SetPlus3Paging(0x01);  // all RAM
  win.w->file.Text = dir.Path() + "/low.bin";
  win.w->addr.show(0);
  win.frame();
  ASSERT_EQ(win.w->note, "2 bytes, from 0x0000 to 0x0001.");
  win.m->memory.SetPlus3Paging(0x00);  // ROM back at 0x0000 before the click
  // Called directly, without a frame in between: a refresh would notice the ROM and clear canLoad,
  // and the loader's own refusal would not be reached.
  EXPECT_FALSE(win.w->doLoad());
  const std::string want = "Not loaded: " + kRomNote + "(name a RAM page instead)";
  EXPECT_EQ(win.w->note, want);
  win.draw();  // the refusal stays until an input changes
  EXPECT_EQ(win.w->note, want);
  EXPECT_TRUE(win.w->refused);
  EXPECT_TRUE(win.w->said.empty());
}

TEST(BinaryWindow, EscapeAndTabOnHotMemory) {
  Window win("48k", 2);
  hotEditor& hot = *win.w->hot;
  win.frame(test::clickIn(hot.goRect));
  win.frame(typed("1"));
  // Escape undoes the typed digit and is used up by the box, so the window stays open.
  EXPECT_EQ(win.frame(keyed(kovui::Key::Escape)), 0);
  EXPECT_EQ(hot.goBox.TextField.Text, "8000");
  win.frame(keyed(kovui::Key::Tab));
  EXPECT_EQ(hot.mode, 1);
  // Tab in the go-to box goes there.
  win.frame(test::clickIn(hot.goRect));
  win.frame(typed("9000"));
  win.frame(keyed(kovui::Key::Tab));
  EXPECT_FALSE(hot.goBox.Active());
  // Tab in the box moves the editor to the typed address. The mode is still 1, so the same key did
  // not flip it as well.
  EXPECT_EQ(hot.pos, 0x9000);
  EXPECT_EQ(hot.mode, 1);
  EXPECT_EQ(win.frame(keyed(kovui::Key::Escape)), 1);
}

// The Hot Memory tab's Memory selector opens its list of spaces only where
// there is a choice: a 48K has the CPU space alone, and a click on the
// selector leaves the list shut (Escape then closes the window), as the
// Load file tab shows no selector there.
TEST(BinaryWindow, TheHotMemorySelectorOpensOnlyWithSpacesToChoose) {
  const struct {
    std::string_view model;
    bool opens;
  } cases[] = {{"48k", false}, {"128k", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Window win(c.model, 2);
    win.draw();
    const spacePicker& picker = win.w->hot->spacePicker;
    EXPECT_EQ(win.frame(test::clickIn(picker.selRect)), 0);
    EXPECT_EQ(picker.dropOpen, c.opens);
    win.draw();
    const auto draws = win.r.Draws();
    // Looks for the list's border among the draw calls, so the drawing is checked as well as the
    // flag.
    EXPECT_EQ(
        std::ranges::find(draws, kovui::Call::StrokeRect(picker.popRect, kovui::DarkTheme().Border, 1)) != draws.end(),
        c.opens);
    // Escape closes the list, or the window when no list is open.
    EXPECT_EQ(win.frame(keyed(kovui::Key::Escape)), c.opens ? 0 : 1);
  }
}

TEST(BinaryWindow, TabMovesTheFocusAndEscapeCloses) {
  Window win("48k", 0);
  // With nothing focused, Tab starts at the first input.
  win.frame(keyed(kovui::Key::Tab));
  EXPECT_TRUE(win.w->file.Active());
  win.frame(keyed(kovui::Key::Tab));
  EXPECT_TRUE(win.w->addr.Active());
  EXPECT_TRUE(win.w->addr.fresh);
  // The first digit after Tab replaces the old address instead of being added to it. Leaving the
  // field pads it to 0004.
  win.frame(typed("4"));
  EXPECT_EQ(win.w->addr.TextField.Text, "4");
  win.frame(keyed(kovui::Key::Tab));  // "Start at" unchecked: back to the file
  EXPECT_TRUE(win.w->file.Active());
  EXPECT_EQ(win.w->addr.TextField.Text, "0004");
  EXPECT_EQ(win.frame(keyed(kovui::Key::Escape)), 0);  // ends the editing
  EXPECT_EQ(win.frame(keyed(kovui::Key::Escape)), 1);
}

TEST(BinaryWindow, DrawsTheTabsWithTheListLast) {
  Window win("128k", 1);
  win.draw();
  const auto texts = win.r.Texts();
  for (const char* want : {"LOAD BINARY", "Address", "Bytes", "In the memory as the CPU sees it:", "Memory"})
    EXPECT_NE(std::ranges::find(texts, want), texts.end()) << want;
  win.frame(test::clickIn(win.w->memA));
  ASSERT_TRUE(win.w->peekMem.dropOpen);
  win.draw();
  const auto draws = win.r.Draws();
  // The border of the list is the last call, so nothing is drawn over the open list.
  EXPECT_EQ(draws.back(), kovui::Call::StrokeRect(win.w->peekMem.popRect, kovui::DarkTheme().Border, 1));
  // A tab under the pointer wants the hand.
  const auto tabRects = win.w->tabs.Layout(win.w->tabsArea, win.w->lineH);
  kovui::Input over;
  // Two pixels inside the third tab, with no button pressed: hovering is enough to ask for the
  // hand.
  over.MouseX = tabRects[2].X + 2, over.MouseY = tabRects[2].Y + 2;
  win.frame(keyed(kovui::Key::Escape));  // closes the list
  win.frame(over);
  EXPECT_TRUE(win.w->handWanted);
}

}  // namespace
}  // namespace tarvo
