#include "canvas/mesh.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace canvas {
namespace {

float area(const Triangle& t) {
  return ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
}

TEST(Triangulate, Polygons) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    size_t triangles;
    float area;  // of the polygon, either way round
  };
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2, 100},
      {"square reversed", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 2, 100},
      {"closing point repeated", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 2, 100},
      {"repeated points", {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}, 2, 100},
      {"bow-tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0, 0},
      {"collinear", {{0, 0}, {5, 5}, {10, 10}}, 0, 0},
      {"two points", {{0, 0}, {10, 0}}, 0, 0},
      // An L: the ear at the reflex corner must not be clipped.
      {"concave", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, 4, 300},
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tris = triangulate(c.points);
    ASSERT_EQ(tris.size(), c.triangles);
    float sum = 0;
    for (const Triangle& t : tris) {
      EXPECT_GT(area(t), 0) << "every triangle turns the same way";
      sum += area(t);
    }
    EXPECT_FLOAT_EQ(sum, c.area);
  }
}

TEST(Mesh, CornerSegments) {
  const std::pair<float, int> cases[] = {{0, 4}, {-3, 4}, {5, 4}, {6, 5}, {10, 8}, {40, 32}, {50, 32}, {NAN, 4}};
  for (auto [r, want] : cases) EXPECT_EQ(cornerSegments(r), want) << "radius " << r;
}

TEST(Mesh, OutlineKeepsCornerCentres) {
  // A 40 × 20 box with radius 100 becomes a pill of radius 10; the outline
  // moved out by 0.5 is the pill grown by half a pixel.
  auto pts = roundRectOutline(8, 0, 0, 40, 20, 100, 0.5f);
  ASSERT_EQ(pts.size(), 36u);
  const Point centres[4] = {{10, 10}, {30, 10}, {30, 10}, {10, 10}};
  for (size_t i = 0; i < pts.size(); i++) {
    Point c = centres[i / 9];
    EXPECT_NEAR(std::hypot(pts[i].x - c.x, pts[i].y - c.y), 10.5f, 1e-4) << i;
  }
  EXPECT_NEAR(pts[0].x, -0.5f, 1e-4);   // top-left corner starts pointing left
  EXPECT_NEAR(pts[18].x, 40.5f, 1e-4);  // bottom-right corner starts pointing right

  // Radius 0 gives square corners: each corner's points coincide.
  auto square = roundRectOutline(4, 0, 0, 10, 10, 0, 0);
  ASSERT_EQ(square.size(), 20u);
  for (size_t i = 0; i < square.size(); i++) {
    EXPECT_NEAR(square[i].x, square[i / 5 * 5].x, 1e-5);
    EXPECT_NEAR(square[i].y, square[i / 5 * 5].y, 1e-5);
  }
  EXPECT_EQ(square[10], (Point{10, 10}));
}

TEST(Mesh, GradientAndImagePaint) {
  meshPaint p;
  p.colour = {0, 100, 200, 255};
  p.bottom = {255, 0, 200, 55};
  p.gradient = true;
  p.topY = 10, p.bottomY = 20;
  EXPECT_EQ(p.colourAt(0), p.colour);
  EXPECT_EQ(p.colourAt(15), (Color{128, 50, 200, 155}));
  EXPECT_EQ(p.colourAt(30), p.bottom);

  meshPaint img;
  img.textured = true;
  img.texture = {7, 100, 50};
  img.source = {10, 10, 20, -30};  // texels 10..30 × 10..40, upside down
  img.destination = {0, 0, 200, 100};
  for (auto [at, want] : {std::pair{Point{0, 0}, Point{0.1f, 0.8f}},
                          {Point{200, 100}, Point{0.3f, 0.2f}},
                          {Point{100, 25}, Point{0.2f, 0.65f}},
                          {Point{-50, 500}, Point{0.1f, 0.2f}}}) {
    EXPECT_NEAR(img.uv(at.x, at.y).x, want.x, 1e-6) << at.x << "," << at.y;
    EXPECT_NEAR(img.uv(at.x, at.y).y, want.y, 1e-6) << at.x << "," << at.y;
  }
  EXPECT_EQ(img.textureId(), 7u);
}

// Alpha values of the vertices at a given distance outside the top edge of the
// 20 × 20 square at (0, 0) with radius 4, where the corner arcs meet the edge.
std::vector<int> alphasAtTop(const Mesh& mesh, float offset) {
  std::vector<int> out;
  for (const Vertex& v : mesh) {
    if (std::fabs(v.y + offset) < 1e-4f && v.x > 0 && v.x < 20) out.push_back(v.color.a);
  }
  return out;
}

TEST(Mesh, FeatheredFillAndOutline) {
  meshPaint paint;
  paint.colour = {10, 20, 30, 200};
  struct Case {
    const char* name;
    float lineWidth;                            // 0: fill
    std::vector<std::pair<float, int>> alphas;  // offset outside the border -> alpha there
  };
  const Case cases[] = {
      {"fill", 0, {{-0.5f, 200}, {0.5f, 0}}},
      {"hairline", 0.5f, {{-1, 0}, {0, 100}, {1, 0}}},
      {"two pixels", 2, {{-1.5f, 0}, {-0.5f, 200}, {0.5f, 200}, {1.5f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    if (c.lineWidth == 0) {
      roundRectFill(mesh, {0, 0, 20, 20}, 4, 0, true, paint);
    } else {
      roundRectStroke(mesh, {0, 0, 20, 20}, 4, c.lineWidth, 0, true, paint);
    }
    ASSERT_EQ(mesh.size() % 3, 0u);
    for (auto [offset, alpha] : c.alphas) {
      auto got = alphasAtTop(mesh, offset);
      ASSERT_FALSE(got.empty()) << "offset " << offset;
      for (int a : got) EXPECT_EQ(a, alpha) << "offset " << offset;
    }
  }
  Mesh none;
  roundRectFill(none, {0, 0, 20, 0}, 4, 0, true, paint);
  roundRectStroke(none, {0, 0, 20, 20}, 4, 0, 0, true, paint);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace canvas
