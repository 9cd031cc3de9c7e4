#include "app/program/overlays.hpp"

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/input/files.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

TEST(DrawOverlays, DrawsTheLayersThatExistInOrder) {
  const std::vector<std::string> names = {"play",    "tape",   "demo",  "deck",  "console",
                                          "drawer",  "bar",    "drop",  "manual"};
  for (std::size_t missing = 0; missing <= names.size(); missing++) {
    SCOPED_TRACE(missing);
    std::vector<std::string> drawn;
    overlayLayers l;
    std::function<void(int, int)>* slots[] = {&l.playButton, &l.tapeDeck, &l.demo,       &l.deck,     &l.console,
                                              &l.drawer,     &l.bar,      &l.dropChoice, &l.manualAsk};
    std::vector<std::string> want;
    for (std::size_t i = 0; i < names.size(); i++) {
      if (i == missing) continue;
      *slots[i] = [&drawn, n = names[i]](int w, int h) {
        drawn.push_back(n + "@" + std::to_string(w) + "x" + std::to_string(h));
      };
      want.push_back(names[i] + "@640x480");
    }
    drawOverlays(l, 640, 480);
    EXPECT_EQ(drawn, want);
  }
}

// The inputs a drop plan is given.
struct Planned {
  std::vector<std::string> paths;
  bool idle = false, slot2 = false, shift = false;
  int plain = -1, shifted = -1;
};

struct Drop : ::testing::Test {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  MachineFiles files;
  std::vector<std::string> said;
  std::vector<Planned> plans;
  dropTarget t;
  test::TempDir dir{"drop"};

  void SetUp() override {
    t.current = [this]() -> Tarvo& { return *m; };
    t.files = &files;
    t.say = [this](std::string_view s) { said.emplace_back(s); };
    t.planDrop = [this](const std::vector<std::string>& p, bool idle, bool slot2, bool shift, int plain, int shifted,
                        std::vector<std::string>&, std::vector<std::string>&, std::vector<std::string>& load) {
      plans.push_back({p, idle, slot2, shift, plain, shifted});
      load = p;
    };
  }
};

TEST_F(Drop, WithoutABarPlainDropsAskAndShiftDropsRun) {
  openDroppedFiles(t, {"a.txt"}, false, 10);
  openDroppedFiles(t, {"a.txt"}, true, 10);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].plain, 0);
  EXPECT_EQ(plans[0].shifted, 2);
  EXPECT_FALSE(plans[0].shift);
  EXPECT_TRUE(plans[1].shift);
}

// A Next at its idle prompt with its floppy controller on but no card in slot
// 2 is not planned for the card, so a dropped text file reaches the loader.
TEST_F(Drop, OnlyASlot2CardMakesTheDropPlanForTheCard) {
  m->io.hasFDC = true;
  t.atIdlePrompt = [](Tarvo&) { return true; };
  for (bool card : {false, true}) {
    t.hasSlot2Card = [card](Tarvo&) { return card; };
    openDroppedFiles(t, {"notes.txt"}, false, 0);
    EXPECT_TRUE(plans.back().idle);
    EXPECT_EQ(plans.back().slot2, card);
  }
}

TEST_F(Drop, FilesTakenByTheConsoleAreNotPlanned) {
  std::vector<std::pair<std::string, bool>> offered;
  t.takeFile = [&offered](const std::string& p, bool fromMenu) {
    offered.emplace_back(p, fromMenu);
    return p.ends_with(".sym");
  };
  openDroppedFiles(t, {"a.sym", "b.tap"}, false, 10);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].paths, std::vector<std::string>{"b.tap"});
  openDroppedFiles(t, {"c.sym"}, false, -1);
  EXPECT_EQ(plans.size(), 1u);  // nothing left to plan
  EXPECT_EQ(offered, (std::vector<std::pair<std::string, bool>>{{"a.sym", false}, {"b.tap", false}, {"c.sym", true}}));
}

TEST_F(Drop, EachLoadedFileSaysItsSentence) {
  // A screen file loads straight into the picture.
  std::vector<u8> scr(6912, 0);
  scr[0] = 0xAA;
  const std::string path = dir.Write("x.scr", scr);
  t.planDrop = nullptr;
  openDroppedFiles(t, {path}, false, 0);
  EXPECT_EQ(said, std::vector<std::string>{"The screen x.scr is now on display"});
  EXPECT_EQ(m->screen.bitmap[0], 0xAA);
}

struct DropWithBar : test::BarFixture {};

TEST_F(DropWithBar, TheBarsPreferencesAndRecentFiles) {
  bar->dropPlain = 1;
  bar->dropShift = 0;
  MachineFiles files;
  Planned got;
  dropTarget t;
  t.bar = bar.get();
  t.current = [this]() -> Tarvo& { return *m; };
  t.files = &files;
  t.planDrop = [&got](const std::vector<std::string>& p, bool, bool, bool, int plain, int shifted,
                      std::vector<std::string>&, std::vector<std::string>&, std::vector<std::string>&) {
    got.paths = p;
    got.plain = plain;
    got.shifted = shifted;
  };
  openDroppedFiles(t, {"/tmp/a.tap", "/tmp/b.sym", "/tmp/c.z80"}, false, 5);
  EXPECT_EQ(got.plain, 1);
  EXPECT_EQ(got.shifted, 0);
  // Without a console a symbol file is a file like any other.
  EXPECT_EQ(got.paths, (std::vector<std::string>{"/tmp/a.tap", "/tmp/b.sym", "/tmp/c.z80"}));
  EXPECT_EQ(bar->recentFiles, (std::vector<std::string>{"/tmp/c.z80", "/tmp/a.tap"}));
}

}  // namespace
}  // namespace tarvo
