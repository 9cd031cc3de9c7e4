/*
 * Checks the flattening of paths by point counts and by points worked out by hand. Paths are built
 * from seg values and passed through tessellate, while sweepEnd, tessellateRoundRect and
 * tessellateArcTo are also called directly for their edge cases. Several checks pick points by
 * index, so they depend on the fixed number of points per arc, curve and corner.
 */
#include "canvas/path.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace canvas {
namespace {

void expectNear(Point got, Point want, const char* what = "") {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

// The parameters follow the field order of pathSegment, as the braces fill it by position. r comes
// after x3 and y3, so arcs and rounded rectangles pass two zeros before it.
pathSegment seg(segmentKind k, float x = 0, float y = 0, float x2 = 0, float y2 = 0, float x3 = 0, float y3 = 0,
                float r = 0, bool anticlockwise = false) {
  return {k, x, y, x2, y2, x3, y3, r, anticlockwise};
}

TEST(Tessellate, SubpathsOfEachKind) {
  using K = segmentKind;
  pathBuffer path;
  path.segs = {
      seg(K::move, 0, 0),
      seg(K::line, 10, 0),
      seg(K::line, 10, 10),
      seg(K::close),
      seg(K::rect, 20, 0, 5, 5),
      seg(K::move, 0, 50),
      seg(K::arc, 0, 50, 0, kPi, 0, 0, 10, true),  // upper half circle, anticlockwise
      seg(K::move, 0, 100),
      seg(K::bezier, 0, 110, 10, 110, 10, 100),
  };
  auto sub = tessellate(path, identityMatrix);
  ASSERT_EQ(sub.size(), 4u);

  ASSERT_EQ(sub[0].size(), 4u);  // closed triangle ends where it began
  // Exact equality holds because close appends a copy of the first transformed point.
  EXPECT_EQ(sub[0].back(), sub[0].front());

  EXPECT_EQ(sub[1], (subPath{{20, 0}, {25, 0}, {25, 5}, {20, 5}, {20, 0}}));

  ASSERT_EQ(sub[2].size(), 1u + kCurvePoints);  // the move, then the arc
  expectNear(sub[2][1], {10, 50}, "arc start");
  // Index 17 is step 16 of 32 after the move, so the angle is -π/2 and y is 50 - 10 = 40, with y
  // pointing down.
  expectNear(sub[2][17], {0, 40}, "anticlockwise passes above the centre");
  expectNear(sub[2].back(), {-10, 50}, "arc end");

  ASSERT_EQ(sub[3].size(), 1u + kCurvePoints);
  // At t = 0.5 the weights are 1, 3, 3, 1 over 8: x = (30 + 10) / 8 = 5 and y = (100 + 330 + 330 +
  // 100) / 8 = 107.5.
  expectNear(sub[3][17], {5, 107.5f}, "curve midpoint");
  expectNear(sub[3].back(), {10, 100}, "curve end");
}

TEST(Tessellate, ArcSweeps) {
  struct Case {
    const char* name;
    float start, end;
    bool anticlockwise;
    float sweep;
  };
  const Case cases[] = {
      {"quarter clockwise", 0, kPi / 2, false, kPi / 2},
      {"quarter anticlockwise the long way", 0, kPi / 2, true, -3 * kPi / 2},
      {"backwards clockwise goes round", kPi, 0, false, kPi},
      {"full turn anticlockwise", 0, kTwoPi, true, -kTwoPi},
      {"three turns is one", 0, 3 * kTwoPi, false, kTwoPi},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(sweepEnd(c.start, c.end, c.anticlockwise) - c.start, c.sweep, 1e-5) << c.name;
  }
}

TEST(Tessellate, FollowsTheTransform) {
  pathBuffer path;
  path.segs = {seg(segmentKind::roundRect, 5, 5, 10, 10, 0, 0, 3)};
  matrix3x2 m{2, 0, 0, 2, 100, 0};
  auto sub = tessellate(path, m);
  ASSERT_EQ(sub.size(), 1u);
  ASSERT_EQ(sub[0].size(), 38u);
  // The first point (x + r, y) = (8, 5) is doubled and moved by 100 in x.
  expectNear(sub[0].front(), {116, 10});
  EXPECT_EQ(sub[0].back(), sub[0].front());
  float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (Point p : sub[0]) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  EXPECT_NEAR(minX, 110, 1e-4);
  EXPECT_NEAR(maxX, 130, 1e-4);
  EXPECT_NEAR(minY, 10, 1e-4);
  EXPECT_NEAR(maxY, 30, 1e-4);
  // Index 5 is the middle of the top-right corner, after the starting point and four arc points.
  // Its centre (12, 8) maps to (124, 16) and radius 3 to 6.
  expectNear(sub[0][5], {124 + 6 * std::cos(-kPi / 4), 16 + 6 * std::sin(-kPi / 4)}, "corner keeps radius 6");
}

TEST(Tessellate, RoundRectRadiusLimitedToHalfTheSide) {
  auto pts = tessellateRoundRect(0, 0, 40, 20, 100, identityMatrix);
  ASSERT_EQ(pts.size(), 38u);
  expectNear(pts[0], {10, 0});
  // Corner i, counted from 0, fills indices 1 + 9i to 9 + 9i, so 9 ends the first corner, and 19
  // and 27 are the two ends of the third. The radius is cut from 100 to 10.
  expectNear(pts[9], {40, 10}, "right end of the pill");
  expectNear(pts[19], {10, 20}, "bottom-left corner's first point");
  expectNear(pts[27], {0, 10}, "left end of the pill");
}

TEST(Tessellate, ArcToCorners) {
  // A right-angled corner rounded with radius 5 about (5, 5).
  auto pts = tessellateArcTo({0, 0}, {10, 0}, {10, 10}, 5);
  ASSERT_EQ(pts.size(), 9u);
  expectNear(pts.front(), {5, 0});
  expectNear(pts.back(), {10, 5});
  for (Point p : pts) EXPECT_NEAR(std::hypot(p.x - 5, p.y - 5), 5, 1e-3);

  struct Degenerate {
    const char* name;
    Point p0, p1, p2;
    float r;
  };
  // The two straight cases are caught by the dot product, -1 and 1; the other three by the length
  // and radius check.
  const Degenerate cases[] = {
      {"straight on", {0, 0}, {10, 0}, {20, 0}, 5},    {"straight back", {0, 0}, {10, 0}, {5, 0}, 5},
      {"no first leg", {10, 0}, {10, 0}, {10, 10}, 5}, {"no second leg", {0, 0}, {10, 0}, {10, 0}, 5},
      {"no radius", {0, 0}, {10, 0}, {10, 10}, 0},
  };
  for (const Degenerate& c : cases) {
    EXPECT_EQ(tessellateArcTo(c.p0, c.p1, c.p2, c.r), std::vector<Point>{c.p1}) << c.name;
  }
}

}  // namespace
}  // namespace canvas
