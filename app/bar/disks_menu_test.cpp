#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/recent_files.hpp"
#include "app/disk/dsk.hpp"
#include "app/disk/fdc.hpp"

namespace tarvo {
namespace {

using test::BarFixture;

std::vector<std::string> labelsOf(const menuSpec& s) {
  std::vector<std::string> out;
  for (const menuEntry& e : s) out.push_back(e.sep ? "---" : e.label + (e.disabled ? " (off)" : ""));
  return out;
}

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
  for (const auto& recent : std::vector<std::vector<std::string>>{{}, {tape}, {gone, tape}}) {
    bar->recentFiles = recent;
    EXPECT_EQ(labelsOf(bar->recentDisksSpec()), std::vector<std::string>{"None (off)"});
  }
}

TEST_F(DisksMenuTest, FifteenRowsThenTheWayToTheWindow) {
  std::vector<std::string> recent;
  for (int i = 0; i < 17; i++) recent.push_back(disk(fmt::format("d{:02}.DSK", i)));
  recent.insert(recent.begin() + 3, dir.Write("game.dsk.bak", "x"));
  bar->recentFiles = recent;
  const menuSpec s = bar->recentDisksSpec();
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
  clock.Advance(std::chrono::milliseconds(1900));
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"a.dsk", "b.dsk"})) << "cached";
  clock.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(labelsOf(bar->recentDisksSpec()), (std::vector<std::string>{"b.dsk"}));
  std::filesystem::remove(b);
  const std::string c = disk("c.dsk");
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

}  // namespace
}  // namespace tarvo
