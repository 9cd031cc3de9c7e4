#include "pkg/fonts/fonts.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FaceCase {
  std::string_view name;
  tarvo::Result<bdf::Font> (*make)();
  int cellW, cellH, ascent, descent;
  u32 first, last;  // lowest code, and no code above last but the punctuation
  std::size_t minGlyphs;
};

// The cells, baselines and code ranges the catalogue promises.
const FaceCase kFaces[] = {
    {"Sinclair", fonts::Sinclair, 8, 8, 6, 0, 32, 0x17F, 320},
    {"SinclairNarrow", fonts::SinclairNarrow, 6, 8, 6, 0, 32, 0x17F, 320},
    {"TomThumb", fonts::TomThumb, 4, 6, 5, 1, 32, 0x17F, 318},
    {"Spleen", fonts::Spleen, 5, 8, 7, 1, 32, 0x17F, 318},
    {"Cozette", fonts::Cozette, 6, 13, 10, 3, 0, ~0u, 4000},
    {"Creep", fonts::Creep, 7, 11, 9, 2, 32, ~0u, 600},
    {"HaxorMedium", fonts::HaxorMedium, 8, 14, 11, 3, 0, 0x17F, 350},
};

TEST(Catalogue, FacesByNameAndFunction) {
  ASSERT_EQ(std::size(kFaces), fonts::All.size());
  for (std::size_t i = 0; i < fonts::All.size(); ++i) {
    const FaceCase& c = kFaces[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fonts::All[i], c.name);
    auto f = fonts::Load(c.name);
    ASSERT_TRUE(f.has_value()) << f.error().Message();
    EXPECT_EQ(f->CellWidth, c.cellW);
    EXPECT_EQ(f->CellHeight, c.cellH);
    EXPECT_EQ(f->ascent, c.ascent);
    EXPECT_EQ(f->descent, c.descent);
    u32 lo = ~0u, hi = 0;
    for (const auto& [code, g] : f->glyphs) {
      lo = std::min(lo, code);
      if (std::ranges::find(fonts::Punctuation, char32_t(code)) == fonts::Punctuation.end()) hi = std::max(hi, code);
    }
    EXPECT_EQ(lo, c.first);
    EXPECT_LE(hi, c.last);
    EXPECT_GE(f->Glyphs(), c.minGlyphs);
    auto direct = c.make();
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->Glyphs(), f->Glyphs());
  }
}

TEST(Catalogue, SinclairHasEveryCodeAndDistinctGlyphs) {
  auto f = fonts::Sinclair();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Glyphs(), 96u + 96u + 128u + fonts::Punctuation.size());
  // The pound (96) and copyright (127) signs, every letter and every letter
  // with a mark, the dash and the ellipsis differ from one another: no
  // copy-paste slip in the table, and no mark lost in composing.
  std::set<std::vector<u8>> seen;
  std::vector<u32> codes;
  for (u32 c = 33; c <= 0x17F; ++c)
    if (c < 128 || c > 0xA0) codes.push_back(c);
  codes.insert(codes.end(), fonts::Punctuation.begin(), fonts::Punctuation.end());
  for (const u32 c : codes) {
    auto [img, found] = f->GlyphImage(c, {255, 255, 255, 255});
    ASSERT_TRUE(found) << c;
    if (c == 0x110) continue;  // D with stroke is drawn as eth, the capitals look alike
    EXPECT_TRUE(seen.insert(img.Pix).second) << "glyph " << c << " repeats another";
  }
}

// Names in most European languages draw whole: every face carries Latin-1
// and Latin Extended-A, each character drawn (spleen-5x8 holds empty cells
// for the codes above ASCII: a face took them over as they were once), and
// the punctuation of the program's texts.
TEST(Catalogue, EveryFaceDrawsLatin1LatinExtendedAAndThePunctuation) {
  std::vector<u32> codes;
  for (u32 c = 0x21; c <= 0x17F; ++c)
    if (c < 0x7F || c > 0xA0) codes.push_back(c);
  codes.insert(codes.end(), fonts::Punctuation.begin(), fonts::Punctuation.end());
  for (std::string_view name : fonts::All) {
    auto f = fonts::Load(name);
    ASSERT_TRUE(f.has_value());
    std::vector<u32> missing, empty;
    for (const u32 c : codes) {
      auto [img, found] = f->GlyphImage(c, {255, 255, 255, 255});
      if (!found) {
        missing.push_back(c);
        continue;
      }
      bool ink = false;
      for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) ink = ink || img.At(x, y).A != 0;
      if (!ink) empty.push_back(c);
    }
    EXPECT_TRUE(missing.empty()) << name << " lacks " << missing.size() << " codes, the first " << missing[0];
    EXPECT_TRUE(empty.empty()) << name << " draws " << empty.size() << " codes as empty cells, the first " << empty[0];
  }
}

// The Sinclair face's letters with marks are its own letters under the mark:
// a small letter keeps its rows, with the mark in the two rows above it.
TEST(Catalogue, SinclairLettersWithMarksAreItsOwnLetters) {
  auto f = fonts::Sinclair();
  ASSERT_TRUE(f.has_value());
  const auto ink = [&](u32 c) {
    std::vector<std::string> rows;
    auto [img, found] = f->GlyphImage(c, {255, 255, 255, 255});
    EXPECT_TRUE(found) << c;
    for (int y = 0; y < 8; ++y) {
      std::string row;
      for (int x = 0; x < 8; ++x) row += img.At(x, y).A ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  };
  const struct {
    u32 letter, base;
    std::vector<std::string> mark;  // rows 0 and 1
  } cases[] = {
      {0xE9, 'e', {"....#...", "...#...."}},   // é
      {0xF1, 'n', {"..##.#..", ".#..#..."}},   // ñ
      {0xFC, 'u', {"..#.#...", "........"}},   // ü
      {0x161, 's', {"..#.#...", "...#...."}},  // š
  };
  for (const auto& c : cases) {
    const auto got = ink(c.letter), base = ink(c.base);
    EXPECT_EQ(std::vector(got.begin(), got.begin() + 2), c.mark) << c.letter;
    EXPECT_EQ(std::vector(got.begin() + 2, got.end()), std::vector(base.begin() + 2, base.end())) << c.letter;
  }
  // A cedilla takes the row below the letter.
  const auto cc = ink(0xE7), c = ink('c');
  EXPECT_EQ(std::vector(cc.begin(), cc.begin() + 7), std::vector(c.begin(), c.begin() + 7));
  EXPECT_EQ(cc[7], "...##...");
}

TEST(Catalogue, UnknownName) {
  for (std::string_view n : {"spleen", "", "Helvetica"}) {
    auto f = fonts::Load(n);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().Message(), "fonts: unknown font name " + std::string(n));
    EXPECT_TRUE(tarvo::Is(f.error(), fonts::ErrUnknownFont));
  }
}

TEST(Catalogue, NearestMonospaced) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Cozette", "Cozette"}, {"Sinclair", "Sinclair"}, {"HaxorMedium", "HaxorMedium"},
      {"TomThumb", "Spleen"}, {"unknown", "Spleen"},    {"", "Spleen"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(fonts::NearestMonospaced(in), want) << in;
}

}  // namespace
