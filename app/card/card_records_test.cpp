/*
 * Checks the card records from both ends: made from a running machine with real image files, and
 * read back from payloads and snapshot images built in memory. The CardRig tests boot a machine
 * with a card, take its records and run the load-time check against it. The plain tests feed
 * hand-written JSON and chunks to the decoder and the reader and pin the messages, the limits and
 * the cleaning of names. Expected texts are compared in full in many places, so a change of
 * wording in the code must be made here too.
 */
#include "app/card/card_records.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/machine/next_state.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

// A view, not a copy. Passing a temporary string works because it lives until the end of the full
// expression that makes the call.
std::span<const u8> bytesOf(std::string_view s) { return {reinterpret_cast<const u8*>(s.data()), s.size()}; }

// Reads the four little-endian bytes at offset 440, the MBR disk signature, from the file itself,
// so a test sees what reached the disk and not what the machine holds.
u32 sigOfFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(440);
  std::array<unsigned char, 4> b{};
  f.read(reinterpret_cast<char*>(b.data()), 4);
  return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
}

// A boot chain that only tells its card.
class TestChain final : public NextBootChain {
 public:
  TestChain(std::string path, bool wp) : path_(std::move(path)), wp_(wp) {}
  std::string cardPath() const override { return path_; }
  bool cardProtected() const override { return wp_; }

 private:
  std::string path_;
  bool wp_;
};

// The members are destroyed in reverse order: the machine goes first, while its ROM folder and the
// temporary directory with the card images still exist.
class CardRig : public ::testing::Test {
 protected:
  RomFolder roms;
  test::TempDir dir{"cardrec"};
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");

  // A machine with the image in slot 1 of a chain.
  void boot(const std::string& path, bool wp = false) {
    // A failed ASSERT here leaves boot() alone; the calling test goes on, with no card in place.
    auto card = openSDCardImage(path, false);
    ASSERT_TRUE(card.has_value()) << card.error().Message();
    // Must be asked before the next statement moves the image out of card.
    const u64 size = *card->Size(path);
    (void)EnableDivMMC(*m, std::move(card->image), size, std::vector<u8>(8192));
    // mountedCards takes the path and the protection of slot 1 from this chain and skips the slot
    // without one.
    m->next = std::make_unique<TestChain>(path, wp);
  }
  // The output is returned as text, so fn has to hand over other results through what it captures,
  // as the tests do with got.
  std::string capture(const std::function<void()>& fn) {
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(CardRig, AnUnsignedWritableCardIsStampedAndRecorded) {
  // The last argument is the signature written to the file; 0 leaves the card unsigned, so
  // nextCardRecords has to give it one.
  const std::string path = test::writeCardFile(dir / "boot.img", 1 << 20, 0);
  boot(path);
  CardRecords got;
  const std::string out = capture([&] { got = nextCardRecords(*m); });
  ASSERT_EQ(got.records.size(), 1u);
  const u32 sig = got.records[0].Sig;
  EXPECT_NE(sig, 0u);
  // The record and the file must agree, or the next load would refuse the very card the snapshot
  // was made with.
  EXPECT_EQ(sigOfFile(path), sig);
  EXPECT_EQ(out, fmt::format("Card boot.img given the identity {:08X}\n", sig));
  EXPECT_TRUE(got.warnings.empty());
  EXPECT_EQ(got.records[0].Slot, 1);
  EXPECT_EQ(got.records[0].Size, 1 << 20);
  EXPECT_EQ(got.records[0].Name, "boot.img");
}

TEST_F(CardRig, AWriteProtectedCardIsRecordedWithoutASignature) {
  const std::string path = test::writeCardFile(dir / "boot.img", 1 << 20, 0);
  // The image is opened just as in the test before. The protection reaches the code through the
  // chain, so it is SlotImage's flag that refuses the stamp.
  boot(path, true);
  CardRecords got;
  const std::string out = capture([&] { got = nextCardRecords(*m); });
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].Sig, 0u);
  // The refused stamp must leave the file as it was.
  EXPECT_EQ(sigOfFile(path), 0u);
  EXPECT_EQ(out, "");
  ASSERT_EQ(got.warnings.size(), 1u);
  EXPECT_EQ(got.warnings[0],
            "boot.img could not be given an identity (the card is write-protected): the snapshot will take any card of "
            "its size and layout");
}

TEST_F(CardRig, ASecondCardCountsOnceItServed) {
  const std::string one = test::writeCardFile(dir / "one.img", 1 << 20, 0x11);
  const std::string two = test::writeCardFile(dir / "two.img", 2 << 20, 0x22, 2);
  EXPECT_TRUE(nextCardRecords(*m).records.empty());  // no cards at all
  boot(one);
  ASSERT_TRUE(InsertSecondCard(*m, two, false).has_value());
  // The second card is in place but has not served, so slot 1 alone is recorded.
  ASSERT_EQ(nextCardRecords(*m).records.size(), 1u);
  // Set by hand in place of a real access by the machine; the same card is recorded from then on.
  DivMMCOf(*m)->sd2->served = true;
  auto got = nextCardRecords(*m).records;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Slot, 2);
  EXPECT_EQ(got[1].Sig, 0x22u);
  EXPECT_EQ(got[1].Name, "two.img");
}

TEST(CardRecords, ThePayloadIsCompactWithItsNameEscaped) {
  nextcard::Identity id;
  id.Sig = 0xDEADBEEF;
  id.Size = 293601280;
  // The products wrap at 256, so entry 52 holds 260 - 256 = 4. Small values such as 0 and 5 show
  // that leading zeros are written.
  for (int i = 0; i < 64; i++) id.Table[size_t(i)] = u8(i * 5);
  const cardRecord r = recordOfCard(1, "/cards/a<&>b.img", id);
  std::string table;
  for (int i = 0; i < 64; i++) table += fmt::format("{:02x}", u8(i * 5));
  EXPECT_EQ(encodeCardRecords({r}), R"([{"slot":1,"sig":3735928559,"size":293601280,"table":")" + table +
                                        R"(","name":"a\u003c\u0026\u003eb.img"}])");
  auto back = decodeCardRecords(bytesOf(encodeCardRecords({r})));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  ASSERT_EQ(back->size(), 1u);
  // Comparing whole records shows that decoding undoes the escapes in the name and that cleaning
  // leaves an ordinary name alone.
  EXPECT_EQ((*back)[0], r);
  EXPECT_EQ(r.identity().Compare(id), 2);
}

TEST(CardRecords, KeysAreReadWithoutRegardToCase) {
  // Upper-case digits are read too, though the encoder writes lower case: the pair "AA" must give
  // 0xAA below. The payload also holds an unknown key, which is to be ignored.
  const std::string table(128, 'A');
  auto got = decodeCardRecords(
      bytesOf(R"([{"SLOT":2,"Sig":5,"sIZE":10,"Table":")" + table + R"(","NAME":"x.img","more":true}])"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ((*got)[0].Slot, 2);
  EXPECT_EQ((*got)[0].Sig, 5u);
  EXPECT_EQ((*got)[0].Size, 10);
  EXPECT_EQ((*got)[0].identity().Table[0], 0xAA);
  // A null list and an empty one both mean no cards, not damage.
  EXPECT_TRUE(decodeCardRecords(bytesOf("null"))->empty());
  EXPECT_TRUE(decodeCardRecords(bytesOf("[]"))->empty());
}

TEST(CardRecords, DamagedPayloadsAreRefused) {
  const std::string t(128, '0');
  // The size is passed as text so that a row can hold 17592186044417, which does not fit an int.
  auto rec = [&](int slot, std::string size, std::string table) {
    return fmt::format(R"({{"slot":{},"sig":0,"size":{},"table":"{}","name":"n"}})", slot, size, table);
  };
  // The first row also repeats slot 1, yet the count is what must be reported, so the count has to
  // be checked before the slots. The two table rows fail for different reasons: one is two digits
  // short, the other has the right length but ends in "g".
  struct Case {
    std::string payload, want;
  } cases[] = {
      {"[" + rec(1, "9", t) + "," + rec(2, "9", t) + "," + rec(1, "9", t) + "]",
       "it lists 3 cards, and a Next has two slots"},
      {"[" + rec(0, "9", t) + "]", "a card is in slot 0"},
      {"[" + rec(3, "9", t) + "]", "a card is in slot 3"},
      {"[" + rec(1, "9", t) + "," + rec(1, "9", t) + "]", "two cards are in slot 1"},
      {"[" + rec(1, "0", t) + "]", "a card of 0 bytes"},
      {"[" + rec(1, "17592186044417", t) + "]", "a card of 17592186044417 bytes"},
      {"[" + rec(1, "9", t.substr(2)) + "]", "a card has no partition table"},
      {"[" + rec(1, "9", std::string(127, '0') + "g") + "]", "a card has no partition table"},
  };
  for (const Case& c : cases) {
    auto got = decodeCardRecords(bytesOf(c.payload));
    ASSERT_FALSE(got.has_value()) << c.payload;
    EXPECT_TRUE(Is(got.error(), ErrCardsUnusable));
    EXPECT_EQ(got.error().Message(), "the snapshot's list of cards is damaged: " + c.want);
  }
  // Exactly 2^44 bytes is still accepted; the row with one byte more is refused.
  EXPECT_TRUE(decodeCardRecords(bytesOf("[" + rec(1, "17592186044416", t) + "]")).has_value());
  auto notJSON = decodeCardRecords(bytesOf("[{"));
  ASSERT_FALSE(notJSON.has_value());
  // Only the beginning is pinned, since the rest tells which parsing step failed.
  EXPECT_TRUE(notJSON.error().Message().starts_with("the snapshot's list of cards is damaged: "));
}

TEST(CardRecords, NamesAreCleaned) {
  std::string hundred, eighty;
  for (int i = 0; i < 100; i++) hundred += char('a' + i % 26);
  // The letter takes two bytes in UTF-8, so this is 160 bytes but 80 characters. It must come back
  // whole, which shows that characters are counted.
  for (int i = 0; i < 80; i++) eighty += "é";
  struct Case {
    std::string in, want;
  } cases[] = {
      {hundred, hundred.substr(0, 79) + "…"},
      {eighty, eighty},
      {"  a\x01g\u200Bam\u2028e\u0085.img\x7f ", "agame.img"},
      {"bad\xffname", "bad\uFFFDname"},
      {std::string(90, ' '), ""},
  };
  // The hundred letters keep 79 and gain an ellipsis. The third row loses its controls, its format
  // character and its line separator, then the outer spaces. The lone byte 0xFF becomes one
  // U+FFFD, and ninety spaces give an empty name without an ellipsis.
  for (const Case& c : cases) EXPECT_EQ(cleanCardName(c.in), c.want) << c.in;
  // Decoding cleans the name.
  const std::string t(128, '0');
  // In the raw string the escapes reach the JSON parser, which turns them into a NUL and a U+200E;
  // cleaning then drops both.
  auto got = decodeCardRecords(bytesOf(R"([{"slot":1,"size":1,"table":")" + t + R"(","name":"a\u0000b\u200ec"}])"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[0].Name, "abc");
}

TEST(CardRecords, DescribeAndSizeWords) {
  cardRecord r{.Slot = 1, .Sig = 0, .Size = 280 << 20, .Table = "", .Name = "x.img"};
  EXPECT_EQ(r.describe(), "\"x.img\" (280 MB)");
  r.Name.clear();
  r.Size = i64{2} << 30;
  EXPECT_EQ(r.describe(), "(a card of 2.0 GB, whose name was not kept)");
  // One byte below 1 GiB stays in whole megabytes, rounded down.
  EXPECT_EQ(cardSizeWords((i64{1} << 30) - 1), "1023 MB");
  EXPECT_EQ(cardSizeWords(i64{3} << 29), "1.5 GB");
  // An empty table fails the length check in decodeTable, and identity() marks that with a size no
  // image has.
  EXPECT_EQ(r.identity().Size, -1);  // no table
}

// A snapshot image: the header with flags, then the chunks.
std::vector<u8> image(u16 flags, const std::vector<std::pair<u16, std::string>>& chunks, bool end = true) {
  std::vector<u8> out;
  snapshot::appendHeader(out, {.Flags = flags, .Timestamp = 0, .Model = snapshot::kModelNext});
  for (const auto& [id, payload] : chunks) snapshot::appendChunk(out, id, bytesOf(payload));
  if (end) snapshot::appendChunk(out, snapshot::kChunkEnd, {});
  return out;
}

TEST(CardRecords, RecordsAreReadFromASnapshotImage) {
  const std::string t(128, '0');
  const std::string payload = R"([{"slot":1,"sig":7,"size":5,"table":")" + t + R"(","name":"c.img"}])";
  const u16 next = snapshot::kFlagNext;
  // The unknown chunk comes first, so the cards are found only if its seven bytes are skipped
  // exactly.
  auto got = readCardRecords(image(next, {{0x1234, "skipped"}, {snapshot::kChunkCards, payload}}));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Sig, 7u);

  // No records and no error: not a Next, the end chunk, the end of the file.
  for (const auto& img : {image(0, {{snapshot::kChunkCards, payload}}), image(next, {{0x1234, "x"}}),
                          image(next, {{0x1234, "x"}}, false)}) {
    auto none = readCardRecords(img);
    ASSERT_TRUE(none.has_value()) << none.error().Message();
    EXPECT_TRUE(none->empty());
  }

  std::vector<u8> big = image(next, {});
  // Cuts the image back to the 24-byte header, dropping the end chunk. The six bytes added next
  // claim one byte more than the limit and no payload follows, so the claim alone must be refused.
  big.resize(24);
  for (u8 b : {0x43, 0x4E, 0x01, 0x00, 0x01, 0x00}) big.push_back(b);  // "NC" of 65,537 bytes
  auto claims = readCardRecords(big);
  ASSERT_FALSE(claims.has_value());
  EXPECT_EQ(claims.error().Message(), "the snapshot's list of cards is damaged: it claims 65537 bytes");

  std::vector<u8> bad = image(next, {});
  bad[0] = 'X';
  EXPECT_EQ(readCardRecords(bad).error().Message(), "invalid snapshot magic: XARVO");
  std::vector<u8> cut = image(next, {{snapshot::kChunkCards, payload}}, false);
  // Without an end chunk the payload comes last, so this takes three bytes from it.
  cut.resize(cut.size() - 3);
  EXPECT_TRUE(readCardRecords(cut).error().Message().starts_with("reading the cards: "));
  // The 24 header bytes and three of the six bytes of a chunk header remain.
  cut.resize(27);
  EXPECT_TRUE(readCardRecords(cut).error().Message().starts_with("reading chunk header: "));
  cut.resize(10);
  EXPECT_TRUE(readCardRecords(cut).error().Message().starts_with("reading header: "));
}

TEST(CardRecords, OnlyTheOwnFormatHasRecords) {
  test::TempDir dir("cardsnap");
  const std::string t(128, '0');
  // The record has neither signature nor name; both keep their defaults and the record is still
  // valid.
  const std::vector<u8> img =
      image(snapshot::kFlagNext, {{snapshot::kChunkCards, R"([{"slot":1,"size":5,"table":")" + t + R"("}])"}});
  const std::string tvs = dir.Write("a.tvs", img);
  EXPECT_EQ(readSnapshotCards(tvs, "")->size(), 1u);
  // The format given wins over what the file holds.
  EXPECT_TRUE(readSnapshotCards(tvs, "z80")->empty());
  // A file that cannot be opened is an error, unlike another format, which gives an empty list.
  EXPECT_FALSE(readSnapshotCards(dir / "none.tvs", "tvs").has_value());
}

TEST_F(CardRig, TheLoadTimeCheck) {
  const std::string path = test::writeCardFile(dir / "y.img", 1 << 20, 0x1234);
  boot(path);
  auto one = [](const nextcard::Identity& id, std::string name) { return recordOfCard(1, "/x/" + name, id); };
  // Taken from the same file the machine has mounted, so a record made from it matches until a
  // test changes a field.
  nextcard::Identity id = *nextcard::IdentityOfFile(path);
  auto check = [&](std::vector<cardRecord> recs) {
    const std::string p = encodeCardRecords(recs);
    return checkSnapshotCards(*m, bytesOf(p));
  };
  // A record without a signature is matched by size and table alone, so it fits this signed card.
  nextcard::Identity unsigned_ = id;
  unsigned_.Sig = 0;
  EXPECT_TRUE(check({one(unsigned_, "x.img")}).has_value());
  EXPECT_TRUE(check({one(id, "x.img")}).has_value());

  // Three ways to differ: another signature with the same size and table; one flipped table bit in
  // an unsigned record, where no signature can decide; and the same signature with another size.
  nextcard::Identity other = id;
  other.Sig = 99;
  nextcard::Identity table = unsigned_;
  table.Table[3] ^= 1;
  nextcard::Identity size = id;
  size.Size = 280 << 20;
  for (const auto& want : {other, table}) {
    auto r = check({one(want, "x.img")});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), ErrCardMismatch));
    EXPECT_EQ(r.error().Message(),
              "the snapshot was made with \"x.img\" (1 MB) in the card slot, and y.img is not that card");
  }
  auto bySize = check({one(size, "x.img")});
  EXPECT_EQ(bySize.error().Message(),
            "the snapshot was made with \"x.img\" (280 MB) in the card slot, and y.img is not that card");
  // The rig has a card in slot 1 alone, so a record for slot 2 finds none, even though its
  // identity fits the first card.
  cardRecord second = one(id, "x.img");
  second.Slot = 2;
  EXPECT_EQ(check({second}).error().Message(),
            "the snapshot was made with \"x.img\" (1 MB) in the second card slot, and there is no card in it");

  // Not valid JSON, so it is refused; once cardsApproved is set the same bytes pass, which shows
  // that they are no longer parsed.
  const std::string damaged = "[{]";
  EXPECT_FALSE(checkSnapshotCards(*m, bytesOf(damaged)).has_value());
  m->cardsApproved = true;
  EXPECT_TRUE(checkSnapshotCards(*m, bytesOf(damaged)).has_value());
}

TEST(CardRecords, ErrorTextOfAFileError) {
  // The path holds ": " itself, so the text must be cut at the last one.
  EXPECT_EQ(cardErrorText(Errorf("open /a/b: c.img: permission denied")), "permission denied");
  // The file error sits inside a wrapping one, so it is found only by following the chain of
  // causes.
  EXPECT_EQ(cardErrorText(Wrap("reading", Errorf("stat /x.img: no such file or directory"))),
            "no such file or directory");
  // Begins with none of the known operations, so the message comes back unchanged.
  EXPECT_EQ(cardErrorText(Errorf("the image has no partition table")), "the image has no partition table");
}

}  // namespace
}  // namespace tarvo
