/*
 * Tests the row reader, the attribute-word parser and the cell counter on made-up data, with no
 * machine behind them. Text is drawn into a FontMemory's bitmap and read back through its
 * reader(), so the drawn pixels and the font they are matched against lie in one memory. The first
 * test checks that font itself, since the expected rows hold only if no glyph can be taken for
 * another. The parser and counter tests run on tables of words and a hand-filled attribute array.
 */
#include "app/scripts/screen_text.hpp"

#include <gtest/gtest.h>

#include "app/scripts/screen_text_testing.hpp"

namespace tarvo {
namespace {

TEST(ScreenText, TheMadeUpFontHasNoTwins) {
  // The reader's cases below rest on every glyph being its own.
  for (int a = 32; a <= 127; a++)
    for (int b = 32; b <= 127; b++) {
      auto inv = test::testGlyph(b);
      for (auto& x : inv) x = static_cast<u8>(~x);
      if (a != b) {
        EXPECT_NE(test::testGlyph(a), test::testGlyph(b)) << a << " " << b;
      }
      // Holds for a == b too: each glyph ends in a 0 line, so each inverse ends in 0xFF.
      EXPECT_NE(test::testGlyph(a), inv) << a << " " << b;
    }
}

TEST(ScreenText, RowsReadAsTheTextOnThem) {
  const std::string blank(32, ' ');
  struct Case {
    std::string name;
    std::function<void(test::FontMemory&)> draw;
    int row;
    std::string want;
  };
  const Case cases[] = {
      {"cleared", [](test::FontMemory&) {}, 5, blank},
      {"text", [](test::FontMemory& m) { m.draw(23, 0, "\x7f 1982 Sinclair"); }, 23,
       "\x7f 1982 Sinclair" + std::string(17, ' ')},
      {"inverse", [](test::FontMemory& m) { m.draw(2, 3, "Hello", true); }, 2, "   Hello" + std::string(24, ' ')},
      {"every pixel set",
       [](test::FontMemory& m) {
         // The inverse of a full cell is all zeros, which is the glyph of code 32, so the row
         // reads blank and not "?".
         for (int l = 0; l < 8; l++) m.bytes[test::bitmapAddr(8 + l, 0)] = 0xFF;
       },
       1, blank},
      {"block graphic",
       [](test::FontMemory& m) {
         for (int l = 0; l < 4; l++) m.bytes[test::bitmapAddr(l, 31)] = 0xF0;
       },
       0, std::string(31, ' ') + "?"},
      {"user-defined graphic",
       [](test::FontMemory& m) {
         const u8 udg[8] = {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18};
         for (int l = 0; l < 8; l++) m.bytes[test::bitmapAddr(80 + l, 4)] = udg[l];
       },
       10, "    ?" + std::string(27, ' ')},
      {"off the grid", [](test::FontMemory& m) { m.draw(6, 0, "AB", false, 4); }, 6, "??" + std::string(30, ' ')},
      {"row 24", [](test::FontMemory&) {}, 24, ""},
      {"row -1", [](test::FontMemory&) {}, -1, ""},
  };
  for (const auto& c : cases) {
    test::FontMemory mem;
    c.draw(mem);
    EXPECT_EQ(ReadScreenRow(mem.reader(), c.row), c.want) << c.name;
  }
}

TEST(ScreenText, TheFontIsReadWhereverItIsNow) {
  // Cells are matched against the font as memory holds it at the time: with
  // B's glyph in A's place, a drawn A matches nothing and a drawn B reads
  // as the first code that shows it.
  test::FontMemory mem;
  mem.draw(0, 0, "AB");
  EXPECT_EQ(ReadScreenRow(mem.reader(), 0).substr(0, 2), "AB");
  const auto b = test::testGlyph('B');
  // The slot of 'A' starts at 0x3D00 + 33 * 8 = 0x3E08. B's own slot keeps its glyph, so both
  // codes show it and the scan upward from 32 stops at A.
  std::copy(b.begin(), b.end(), mem.bytes.begin() + kROMFont + ('A' - 32) * 8);
  EXPECT_EQ(recogniseCell(mem.reader(), 0, 0), 0);
  EXPECT_EQ(recogniseCell(mem.reader(), 1, 0), 'A');
}

TEST(ScreenText, AttributeSpecs) {
  struct Case {
    std::vector<std::string> words;
    attrMatch want;
  };
  const Case cases[] = {
      {{"ink=red"}, {2, -1, -1}},
      {{"ink=RED"}, {2, -1, -1}},
      {{"ink=2"}, {2, -1, -1}},
      {{"paper=07"}, {-1, 7, -1}},
      {{"bright"}, {-1, -1, 1}},
      {{"paper=7", "bright=0"}, {-1, 7, 0}},
      {{"ink=Black", "paper=white", "ink=cyan"}, {5, 7, -1}},
  };
  for (const auto& c : cases) {
    auto m = parseAttrSpec(c.words);
    ASSERT_TRUE(m) << c.words[0] << ": " << m.error().Message();
    EXPECT_EQ(*m, c.want) << c.words[0];
  }
  // Only colour values are case-blind; the keywords are not, so "INK=red" fails here though
  // "ink=RED" passes above.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"INK=red"}, "unknown attribute token \"INK=red\""},
      {{"ink=8"}, "bad ink \"ink=8\""},
      {{"ink="}, "bad ink \"ink=\""},
      {{"ink=-1"}, "bad ink \"ink=-1\""},
      {{"paper=pink"}, "bad paper \"paper=pink\""},
      {{"bright=2"}, "bad bright \"bright=2\""},
      {{"Bright"}, "unknown attribute token \"Bright\""},
      {{}, "empty attribute spec"},
  };
  for (const auto& [words, want] : bad) {
    auto m = parseAttrSpec(words);
    ASSERT_FALSE(m) << want;
    EXPECT_EQ(m.error().Message(), want);
  }
}

TEST(ScreenText, CountingMatchingCells) {
  std::array<u8, 768> attrs{};
  attrs.fill(0x38);                  // black ink on white paper
  attrs[0] = 0x42;                   // bright red ink, black paper
  // Bit 7 is not compared, so 0xC2 still counts as ink 2, paper 0, bright 1.
  attrs[21 * 32 + 5] = 0x42 | 0x80;  // the same flashing
  attrs[23 * 32 + 31] = 0x78;        // bright, white paper
  const attrMatch bright{-1, -1, 1}, red{2, -1, -1}, whiteDull{-1, 7, 0};
  EXPECT_EQ(CountAttrMatches(attrs, bright, 0, 23), 3);
  EXPECT_EQ(CountAttrMatches(attrs, red, 0, 23), 2);
  EXPECT_EQ(CountAttrMatches(attrs, whiteDull, 0, 23), 768 - 3);
  EXPECT_EQ(CountAttrMatches(attrs, bright, 20, 40), 2);  // rows 20 to 23
  EXPECT_EQ(CountAttrMatches(attrs, whiteDull, 20, 40), 4 * 32 - 2);
  // Row -5 is clamped to 0, which leaves row 0 with its one bright cell.
  EXPECT_EQ(CountAttrMatches(attrs, bright, -5, 0), 1);
  EXPECT_EQ(CountAttrMatches(attrs, bright, 5, 4), 0);
}

}  // namespace
}  // namespace tarvo
