/*
 * Checks the path from the bar's recent files to a disk in the drive: which paths count as disks,
 * how rows are labelled, when the cached listing is renewed, and what choosing a row does. The
 * early tests read the menu entries directly, while the last two work the drawn submenu with the
 * pointer. Disk images are real files in a temporary folder, and time comes from the fixture's
 * clock, so a test can delete a file and then step past the cache's age without waiting.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/recent_files.hpp"
#include "app/disk/dsk.hpp"
#include "app/disk/fdc.hpp"

namespace tarvo {
namespace {

using test::BarFixture;

// Flattens a menu to text so that one comparison covers order, separators and disabled entries.
std::vector<std::string> labelsOf(const menuSpec& s) {
  std::vector<std::string> out;
  for (const menuEntry& e : s) out.push_back(e.sep ? "---" : e.label + (e.disabled ? " (off)" : ""));
  return out;
}

// The ending counts in any case, but it must close the whole path and include the dot: a folder
// named a.dsk does not make its readme a disk, and a bare "dsk" is none.
TEST(RecentDiskNamesTest, IsDiskPath) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"/a/GAME.DSK", true},    {"game.dsk", true},         {"x.Dsk", true}, {"/a/game.dsk.bak", false},
      {"/a.dsk/readme", false}, {"c:\\d.dsk\\file", false}, {"dsk", false},  {"/a/game.tap", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDiskPath(c.path), c.want) << c.path;
}

TEST(RecentDiskNamesTest, LabelsTellSharedNamesByTheirFolder) {
  // Two rows share a.dsk, so both gain their folder; b.dsk is alone and stays bare.
  EXPECT_EQ(recentLabels({"/x/one/a.dsk", "/x/b.dsk", "/x/two/a.dsk"}),
            (std::vector<std::string>{"a.dsk (one)", "b.dsk", "a.dsk (two)"}));
}

struct DisksMenuTest : BarFixture {
  test::TempDir dir{"recentdisks"};
  std::string disk(const std::string& name) { return dir.Write(name, std::vector<u8>(kRawDiskBytes, 0xE5)); }
};

TEST_F(DisksMenuTest, NoneWithoutAnExistingDisk) {
  const std::string tape = dir.Write("a.tap", "x");
  const std::string gone = dir / "gone.dsk";
  // The clock stands still between the rounds. The changed list alone makes the bar look again.
  for (const auto& recent : std::vector<std::vector<std::string>>{{}, {tape}, {gone, tape}}) {
    bar->recentFiles = recent;
    EXPECT_EQ(labelsOf(bar->recentDisksSpec()), std::vector<std::string>{"None (off)"});
  }
}

TEST_F(DisksMenuTest, FifteenRowsThenTheWayToTheWindow) {
  std::vector<std::string> recent;
  for (int i = 0; i < 17; i++) recent.push_back(disk(fmt::format("d{:02}.DSK", i)));
  // This file exists but is no disk. It sits at index 3, and d03 must still be the fourth row
  // because it is dropped before the rows are counted.
  recent.insert(recent.begin() + 3, dir.Write("game.dsk.bak", "x"));
  bar->recentFiles = recent;
  const menuSpec s = bar->recentDisksSpec();
  // 15 disks, a separator and the closing entry. The 17 disks found leave 17 - 15 = 2 for its
  // count.
  ASSERT_EQ(s.size(), 17u);
  EXPECT_EQ(s[0].label, "d00.DSK");
  EXPECT_EQ(s[3].label, "d03.DSK");
  EXPECT_EQ(s[14].label, "d14.DSK");
  EXPECT_TRUE(s[15].sep);
  EXPECT_EQ(s[16].label, "2 more: Manage Disks...");
  // It opens the window, which a 48K refuses.
  ASSERT_TRUE(pick(s, *m, 16, -1));
  EXPECT_EQ(notices.back(), "This model has no disk drive: switch to a +3 first, from the Machine menu");
  EXPECT_EQ(bar->disks, nullptr);
}

TEST_F(DisksMenuTest, ADeletedDiskGoesWithinTwoSecondsOrWhenTheListChanges) {
  const std::string a = disk("a.dsk"), b = disk("b.dsk");
  bar->recentFiles = {a, b};
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"a.dsk", "b.dsk"}));
  std::filesystem::remove(a);
  // 1.9 s is within the cache's age, so the deleted disk is still listed; the next step brings the
  // age to 2.1 s.
  clock.Advance(std::chrono::milliseconds(1900));
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"a.dsk", "b.dsk"})) << "cached";
  clock.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"b.dsk"}));
  std::filesystem::remove(b);
  const std::string c = disk("c.dsk");
  // A different list misses the cache with no time passing. b is deleted but still among the
  // recent files, so the new lookup has to drop it.
  bar->recentFiles = {c, b};
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"c.dsk"})) << "at once";
}

TEST_F(DisksMenuTest, APickPutsTheDiskInTheDrive) {
  InstallDrive(*m);
  m->io.EnableFDC();
  const std::string a = disk("a.dsk");
  bar->recentFiles = {a};
  ASSERT_TRUE(pick(bar->recentDisksSpec(), *m, 0, -1));
  EXPECT_EQ(fdcOf(m->io)->diskFilename(), a);
  EXPECT_EQ(bar->diskFolder, dir.Path());
}

TEST_F(DisksMenuTest, TheWindowOpensOnAPlus3AndDraws) {
  InstallDrive(*m);
  m->io.EnableFDC();
  ASSERT_TRUE(fdcOf(m->io)->LoadDisk(disk("work.dsk")));
  bar->openDisks(*m);
  ASSERT_NE(bar->disks, nullptr);
  frame(300, 300);
  frame(300, 300);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "FLOPPY DISKS"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Drive A: work.dsk: the same as its file"), texts.end());
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_EQ(bar->disks, nullptr);
}

// Storage > Recent Disks with the pointer, read as the submenu is drawn: a
// chosen disk goes first among the recent files, and the rows drawn next
// time say so; the row labelled A.dsk then loads A.dsk.
TEST_F(DisksMenuTest, TheRowChosenLoadsTheDiskItsLabelNames) {
  InstallDrive(*m);
  m->io.EnableFDC();
  const std::string a = disk("A.dsk"), b = disk("B.dsk"), c = disk("C.dsk");
  bar->recentFiles = {a, b, c};
  reveal();
  constexpr int kRecentRow = 2;  // Floppy Disk, Load Disk..., Recent Disks
  ASSERT_TRUE(openSubmenu(kMenuStorage, kRecentRow));
  EXPECT_EQ(drawnSubRows(), (std::vector<std::string>{"A.dsk", "B.dsk", "C.dsk"}));
  ASSERT_TRUE(clickSubRow("C.dsk"));
  EXPECT_EQ(fdcOf(m->io)->diskFilename(), c);
  // The choice moved C to the front, which also changes the cache key, so the submenu opened next
  // shows the new order at once.
  EXPECT_EQ(bar->recentFiles, (std::vector<std::string>{c, a, b}));
  ASSERT_TRUE(openSubmenu(kMenuStorage, kRecentRow));
  EXPECT_EQ(drawnSubRows(), (std::vector<std::string>{"C.dsk", "A.dsk", "B.dsk"}));
  // A has moved from the first row to the second. A row tied to its old position would load
  // another disk here.
  ASSERT_TRUE(clickSubRow("A.dsk"));
  EXPECT_EQ(fdcOf(m->io)->diskFilename(), a);
  EXPECT_EQ(notices.back(), "The disk A.dsk is in the drive");
}

// With 17 recent disks the first is deleted while the submenu is open: within
// two seconds its row is gone from the open submenu, the count of the rest
// follows, and the row drawn first loads the disk it names.
TEST_F(DisksMenuTest, ADeletedDiskLeavesTheOpenSubmenu) {
  InstallDrive(*m);
  m->io.EnableFDC();
  std::vector<std::string> recent;
  for (int i = 1; i <= 17; i++) recent.push_back(disk(fmt::format("d{:02}.dsk", i)));
  bar->recentFiles = recent;
  reveal();
  ASSERT_TRUE(openSubmenu(kMenuStorage, 2));
  std::vector<std::string> want;
  for (int i = 1; i <= 15; i++) want.push_back(fmt::format("d{:02}.dsk", i));
  // The separator is drawn as a row with empty text.
  want.insert(want.end(), {"", "2 more: Manage Disks..."});
  ASSERT_EQ(drawnSubRows(), want);
  std::filesystem::remove(recent[0]);
  // The pointer rests on a row of the submenu, frames of 100 ms.
  const kovui::Rect rest = bar->widget->menu->subMenu->itemRects.at(4);
  int waited = 0;
  // Ends as soon as the first row changes. If it never does, 21 frames run and waited stops at
  // 2100, which fails the check below.
  for (; waited <= 2000 && drawnSubRows().front() == "d01.dsk"; waited += 100) frame(rest.X + 4, rest.Y + 2, 100);
  EXPECT_LE(waited, 2000);
  // Without d01, d16 moves up into the fifteenth row, ahead of the separator, and 16 - 15 leaves 1
  // more.
  want.erase(want.begin());
  want.insert(want.begin() + 14, "d16.dsk");
  want.back() = "1 more: Manage Disks...";
  EXPECT_EQ(drawnSubRows(), want);
  ASSERT_TRUE(clickSubRow("d02.dsk"));
  EXPECT_EQ(fdcOf(m->io)->diskFilename(), recent[1]);
}

}  // namespace
}  // namespace tarvo
