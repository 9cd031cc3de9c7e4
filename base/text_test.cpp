/*
 * Checks the text helpers against tables of input and expected result. The rows sit at the edges:
 * empty input, bytes outside ASCII, values exactly at a limit and one past it, and a bad digit
 * before or after an overflow. The loops print the input, so a failing row can be told from its
 * neighbours.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(TrimSpace, DropsWhiteSpaceAroundOnly) {
  // The byte 0xA0 is a no-break space in Latin-1 but may be part of a longer character in UTF-8,
  // so trimming must leave it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {" \t\r\n\v\f", ""}, {"  a b  ", "a b"}, {"x", "x"}, {"\tx\n", "x"}, {"\xA0x", "\xA0x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimSpace(in), want) << '"' << in << '"';
}

// 0xC3 0x89 is one accented capital in UTF-8; neither byte may change.
TEST(ToLower, ChangesASCIICapitalsOnly) { EXPECT_EQ(ToLower("AbZ 09-\xC3\x89"), "abz 09-\xC3\x89"); }

TEST(CountOf, TheNounAgreesWithTheCount) {
  EXPECT_EQ(CountOf(0, "file"), "0 files");
  EXPECT_EQ(CountOf(1, "file"), "1 file");
  EXPECT_EQ(CountOf(2, "file"), "2 files");
  EXPECT_EQ(CountOf(1, "entry", "entries"), "1 entry");
  EXPECT_EQ(CountOf(11, "entry", "entries"), "11 entries");
  // The largest 64-bit value must print in full, unsigned.
  EXPECT_EQ(CountOf(18446744073709551615u, "byte"), "18446744073709551615 bytes");
}

TEST(ParseDigits, ReadsEachBaseAndGivesTheFirstFault) {
  struct Case {
    std::string_view digits;
    int base;
    u64 max;
    std::expected<u64, DigitsFault> want;
  };
  const auto bad = std::unexpected(DigitsFault::NotDigits);
  const auto big = std::unexpected(DigitsFault::TooLarge);
  const Case cases[] = {
      {"ffFF", 16, 0xFFFF, 0xFFFF},
      {"10000", 16, 0xFFFF, big},
      {"65535", 10, 0xFFFF, 65535},
      {"65536", 10, 0xFFFF, big},
      {"1010", 2, 0xFF, 10},
      {"102", 2, 0xFF, bad},
      {"1a", 10, 0xFF, bad},
      {"g", 16, 0xFF, bad},
      {"", 16, 0xFF, bad},
      {"5", 10, 4, big},
      // Read from the left: the value passes the limit before the bad digit.
      {"10000z", 16, 0xFFFF, big},
      {"z10000", 16, 0xFFFF, bad},
      {"ffffffffffffffff", 16, ~u64{0}, ~u64{0}},
      {"10000000000000000", 16, ~u64{0}, big},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDigits(c.digits, c.base, c.max), c.want) << c.digits;
}

TEST(ParseRadixNumber, ReadsEachPrefix) {
  // Bare digits read as hexadecimal, like 0x and $, while # means decimal and % binary; "$10000"
  // is 65536, one past the limit.
  const std::pair<std::string_view, std::optional<u64>> cases[] = {
      {"0x8000", 0x8000},       {"0X8000", 0x8000},    {"$8000", 0x8000},    {"8000", 0x8000},
      {"#32768", 32768},        {"%1010", 10},         {"#", std::nullopt},  {"0x", std::nullopt},
      {"$10000", std::nullopt}, {"#1a", std::nullopt}, {"%2", std::nullopt}, {" 10", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseRadixNumber(in, 0xFFFF), want) << in;
}

}  // namespace
}  // namespace tarvo
