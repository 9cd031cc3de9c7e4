/*
 * Runs the card search on real image files in a temporary directory, and checks the slot and text
 * functions on results built by hand. The Search fixture supplies two folders and one cardSearch,
 * and its recordOf makes a record from a file that the tests then alter to create a mismatch.
 * Files match or differ through the size, signature and layout given to writeCardFile. Where a
 * test searches again with the same object, resetting used frees the cards taken before, while
 * cached identities remain, so each new image gets a new name.
 */
#include "app/card/card_search.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/card_use.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr i64 kMB = 1 << 20;

class Search : public ::testing::Test {
 protected:
  test::TempDir dir{"cardsearch"};
  std::string boot = dir / "boot", snaps = dir / "snaps";
  cardSearch s;

  void SetUp() override {
    fs::create_directories(boot);
    fs::create_directories(snaps);
    // The empty entry must be skipped, and the repeated boot folder must not yield its files
    // twice.
    s.dirs = {boot, "", snaps, boot};
  }
  // The record of a card file as it was when the snapshot was made.
  static cardRecord recordOf(const std::string& path, std::string name = "", i64 slot = 1) {
    // The identity is used unchecked, so path has to be a valid card image.
    auto id = nextcard::IdentityOfFile(path);
    cardRecord r = recordOfCard(slot, path, *id);
    if (!name.empty()) r.Name = std::move(name);
    return r;
  }
};

TEST_F(Search, CandidatesAreImgFilesOfEveryFolderOnce) {
  test::writeCardFile(boot + "/.img", kMB, 1);
  test::writeCardFile(boot + "/card.IMG", kMB, 1);
  test::writeCardFile(boot + "/card.img.bak", kMB, 1);
  // The name passes the extension test, so only the regular-file check keeps this folder out.
  fs::create_directories(boot + "/dir.img");
  // Resolves to card.IMG, which the boot folder has already supplied.
  fs::create_symlink(boot + "/card.IMG", snaps + "/link.img");
  EXPECT_EQ(s.candidates(), (std::vector<std::string>{boot + "/.img", boot + "/card.IMG"}));
}

TEST_F(Search, CopiesOfOneNameAreOneCardAndTheFirstIsTaken) {
  const std::string a = test::writeCardFile(boot + "/game.img", kMB, 0x51);
  // Same signature, size and layout as the first file, and the same name but for case, so the two
  // score alike and fold into one name.
  test::writeCardFile(snaps + "/GAME.IMG", kMB, 0x51);
  auto found = s.find(0, {recordOf(a)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, a);
  EXPECT_EQ(found[0].Match, 2);
  EXPECT_TRUE(found[0].settled());
}

TEST_F(Search, TwoSignedCardsAreAmbiguousUnlessOneHasTheName) {
  const std::string a = test::writeCardFile(boot + "/a.img", kMB, 0x51);
  const std::string b = test::writeCardFile(snaps + "/b.img", kMB, 0x51);
  // Neither file is called c.img, so both score 2 and the search will not choose.
  auto found = s.find(0, {recordOf(a, "c.img")});
  EXPECT_TRUE(found[0].missing());
  EXPECT_EQ(found[0].Several, (std::vector<std::string>{"a.img", "b.img"}));
  EXPECT_EQ(found[0].why(), "more than one card could be it: a.img and b.img");
  EXPECT_EQ(cardsNotFound(found).Message(),
            "the card \"c.img\" (1 MB) of the snapshot is not found: more than one card could be it: a.img and b.img");

  s.used.reset();
  // The name is compared without case: b.img now scores 2 + 1 = 3 against 2 for a.img.
  found = s.find(0, {recordOf(a, "B.img")});
  EXPECT_EQ(found[0].Path, b);
}

TEST_F(Search, ARecordWithoutSignatureTakesTheImageOfItsName) {
  test::writeCardFile(boot + "/x.img", kMB, 0x77);
  const std::string named = test::writeCardFile(snaps + "/card.img", kMB, 0x78);
  cardRecord r = recordOf(named);
  // Without a signature both images fit with grade 1. x.img comes first but scores 0, while
  // card.img scores 1 for its name.
  r.Sig = 0;
  auto found = s.find(0, {r});
  EXPECT_EQ(found[0].Path, named);
  EXPECT_EQ(found[0].Match, 1);
  EXPECT_TRUE(found[0].settled());
  // A signed record never takes a file without a signature.
  const std::string bare = test::writeCardFile(snaps + "/bare.img", 3 * kMB, 0, 9);
  cardRecord signed_ = recordOf(bare);
  // Size and table still agree with bare.img; the signature the file lacks is what rules it out.
  signed_.Sig = 5;
  s.used.reset();
  EXPECT_TRUE(s.find(0, {signed_})[0].missing());
}

TEST_F(Search, ACardHeldByAnotherMachineIsNotTaken) {
  const std::string a = test::writeCardFile(boot + "/m.img", kMB, 0x51);
  // Compares the files themselves, so the answer does not depend on how the path is spelled.
  s.held = [&](const std::string& p) -> i64 { return fs::equivalent(p, a) ? 2 : 0; };
  auto found = s.find(0, {recordOf(a)});
  EXPECT_TRUE(found[0].missing());
  EXPECT_EQ(found[0].Held, 2);
  EXPECT_EQ(found[0].HeldPath, a);
  EXPECT_EQ(found[0].why(), "m.img is in machine 2, and a card is in one machine at a time");
}

TEST_F(Search, ACardGoesToOneMachineOfAPass) {
  const std::string a = test::writeCardFile(boot + "/m.img", kMB, 0x51);
  const cardRecord r = recordOf(a);
  EXPECT_EQ(s.find(0, {r})[0].Path, a);
  // No reset of used between the calls: the card given to machine 0 must stay taken for machine 1.
  EXPECT_TRUE(s.find(1, {r})[0].missing());
}

TEST_F(Search, TheUsersChoiceIsJudged) {
  const cardRecord want{.Slot = 1, .Sig = 0x99, .Size = i64{2} << 30, .Table = "", .Name = "card.img"};
  cardRecord r = want;
  const std::string gig = test::writeCardFile(snaps + "/gig.img", i64{1} << 30, 0x99);
  // Takes over the file's table, so that the size, 1 GB against 2 GB, is what gets reported.
  r.Table = recordOf(gig).Table;
  s.chosen[cardSearch::key(0, 1)] = gig;
  auto found = s.find(0, {r});
  EXPECT_TRUE(found[0].Chosen);
  EXPECT_TRUE(found[0].inexact());
  EXPECT_EQ(found[0].Said, "gig.img is 1.0 GB, and the card was 2.0 GB");

  const std::string bare = test::writeCardFile(snaps + "/bare.img", 3 * kMB, 0, 4);
  cardRecord signed_ = recordOf(bare);
  // This record keeps the size and layout 4 of bare.img and serves the remaining choices, each of
  // which differs from it in another way.
  signed_.Sig = 0x42;
  s.chosen[cardSearch::key(0, 1)] = bare;
  s.used.reset();
  found = s.find(0, {signed_});
  EXPECT_TRUE(found[0].inexact());
  EXPECT_EQ(found[0].Said, "bare.img has no signature, so it cannot be told from the card");

  // Same size and layout, but signature 0x43 instead of 0x42: accepted through Layout, with
  // nothing said against it.
  const std::string other = test::writeCardFile(snaps + "/other.img", 3 * kMB, 0x43, 4);
  s.chosen[cardSearch::key(0, 1)] = other;
  s.used.reset();
  found = s.find(0, {signed_});
  EXPECT_TRUE(found[0].Layout);
  EXPECT_TRUE(found[0].settled());
  EXPECT_EQ(found[0].Said, "");

  // The signature is right this time, but layout 5 gives another partition table.
  const std::string laid = test::writeCardFile(snaps + "/laid.img", 3 * kMB, 0x42, 5);
  s.chosen[cardSearch::key(0, 1)] = laid;
  s.used.reset();
  EXPECT_EQ(s.find(0, {signed_})[0].Said, "laid.img is laid out very differently from the card");

  // Long enough for a first sector, but without the 0x55 0xAA ending that writeCardFile puts
  // there. No identity can be read, so Path stays empty and the result is missing, not inexact.
  const std::string junk = dir.Write("snaps/junk.img", std::string(600, 'x'));
  s.chosen[cardSearch::key(0, 1)] = junk;
  s.used.reset();
  found = s.find(0, {signed_});
  EXPECT_TRUE(found[0].missing());
  EXPECT_EQ(found[0].Said, "junk.img is not a card image: the image has no partition table");
}

TEST(CardSlots, SlotsOfResults) {
  const cardRecord one{.Slot = 1, .Sig = 1, .Size = 1, .Table = "", .Name = "a"};
  cardRecord two = one;
  two.Slot = 2;
  cardFound exact{.Rec = one, .Path = "/a.img", .Match = 2};
  cardFound inexact{.Rec = one, .Path = "/b.img", .Match = 0};
  cardFound layout{.Rec = one, .Path = "/c.img", .Match = 0, .Layout = true};
  // No Path, so slotsOf leaves slot 2 empty and sets approved.
  cardFound missing2{.Rec = two};
  cardFound exact2{.Rec = two, .Path = "/d.img", .Match = 2};
  struct Case {
    std::vector<cardFound> found;
    bool inexactTaken;
    cardSlots want;
    bool ok;
  } cases[] = {
      {{exact, exact2}, false, {"/a.img", "/d.img", false}, true},
      {{exact, missing2}, false, {"/a.img", "", true}, true},
      {{layout}, false, {"/c.img", "", true}, true},
      {{inexact}, false, {}, false},
      {{inexact, exact2}, true, {"/b.img", "/d.img", true}, true},
      {{cardFound{.Rec = one}}, true, {}, false},
  };
  for (const Case& c : cases) {
    const SlotsOf got = slotsOf(c.found, c.inexactTaken);
    EXPECT_EQ(got.ok, c.ok);
    // When slot 1 has no file, slotsOf returns early, so only ok is compared.
    if (c.ok) {
      EXPECT_EQ(got.slots, c.want);
    }
  }
  // slotsOf accepts this same pair with slot 2 empty; planOf is stricter and gives no plan unless
  // every result is settled.
  EXPECT_FALSE(planOf({{.machine = 1, .label = "", .recs = {}, .found = {exact, missing2}}}).has_value());
  auto plan = planOf({{.machine = 1, .label = "", .recs = {}, .found = {exact, exact2}}});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->at(1), (cardSlots{"/a.img", "/d.img", false}));
}

TEST(CardSlots, TextsAndPaths) {
  EXPECT_EQ(joinNames({}), "");
  EXPECT_EQ(joinNames({"a"}), "a");
  EXPECT_EQ(joinNames({"a", "b", "c"}), "a, b and c");
  test::TempDir dir("cardpath");
  const std::string a = test::writeCardFile(dir / "a.img", kMB, 1);
  fs::create_symlink(a, dir / "l.img");
  EXPECT_TRUE(sameCardPath(a, dir / "l.img"));
  EXPECT_FALSE(sameCardPath("", ""));
  EXPECT_FALSE(sameCardPath(a, ""));
  // Neither file exists, and two missing files with different names must not pass for one card.
  EXPECT_FALSE(sameCardPath(dir / "gone.img", dir / "other.img"));
  EXPECT_EQ(canonical(dir / "l.img"), canonical(a));
  EXPECT_EQ(cardsNotFound({}).Message(), "the cards of the snapshot are not found");
}

}  // namespace
}  // namespace tarvo
