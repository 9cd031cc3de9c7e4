// Putting a snapshot's cards into a Next through the bar.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/bar/next_start.hpp"
#include "app/card/card_records.hpp"
#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/machine/next_state.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// Carries just the path of the first card, with no boot files behind it.
class CardChain final : public NextBootChain {
 public:
  explicit CardChain(std::string p) : path(std::move(p)) {}
  std::string cardPath() const override { return path; }
  std::string path;
};

// A boot chain that is a DivMMC with the card in slot 1.
class ChainServices final : public nextStartServices {
 public:
  void detachNextBootChain(Tarvo&) override {}
  bool switchModelLive(Tarvo&, const std::string&, const std::string&) override { return true; }
  nextFilesFound locateNextFiles(const std::string&) override { return found; }
  std::vector<std::string> nextFilesDirs(const std::string&) override { return dirs; }
  Result<std::string> nextDownloadDir(const std::string&) override { return std::string("/cfg/next"); }
  Result<bool> attachNextBootChain(Tarvo& m, const nextcard::Files& f, bool, bool) override {
    // Recorded before anything can fail, so attached counts the attempts and not the successes.
    attached.push_back(f.Card);
    // Emptying the second slot here means that a second card seen after an attach can only have
    // been put in by mountCards itself.
    RemoveSecondCard(m);
    auto card = openSDCardImage(f.Card, false);
    if (!card) return Fail(card.error());
    // The size is read ahead of the call below, which moves the image out of card; within one call
    // the order in which arguments are evaluated is not fixed.
    const u64 size = *card->Size(f.Card);
    (void)EnableDivMMC(m, std::move(card->image), size, std::vector<u8>(8192));
    m.next = std::make_unique<CardChain>(f.Card);
    return false;
  }
  void requestHardReset(Tarvo&) override {}
  std::string describeNextChain(Tarvo&) override { return {}; }
  Result<std::string> insertOwnOrGivenCard(Tarvo&, const std::string&, bool) override { return std::string(); }
  std::unique_ptr<nextSetupWindow> openSetup(const std::string&, const std::string&,
                                             const nextDownloadAddresses&) override {
    return nullptr;
  }
  nextFilesFound found;
  std::vector<std::string> dirs, attached;
};

// The order of the members matters: next is built from roms, and both card files are written into
// dir, so roms and dir must come before them and are destroyed after them.
struct CardMount : test::BarFixture {
  RomFolder roms;
  test::TempDir dir{"cardmount"};
  ChainServices chain;
  std::unique_ptr<Tarvo> next = ModelMachine(roms, "next");
  std::string one = test::writeCardFile(dir / "one.img", 1 << 20, 1);
  std::string two = test::writeCardFile(dir / "two.img", 1 << 20, 2);

  void SetUp() override {
    // The base set-up runs first, before the bar is given its services.
    BarFixture::SetUp();
    bar->nextServices = &chain;
    chain.found = {.usable = true, .files = nextcard::In(dir.Path()), .reason = ""};
  }
  // The paths of the mounted cards in the order mountedCards gives them; an empty slot adds no
  // entry.
  std::vector<std::string> slots() {
    std::vector<std::string> out;
    for (const mountedCard& c : mountedCards(*next)) out.push_back(c.path);
    return out;
  }
};

// Each refusal is reached by satisfying the checks before it: the machine, then the first card,
// then the boot files. An empty reason is worded as "none were found". The empty attached list at
// the end shows that no call got as far as the chain.
TEST_F(CardMount, RefusalsBeforeAnythingChanges) {
  EXPECT_EQ(bar->mountCards(*m, one, "", false).error().Message(), "only a Next has cards");
  EXPECT_EQ(bar->mountCards(*next, "", two, false).error().Message(), "there is no card for the first slot");
  chain.found = {.usable = false, .files = {}, .reason = "/x: no boot ROM"};
  EXPECT_EQ(bar->mountCards(*next, one, "", false).error().Message(),
            "the Next's boot files are not in place (/x: no boot ROM); start a Next on its own once, or run with "
            "-next-firmware setup, and they are fetched");
  chain.found.reason.clear();
  EXPECT_EQ(bar->mountCards(*next, one, "", false).error().Message(),
            "the Next's boot files are not in place (none were found); start a Next on its own once, or run with "
            "-next-firmware setup, and they are fetched");
  EXPECT_TRUE(chain.attached.empty());
}

TEST_F(CardMount, TheChainIsAttachedAgainUnlessTheSlotsHoldTheFiles) {
  ASSERT_TRUE(bar->mountCards(*next, one, two, false).has_value());
  EXPECT_EQ(slots(), (std::vector<std::string>{one, two}));
  // The added "./" makes the text differ while the file stays the same, which must not count as a
  // change.
  ASSERT_TRUE(bar->mountCards(*next, dir / "./one.img", two, false).has_value());
  EXPECT_EQ(chain.attached.size(), 1u);  // the same files: left alone
  // A second card the snapshot does not record goes.
  ASSERT_TRUE(bar->mountCards(*next, one, "", false).has_value());
  EXPECT_EQ(chain.attached.size(), 2u);
  EXPECT_EQ(slots(), (std::vector<std::string>{one}));

  // The slots hold only the first card now, so asking for a second attaches the chain again before
  // the missing file is noticed; the first card is still mounted afterwards.
  auto bad = bar->mountCards(*next, one, dir / "none.img", false);
  ASSERT_FALSE(bad.has_value());
  // Only the start is compared, as the rest is the wrapped error's own text. The message names the
  // file without its folder.
  EXPECT_TRUE(bad.error().Message().starts_with("the second card none.img could not be used: open "));
  EXPECT_EQ(slots(), (std::vector<std::string>{one}));
}

TEST_F(CardMount, CardFoldersAreTheBootFileFoldersThatExist) {
  // One path that does not exist, one folder and one plain file: only the folder may come back.
  chain.dirs = {dir / "no", dir.Path(), one};
  EXPECT_EQ(bar->cardDirsOf(), (std::vector<std::string>{dir.Path()}));
}

}  // namespace
}  // namespace tarvo
