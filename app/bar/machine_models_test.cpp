#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "assets/roms/romset.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace tarvo {
namespace {

using machineconfig::Node;

using MachineMenuTest = test::BarFixture;

TEST_F(MachineMenuTest, BuiltInModelRowsFollowTheTable) {
  const std::vector<std::string> keys(bar->machineModelFlags.begin() + 5, bar->machineModelFlags.end());
  const std::vector<std::string> want = {
      "", "", "48k",   "128k", "", "",           "plus2",       "plus2a",       "plus3",
      "", "", "next",  "",     "", "spanish48k", "spanish128k", "spanishplus2", "spanishplus3",
      "", "", "ts2068"};
  EXPECT_EQ(keys, want);
  const auto& rows = bar->widget->cfg.Items[kMenuMachine].Items;
  ASSERT_EQ(rows.size(), 5 + want.size());
  EXPECT_EQ(rows[5].Separator, true);
  EXPECT_EQ(rows[6].Label, "Sinclair Research Ltd");
  EXPECT_EQ(rows[7].Label, "ZX Spectrum 48k");
  EXPECT_EQ(bar->modelKeyAt(7, -1), "48k");
  ASSERT_NE(rows[7].Checked, nullptr);
  for (std::size_t i = 5; i < rows.size(); ++i) {
    if (rows[i].Checked) {
      EXPECT_EQ(*rows[i].Checked, i == 7) << rows[i].Label;
    }
  }
  EXPECT_EQ(rows[7].Checked, bar->modelChecked.at("48k").get());
}

TEST_F(MachineMenuTest, IndentationAndSubmenus) {
  const std::vector<Node> nodes = {
      {.Type = "title", .Label = "Grey", .Indent = 2},
      {.Type = "model", .ID = "48k", .Label = "48", .Indent = 1},
      {.Type = "separator"},
      {.Type = "submenu",
       .Label = "Amstrad",
       .Indent = 3,
       .Items = {{.Type = "title", .Label = "Black", .Indent = 1}, {.Type = "model", .ID = "plus3", .Label = "+3"}}},
  };
  const auto built = bar->buildMachineNodes(nodes, "plus3");
  ASSERT_EQ(built.rows.size(), 4u);
  EXPECT_EQ(built.rows[0].Label, "    Grey");
  EXPECT_TRUE(built.rows[0].Title);
  EXPECT_EQ(built.rows[1].Label, "  48");
  EXPECT_FALSE(*built.rows[1].Checked);
  EXPECT_TRUE(built.rows[2].Separator);
  EXPECT_EQ(built.rows[3].Label, "Amstrad");
  ASSERT_EQ(built.rows[3].SubItems.size(), 2u);
  EXPECT_EQ(built.rows[3].SubItems[0].Label, "  Black");
  EXPECT_TRUE(*built.rows[3].SubItems[1].Checked);
  EXPECT_EQ(built.keys, (std::vector<std::string>{"", "48k", "", ""}));
  EXPECT_EQ(built.submenus.at(3), (std::vector<std::string>{"", "plus3"}));
}

// Stand-ins for the Next's boot chain, cards and setup, recording the calls.
class FakeNext final : public nextStartServices {
 public:
  void detachNextBootChain(Tarvo&) override { calls.push_back("detach"); }
  bool switchModelLive(Tarvo&, const std::string& key, const std::string&) override {
    calls.push_back("switch " + key);
    return !refuse;
  }
  nextFilesFound locateNextFiles(const std::string&) override { return found; }
  Result<std::string> nextDownloadDir(const std::string&) override {
    if (noFolder) return Failf("$HOME is not defined");
    return folder;
  }
  Result<bool> attachNextBootChain(Tarvo&, const nextcard::Files& f, bool, bool) override {
    calls.push_back("attach " + f.Dir);
    return false;
  }
  void requestHardReset(Tarvo&) override { calls.push_back("hard reset"); }
  std::string describeNextChain(Tarvo&) override { return "Next: chain"; }
  Result<std::string> insertOwnOrGivenCard(Tarvo&, const std::string& value, bool) override {
    calls.push_back("card " + value);
    return std::string();
  }
  std::unique_ptr<nextSetupWindow> openSetup(const std::string& folder, const std::string& note,
                                             const nextDownloadAddresses& a) override {
    calls.push_back("setup " + folder);
    offered = a;
    return newNextSetupWindow(folder, note, a, run, [this](const kovui::Input&) { return pasted; });
  }
  nextFilesFound found;
  bool refuse = false;  // the switch fails, as when the model's ROMs cannot be read
  bool noFolder = false;
  std::vector<std::string> calls;
  nextDownloadAddresses offered{"unset", "unset"};
  std::string folder = "/cfg/next";  // where the setup puts the boot files
  firmwareRunFunc run;               // the first-start window's setup
  std::pair<std::string, bool> pasted{"", false};
};

struct NextStartTest : test::BarFixture {
  FakeNext next;
  test::TempDir dir{"nextstart"};
  void SetUp() override {
    BarFixture::SetUp();
    bar->nextServices = &next;
    next.found = {.usable = true, .files = nextcard::In(dir.Path())};
  }
};

// A running machine is switched to the Next; a stopped one is started as a
// Next from the Machine menu, which the deck does before the bar's startNext.
// Either way the question of its own card comes first.
TEST_F(NextStartTest, SwitchingToTheNextAttachesTheChainAndTheSecondCard) {
  struct Case {
    std::string name, card2;
    i64 holder;                 // the machine that holds tarvo-card.img; 0: none
    std::string slot2, notice;  // slot2: the value given for slot 2, "" being the program's own card
    bool stopped = false;
    i64 bootHolder = 0;  // the machine that holds the boot card; 0: none
  };
  const std::string own = dir / "tarvo-card.img";
  const Case cases[] = {
      {"own card", "", 0, "", ""},
      {"held by this machine", "", 2, "", ""},
      {"-sdcard2 none", "none", 0, "none", ""},
      {"held by machine 1", "", 1, "none", "tarvo-card.img is in machine 1, so slot 2 of this Next is left empty"},
      {"started from a stopped machine", "", 0, "", "", true},
      {"boot card in machine 1", "", 0, "", "", false, 1},
      {"started from a stopped machine, boot card in machine 1", "", 0, "", "", true, 1},
  };
  for (const Case& c : cases) {
    next.calls.clear();
    notices.clear();
    bar->cards.reset();
    m->stopped = c.stopped;
    bar->nextCard2 = c.card2;
    bar->machineNumber = [](const Tarvo&) { return i64(2); };
    bar->cardUseOf = [&](const std::string& p) {
      if (p == own && c.holder) return cardUse{c.holder, 2};
      if (p == next.found.files.Card && c.bootHolder) return cardUse{c.bootHolder, 1};
      return cardUse{};
    };
    if (c.stopped) {
      bar->startNext(*m);
    } else {
      EXPECT_EQ(bar->switchModel(*m, "next"), c.bootHolder == 0) << c.name;
    }
    std::vector<std::string> want;
    if (!c.bootHolder) {
      if (!c.stopped) want = {"detach", "switch next"};
      want.insert(want.end(), {"attach " + dir.Path(), "hard reset", "card " + c.slot2});
    }
    EXPECT_EQ(next.calls, want) << c.name;
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice}) << c.name;
    // Only a Next whose boot card is taken waits in the SD CARDS window.
    EXPECT_EQ(bool(bar->cards), c.bootHolder != 0) << c.name;
    EXPECT_FALSE(bar->nextSetup) << c.name;
  }
}

TEST_F(NextStartTest, WithoutBootFilesTheFirstStartWindowOpens) {
  next.found = {.usable = false, .reason = "nextboot.rom is missing"};
  EXPECT_TRUE(bar->switchModel(*m, "next"));
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch next", "setup /cfg/next"}));
  EXPECT_TRUE(bar->nextSetup);
  EXPECT_EQ(next.offered.distribution, kNextDistributionURL);
  EXPECT_EQ(next.offered.bootROM, "");
  EXPECT_NE(printed().find("Next: boot files found but not usable: nextboot.rom is missing\n"), std::string::npos);

  bar->nextSetup.reset();
  next.calls.clear();
  next.noFolder = true;
  bar->startNext(*m);
  EXPECT_TRUE(next.calls.empty());
  EXPECT_FALSE(bar->nextSetup);
  EXPECT_EQ(notices,
            std::vector<std::string>{"The Next has no folder to keep its boot files in: $HOME is not defined"});
}

// A machine that could not become a Next gets no boot files, no first-start
// window and no second card, whether the files are there or not.
TEST_F(NextStartTest, ARefusedSwitchStartsNothingOfTheNext) {
  next.refuse = true;
  for (const bool usable : {true, false}) {
    next.calls.clear();
    next.found.usable = usable;
    EXPECT_FALSE(bar->switchModel(*m, "next")) << usable;
    EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch next"})) << usable;
    EXPECT_FALSE(bar->nextSetup) << usable;
    EXPECT_FALSE(bar->cards) << usable;
  }
  next.refuse = false;
  next.calls.clear();
  EXPECT_TRUE(bar->switchModel(*m, "plus3"));
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch plus3"}));
}

TEST_F(NextStartTest, ClassicNextAttachesNothing) {
  bar->nextClassic = true;
  EXPECT_TRUE(bar->switchModel(*m, "next"));
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch next"}));
  EXPECT_FALSE(bar->nextSetup);
  next.calls.clear();
  bar->nextClassic = false;
  EXPECT_TRUE(bar->switchModel(*m, "plus3"));
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch plus3"}));
}

// The first-start window in the bar, on a Next without boot files.
struct FirstStartTest : test::BarFixture {
  RomFolder roms;
  FakeNext next;
  test::TempDir dir{"firststart"};
  std::vector<nextcard::Options> runs;  // what each setup was asked
  void SetUp() override {
    m = ModelMachine(roms, "next");
    BarFixture::SetUp();
    bar->nextServices = &next;
    next.found = {.usable = false};
    next.folder = dir.Path();
    next.run = [this](const fetch::CancelToken&, const nextcard::Options& o, const nextcard::Progress& p) {
      runs.push_back(o);
      p(nextcard::Stage::Verifying, 1, 1);
      return Result<void>{};
    };
  }
  // The last frame drew the text t.
  bool shows(std::string_view t) const {
    const std::vector<std::string> texts = rec->Texts();
    return std::ranges::find(texts, t) != texts.end();
  }
  // Frames until the window has closed; false when it stays open.
  bool untilClosed() {
    for (int i = 0; i < 2000 && bar->nextSetup; i++) {
      frame(10, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !bar->nextSetup;
  }
  // Adds text to the field with the focus, as a paste.
  void paste(std::string text) {
    next.pasted = {std::move(text), true};
    frame(10, 10);
    next.pasted = {"", false};
  }
  // Puts an address into the Boot ROM field, the second one.
  void pasteBootROM(std::string url) {
    in.Keys = {kovui::Key::Tab};
    frame(10, 10);
    paste(std::move(url));
  }
};

TEST_F(FirstStartTest, TheWindowIsTheBarsAndItsReadyFilesAttachTheNext) {
  // The card and the DivMMC ROM are there already: the boot ROM is all the
  // setup lacks.
  const nextcard::Files there = nextcard::In(dir.Path());
  std::ofstream(there.Card, std::ios::binary) << std::string(512, 'c');
  std::ofstream(there.DivMMCROM, std::ios::binary) << std::string(8192, 'd');
  bar->startNext(*m);
  ASSERT_TRUE(bar->nextSetup);
  EXPECT_EQ(bar->nextSetup->folder(), dir.Path());
  EXPECT_TRUE(bar->Active());
  frame(10, 10);
  EXPECT_TRUE(shows("ZX SPECTRUM NEXT: FIRST START"));
  EXPECT_TRUE(shows("Boot ROM:"));

  // With the Boot ROM field empty and no nextboot.rom, Enter starts nothing.
  in.Keys = {kovui::Key::Enter};
  frame(10, 10);
  EXPECT_TRUE(runs.empty());
  ASSERT_TRUE(bar->nextSetup);

  pasteBootROM("  http://127.0.0.1:9/nextboot.rom ");
  in.Keys = {kovui::Key::Enter};
  frame(10, 10);
  ASSERT_TRUE(untilClosed());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Dir, dir.Path());
  EXPECT_EQ(runs[0].BootROMURL, "http://127.0.0.1:9/nextboot.rom");
  EXPECT_EQ(runs[0].DistributionURL, kNextDistributionURL);
  EXPECT_EQ(next.calls,
            (std::vector<std::string>{"setup " + dir.Path(), "attach " + dir.Path(), "hard reset", "card "}));
  EXPECT_FALSE(bar->Active());
}

TEST_F(FirstStartTest, NotNowClosesItWithNothingAttached) {
  bar->startNext(*m);
  frame(10, 10);
  in.Keys = {kovui::Key::Escape};
  frame(10, 10);
  EXPECT_FALSE(bar->nextSetup);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(next.calls, std::vector<std::string>{"setup " + dir.Path()});
}

TEST_F(FirstStartTest, AFailedDownloadShowsTheFailedPageAndCloseAttachesNothing) {
  fetch::test::Server srv;  // answers 404 to everything
  next.run = nullptr;       // the real setup
  bar->startNext(*m);
  frame(10, 10);
  paste(srv.URL("/dist.zip"));  // the Distribution field has the focus first
  pasteBootROM(srv.URL("/nextboot.rom"));
  in.Keys = {kovui::Key::Enter};
  frame(10, 10);
  for (int i = 0; i < 2000 && !shows("Try again"); i++) {
    frame(10, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(shows("Try again"));
  EXPECT_TRUE(shows("The files could not be made ready"));
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].path, "/nextboot.rom");
  in.Keys = {kovui::Key::Escape};
  frame(10, 10);
  EXPECT_FALSE(bar->nextSetup);
  EXPECT_EQ(next.calls, std::vector<std::string>{"setup " + dir.Path()});
}

TEST_F(FirstStartTest, ItComesAfterTheDisksWindowAndBeforeTheTextWindow) {
  bar->startNext(*m);
  bar->activeModal = kovui::NewTextModal("ABOUT", "About this.", true);
  frame(10, 10);
  EXPECT_TRUE(shows("ZX SPECTRUM NEXT: FIRST START"));
  EXPECT_FALSE(shows("ABOUT"));
  auto disks = std::make_unique<test::CountingWindow>();
  test::CountingWindow* d = disks.get();
  bar->disks = std::move(disks);
  frame(10, 10);
  EXPECT_EQ(d->draws, 1);
  EXPECT_EQ(d->updates, 1);
  EXPECT_FALSE(shows("ZX SPECTRUM NEXT: FIRST START"));
  bar->disks.reset();
  in.Keys = {kovui::Key::Escape};  // the first-start window takes it
  frame(10, 10);
  EXPECT_FALSE(bar->nextSetup);
  EXPECT_TRUE(bar->activeModal);
}

}  // namespace
}  // namespace tarvo
