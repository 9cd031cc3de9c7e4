/*
 * Checks the three functions of romimage as a caller would chain them: text to address, payload
 * into a copy of the base, and the warning for what was cut. The address tests are tables of
 * accepted and refused spellings. The Build and CutWarning tests share one overrun, 100 bytes at
 * 16368 in a 16 KiB base, so their numbers can be compared.
 */
#include "pkg/romimage/romimage.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace romimage {
namespace {

// A leading zero alone is no base prefix, so "010" is decimal 10. The two extremes are both
// reachable because the magnitude may go up to 2^63 after a minus sign, but just to 2^63 - 1
// without one.
TEST(ParseAddress, AcceptedForms) {
  struct Case {
    std::string_view text;
    i64 want;
  };
  const Case cases[] = {
      {"  $4000\t", 16384},
      {"0x4000", 16384},
      {"0X4000", 16384},
      {"0b101", 5},
      {"-0x10", -16},
      {"4000", 4000},
      {"010", 10},
      {"-$10", -16},
      {"0o17", 15},
      {"0x_1F", 31},
      {"0x1_0", 16},
      {"+12", 12},
      {"-5", -5},
      {"$ff", 255},
      {"-0x8000000000000000", INT64_MIN},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto v = ParseAddress(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().Message();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(ParseAddress, RejectedForms) {
  const std::string_view bad[] = {"$", "0x", "12ab", "", "  ", "0x1__0", "0x10_", "--0x10", "1_000", "$1_0",
                                  "99999999999999999999", "0x8000000000000000",
                                  // one sign at most, and only before the prefix
                                  "-0x-8000000000000000", "-0x-5", "0x+5", "+0x+1F", "$-10", "$+1", "+-5",
                                  "-0x8000000000000001"};
  for (auto text : bad) {
    auto v = ParseAddress(text);
    ASSERT_FALSE(v.has_value()) << text;
  }
  // The message quotes the text as given, with its leading blank, although parsing trims it.
  EXPECT_EQ(ParseAddress(" 12ab").error().Message(), "\" 12ab\" is not an address (0x1234, $1234 or decimal)");
}

TEST(Build, PlacesAndCuts) {
  std::vector<u8> base(16384, 0xEE);
  std::vector<u8> payload(100);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<u8>(i);

  auto img = Build(payload, 16368, base);
  ASSERT_TRUE(img.has_value());
  // 16384 - 16368 leaves room for 16 bytes, so 100 - 16 = 84 are cut and the last byte placed is
  // payload[15].
  EXPECT_EQ(img->cut, 84);
  ASSERT_EQ(img->bytes.size(), 16384u);
  EXPECT_EQ(img->bytes[16367], 0xEE);
  EXPECT_EQ(img->bytes[16368], 0);
  EXPECT_EQ(img->bytes[16383], 15);
  EXPECT_EQ(base[16368], 0xEE);  // the base is untouched

  auto empty = Build({}, 0, base);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->cut, 0);
  EXPECT_EQ(empty->bytes, base);
}

TEST(Build, Errors) {
  std::vector<u8> base(16384);
  const u8 one[] = {1};
  EXPECT_EQ(Build(one, 16384, base).error().Message(), "address 0x4000 is outside the ROM (0x0000 to 0x3FFF)");
  // The width of four counts the minus sign, so -1 prints as "-001" after "0x".
  EXPECT_EQ(Build(one, -1, base).error().Message(), "address 0x-001 is outside the ROM (0x0000 to 0x3FFF)");
  EXPECT_EQ(Build(one, 0, {}).error().Message(), "the base image is empty");
}

TEST(CutWarning, FillsItsText) {
  EXPECT_EQ(CutWarning(100, 16368, 16384, 84),
            "100 bytes at 0x3FF0 end at 0x4053, past the 16 KiB ROM (0x3FFF); cut at 0x3FFF, 84 bytes left out");
}

}  // namespace
}  // namespace romimage
