#include <gtest/gtest.h>

#include <filesystem>

#include "app/bar/menu_bar_testing.hpp"
#include "app/card/card_testing.hpp"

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
    const std::string gone = dir / "card.img";
    test::writeCardFile(gone, 3 * kMB, 0x42, 4);
    const cardRecord rec = recordOfCard(1, gone, *nextcard::IdentityOfFile(gone));
    fs::remove(gone);
    for (const auto& [name, size] : files) test::writeCardFile(dir / name, size, 0x43, 4);
    auto search = std::make_shared<cardSearch>();
    search->dirs = {dir.Path()};
    cardNeed need{.machine = 0, .label = "", .recs = {rec}, .found = search->find(0, {rec})};
    auto a = newCardsAsk("game.tvs", false, {std::move(need)}, search,
                         [this](const cardPlan& p) { given.push_back(p); }, [this] { ++cancelled; });
    tarvo::cardsAsk* d = a.get();
    bar->askForCards(std::move(a));
    return d;
  }
  void press(kovui::Key k) {
    in.Keys = {k};
    frame(10, 10);
  }
};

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
  EXPECT_EQ(given[0].at(0), (cardSlots{.one = dir / "other.img", .two = "", .approved = true}));
  EXPECT_TRUE(notices.empty());
}

TEST_F(CardsAskBarTest, AVeryDifferentCardTakesTwoLoads) {
  tarvo::cardsAsk* d = ask({{"big.img", 5 * kMB}});
  bar->answerCards(*m, 1, 2, false);  // Choose
  ASSERT_EQ(d->state(), cardsAskState::warning);
  bar->answerCards(*m, 1, 2, false);  // Load: the warning
  ASSERT_TRUE(bar->cardsAsk);
  EXPECT_TRUE(d->confirm);
  EXPECT_TRUE(given.empty());
  bar->answerCards(*m, 0, 0, true);  // Enter presses Load
  EXPECT_FALSE(bar->cardsAsk);
  EXPECT_EQ(given.size(), 1u);
}

TEST_F(CardsAskBarTest, EscapeAndCancelCloseWithTheMissingCardsNamed) {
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
  const std::string copy = test::writeCardFile(dir / "sub.img", 3 * kMB, 0x42, 4);
  bar->acceptDialog(*m, copy);
  EXPECT_EQ(d->state(), cardsAskState::ready);
  EXPECT_EQ(d->lastDir, dir.Path());
}

}  // namespace
}  // namespace tarvo
