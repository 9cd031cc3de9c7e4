#include "app/display/backdrop.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Backdrop, ShadowAlphas) {
  const auto a = shadowAlphas();
  ASSERT_EQ(a.size(), size_t(kShadowSize) * kShadowSize);
  const auto at = [&](int x, int y) { return int(a[size_t(y) * kShadowSize + x]); };
  // Along the middle row, columns 0, 6, ..., 72.
  const int row[] = {0, 0, 1, 6, 19, 45, 80, 114, 137, 148, 152, 153, 153};
  for (int i = 0; i < 13; i++) EXPECT_EQ(at(6 * i, 72), row[i]) << "column " << 6 * i;
  EXPECT_EQ(at(72, 72), 153);
  EXPECT_EQ(at(72, 0), 0);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(144, 144), 0);
  // Symmetric about the middle row and column.
  EXPECT_EQ(at(30, 72), at(114, 72));
  EXPECT_EQ(at(72, 30), at(72, 114));
}

TEST(Backdrop, ProfileReachesOneHalfAtN) {
  const auto p = shadowProfile(36, 10);
  ASSERT_EQ(p.size(), 145u);
  // Between index n - 1 and n the edge passes one half.
  EXPECT_LT(p[35], 0.5);
  EXPECT_GT(p[36], 0.5);
  EXPECT_EQ(p[10], p[134]);
}

// For each case, pixel by pixel over the area: a pixel that a rectangle may
// leave out (one not wholly inside one) lies in exactly one part; a pixel at
// least two pixels deep inside a rectangle lies in none; and every part has
// whole-pixel edges inside the area.
TEST(Backdrop, GapsCoverWhatTheRectanglesLeaveAndNoMore) {
  struct Case {
    std::string what;
    i64 w, h;
    std::vector<gfx::RectF> covered;
    size_t parts;  // how many parts, once joined
  };
  const Case cases[] = {
      {"nothing covered", 40, 30, {}, 1},
      {"all covered", 40, 30, {{0, 0, 40, 30}}, 4},
      {"one rectangle with fractional edges", 40, 30, {{5.5f, 3.25f, 20.4f, 17.8f}}, 4},
      {"two columns meeting at a fractional edge", 50, 30, {{2.3f, 4, 21.7f, 20}, {24, 4, 21.7f, 20}}, 5},
      {"a grid with an empty cell", 64, 48, {{2, 4, 30, 20}, {32, 4, 30, 20}, {2, 24, 30, 20}}, 8},
      {"a rectangle past the area's edges", 30, 20, {{-10.5f, -3, 25, 40}}, 1},
      {"a rectangle too thin to cover a pixel", 30, 20, {{10.2f, 0, 0.6f, 20}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gapRoom room;
    std::vector<gfx::RectF> gaps;
    backdropGaps(c.w, c.h, c.covered, room, gaps);
    EXPECT_EQ(gaps.size(), c.parts);
    for (const gfx::RectF& g : gaps) {
      EXPECT_TRUE(g.x == std::floor(g.x) && g.y == std::floor(g.y) && g.w == std::floor(g.w) && g.h == std::floor(g.h));
      EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.w > 0 && g.h > 0 && g.x + g.w <= float(c.w) && g.y + g.h <= float(c.h));
    }
    const auto inside = [](const gfx::RectF& r, float x0, float y0, float x1, float y1) {
      return x0 >= r.x && y0 >= r.y && x1 <= r.x + r.w && y1 <= r.y + r.h;
    };
    for (i64 y = 0; y < c.h; y++) {
      for (i64 x = 0; x < c.w; x++) {
        const float px = float(x), py = float(y);
        int in = 0;
        for (const gfx::RectF& g : gaps) in += inside(g, px, py, px + 1, py + 1) ? 1 : 0;
        bool whole = false, deep = false;
        for (const gfx::RectF& r : c.covered) {
          whole = whole || inside(r, px, py, px + 1, py + 1);
          deep = deep || inside(r, px - 1, py - 1, px + 2, py + 2);
        }
        if (!whole) {
          EXPECT_EQ(in, 1) << "pixel " << x << ", " << y << " left out";
        }
        if (deep) {
          EXPECT_EQ(in, 0) << "pixel " << x << ", " << y << " under a rectangle";
        }
        EXPECT_LE(in, 1) << "pixel " << x << ", " << y << " in two parts";
      }
    }
  }
}

}  // namespace
}  // namespace tarvo
