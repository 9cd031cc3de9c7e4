/*
 * Drives the cards dialog without a window: real card files in temporary folders, a real search
 * over them, and a renderer that records its calls. The fixture makes the record of a card whose
 * file is then gone, opens the dialog on such records, and runs frame and draw as the menu bar
 * would. The tests then check the state, texts, rows and buttons, and the plan that comes out. Two
 * tests at the end need no files and check the text of a row and its picture alone.
 */
#include "app/card/gui/cards_ask.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// One MB is 1 << 20 bytes, so 3 * kMB is 3145728 bytes and shows as "3 MB".
constexpr i64 kMB = 1 << 20;

struct CardsAskTest : ::testing::Test {
  test::TempDir dir{"cardsask"};
  std::string boot = dir / "boot", snaps = dir / "snaps";
  std::shared_ptr<cardSearch> search = std::make_shared<cardSearch>();
  std::vector<cardPlan> given;
  kovui::RecordingRenderer rec{8, 8};
  const int W = 1280, H = 800;

  void SetUp() override {
    fs::create_directories(boot);
    fs::create_directories(snaps);
    search->dirs = {boot, snaps};
  }
  // The record of a card as it was when the snapshot was made; the file goes.
  static cardRecord recordOf(i64 slot, const std::string& path, i64 size, u32 sig, u8 layout = 1) {
    // The file must exist while its identity is read into the record. Removing it afterwards is
    // what makes the search miss it.
    test::writeCardFile(path, size, sig, layout);
    cardRecord r = recordOfCard(slot, path, *nextcard::IdentityOfFile(path));
    fs::remove(path);
    return r;
  }
  std::unique_ptr<cardsAsk> open(std::vector<cardRecord> recs, std::string label = "", int machine = 0,
                                 bool multi = false) {
    cardNeed need{.machine = machine, .label = std::move(label), .recs = std::move(recs), .found = {}};
    // The search runs before the dialog is made, so the folders must hold their files by now. A
    // file written later is seen only after refind.
    need.found = search->find(machine, need.recs);
    return newCardsAsk(
        "game.tvs", multi, {std::move(need)}, search, [this](const cardPlan& p) { given.push_back(p); }, nullptr);
  }
  cardsAsk::Answer frame(cardsAsk& a, kovui::Input in) {
    // Cleared first, so that what rec holds afterwards comes from this one frame and its drawing.
    rec.Reset();
    const auto ans = a.frame(rec, W, H, in);
    a.draw(rec, W, H, kovui::DarkTheme());
    return ans;
  }
  static std::vector<std::string> tags(const cardsAsk& a) {
    std::vector<std::string> out;
    for (const cardRow& r : a.rows) out.push_back(fs::path(r.path).filename().string() + " " + r.tag);
    return out;
  }
  static bool enabled(cardsAsk& a, std::string_view id) {
    // The buttons are rebuilt first, so a change of state since the last frame counts. An id that
    // has no button gives false, like a disabled one.
    a.setButtons();
    for (const auto& b : a.bar.Buttons)
      if (b.ID == id) return !b.Disabled;
    return false;
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
  }
};

TEST_F(CardsAskTest, ASameLayoutCardIsSelectedAndChoosingItMakesTheDialogReady) {
  const cardRecord r = recordOf(1, snaps + "/card.img", 3 * kMB, 0x42, 4);
  const std::string other = test::writeCardFile(boot + "/other.img", 3 * kMB, 0x43, 4);
  // Another size, so it ranks below other.img and gets the "very different" verdict.
  test::writeCardFile(boot + "/big.img", 5 * kMB, 0x44, 4);
  auto a = open({r});
  ASSERT_EQ(a->state(), cardsAskState::asking);
  EXPECT_EQ(tags(*a), (std::vector<std::string>{"other.img same layout", "big.img very different"}));
  EXPECT_EQ(a->list.Selected, 0);
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Cancel", "Browse...", "Choose", "Load"}));
  EXPECT_TRUE(enabled(*a, "Choose"));
  EXPECT_FALSE(enabled(*a, "Load"));
  EXPECT_EQ(joined(a->said),
            "The snapshot game.tvs needs the card \"card.img\" (3 MB), which was not found. Choose a card in its "
            "place below.");

  a->choose(other);
  EXPECT_EQ(a->state(), cardsAskState::ready);
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Cancel", "Load"}));
  EXPECT_EQ(joined(a->said),
            "The snapshot game.tvs will be loaded with these cards: Card 1: \"card.img\" (3 MB), you chose "
            "other.img, which has the same size and layout. Press Load.");
  // With nothing left to ask, the dialog drops its candidates.
  EXPECT_TRUE(a->rows.empty());
  const auto plan = a->load();
  ASSERT_TRUE(plan);
  // The plan maps a machine, here 0, to its slots. An empty path in two leaves the second slot
  // empty.
  EXPECT_EQ(*plan, (cardPlan{{0, cardSlots{.one = other, .two = "", .approved = true}}}));
}

TEST_F(CardsAskTest, AVeryDifferentCardIsLoadedOnlyAfterTheWarning) {
  const cardRecord r = recordOf(1, snaps + "/card.img", 3 * kMB, 0x42, 4);
  const std::string big = test::writeCardFile(boot + "/big.img", 5 * kMB, 0x44, 4);
  auto a = open({r});
  // choose takes the path itself and does not need a selected row.
  a->choose(big);
  ASSERT_EQ(a->state(), cardsAskState::warning);
  EXPECT_EQ(a->buttons, (std::vector<std::string>{"Cancel", "Choose another", "Load"}));
  EXPECT_EQ(joined(a->said),
            "You chose big.img for the card \"card.img\" (3 MB), but big.img is 5 MB, and the card was 3 MB. Load "
            "goes on with the file you chose. Choose another lets you pick a different card.");

  // The first Load only warns: it sets confirm, fills why and gives no plan. The second, further
  // down, goes through.
  EXPECT_FALSE(a->load());
  EXPECT_TRUE(a->confirm);
  EXPECT_EQ(a->why,
            "This is not the card the snapshot was made with. If nothing of yours was on that card, this one should "
            "do. If the Next was working with files on it, they may not be where the snapshot expects them, and "
            "saving could change what is on this card. big.img has no NextZXOS files, so the Next may not start "
            "from it.");
  ASSERT_FALSE(a->whyAt.empty());
  // The recorder is empty until a frame is drawn, and the colours below are read from it.
  frame(*a, {});
  const kovui::Theme th = kovui::DarkTheme();
  for (size_t i = 0; i < a->said.size(); i++) {
    const bool isWhy = std::find(a->whyAt.begin(), a->whyAt.end(), i) != a->whyAt.end();
    bool drawn = false;
    // The whole line must match, so a line cut to fit the panel would fail here too.
    for (const kovui::Call& c : rec.Draws())
      if (c.op == kovui::Op::DrawText && c.text == a->said[i]) drawn = c.c == (isWhy ? th.DirText : th.Text);
    EXPECT_TRUE(drawn) << a->said[i];
  }

  const auto plan = a->load();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->at(0), (cardSlots{.one = big, .two = "", .approved = true}));

  // Choose another puts the card back to the search's own result.
  a->chooseAnother();
  EXPECT_EQ(a->state(), cardsAskState::asking);
  EXPECT_FALSE(a->confirm);
  EXPECT_TRUE(a->why.empty());
}

TEST_F(CardsAskTest, AMissingSecondCardMayBeLeftOut) {
  // This file stays on disk, so the first card is settled and only the second is missing.
  const std::string one = test::writeCardFile(boot + "/one.img", 3 * kMB, 0x11);
  const cardRecord r1 = recordOfCard(1, one, *nextcard::IdentityOfFile(one));
  const cardRecord r2 = recordOf(2, snaps + "/two.img", 2 * kMB, 0x22);
  auto a = open({r1, r2});
  ASSERT_EQ(a->state(), cardsAskState::asking);
  // Load is open even while the dialog is asking, because only a missing first card blocks it.
  EXPECT_TRUE(enabled(*a, "Load"));
  EXPECT_TRUE(joined(a->said).starts_with(
      "The snapshot game.tvs needs the second card \"two.img\" (2 MB), which was not found. Choose a card in its "
      "place below."))
      << joined(a->said);
  EXPECT_NE(joined(a->said).find(
                "Or press Load to leave it out: the second slot is then left empty. Card 1: \"one.img\" (3 MB), found "
                "as one.img."),
            std::string::npos)
      << joined(a->said);
  // one.img is the first card's: not to be chosen for the second.
  EXPECT_EQ(tags(*a), (std::vector<std::string>{"one.img TAKEN BY CARD 1"}));
  // The only row is taken, so no usable row is left to choose.
  EXPECT_FALSE(enabled(*a, "Choose"));
  const auto plan = a->load();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->at(0), (cardSlots{.one = one, .two = "", .approved = true}));
}

TEST_F(CardsAskTest, RowsInUseCannotBeSelected) {
  const cardRecord r = recordOf(1, snaps + "/card.img", 3 * kMB, 0x42, 4);
  const std::string a1 = test::writeCardFile(boot + "/a.img", 3 * kMB, 0x50, 4);
  const std::string held = test::writeCardFile(boot + "/b.img", 3 * kMB, 0x51, 4);
  test::writeCardFile(boot + "/c.img", 3 * kMB, 0x52, 4);
  // Answers with the number of the machine that holds the file, 0 for none. Both paths are made
  // canonical, so two spellings of one file compare equal.
  search->held = [held](const std::string& p) -> i64 { return canonical(p) == canonical(held) ? 2 : 0; };
  auto a = open({r});
  frame(*a, {});
  // b.img comes last although its name sorts before c.img: rows that cannot be used go below the
  // usable ones.
  ASSERT_EQ(tags(*a), (std::vector<std::string>{"a.img same layout", "c.img same layout", "b.img IN USE, machine 2"}));
  EXPECT_EQ(a->list.Selected, 0);

  // A click on the row in use keeps the selection.
  const kovui::Rect at = a->list.ItemRect(2, a->listArea, a->lineH);
  kovui::Input click;
  click.MouseX = at.X + at.W / 2;
  click.MouseY = at.Y + at.H / 2;
  click.LeftPressed = click.LeftDown = true;
  // An empty answer shows that the click pressed no button either.
  EXPECT_EQ(frame(*a, click), cardsAsk::Answer{});
  EXPECT_EQ(a->list.Selected, 0);

  // Down stops at the last usable row; End too; Up and Home go back.
  for (auto [key, want] : {std::pair{kovui::Key::Down, 1},
                           {kovui::Key::Down, 1},
                           {kovui::Key::Home, 0},
                           {kovui::Key::End, 1},
                           {kovui::Key::Up, 0}}) {
    kovui::Input in;
    in.Keys = {key};
    (void)frame(*a, in);
    // The second Down finds only row 2 below, which is in use, so the selection stays at 1.
    EXPECT_EQ(a->list.Selected, want);
  }
  // Escape cancels; Enter is noted.
  kovui::Input keys;
  keys.Keys = {kovui::Key::Enter};
  EXPECT_EQ(frame(*a, keys), (cardsAsk::Answer{.kind = 0, .index = 0, .enter = true}));
  keys.Keys = {kovui::Key::Escape};
  EXPECT_EQ(frame(*a, keys).kind, 2);
  (void)a1;
}

TEST_F(CardsAskTest, WithoutCandidatesTheListShowsTheBrowseHint) {
  const cardRecord r = recordOf(1, snaps + "/card.img", 3 * kMB, 0x42);
  // A folder with an image's name must not turn up as a candidate.
  fs::create_directories(snaps + "/not.img");
  auto a = open({r});
  frame(*a, {});
  EXPECT_TRUE(a->rows.empty());
  EXPECT_FALSE(enabled(*a, "Choose"));
  const auto texts = rec.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No card images in the folders looked through: use Browse..."),
            texts.end());
  // The heading is the first text that draw puts out.
  EXPECT_EQ(texts.front(), "THE CARDS OF THE SNAPSHOT");
  // A Load without the first card says so and gives no plan.
  EXPECT_FALSE(a->load());
  EXPECT_EQ(a->why, "A card is needed to go on: choose its file.");
  EXPECT_EQ(a->missingText(), "\"card.img\" (3 MB) was not found");
  // The chooser starts in the boot folder, although the missing card was recorded in snaps.
  EXPECT_EQ(a->browseDir(0, 1), boot);
}

TEST_F(CardsAskTest, ANotFoundListNamesEveryCard) {
  const cardRecord r1 = recordOf(1, snaps + "/one.img", 3 * kMB, 0x11);
  const cardRecord r2 = recordOf(2, snaps + "/two.img", 2 * kMB, 0x22);
  // Nothing is on disk for either record, so both cards are missing and each is named with the
  // machine's label.
  auto a = open({r1, r2}, "Machine 2 (Next)", 1, true);
  EXPECT_EQ(a->missingText(),
            "Machine 2 (Next): \"one.img\" (3 MB) and Machine 2 (Next): \"two.img\" (2 MB) were not found");
  EXPECT_TRUE(joined(a->said).starts_with(
      "The multisnapshot game.tvs needs the card \"one.img\" (3 MB) for Machine 2 (Next), which was not found."))
      << joined(a->said);
  // The first card's file is taken by it for the second card.
  const std::string found = test::writeCardFile(boot + "/x.img", 3 * kMB, 0x11);
  // The dialog does not notice a new file by itself: refind runs the search again and build makes
  // the texts and rows from its results.
  a->refind();
  a->build();
  // x.img has another name than the recorded one.img, but its size, signature and layout match, so
  // it is found as the first card.
  EXPECT_EQ(a->takenBy(), (std::map<std::string, std::string>{{canonical(found), "TAKEN BY MACHINE 2 CARD 1"}}));
  EXPECT_EQ(a->missingText(), "Machine 2 (Next): \"two.img\" (2 MB) was not found");
}

// A name gets 22 columns: a longer one keeps 21 bytes and ends in "~". In the last case byte 21 is
// the first half of a character, so the cut falls back to 20 bytes and the row is padded by one
// more space.
TEST(CardsAskRows, RowTextCutsLongNamesAndAlignsTheSize) {
  const struct {
    std::string name;
    i64 size;
    std::string tag, want;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123.img", 280 * kMB, "same layout", "abcdefghijklmnopqrstu~   280 MB  same layout"},
      {"exactly-22-bytes.1.img", 1024 * kMB, "the same card", "exactly-22-bytes.1.img  1024 MB  the same card"},
      {"short.img", 0, "NOT A CARD IMAGE", "short.img                  0 MB  NOT A CARD IMAGE"},
      // A cut never splits a character: "é" takes bytes 21 and 22.
      {"abcdefghijklmnopqrst\xC3\xA9xyz.img", 3 * kMB, "very different",
       "abcdefghijklmnopqrst~      3 MB  very different"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cardsAsk::rowText({.path = "/x/" + c.name, .size = c.size, .tag = c.tag}), c.want) << c.name;
}

TEST(CardsAskRows, TheCardPictureFollowsTheCellHeight) {
  kovui::RecordingRenderer r{8, 8};
  cardsAsk a;
  // cardPicture takes its colours from theme, which draw would otherwise set.
  a.theme = kovui::DarkTheme();
  a.cardPicture(r, {0, 0, 20, 9}, true);
  // A cell 9 high is too small for a picture, so nothing is drawn.
  EXPECT_TRUE(r.Draws().empty());
  a.cardPicture(r, {10, 20, 24, 24}, true);  // t = 60, w = 15, n = 5
  // Body and tab together are 15 + 5 = 20 high, which leaves 2 above and below in the 24 high
  // cell: from 22 to 42, in a cell from 20 to 44.
  EXPECT_EQ(r.Draws(), (std::vector<kovui::Call>{kovui::Call::FillRect({14, 27, 15, 15}, a.theme.Text),
                                                 kovui::Call::FillRect({14, 22, 10, 5}, a.theme.Text)}));
  r.Reset();
  a.cardPicture(r, {10, 20, 24, 24}, false);
  // A card that cannot be used keeps the same shape, but in dim outline instead of filled.
  EXPECT_EQ(r.Draws(), (std::vector<kovui::Call>{kovui::Call::StrokeRect({14, 27, 15, 15}, a.theme.DimText, 1),
                                                 kovui::Call::StrokeRect({14, 22, 10, 5}, a.theme.DimText, 1)}));
}

}  // namespace
}  // namespace tarvo
