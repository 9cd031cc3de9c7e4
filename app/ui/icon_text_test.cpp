/*
 * Checks the path from icon text to rows, runs and bounding box with small tables of cases. Most
 * icons are blank but for one row, built by withRow(), so whatever comes out must stem from that
 * row. A real icon, addIconRows, is used for the bounds and table tests.
 */
#include "app/ui/icon_text.hpp"

#include <gtest/gtest.h>

#include "app/ui/add_icon.hpp"

namespace tarvo {
namespace {

// An icon whose every row is blank except the given row text at index at.
IconText withRow(std::size_t at, std::string_view row) {
  // The array holds views and not copies, so the row's text must outlive the icon; the literals
  // used here do.
  IconText t;
  t.fill("0000/0000");
  t[at] = row;
  return t;
}

TEST(IconText, ParsesRowsAndRejectsBadOnes) {
  struct Case {
    std::size_t at;
    std::string_view row;
    iconRow want;     // on success, the parsed row
    std::string err;  // empty: parses
  };
  // The wanted mask is the written one OR the ink: 0xabcd with 0xef01 gives 0xefcd. Among the bad
  // rows, a wrong length or slash position gets the first message, and a right shape with a wrong
  // character gets the second.
  const Case cases[] = {
      {0, "0000/0000", {0, 0}, ""},
      {0, "ffff/0000", {0xffff, 0xffff}, ""},
      {3, "7fdd/7fff", {0x7fdd, 0x7fff}, ""},
      {7, "AbCd/EF01", {0xabcd, 0xefcd}, ""},
      {7, "abcd/ef01", {0xabcd, 0xefcd}, ""},
      {0, "123/4567", {}, "row 0 \"123/4567\": want four hexadecimal digits, a slash and four more"},
      {0, "1234/567", {}, "row 0 \"1234/567\": want four hexadecimal digits, a slash and four more"},
      {0, "12345678", {}, "row 0 \"12345678\": want four hexadecimal digits, a slash and four more"},
      {0, " 1234/4567", {}, "row 0 \" 1234/4567\": want four hexadecimal digits, a slash and four more"},
      // Four bytes before the slash, one of them a space.
      {0, " 123/4567", {}, "row 0 \" 123/4567\": not hexadecimal"},
      {0, "", {}, "row 0 \"\": want four hexadecimal digits, a slash and four more"},
      {5, "12G4/0000", {}, "row 5 \"12G4/0000\": not hexadecimal"},
      {0, "0x12/0000", {}, "row 0 \"0x12/0000\": not hexadecimal"},
      {0, "1234/5/67", {}, "row 0 \"1234/5/67\": not hexadecimal"},
      {0, "+123/0000", {}, "row 0 \"+123/0000\": not hexadecimal"},
      {15, "12\"4/0000", {}, "row 15 \"12\\\"4/0000\": not hexadecimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto p = parseIcon(withRow(c.at, c.row));
    if (c.err.empty()) {
      EXPECT_FALSE(p.err.has_value());
      EXPECT_EQ(p.rows[c.at], c.want);
    } else {
      // ASSERT ends the test here, because the next line reads the error.
      ASSERT_TRUE(p.err.has_value());
      EXPECT_EQ(p.err->Message(), c.err);
    }
  }
}

TEST(IconText, RunsSplitInkFromPaper) {
  struct Case {
    std::string_view row;
    std::vector<iconRun> want;  // on row 4
  };
  // In 0x7fdd the clear bits are columns 0, 10 and 14. The mask 0x7fff paints the last two as
  // paper and leaves column 0 out, which gives five runs. In "8001/0000" the unpainted middle
  // parts two ink runs.
  const Case cases[] = {
      {"0000/0000", {}},
      {"ffff/0000", {{0, 4, 16, true}}},
      {"f0f0/ffff", {{0, 4, 4, true}, {4, 4, 4, false}, {8, 4, 4, true}, {12, 4, 4, false}}},
      {"7fdd/7fff", {{1, 4, 9, true}, {10, 4, 1, false}, {11, 4, 3, true}, {14, 4, 1, false}, {15, 4, 1, true}}},
      {"8001/0000", {{0, 4, 1, true}, {15, 4, 1, true}}},
      {"0000/0180", {{7, 4, 2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto p = parseIcon(withRow(4, c.row));
    ASSERT_FALSE(p.err.has_value());
    // The whole icon's runs are compared, so a run from one of the blank rows would fail the case
    // too.
    EXPECT_EQ(iconRuns(p.rows), c.want);
  }
}

TEST(IconText, BoundsCoverThePaintedPixels) {
  struct Case {
    IconText text;
    IconBox want;
  };
  IconText blank;
  blank.fill("0000/0000");
  // The box must join both rows: columns 1 to 14 and rows 3 to 9, which is {1, 3, 15, 10} with
  // exclusive ends. The first row alone would give columns 7 to 8, so both sides have to widen.
  IconText two = blank;
  two[3] = "0000/0100";  // x 7 on row 3
  two[9] = "4000/0002";  // x 1 and x 14 on row 9
  const Case cases[] = {
      {blank, {0, 0, 0, 0}},
      {withRow(15, "0001/0000"), {15, 15, 16, 16}},
      {withRow(0, "0000/8000"), {0, 0, 1, 1}},
      {two, {1, 3, 15, 10}},
      {addIconRows, {0, 2, 16, 15}},
  };
  for (const auto& c : cases) {
    auto p = parseIcon(c.text);
    ASSERT_FALSE(p.err.has_value());
    EXPECT_EQ(iconBounds(p.rows), c.want);
  }
}

TEST(IconText, TablesLeaveOutIconsThatFail) {
  // One bad row, the third, is enough to lose the whole "bad" icon, while "add" beside it still
  // parses.
  std::map<std::string, IconText> table = {{"add", addIconRows}, {"bad", withRow(2, "zzzz/0000")}};
  auto parsed = parseIconTable(table);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.at("add")[11], (iconRow{0x7fdd, 0x7fff}));
}

}  // namespace
}  // namespace tarvo
