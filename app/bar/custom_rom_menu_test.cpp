// The Custom ROM menu of the bar: rows from the folder, the links, picks and
// the bank choice.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The bar on a temporary ROM folder, with opened links and notices collected in lists. Changes to
// the folder show in rows() only after a refresh, either called directly or made by a frame.
struct CustomROMMenuTest : test::BarFixture {
  RomFolder standard;
  test::TempDir dir{"rommenu"};
  std::vector<std::string> opened;

  void SetUp() override {
    test::BarFixture::SetUp();
    bar->romDir = dir.Path();
    // Links are recorded instead of being opened.
    bar->openLink = [this](std::string_view u) { opened.emplace_back(u); };
  }
  // The new machine replaces the fixture's, so its notices have to be hooked up again.
  void useModel(std::string_view model) {
    m = ModelMachine(standard, model);
    m->OnNotice = [this](std::string_view t) { notices.emplace_back(t); };
  }
  // 16384 bytes is the size a ROM bank must have. The fill byte shows afterwards which ROM a bank
  // holds.
  void addROM(const std::string& name, std::size_t size = 16384, u8 fill = 0xA5) {
    fs::create_directories(fs::path(dir / name).parent_path());
    (void)dir.Write(name, std::vector<u8>(size, fill));
  }
  // The labels of the Custom ROM menu as the bar last set them ("-" for a separator).
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const kovui::Item& i : bar->widget->cfg.Items[kMenuCustomROM].Items)
      out.push_back(i.Separator ? "-" : i.Label);
    return out;
  }
  const kovui::Item& row(std::size_t i) const { return bar->widget->cfg.Items[kMenuCustomROM].Items.at(i); }
  // Goes through the bar's dispatch as a menu pick does; sub is -1 for a pick of the row itself.
  void pick(int row, int sub = -1) { bar->dispatch(*m, {kMenuCustomROM, row, sub, true}); }
};

using strings = std::vector<std::string>;

TEST_F(CustomROMMenuTest, FolderThatCannotBeListedGivesOneDisabledRowAndTheBuiltInLinks) {
  (void)dir.Write("plain-file", "x");
  // A missing folder and a plain file in its place are handled alike: neither can be listed.
  for (const std::string& folder : {dir / "missing", dir / "plain-file"}) {
    bar->romDir = folder;
    bar->refreshCustomROMItems(*m);
    EXPECT_EQ(rows(), (strings{"No custom ROMs found", "-", "Download more ROMs"})) << folder;
    EXPECT_TRUE(row(0).Disabled);
    // The placeholder is row 0 and the separator row 1, so the links are at 2.
    EXPECT_EQ(bar->romMoreAt, 2);
    ASSERT_EQ(row(2).SubItems.size(), 2u);
    EXPECT_EQ(row(2).SubItems[0].Label, builtInROMArchives()[0].Label);
  }
  // A missing rom-archives.json is a normal case: the built-in links are used without a warning.
  EXPECT_EQ(printed(), "");
}

TEST_F(CustomROMMenuTest, FoldersGroupTheirROMsAndTopROMsFollowInByteOrder) {
  addROM("b.rom");
  addROM("a.ROM");
  (void)dir.Write("notes.txt", "x");
  addROM("Set/Sub/c.rom");
  addROM("Deep/One/Two/never.rom");
  addROM(".hidden/h.rom");
  addROM(".x.rom");
  bar->refreshCustomROMItems(*m);
  // Deep is absent because its only ROM lies one level too far down, and .hidden because folders
  // with a leading dot are skipped. The dot rule does not cover files, so .x.rom is listed; it
  // comes first since "." sorts before letters.
  EXPECT_EQ(rows(), (strings{"Set", ".x.rom", "a.ROM", "b.rom", "-", "Download more ROMs"}));
  ASSERT_EQ(row(0).SubItems.size(), 1u);
  EXPECT_EQ(row(0).SubItems[0].Label, "Sub/c.rom");
  EXPECT_EQ(bar->romMoreAt, 5);
}

TEST_F(CustomROMMenuTest, RowsFitBelowTheBar) {
  // The Sinclair face at zoom 2 with the Dark theme: rows of 16 + 2 x 4
  // pixels under a strip of 24.
  EXPECT_EQ(bar->romRowsFit(), (720 - 24) / 24);
  // (100 - 24) / 24 is 3, rounded down.
  H = 100;
  EXPECT_EQ(bar->romRowsFit(), 3);
  // Without a known window height the fallback of 12 is used.
  H = 0;
  EXPECT_EQ(bar->romRowsFit(), 12);
}

TEST_F(CustomROMMenuTest, LowWindowStillOffersFourLinks) {
  std::string file = "[";
  for (int i = 0; i < 6; ++i)
    file += fmt::format("{}{{\"text_label\": \"L{}\", \"url\": \"https://l{}.example/\"}}", i ? "," : "", i, i);
  (void)dir.Write("rom-archives.json", file + "]");
  addROM("a.rom");
  H = 100;
  bar->refreshCustomROMItems(*m);
  // Only 3 rows fit and one is taken, which leaves 3 - 1 - 1 = 1; the minimum of four still
  // applies, so four of the six links are kept.
  ASSERT_EQ(bar->romLinks.size(), 4u);
  EXPECT_EQ(bar->romLinks[3].URL, "https://l3.example/");
  EXPECT_EQ(row(std::size_t(bar->romMoreAt)).SubItems.size(), 4u);
}

TEST_F(CustomROMMenuTest, LinksFollowTheFileAndEachWarningIsPrintedOnce) {
  addROM("a.rom");
  (void)dir.Write("rom-archives.json", "[]");
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(rows(), (strings{"a.rom"}));
  EXPECT_EQ(bar->romMoreAt, 0);

  (void)dir.Write("rom-archives.json", R"([{"text_label": "One", "url": "https://one.example/"},
      {"text_label": "Two", "url": "ftp://two.example/"}, {"text_label": "Three", "url": "HTTP://three.example/x"}])");
  // The second refresh sees an unchanged file, so the warning must not appear again.
  bar->refreshCustomROMItems(*m);
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(rows(), (strings{"a.rom", "-", "Download more ROMs"}));
  // Two is dropped for its ftp address, and the scheme of Three is put into lower case.
  EXPECT_EQ(bar->romLinks,
            (std::vector<romArchive>{{"One", "https://one.example/"}, {"Three", "http://three.example/x"}}));
  EXPECT_EQ(printed(), "Warning: 1 entry of rom-archives.json left out: each needs a text_label and an http(s) url\n");

  // Sub row 1 is Three, since the dropped entry leaves no gap. Opening a link leaves the machine
  // alone.
  pick(bar->romMoreAt, 1);
  EXPECT_EQ(opened, (strings{"http://three.example/x"}));
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(m->customROM);

  // Removing the file changes the stamp too, which brings the built-in links back.
  fs::remove(dir / "rom-archives.json");
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(bar->romLinks, builtInROMArchives());
}

TEST_F(CustomROMMenuTest, UnreadableFileWarnsOnceUntilItChanges) {
  (void)dir.Write("rom-archives.json", "not json");
  // Three refreshes of the same bad file read it once and print one line.
  for (int i = 0; i < 3; ++i) bar->refreshCustomROMItems(*m);
  EXPECT_EQ(bar->romLinks, builtInROMArchives());
  const std::string once = printed();
  EXPECT_TRUE(once.starts_with("Warning: rom-archives.json is not a list of")) << once;
  EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 1) << once;
  (void)dir.Write("rom-archives.json", "still not json");
  bar->refreshCustomROMItems(*m);
  // printed() still holds the first warning, so two lines mean exactly one new one.
  const std::string twice = printed();
  EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 2) << twice;
}

TEST_F(CustomROMMenuTest, On48KAPickGoesIntoBank0AndResets) {
  useModel("48k");
  addROM("Set/mine.rom", 16384, 0x5A);
  bar->refreshCustomROMItems(*m);
  // A value other than 0, so that the reset after the pick can be seen in PC.
  m->cpu.PC = 0x1234;
  // Row 0 is the folder Set and sub row 0 its ROM. A 48K has a single bank, so the ROM is applied
  // at once without a bank choice.
  pick(0, 0);
  EXPECT_EQ(m->memory.rom[0][0], 0x5A);
  EXPECT_EQ(m->cpu.PC, 0);
  EXPECT_FALSE(bar->bankMode);
  EXPECT_EQ(notices, (strings{"Set/mine.rom is ROM bank 0 now, and the machine is reset"}));
}

TEST_F(CustomROMMenuTest, On128KThePickAsksForTheBankNext) {
  useModel("128k");
  addROM("mine.rom", 16384, 0x5A);
  bar->refreshCustomROMItems(*m);
  pick(0);
  EXPECT_TRUE(bar->bankMode);
  EXPECT_EQ(bar->pendingROM, "mine.rom");
  // 0xC3 is the first byte of the standard ROM: the first pick must not have written anything.
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(rows(), (strings{"Bank 0", "Bank 1"}));
  // The bank rows come without links, so a pick of a bank cannot be taken for the links row.
  EXPECT_EQ(bar->romMoreAt, 0);

  m->cpu.PC = 0x1234;
  // The menu now lists banks, so row 1 is bank 1 and no longer a ROM.
  pick(1);
  EXPECT_EQ(m->memory.rom[1][0], 0x5A);
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  EXPECT_EQ(m->cpu.PC, 0);
  EXPECT_FALSE(bar->bankMode);
  EXPECT_EQ(bar->pendingROM, "");
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(rows().front(), "mine.rom");
}

// A bank choice left open would turn the next pick in the ROM list into a bank number, so hiding
// the bar has to drop it. This test uses pointer frames instead of pick(), because the hiding
// comes from the pointer leaving the strip.
TEST_F(CustomROMMenuTest, BarHidingCancelsTheBankChoice) {
  useModel("128k");
  addROM("mine.rom");
  reveal();
  const kovui::Rect l = label(kMenuCustomROM);
  const auto openMenu = [&] {
    frame(l.X + l.W / 2, l.Y + l.H / 2);
    frame(l.X + l.W / 2, l.Y + l.H / 2);
  };
  openMenu();
  ASSERT_TRUE(bar->widget->menu);
  const kovui::Rect r = bar->widget->menu->itemRects.at(0);
  // The pointer is over the row for one frame before the press.
  frame(r.X + 4, r.Y + r.H / 2);
  in.LeftPressed = true;
  frame(r.X + 4, r.Y + r.H / 2);
  ASSERT_TRUE(bar->bankMode);
  EXPECT_FALSE(bar->widget->Active()) << "the pick closes the menu";
  bar->refreshCustomROMItems(*m);
  EXPECT_EQ(rows(), (strings{"Bank 0", "Bank 1"}));

  frame(300, 600);  // far below the strip: the bar hides
  EXPECT_EQ(bar->state, kBarHiding);
  EXPECT_FALSE(bar->bankMode);
  EXPECT_EQ(bar->pendingROM, "");
  frame(300, 600, 220);
  reveal();
  openMenu();
  ASSERT_TRUE(bar->widget->menu);
  // The reopened menu lists ROMs again instead of banks.
  EXPECT_EQ(bar->widget->menu->cfg.Items.at(0).Label, "mine.rom");
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  EXPECT_EQ(m->memory.rom[1][0], 0xC3);
  // mine.rom is filled with 0xA5 throughout, so 0xC3 followed by 0 can only be the standard bank.
  EXPECT_EQ(m->memory.rom[1][1], 0) << "bank 1 is still the standard one";
}

TEST_F(CustomROMMenuTest, WrongSizeIsRefusedAndTheMachineKeepsRunning) {
  useModel("48k");
  // The folder scan looks at names only, so a file of 10 bytes is still offered. Its size is
  // checked when it is applied.
  addROM("short.rom", 10);
  bar->refreshCustomROMItems(*m);
  m->cpu.PC = 0x1234;
  pick(0);
  EXPECT_EQ(notices, (strings{"short.rom could not be used as ROM bank 0: ROM bank must be 16384 bytes, got 10"}));
  EXPECT_EQ(m->memory.rom[0][0], 0xC3);
  // PC is unchanged: a refused ROM does not reset the machine.
  EXPECT_EQ(m->cpu.PC, 0x1234);
  EXPECT_FALSE(m->customROM);
}

// refreshCustomROMItems is not called here: the frame itself has to rescan the folder while the
// menu is open.
TEST_F(CustomROMMenuTest, OpenMenuFollowsTheFolderEveryFrame) {
  addROM("a.rom");
  reveal();
  frame(300, 20);
  const kovui::Rect l = label(kMenuCustomROM);
  frame(l.X + l.W / 2, l.Y + l.H / 2);
  ASSERT_TRUE(bar->widget->menu);
  ASSERT_EQ(bar->widget->openIndex, kMenuCustomROM);
  addROM("b.rom");
  // The pointer stays on the label, so the new row comes from the file and not from the menu being
  // opened again.
  frame(l.X + l.W / 2, l.Y + l.H / 2);
  ASSERT_TRUE(bar->widget->menu);
  EXPECT_EQ(bar->widget->menu->cfg.Items.at(1).Label, "b.rom");
}

// rom-archives.json edited while its links show in the open "Download more
// ROMs" submenu: the submenu shows the new links, and the row labelled Three
// opens Three's address.
TEST_F(CustomROMMenuTest, TheOpenLinksSubmenuShowsTheLinksItOpens) {
  (void)dir.Write("rom-archives.json", R"([{"text_label": "One", "url": "https://one.example/"},
      {"text_label": "Two", "url": "https://two.example/"}])");
  reveal();
  // The folder has no ROMs, which fixes the position of the links row.
  constexpr int kLinksRow = 2;  // No custom ROMs found, a separator, Download more ROMs
  ASSERT_TRUE(openSubmenu(kMenuCustomROM, kLinksRow));
  EXPECT_EQ(drawnSubRows(), (strings{"One", "Two"}));
  (void)dir.Write("rom-archives.json", R"([{"text_label": "Three", "url": "https://three.example/"},
      {"text_label": "Four", "url": "https://four.example/"}])");
  // The pointer rests on an open sub row while the file changes, so the submenu has to be updated
  // in place without closing.
  const kovui::Rect rest = bar->widget->menu->subMenu->itemRects.at(1);
  frame(rest.X + 4, rest.Y + 2);
  EXPECT_EQ(drawnSubRows(), (strings{"Three", "Four"}));
  // Clicked by label: the row drawn as Three and the entry of romLinks at its index must belong
  // together.
  ASSERT_TRUE(clickSubRow("Three"));
  EXPECT_EQ(opened, (strings{"https://three.example/"}));
}

TEST_F(CustomROMMenuTest, StoppedMachineRefusesROMsButOpensLinks) {
  addROM("a.rom");
  bar->refreshCustomROMItems(*m);
  // Stopped after the refresh, so the rows are still there to be picked.
  m->stopped = true;
  pick(0);
  EXPECT_EQ(notices, (strings{"No machine is running"}));
  // The links row is handled before anything that needs a running machine.
  pick(bar->romMoreAt, 0);
  EXPECT_EQ(opened, (strings{builtInROMArchives()[0].URL}));
}

}  // namespace
}  // namespace tarvo
