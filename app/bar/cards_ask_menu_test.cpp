/*
 * Drives the cards dialog through the bar, both with key presses run through whole frames and with
 * answers passed straight to answerCards. The fixture records a card, deletes its file and opens
 * the dialog on a folder of candidates, collecting the plans and cancels that come back. A last
 * test goes in through the multisnapshot loader, with the card search and the loader replaced by
 * lambdas. The tests read the dialog through a raw pointer, which may be used only until the bar
 * retires the dialog.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/card/card_testing.hpp"
#include "app/snapshot/multisnapshot.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr i64 kMB = 1 << 20;

struct CardsAskBarTest : test::BarFixture {
  test::TempDir dir{"cardsaskbar"};
  std::vector<cardPlan> given;
  int cancelled = 0;

  // A dialog for one card "card.img" of 3 MB whose file is gone; the folder
  // holds the given candidates.
  tarvo::cardsAsk* ask(const std::vector<std::pair<std::string, i64>>& files) {
    // The order matters: the identity is read from the file, so it must exist for the record and
    // be removed before the search runs. Otherwise the search would find the original and nothing
    // would be missing.
    const std::string gone = dir / "card.img";
    test::writeCardFile(gone, 3 * kMB, 0x42, 4);
    const cardRecord rec = recordOfCard(1, gone, *nextcard::IdentityOfFile(gone));
    fs::remove(gone);
    // The candidates are filled with 0x43 and the original with 0x42, so none of them has the
    // recorded content.
    for (const auto& [name, size] : files) test::writeCardFile(dir / name, size, 0x43, 4);
    auto search = std::make_shared<cardSearch>();
    search->dirs = {dir.Path()};
    cardNeed need{.machine = 0, .label = "", .recs = {rec}, .found = search->find(0, {rec})};
    auto a = newCardsAsk(
        "game.tvs", false, {std::move(need)}, search, [this](const cardPlan& p) { given.push_back(p); },
        [this] { ++cancelled; });
    // Taken before the move, since a is null afterwards.
    tarvo::cardsAsk* d = a.get();
    bar->askForCards(std::move(a));
    return d;
  }
  // The key goes through a full frame, so the dialog's own key handling turns it into an answer.
  void press(kovui::Key k) {
    in.Keys = {k};
    frame(10, 10);
  }
};

// The same key does two things: in the asking state Enter means Choose, and once the state is
// ready it means Load, which hands over the plan and closes the dialog.
TEST_F(CardsAskBarTest, EnterChoosesTheRowAndThenLoads) {
  tarvo::cardsAsk* d = ask({{"other.img", 3 * kMB}});
  frame(10, 10);
  EXPECT_EQ(rec->Texts().front(), "THE CARDS OF THE SNAPSHOT");
  press(kovui::Key::Enter);
  ASSERT_TRUE(bar->cardsAsk);
  EXPECT_EQ(d->state(), cardsAskState::ready);
  press(kovui::Key::Enter);
  EXPECT_FALSE(bar->cardsAsk);
  ASSERT_EQ(given.size(), 1u);
  // approved is true here because the user accepted a file that differs from the recorded card.
  EXPECT_EQ(given[0].at(0), (cardSlots{.one = dir / "other.img", .two = "", .approved = true}));
  EXPECT_TRUE(notices.empty());
}

// The candidate has 5 MB against the 3 MB recorded, so choosing it leads to the warning state
// instead of ready.
TEST_F(CardsAskBarTest, AVeryDifferentCardTakesTwoLoads) {
  tarvo::cardsAsk* d = ask({{"big.img", 5 * kMB}});
  // Both calls press index 2. The buttons depend on the state, so the same index is Choose while
  // asking and Load afterwards.
  bar->answerCards(*m, 1, 2, false);  // Choose
  ASSERT_EQ(d->state(), cardsAskState::warning);
  bar->answerCards(*m, 1, 2, false);  // Load: the warning
  ASSERT_TRUE(bar->cardsAsk);
  EXPECT_TRUE(d->confirm);
  EXPECT_TRUE(given.empty());
  // confirm is set by now, so this second Load returns a plan. Outside the asking state, Enter
  // counts as Load.
  bar->answerCards(*m, 0, 0, true);  // Enter presses Load
  EXPECT_FALSE(bar->cardsAsk);
  EXPECT_EQ(given.size(), 1u);
}

TEST_F(CardsAskBarTest, EscapeAndCancelCloseWithTheMissingCardsNamed) {
  // Each round opens a new dialog and leaves it another way, so cancelled ends at 2, one callback
  // per round.
  for (int how : {0, 1}) {
    notices.clear();
    (void)ask({});
    if (how == 0)
      press(kovui::Key::Escape);
    else
      bar->answerCards(*m, 1, 0, false);  // Cancel
    EXPECT_FALSE(bar->cardsAsk);
    EXPECT_EQ(notices, std::vector<std::string>{"Not loaded: \"card.img\" (3 MB) was not found"});
  }
  EXPECT_EQ(cancelled, 2);
  EXPECT_TRUE(given.empty());
}

TEST_F(CardsAskBarTest, BrowseOpensTheChooserAndItsPathIsChosen) {
  tarvo::cardsAsk* d = ask({});
  bar->answerCards(*m, 1, 1, false);  // Browse...
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->dialogKind, kDialogCardsBrowse);
  frame(10, 10);  // the chooser is drawn, not the dialog
  for (const std::string& t : rec->Texts()) EXPECT_NE(t, "THE CARDS OF THE SNAPSHOT");
  // Same size and fill as the lost card. The file is written only after the dialog opened, so its
  // search cannot have listed it and the path has to come from the chooser.
  const std::string copy = test::writeCardFile(dir / "sub.img", 3 * kMB, 0x42, 4);
  bar->acceptDialog(*m, copy);
  EXPECT_EQ(d->state(), cardsAskState::ready);
  // The folder of the accepted file is remembered in lastDir.
  EXPECT_EQ(d->lastDir, dir.Path());
}

TEST_F(CardsAskBarTest, AMultisnapshotAsksForCardsItsSearchCouldNotSettle) {
  const std::string tms = dir / "pair.tms";
  multiManifest man;
  man.machines = {{.file = "m1.tvs", .model = "48k"}, {.file = "m2.tvs", .model = "next"}};
  ASSERT_TRUE(writeMultiSnapshot(tms, {{1, 2, 3}, {4, 5, 6}}, man).has_value());
  const std::string card = test::writeCardFile(dir / "n.img", 3 * kMB, 0x42);
  const cardRecord want = recordOfCard(1, card, *nextcard::IdentityOfFile(card));
  std::vector<std::optional<multiCardPlan>> loads;
  bar->loadMulti = [&](const std::string&, const std::optional<multiCardPlan>& plan) -> Result<int> {
    loads.push_back(plan);
    return 2;
  };
  // Captured by reference: setting it to false later leaves the search without folders, so the
  // same card that was found before now counts as missing.
  bool found = true;
  bar->multiCards = [&](const std::string&) -> Result<machineDeck::MultiNeeds> {
    machineDeck::MultiNeeds n;
    n.search = std::make_shared<cardSearch>();
    if (found) n.search->dirs = {dir.Path()};
    n.needs.push_back({.machine = 1, .label = "Machine 2 (Next)", .recs = {want}, .found = n.search->find(1, {want})});
    return n;
  };

  // Every card found: the loader gets the plan at once.
  bar->loadMultiSnapshotAt(*m, tms);
  EXPECT_FALSE(bar->cardsAsk);
  ASSERT_EQ(loads.size(), 1u);
  // The plan has one entry per machine. Machine 0 needs no card and its entry is empty; machine 1
  // gets the card, and approved is false because the search itself found the recorded card.
  EXPECT_EQ(loads[0], (multiCardPlan{{}, {.one = card, .two = "", .approved = false}}));

  // A card not found: the dialog, whose plan goes to the same loader.
  found = false;
  bar->loadMultiSnapshotAt(*m, tms);
  ASSERT_TRUE(bar->cardsAsk);
  frame(10, 10);
  EXPECT_EQ(rec->Texts().front(), "THE CARDS OF THE MULTISNAPSHOT");
  bar->cardsAsk->dialog()->choose(card);
  press(kovui::Key::Enter);
  EXPECT_FALSE(bar->cardsAsk);
  ASSERT_EQ(loads.size(), 2u);
  // The file chosen by hand is the recorded card itself, so the plan equals the one the search
  // gave, approved included.
  EXPECT_EQ(loads[1], loads[0]);

  // A failure to read the needs ends in a notice that names the file without its folder.
  bar->multiCards = [](const std::string&) -> Result<machineDeck::MultiNeeds> { return Failf("machine 2: damaged"); };
  bar->loadMultiSnapshotAt(*m, tms);
  EXPECT_EQ(notices.back(), "The multisnapshot pair.tms could not be loaded: machine 2: damaged");
}

}  // namespace
}  // namespace tarvo
