/*
 * Checks the path from symbol text to a filled table. Text goes through Parse and is compared with
 * whole Symbol lists or exact error messages, hand-made symbols go through Labels and Constants,
 * and several files are merged into one Table. The messages are compared word for word, so
 * rewording one in the parser means changing it here too. A stream buffer that throws stands for a
 * failing reader, and the size tests sit right at the line limit.
 */
#include "pkg/symfile/symfile.hpp"

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace symfile {
namespace {

using M = std::map<u16, std::string>;

// Unspecified is what pasmo and sjasmplus lines give, so these also serve as the expected symbols
// for those formats.
Symbol label(std::string name, u32 value) { return {std::move(name), value, 0, false, Kind::Unspecified}; }
Symbol constant(std::string name, u32 value) { return {std::move(name), value, 0, false, Kind::Constant}; }

// The stream ends with this call. That does no harm to the result, because each Symbol owns its
// name.
tarvo::Result<std::vector<Symbol>> parse(const std::string& text, Format format = "auto") {
  std::istringstream in(text);
  return Parse(in, format);
}

TEST(Parse, Cases) {
  struct Case {
    std::string_view what;
    std::string text;
    std::string_view format;
    std::vector<Symbol> want;
    // Empty means that the parse must succeed and give want. Otherwise the message must match and
    // want is not looked at.
    std::string err = {};
  };
  const Case cases[] = {
      {"cspect stops at another section",
       "[SYMBOLS]\n0000C000 00018000 00 main\n[OTHER]\n0000C001 00018001 00 after\n",
       "auto",
       {{"main", 0xC000, 0x18000, true, Kind::Address}}},
      {"cspect types",
       "[symbols]\r\nC000 18000 01 k\n  C001\t18001 05 l  \n0000C002 00018002 02 m\n",
       "",
       {{"k", 0xC000, 0x18000, true, Kind::Constant},
        {"l", 0xC001, 0x18001, true, Kind::Unspecified},
        {"m", 0xC002, 0x18002, true, Kind::Other}}},
      {"cspect detected from a symbol line",
       "ffffffff 0 0 top\n",
       "auto",
       {{"top", 0xFFFFFFFF, 0, true, Kind::Address}}},
      {"pasmo detected",
       "start EQU 08000H\n\nend EQU 0FFFFH\r\nbuf\t\tEQU 05B00H\n",
       "auto",
       {label("start", 0x8000), label("end", 0xFFFF), label("buf", 0x5B00)}},
      {"sjasmplus detected",
       "start: EQU 0x8000\nmain_loop: EQU 0x0000C000",
       "auto",
       {label("start", 0x8000), label("main_loop", 0xC000)}},
      {"z88dk detected, with kinds",
       "start = $8000 ; const\nmain = $C000 ; addr, local\nx=$1;ADDR\ny = $2\n",
       "auto",
       {constant("start", 0x8000),
        {"main", 0xC000, 0, false, Kind::Address},
        {"x", 1, 0, false, Kind::Address},
        label("y", 2)}},
      {"names keep their bytes",
       "caf\xC3\xA9 EQU 01H\n\xFF EQU 02H\n",
       "pasmo",
       {label("caf\xC3\xA9", 1), label("\xFF", 2)}},
      {"the named format is read", "a: EQU 0x1\n", "sjasmplus", {label("a", 1)}},
      {"blank input", " \n\t\r\n\n", "auto", {}},
      {"empty input", "", "", {}},
      {"a format without a reader reads nothing", "start EQU 08000H\n", "doduz", {}},
      {"lower-case equ, counted over blank lines",
       "a EQU 01H\n\n  \nb equ 02H\n",
       "auto",
       {},
       "symbol file:4: not a pasmo symbol line: \"b equ 02H\""},
      {"the detected format is named",
       "a: EQU 0x1\nb EQU 01H\n",
       "auto",
       {},
       "symbol file:2: not a sjasmplus symbol line: \"b EQU 01H\""},
      {"the given format is named",
       "a: EQU 0x1\n",
       "pasmo",
       {},
       "symbol file:1: not a pasmo symbol line: \"a: EQU 0x1\""},
      {"a value over 32 bits",
       "a: EQU 0x100000000\n",
       "auto",
       {},
       "symbol file:1: not a sjasmplus symbol line: \"a: EQU 0x100000000\""},
      {"leading zeros do not count", "a: EQU 0x000000000001\n", "auto", {label("a", 1)}},
      {"a bad cspect line",
       "[SYMBOLS]\nC000 main\n",
       "auto",
       {},
       "symbol file:2: not a cspect symbol line: \"C000 main\""},
      {"no format fits",
       "\n  hello\tworld \"x\"\n",
       "auto",
       {},
       "symbol file: cannot tell the format from its first line, \"hello\\tworld \\\"x\\\"\"; name it (cspect, pasmo, "
       "kovas, sjasmplus or z88dk)"},
  };
  // Each case's description is attached to its checks, since the loop would otherwise not show
  // which input failed.
  for (const auto& c : cases) {
    auto got = parse(c.text, c.format);
    if (!c.err.empty()) {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error().Message(), c.err) << c.what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(Parse, LineLengthLimit) {
  // "x EQU 0...01H": a valid line of exactly n bytes.
  auto line = [](size_t n) { return "x EQU 0" + std::string(n - 9, '0') + "1H"; };
  // In the helper above, "x EQU 0" is 7 bytes and "1H" is 2, so n - 9 zeros make up the rest.
  // However long the line, its value stays 1, and only the length can make it fail.
  const size_t mib = 1 << 20;

  // With its line feed this line takes exactly 1 MiB, the most that is allowed.
  auto fits = parse("a EQU 01H\n" + line(mib - 1) + "\n");
  ASSERT_TRUE(fits.has_value()) << fits.error().Message();
  EXPECT_EQ(fits->size(), 2u);
  // The same length at the end of the input, without a line feed.
  auto last = parse(line(mib - 1));
  ASSERT_TRUE(last.has_value()) << last.error().Message();

  const std::string tooLong = "symbol file: line 2 is too long (a line may take at most 1 MiB)";
  // One byte too many in three ways: with a line feed, at the end of the input without one, and
  // with a carriage return, which counts towards the length although it would be dropped from the
  // line.
  for (const std::string& text :
       {"a EQU 01H\n" + line(mib) + "\n", "a EQU 01H\n" + line(mib), "a EQU 01H\n" + line(mib - 1) + "\r\n"}) {
    auto got = parse(text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), tooLong);
  }
}

// A reader that fails after its first bytes.
class FailingBuf final : public std::streambuf {
 public:
  explicit FailingBuf(std::string first) : first_(std::move(first)) {
    // The get area points straight into first_, so that string must not change once this has run.
    setg(first_.data(), first_.data(), first_.data() + first_.size());
  }

 protected:
  // Called when the first bytes are used up. The istream catches the exception and sets its bad
  // bit, which is what readLines looks for; the text "disk gone" does not reach the message.
  int_type underflow() override { throw std::runtime_error("disk gone"); }

 private:
  std::string first_;
};

TEST(Table, ReaderFailureLeavesTheTable) {
  Table t = NewTable();
  std::istringstream good("keep EQU 01H\n");
  ASSERT_TRUE(t.AddFile(good, "auto").has_value());

  FailingBuf buf("more EQU 02H\n");
  std::istream in(&buf);
  auto n = t.AddFile(in, "auto");
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "symbol file: read error");
  // "more" was a well-formed line, yet it is not in the table, because a failed read discards the
  // whole file.
  EXPECT_EQ(t.Labels(), (M{{1, "keep"}}));
}

TEST(Labels, OneFile) {
  struct Case {
    std::string_view what;
    std::vector<Symbol> symbols;
    M want;
  };
  // In the first case both symbols are called "loop", so file order decides: 0x9000 comes first
  // and keeps the bare name, and 0x8000 gets the suffix. Swapping them in the second case swaps
  // the outcome, which shows that the value plays no part. The symbol with the empty name still
  // gets a label, "_".
  const Case cases[] = {
      {"a name used twice", {label("loop", 0x9000), label("loop", 0x8000)}, {{0x8000, "loop_8000"}, {0x9000, "loop"}}},
      {"first in file order keeps the name",
       {label("loop", 0x8000), label("loop", 0x9000)},
       {{0x8000, "loop"}, {0x9000, "loop_9000"}}},
      {"name order wins a value", {label("zeta", 0x8000), label("alpha", 0x8000)}, {{0x8000, "alpha"}}},
      {"identifiers",
       {label("9lives", 1), label("a.b", 2), label("\xC3\xA4\xC3\xB6\xE2\x82\xAC", 3), label("1st-loop", 4),
        label("", 5), label("x\xFFy", 6), label("Ok_9", 7)},
       {{1, "_9lives"}, {2, "a_b"}, {3, "___"}, {4, "_1st_loop"}, {5, "_"}, {6, "x_y"}, {7, "Ok_9"}}},
      {"names that become the same identifier",
       {label("a.b", 0x10), label("a-b", 0x20)},
       {{0x10, "a_b_0010"}, {0x20, "a_b"}}},
      {"only labels of 16 bits",
       {label("big", 0x10000),
        {"addr", 3, 0, false, Kind::Address},
        constant("k", 4),
        {"other", 5, 0, false, Kind::Other}},
       {{3, "addr"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Labels(c.symbols), c.want) << c.what;
}

TEST(Constants, OneFile) {
  const std::vector<Symbol> symbols = {
      constant("zeta", 1),
      constant("alpha", 1),  // name order wins
      constant("k", 2),
      constant("k", 3),  // no suffix for constants
      {"t2", 4, 0, false, Kind::Other},
      constant("big", 0x10000),  // values over 16 bits left out
      label("lab", 5),
      constant("9.x", 6),
  };
  // Value 5 is missing because an Unspecified symbol is a label, and "9.x" shows that constants go
  // through the same identifier rules.
  EXPECT_EQ(Constants(symbols), (M{{1, "alpha"}, {2, "k"}, {3, "k"}, {4, "t2"}, {6, "_9_x"}}));
}

TEST(Table, MergesFiles) {
  Table t = NewTable();
  // "loop" and "start" share 0x8000, and "loop" wins by name order. In "012345H" the leading 0
  // belongs to the notation, so the value is 0x12345, too large for a label.
  std::istringstream one("loop EQU 08000H\nstart EQU 08000H\nbig EQU 012345H\n");
  auto n1 = t.AddFile(one, "auto");
  ASSERT_TRUE(n1.has_value());
  EXPECT_EQ(*n1, 3);  // the value over 16 bits is counted

  // The constant k has the same value as the label loop. Both stay, as labels and constants are
  // kept in separate maps.
  std::istringstream two("zzz = $8000\nloop = $9000\nk = $8000 ; const\nk2 = $20 ; const\n");
  auto n2 = t.AddFile(two, "auto");
  ASSERT_TRUE(n2.has_value());
  EXPECT_EQ(*n2, 4);  // zzz names 0x8000 again: passed over, still counted

  EXPECT_EQ(t.Labels(), (M{{0x8000, "loop"}, {0x9000, "loop_9000"}}));
  EXPECT_EQ(t.Constants(), (M{{0x20, "k2"}, {0x8000, "k"}}));
  // Two labels and two constants; 0x8000 counts once in each.
  EXPECT_EQ(t.Len(), 4);
  EXPECT_EQ(t.Label(0x8000), "loop");
  EXPECT_EQ(t.Constant(0x8000), "k");
  EXPECT_EQ(t.Name(0x8000), "loop");  // the label before the constant
  EXPECT_EQ(t.Name(0x20), "k2");
  EXPECT_EQ(t.Name(0x1234), std::nullopt);
  EXPECT_EQ(t.Label(0x20), std::nullopt);

  // A failing file changes nothing, even with good lines before the bad one.
  std::istringstream bad("new EQU 01H\nold EQU 02H\nbad equ 03H\n");
  auto n3 = t.AddFile(bad, "auto");
  ASSERT_FALSE(n3.has_value());
  EXPECT_EQ(n3.error().Message(), "symbol file:3: not a pasmo symbol line: \"bad equ 03H\"");
  EXPECT_EQ(t.Len(), 4);
  // "new" at 1 was decoded before the third line failed, but Add was not reached.
  EXPECT_EQ(t.Label(1), std::nullopt);
}

TEST(Table, LenAndCopies) {
  Table t = NewTable();
  EXPECT_EQ(t.Len(), 0);
  // Value 1 has a label and a constant and counts twice, which makes five.
  t.Add(std::vector<Symbol>{label("a", 1), label("b", 2), label("c", 3), constant("x", 1), constant("y", 9)});
  EXPECT_EQ(t.Len(), 5);

  // The changes below go to copies, and the checks after them show that the table did not follow.
  auto labels = t.Labels();
  labels[1] = "changed";
  labels[100] = "new";
  auto constants = t.Constants();
  constants.clear();
  EXPECT_EQ(t.Label(1), "a");
  EXPECT_EQ(t.Label(100), std::nullopt);
  EXPECT_EQ(t.Constants(), (M{{1, "x"}, {9, "y"}}));

  // A suffixed label's own name counts as in use for later files.
  t.Add(std::vector<Symbol>{label("a", 4)});
  // "a" already belongs to value 1, so value 4 was stored as "a_0004". A file that brings "a_0004"
  // as its own name then finds it taken and gets a second suffix.
  t.Add(std::vector<Symbol>{label("a_0004", 5)});
  EXPECT_EQ(t.Label(4), "a_0004");
  EXPECT_EQ(t.Label(5), "a_0004_0005");
}

}  // namespace
}  // namespace symfile
