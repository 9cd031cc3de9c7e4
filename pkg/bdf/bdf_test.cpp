#include "pkg/bdf/bdf.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr bdf::RGBA kInk{255, 255, 255, 255};

// The rows of a picture as strings of '#' (painted) and '.' (transparent).
std::vector<std::string> art(const bdf::Image& img) {
  std::vector<std::string> out;
  for (int y = 0; y < img.Height; ++y) {
    std::string row;
    for (int x = 0; x < img.Width; ++x) row += img.At(x, y).A ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

bdf::Font parseOK(const std::string& text) {
  auto f = bdf::Parse(text);
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().Message());
  return f ? *f : bdf::Font{};
}

const char* kBox82 =
    "STARTFONT 2.1\nFONT -Test-Box-8\nFONTBOUNDINGBOX 8 8 0 -2\nCHARS 1\n"
    "STARTCHAR A\nENCODING 65\nDWIDTH 8 0\nBBX 8 8 0 -2\nBITMAP\n"
    "FF\n81\n42\n24\n18\n24\n42\n81\nENDCHAR\nENDFONT\n";

TEST(Parse, BoxWithNegativeOffsetGivesFullCell) {
  bdf::Font f = parseOK(kBox82);
  EXPECT_EQ(f.Name, "-Test-Box-8");
  EXPECT_EQ(f.CellWidth, 8);
  EXPECT_EQ(f.CellHeight, 8);
  EXPECT_EQ(f.ascent, 6);
  auto [img, found] = f.GlyphImage(65, kInk);
  ASSERT_TRUE(found);
  EXPECT_EQ(art(img), (std::vector<std::string>{"########", "#......#", ".#....#.", "..#..#..", "...##...", "..#..#..",
                                                ".#....#.", "#......#"}));
  EXPECT_EQ(img.At(0, 0), kInk);
  EXPECT_EQ(img.At(1, 1), (bdf::RGBA{0, 0, 0, 0}));
}

struct MetricsCase {
  const char* name;
  std::string text;
  int cellW, cellH, ascent;
};

const MetricsCase kMetrics[] = {
    {"ascent and descent beat the box",
     "FONT_ASCENT 10\nFONT_DESCENT 3\nFONTBOUNDINGBOX 14 15 -1 -3\nSTARTCHAR a\nENCODING 1\nBITMAP\nENDCHAR\n", 14, 13,
     10},
    {"nothing given", "STARTCHAR a\nENCODING 1\nBBX 3 3 0 0\nBITMAP\nE0\nENDCHAR\n", 8, 16, 12},
    {"first positive advance is the width",
     "STARTCHAR a\nENCODING 1\nDWIDTH 0 0\nBITMAP\nENDCHAR\nSTARTCHAR b\nENCODING 2\nDWIDTH 6 0\nBITMAP\n"
     "ENDCHAR\nSTARTCHAR c\nENCODING 3\nDWIDTH 9 0\nBITMAP\nENDCHAR\n",
     6, 16, 12},
    {"negative descent keeps the box height",
     "FONT_ASCENT 10\nFONT_DESCENT -1\nFONTBOUNDINGBOX 5 9 0 0\nSTARTCHAR a\nBITMAP\nENDCHAR\n", 5, 9, 10},
    {"last header line wins, unreadable numbers are 0",
     "FONTBOUNDINGBOX 4 20 0 0\nSTARTCHAR a\nBITMAP\nENDCHAR\nFONTBOUNDINGBOX x 10 0 0\n", 8, 10, 7},
};

TEST(Parse, Metrics) {
  for (const auto& c : kMetrics) {
    SCOPED_TRACE(c.name);
    bdf::Font f = parseOK(c.text);
    EXPECT_EQ(f.CellWidth, c.cellW);
    EXPECT_EQ(f.CellHeight, c.cellH);
    EXPECT_EQ(f.ascent, c.ascent);
  }
}

TEST(Parse, CharacterBlocks) {
  bdf::Font f = parseOK(
      "FONTBOUNDINGBOX 4 4 0 0\nFONT_ASCENT 4\nFONT_DESCENT 0\n"
      "STARTCHAR first\nENCODING 7\nBBX 4 2 0 0\nBITMAP\n90\nENDCHAR\n"
      "STARTCHAR later\nENCODING 7\nBBX 4 1 0 0\nBITMAP\n60\nENDCHAR\n"  // replaces code 7
      "STARTCHAR minus\nENCODING -1\nBITMAP\nF0\nENDCHAR\n"              // box of the one before
      "STARTCHAR nobitmap\nENCODING 9\nBBX 4 4 0 0\nENDCHAR\n"           // never stored
      "STARTCHAR open\nENCODING 10\nBBX 4 4 0 0\nBITMAP\n10\n"           // ENDCHAR missing
      "STARTCHAR next\nENCODING 11\n20\n \t\n 30\n40\t\nENDCHAR\n");
  EXPECT_EQ(f.Glyphs(), 3u);
  EXPECT_EQ(f.glyphs.at(7).rows, std::vector<u32>{0x6});
  EXPECT_EQ(f.glyphs.at(0xFFFFFFFFu).height, 1);
  EXPECT_FALSE(f.Has(9));
  EXPECT_FALSE(f.Has(11));
  // The open character swallowed the next block's rows; the blank line, the
  // row with a leading blank and the row with a trailing tab are skipped.
  EXPECT_EQ(f.glyphs.at(10).rows, (std::vector<u32>{0x1, 0x2}));
}

struct RowCase {
  const char* line;
  int width;
  u32 row;
};

TEST(Parse, RowAlignment) {
  const RowCase cases[] = {
      {"F8", 5, 0x1F},                 // five pixels, left aligned in the byte
      {"F", 5, 0xF},                   // half a byte: no shift
      {"8000", 1, 0x1},                // two bytes for one pixel
      {"FFFFFFFFFF", 40, 0xFFFFFFFF},  // 40 pixels keep their low 32 bits
      {"00000000000000000001", 8, 0},  // twenty digits: shift of 72 gives 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    bdf::Font f = parseOK("STARTCHAR a\nENCODING 1\nBBX " + std::to_string(c.width) + " 1 0 0\nBITMAP\n" + c.line +
                          "\nENDCHAR\n");
    EXPECT_EQ(f.glyphs.at(1).rows, std::vector<u32>{c.row});
  }
  // More than 64 bits of digits is not a row.
  bdf::Font f = parseOK("STARTCHAR a\nENCODING 1\nBBX 8 1 0 0\nBITMAP\n1FFFFFFFFFFFFFFFF\nENDCHAR\n");
  EXPECT_TRUE(f.glyphs.at(1).rows.empty());
}

TEST(GlyphImage, ClipsAndPlaces) {
  // Cell 6 x 4, baseline at row 3.
  const std::string head = "FONTBOUNDINGBOX 6 4 0 0\nFONT_ASCENT 3\nFONT_DESCENT 1\n";
  bdf::Font f = parseOK(head +
                        "STARTCHAR wide\nENCODING 1\nBBX 40 1 -30 0\nBITMAP\nFFFFFFFFFF\nENDCHAR\n"
                        "STARTCHAR left\nENCODING 2\nBBX 3 2 -1 -1\nBITMAP\nE0\nA0\nENDCHAR\n"
                        "STARTCHAR tall\nENCODING 3\nBBX 1 6 5 -2\nBITMAP\n80\n80\n80\n80\n80\n80\nENDCHAR\n"
                        "STARTCHAR extra\nENCODING 4\nBBX 2 1 0 0\nBITMAP\nC0\n40\nENDCHAR\n");
  struct Case {
    u32 code;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Columns 0-7 of the 40 are never drawn: only bits 0-31 exist. With x
      // offset -30 the last 32 columns land on x = -22 .. 9.
      {1, {"......", "......", "######", "......"}},
      {2, {"......", "......", "##....", ".#...."}},  // first column cut off at x = -1
      {3, {".....#", ".....#", ".....#", ".....#"}},  // reaches above and below the cell
      {4, {"......", "......", "##....", "......"}},  // rows past the box height are not drawn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto [img, found] = f.GlyphImage(c.code, kInk);
    EXPECT_TRUE(found);
    EXPECT_EQ(art(img), c.want);
  }
  auto [blank, found] = f.GlyphImage(99, kInk);
  EXPECT_FALSE(found);
  EXPECT_EQ(art(blank), (std::vector<std::string>(4, "......")));
  EXPECT_EQ(f.glyphs.at(4).rows.size(), 2u);
}

TEST(Parse, Errors) {
  struct Case {
    const char* name;
    std::string text;
    std::string msg;
  };
  const Case cases[] = {
      {"empty", "", "bdf: no glyphs parsed"},
      {"header only", "STARTFONT 2.1\nFONT x\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 0\nENDFONT\n", "bdf: no glyphs parsed"},
      {"line too long", "STARTCHAR a\nBITMAP\n" + std::string(bdf::kMaxLine, '0') + "\nENDCHAR\n",
       "bdf: line too long"},
      {"huge cell", "FONTBOUNDINGBOX 100000 100000 0 0\nSTARTCHAR a\nBITMAP\nENDCHAR\n",
       "bdf: cell size 100000x100000 out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = bdf::Parse(c.text);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().Message(), c.msg);
  }
  // A line of exactly the limit, line end included, still fits.
  auto f = bdf::Parse("STARTCHAR a\nBITMAP\nENDCHAR\nCOMMENT " + std::string(bdf::kMaxLine - 9, 'x') + "\n");
  EXPECT_TRUE(f.has_value());
}

// Every prefix of a face, and faces with extreme numbers, parse or fail
// cleanly and render without touching memory outside the picture.
TEST(Parse, TruncatedAndHostileTexts) {
  const std::string full = kBox82;
  for (std::size_t n = 0; n <= full.size(); ++n) {
    auto f = bdf::Parse(std::string_view(full).substr(0, n));
    if (f) (void)f->GlyphImage(65, kInk);
  }
  const char* hostile[] = {
      "STARTCHAR a\nENCODING 1\nBBX 2147483647 2147483647 -2147483648 -2147483648\nBITMAP\nFF\nENDCHAR\n",
      "FONT_ASCENT 2147483647\nFONT_DESCENT 2147483647\nSTARTCHAR a\nBITMAP\nENDCHAR\n",
      "FONT_ASCENT -5\nFONTBOUNDINGBOX -3 -3 0 0\nSTARTCHAR a\nENCODING 1\nBBX 8 8 0 0\nBITMAP\nFF\nENDCHAR\n",
      "STARTCHAR a\nENCODING 1\nBBX -8 -8 99999999999 0\nBITMAP\nFF\nENDCHAR\n",
  };
  for (const char* t : hostile) {
    auto f = bdf::Parse(t);
    if (!f) continue;
    auto [img, found] = f->GlyphImage(1, kInk);
    EXPECT_EQ(img.Pix.size(), std::size_t(img.Width) * std::size_t(img.Height) * 4);
  }
}

TEST(Parse, Stream) {
  std::istringstream in(kBox82);
  auto f = bdf::Parse(in);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Glyphs(), 1u);
}

}  // namespace
