// The deck's card steps for snapshots: the plan check, the search for a
// snapshot's cards with and without the dialog, giving cards, and the needs
// of a multisnapshot.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/deck/deck_snapshots.hpp"
#include "app/deck/deck_testing.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::DeckFixture;

// 1 << 20 is 1,048,576 bytes, which the expected refusal texts below show as "1 MB".
constexpr i64 kMB = 1 << 20;

// Gives each test a fresh folder with two card files and a filled deck. dir must stay declared
// before a and b, since their initializers write into it and members are built in order of
// declaration.
class DeckCards : public ::testing::Test {
 protected:
  test::TempDir dir{"deck-snapcards"};
  DeckFixture f;
  std::string a = test::writeCardFile(dir / "a.img", kMB, 0xA1);
  std::string b = test::writeCardFile(dir / "b.img", kMB, 0xB2, 2);

  void SetUp() override { f.fill(2); }
  deckSnapshots view() { return deckSnapshots(*f.deck); }
  // Dereferences the identity without a check, so path must name a card file that can be read.
  static cardRecord recordOf(const std::string& path, i64 slot = 1) {
    return recordOfCard(slot, path, *nextcard::IdentityOfFile(path));
  }
};

// Each case holds a plan, the exact refusal and the plan key expected in failing. The second case
// spells a.img as "./a.img" to show that paths are compared in canonical form.
TEST_F(DeckCards, APlanIsCheckedBeforeAnythingChanges) {
  fs::create_directory(dir / "d.img");
  // Puts b into machine 2 for the last case. There the 2 in the message is the deck's number of
  // the holder, while the 2 in failing is the plan's key; they only happen to be equal.
  f.devices.cards[&f.at(2)] = {.boot = b};
  struct Case {
    cardPlan plan;
    std::string want;
    int machine;
  } cases[] = {
      {{{0, {a, a, false}}}, "a.img is given for both slots, and a card is in one slot at a time", 0},
      {{{0, {a, "", false}}, {3, {dir / "./a.img", "", false}}},
       "a.img is given to two machines, and a card is in one machine at a time",
       3},
      {{{1, {dir / "gone.img", "", false}}}, "gone.img is not there any more", 1},
      {{{0, {dir / "d.img", "", false}}}, "d.img is not a card image", 0},
      {{{2, {a, b, false}}}, "b.img is in machine 2 now, and a card is in one machine at a time", 2},
  };
  for (const Case& c : cases) {
    // Starts at -1, a value checkCardPlan does not write, so an expected 0 proves that failing was
    // set.
    int failing = -1;
    auto ok = f.deck->checkCardPlan(c.plan, nullptr, &failing);
    ASSERT_FALSE(ok.has_value()) << c.want;
    EXPECT_TRUE(Is(ok.error(), ErrCardsUnusable));
    EXPECT_EQ(ok.error().Message(), c.want);
    EXPECT_EQ(failing, c.machine) << c.want;
  }
  // Machine 2 gives its card up in this load.
  Tarvo* two = &f.at(2);
  // The card b, refused above, passes now, because the predicate knows machine 2 by its address
  // and says that it leaves.
  EXPECT_TRUE(f.deck->checkCardPlan({{0, {a, b, false}}}, [two](const Tarvo& m) { return &m == two; }).has_value());
}

// With both records settled, the slots come back at once: a in slot one, b in slot two, and not
// approved.
TEST_F(DeckCards, CardsFoundExactlyNeedNoDialog) {
  auto got = view().cardsForSnapshot(dir / "s.tvs", "tvs", false, {recordOf(a), recordOf(b, 2)}, 0);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_FALSE(got->Asked);
  EXPECT_EQ(got->Plan, (cardSlots{a, b, false}));
}

// Takes the same record three ways while machine 2 holds a: refused with no askCards, handed to
// askCards once it is set, and settled when machine 2 is itself the target.
TEST_F(DeckCards, ACardHeldByAnotherMachineIsAskedForOrRefused) {
  f.devices.cards[&f.at(2)] = {.boot = a};
  const std::vector<cardRecord> recs{recordOf(a)};
  // Without the dialog: the cards-not-found sentence.
  auto refused = view().cardsForSnapshot(dir / "s.tvs", "tvs", false, recs, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(snapshotRefusal("s.tvs", refused.error()),
            "s.tvs cannot be loaded: the card \"a.img\" (1 MB) of the snapshot is not found: a.img is in machine 2, "
            "and a card is in one machine at a time");

  std::vector<cardsRequest> asked;
  // Keeps the request without answering it, so done is never run and no snapshot is opened here.
  f.deck->askCards = [&](cardsRequest r) { asked.push_back(std::move(r)); };
  auto got = view().cardsForSnapshot(dir / "s.tvs", "tvs", false, recs, 0);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Asked);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "s.tvs");
  EXPECT_FALSE(asked[0].multi);
  ASSERT_EQ(asked[0].needs.size(), 1u);
  // Held carries the number that the search's held callback returned, the deck's number of the
  // holder.
  EXPECT_EQ(asked[0].needs[0].found[0].Held, 2);
  EXPECT_TRUE(asked[0].done && asked[0].search);

  // Machine 2 is the load's target: its card is found.
  auto target = view().cardsForSnapshot(dir / "s.tvs", "tvs", false, recs, 1);
  // Target 1 is a zero-based index and so means machine 2. askCards is still set, so Asked being
  // false shows that the dialog was passed over because the card was found.
  ASSERT_TRUE(target.has_value());
  EXPECT_FALSE(target->Asked);
  EXPECT_EQ(target->Plan.one, a);
}

// The first call has no mountCards and must fail with its own message; the second has one that
// succeeds.
TEST_F(DeckCards, GivingCardsSetsTheApprovedFlag) {
  Tarvo& m = f.at(1);
  auto none = f.deck->giveCards(m, {a, "", true});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "this window cannot give a Next its cards");
  std::vector<std::string> given;
  f.deck->mountCards = [&](Tarvo&, const std::string& one, const std::string& two, bool) -> Result<void> {
    given = {one, two};
    return {};
  };
  ASSERT_TRUE(f.deck->giveCards(m, {a, b, true}).has_value());
  EXPECT_EQ(given, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(m.cardsApproved);
}

TEST_F(DeckCards, OnlyTheNextOfAMultisnapshotHasANeed) {
  const std::string payload = encodeCardRecords({recordOf(a)});
  // Builds the smallest image these tests need: a header, a cards chunk for the Next alone, and
  // the end chunk.
  auto image = [&](bool next) {
    std::vector<u8> out;
    snapshot::appendHeader(out, {.Flags = u16(next ? snapshot::kFlagNext : 0), .Timestamp = 0, .Model = 0});
    if (next)
      snapshot::appendChunk(out, snapshot::kChunkCards,
                            std::span<const u8>(reinterpret_cast<const u8*>(payload.data()), payload.size()));
    snapshot::appendChunk(out, snapshot::kChunkEnd, {});
    return out;
  };
  multiManifest man;
  man.machines = {{"m1.tvs", "48k"}, {"m2.tvs", "next"}, {"m3.tvs", "128k"}};
  auto got = f.deck->needsOfMulti(dir / "deck.tms", {image(false), image(true), image(false)}, man);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->needs.size(), 1u);
  // The need keeps the zero-based image index 1, while its label counts from one and says "Machine
  // 2".
  EXPECT_EQ(got->needs[0].machine, 1);
  EXPECT_EQ(got->needs[0].label, "Machine 2 (Next)");
  ASSERT_EQ(got->needs[0].found.size(), 1u);
  EXPECT_EQ(got->needs[0].found[0].Path, a);
  // planOf keys its plan by the same zero-based index.
  EXPECT_EQ(planOf(got->needs)->at(1).one, a);

  // The loader's plan: entry 1 holds the card; a card not found names its
  // machine; every running machine leaves, so the one holding a gives it up.
  f.devices.cards[&f.at(2)] = {.boot = a};
  auto plan = view().planMultiCards(dir / "deck.tms", {image(false), image(true), image(false)}, man);
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  // The plan has one entry per image, three here, with empty slots for the two machines that have
  // no cards.
  EXPECT_EQ(*plan, (multiCardPlan{{}, {.one = a, .two = "", .approved = false}, {}}));
  int failing = 0;
  EXPECT_TRUE(view().checkMultiCardPlan(*plan, failing).has_value());
  // Entry 0 claims a.img first, so entry 1 is the one refused; its index 1 is reported as 2, since
  // this failing counts from one.
  auto twice = view().checkMultiCardPlan({{.one = a}, {.one = a}}, failing);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Message(), "a.img is given to two machines, and a card is in one machine at a time");
  EXPECT_EQ(failing, 2);
  // Nothing is left at a's path after this. planMultiCards has no dialog to turn to, so it
  // refuses, with the need's label in front of the reason.
  fs::rename(a, dir / "gone");
  auto missing = view().planMultiCards(dir / "deck.tms", {image(false), image(true)}, man);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "Machine 2 (Next): the card \"a.img\" (1 MB) of the snapshot is not found: it is not to be found");

  std::vector<u8> bad = image(true);
  // Spoils the first byte of the magic in the second image only; the error must count that image
  // from one and call it machine 2.
  bad[0] = 'X';
  auto refused = f.deck->needsOfMulti(dir / "deck.tms", {image(false), bad}, man);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "machine 2: invalid snapshot magic: XARVO");
}

}  // namespace
}  // namespace tarvo
