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
  u32 first, last;  // lowest code, and no code above last
  std::size_t minGlyphs;
};

// The cells, baselines and code ranges the catalogue promises.
const FaceCase kFaces[] = {
    {"Sinclair", fonts::Sinclair, 8, 8, 6, 0, 32, 127, 96},
    {"SinclairNarrow", fonts::SinclairNarrow, 6, 8, 6, 0, 32, 127, 96},
    {"TomThumb", fonts::TomThumb, 4, 6, 5, 1, 32, 255, 190},
    {"Spleen", fonts::Spleen, 5, 8, 7, 1, 32, 255, 192},
    {"Cozette", fonts::Cozette, 6, 13, 10, 3, 0, ~0u, 4000},
    {"Creep", fonts::Creep, 7, 11, 9, 2, 32, ~0u, 500},
    {"HaxorMedium", fonts::HaxorMedium, 8, 14, 11, 3, 0, 254, 199},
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
      hi = std::max(hi, code);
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
  EXPECT_EQ(f->Glyphs(), 96u);
  // The pound (96) and copyright (127) signs and every letter differ from
  // one another: no copy-paste slip in the table.
  std::set<std::vector<u8>> seen;
  for (u32 c = 33; c <= 127; ++c) {
    auto [img, found] = f->GlyphImage(c, {255, 255, 255, 255});
    ASSERT_TRUE(found) << c;
    EXPECT_TRUE(seen.insert(img.Pix).second) << "glyph " << c << " repeats another";
  }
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
