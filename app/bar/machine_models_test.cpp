#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"

namespace tarvo {
namespace {

using machineconfig::Node;

using MachineMenuTest = test::BarFixture;

TEST_F(MachineMenuTest, BuiltInModelRowsFollowTheTable) {
  const std::vector<std::string> keys(bar->machineModelFlags.begin() + 5, bar->machineModelFlags.end());
  const std::vector<std::string> want = {"",        "",     "48k",         "128k",         "",
                                         "",        "plus2", "plus2a",     "plus3",        "",
                                         "",        "next", "",            "",             "spanish48k",
                                         "spanish128k", "spanishplus2", "spanishplus3", "", "",
                                         "ts2068"};
  EXPECT_EQ(keys, want);
  const auto& rows = bar->widget->cfg.Items[kMenuMachine].Items;
  ASSERT_EQ(rows.size(), 5 + want.size());
  EXPECT_EQ(rows[5].Separator, true);
  EXPECT_EQ(rows[6].Label, "Sinclair Research Ltd");
  EXPECT_EQ(rows[7].Label, "ZX Spectrum 48k");
  EXPECT_EQ(bar->modelKeyAt(7, -1), "48k");
  ASSERT_NE(rows[7].Checked, nullptr);
  for (std::size_t i = 5; i < rows.size(); ++i) {
    if (rows[i].Checked) EXPECT_EQ(*rows[i].Checked, i == 7) << rows[i].Label;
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
  void switchModelLive(Tarvo&, const std::string& key, const std::string&) override {
    calls.push_back("switch " + key);
  }
  nextFilesFound locateNextFiles(const std::string&) override { return found; }
  Result<std::string> nextDownloadDir(const std::string&) override {
    if (noFolder) return Failf("$HOME is not defined");
    return std::string("/cfg/next");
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
  std::unique_ptr<barWindow> openSetup(const std::string& folder, const std::string&,
                                       const nextDownloadAddresses& a) override {
    calls.push_back("setup " + folder);
    offered = a;
    return std::make_unique<test::CountingWindow>();
  }
  nextFilesFound found;
  bool noFolder = false;
  std::vector<std::string> calls;
  nextDownloadAddresses offered{"unset", "unset"};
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

TEST_F(NextStartTest, SwitchingToTheNextAttachesTheChainAndTheSecondCard) {
  struct Case {
    std::string name, card2;
    i64 holder;  // the machine that holds tarvo-card.img; 0: none
    std::string slot2, notice;  // slot2: the value given for slot 2, "" being the program's own card
  };
  const std::string own = dir / "tarvo-card.img";
  const Case cases[] = {
      {"own card", "", 0, "", ""},
      {"held by this machine", "", 2, "", ""},
      {"-sdcard2 none", "none", 0, "none", ""},
      {"held by machine 1", "", 1, "none", "tarvo-card.img is in machine 1, so slot 2 of this Next is left empty"},
  };
  for (const Case& c : cases) {
    next.calls.clear();
    notices.clear();
    bar->nextCard2 = c.card2;
    bar->machineNumber = [](const Tarvo&) { return i64(2); };
    bar->cardUseOf = [&](const std::string& p) { return p == own && c.holder ? cardUse{c.holder, 2} : cardUse{}; };
    bar->switchModel(*m, "next");
    EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch next", "attach " + dir.Path(), "hard reset",
                                                    "card " + c.slot2}))
        << c.name;
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice}) << c.name;
  }
}

TEST_F(NextStartTest, WithoutBootFilesTheFirstStartWindowOpens) {
  next.found = {.usable = false, .reason = "nextboot.rom is missing"};
  bar->switchModel(*m, "next");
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
  EXPECT_EQ(notices, std::vector<std::string>{"The Next has no folder to keep its boot files in: $HOME is not defined"});
}

TEST_F(NextStartTest, ClassicNextAttachesNothing) {
  bar->nextClassic = true;
  bar->switchModel(*m, "next");
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch next"}));
  EXPECT_FALSE(bar->nextSetup);
  next.calls.clear();
  bar->nextClassic = false;
  bar->switchModel(*m, "plus3");
  EXPECT_EQ(next.calls, (std::vector<std::string>{"detach", "switch plus3"}));
}

}  // namespace
}  // namespace tarvo
