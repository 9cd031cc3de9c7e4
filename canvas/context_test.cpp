/*
 * Drives a Context through its public drawing calls and checks the triangles, texture ids and
 * filters that reach a RecordingDevice. The fixture gives each test a fresh device, cache and
 * context, but within a test both the recordings and the context's state carry over from one case
 * to the next. Loops therefore clear the recorded draws before drawing, then compare counts,
 * positions or colours. Expected positions are in screen pixels, worked out by hand from the
 * shape, line width and transform.
 */
#include "canvas/context.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace canvas {
namespace {

// The limits start inverted so that the first vertex replaces all four; a draw without vertices
// keeps minX above maxX and fails any sensible comparison.
struct Bounds {
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
};

Bounds bounds(const RecordingDevice::Draw& d) {
  Bounds b;
  for (const Vertex& v : d.vertices) {
    b.minX = std::min(b.minX, v.x), b.maxX = std::max(b.maxX, v.x);
    b.minY = std::min(b.minY, v.y), b.maxY = std::max(b.maxY, v.y);
  }
  return b;
}

void expectBounds(const RecordingDevice::Draw& d, Bounds want) {
  Bounds got = bounds(d);
  EXPECT_NEAR(got.minX, want.minX, 1e-4);
  EXPECT_NEAR(got.minY, want.minY, 1e-4);
  EXPECT_NEAR(got.maxX, want.maxX, 1e-4);
  EXPECT_NEAR(got.maxY, want.maxY, 1e-4);
}

class ContextTest : public ::testing::Test {
 protected:
  RecordingDevice device;
  // Members are destroyed in reverse order, so the context declared last goes before the cache and
  // the device it was built on.
  std::unique_ptr<SharedCache> cache = NewSharedCache();
  std::unique_ptr<Context> ctx = NewContext(device, 320, 200, *cache);

  std::vector<size_t> triangleCounts() const {
    std::vector<size_t> out;
    for (const auto& d : device.draws) out.push_back(d.vertices.size() / 3);
    return out;
  }
};

TEST_F(ContextTest, ShapesBecomeDraws) {
  struct Case {
    const char* name;
    std::function<void(Context&)> draw;
    std::vector<size_t> triangles;  // per draw call
  };
  auto triangle = [](Context& c) {
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.LineTo(0, 10);
    c.ClosePath();
  };
  auto square = [](Context& c, float x, float y, float s) {
    c.MoveTo(x, y);
    c.LineTo(x + s, y);
    c.LineTo(x + s, y + s);
    c.LineTo(x, y + s);
    c.ClosePath();
  };
  // A stroked segment is a quad of two triangles, so 16 segments give 32 and the four sides of a
  // rectangle give 8. A filled polygon of n points gives n - 2: the half circle's 31 means 33
  // points. Shapes with no area or length must produce no draw at all, not an empty one.
  const Case cases[] = {
      {"fill circle", [](Context& c) { c.FillCircle(50, 50, 10); }, {36}},
      {"stroke circle: a 64-segment ring", [](Context& c) { c.StrokeCircle(50, 50, 10); }, {128}},
      {"stroke half circle r20: 16 segments",
       [](Context& c) { c.BeginPath(), c.Arc(50, 50, 20, 0, kPi, false), c.Stroke(); },
       {32}},
      {"stroke half circle r200: 128 segments",
       [](Context& c) { c.BeginPath(), c.Arc(50, 50, 200, 0, kPi, false), c.Stroke(); },
       {256}},
      {"fill half circle", [](Context& c) { c.BeginPath(), c.Arc(50, 50, 20, 0, kPi, false), c.Fill(); }, {31}},
      {"fill triangle", [&](Context& c) { triangle(c), c.Fill(); }, {1}},
      {"stroke triangle: one polyline", [&](Context& c) { triangle(c), c.Stroke(); }, {6}},
      {"stroke line", [](Context& c) { c.BeginPath(), c.MoveTo(0, 0), c.LineTo(5, 5), c.Stroke(); }, {2}},
      {"nested squares fill both",
       [&](Context& c) { c.BeginPath(), square(c, 0, 0, 30), square(c, 10, 10, 10), c.Fill(); },
       {2, 2}},
      {"fill rect", [](Context& c) { c.BeginPath(), c.Rect(0, 0, 10, 5), c.Fill(); }, {2}},
      {"stroke rect", [](Context& c) { c.BeginPath(), c.Rect(0, 0, 10, 5), c.Stroke(); }, {8}},
      {"empty rect", [](Context& c) { c.BeginPath(), c.Rect(0, 0, 0, 5), c.Fill(); }, {}},
      {"moves only", [](Context& c) { c.BeginPath(), c.MoveTo(1, 1), c.Fill(), c.MoveTo(1, 1), c.Stroke(); }, {}},
      {"no path", [](Context& c) { c.Fill(), c.Stroke(); }, {}},
      {"fill consumes the path", [&](Context& c) { triangle(c), c.Fill(), c.Stroke(); }, {1}},
      {"zero-length line", [](Context& c) { c.BeginPath(), c.MoveTo(3, 3), c.LineTo(3, 3), c.Stroke(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the recordings are reset here; the path is not. The "no path" row has no BeginPath, so
    // it runs on whatever the row before it left behind.
    device.draws.clear();
    c.draw(*ctx);
    EXPECT_EQ(triangleCounts(), c.triangles);
  }
}

TEST_F(ContextTest, ArcStrokeRunsThePathsWay) {
  // A half circle clockwise from 0 to π lies below its centre; anticlockwise
  // from 0 to π it lies above; clockwise from π to 0 it comes round above too.
  struct Case {
    float start, end;
    bool anticlockwise;
    float sign;  // of y - centre on the ring
  };
  const Case cases[] = {{0, kPi, false, 1}, {0, kPi, true, -1}, {kPi, 0, false, -1}};
  for (const Case& c : cases) {
    device.draws.clear();
    // Width 2 about radius 20 puts every vertex at radius 19 or 21. The sign check then tells
    // which half the ring covers, with a small tolerance for the ends, which lie on the centre's
    // own row.
    ctx->SetLineWidth(2);
    ctx->BeginPath();
    ctx->Arc(100, 100, 20, c.start, c.end, c.anticlockwise);
    ctx->Stroke();
    ASSERT_EQ(device.draws.size(), 1u);
    for (const Vertex& v : device.draws[0].vertices) {
      float r = std::hypot(v.x - 100, v.y - 100);
      EXPECT_TRUE(std::fabs(r - 19) < 1e-3 || std::fabs(r - 21) < 1e-3) << r;
      EXPECT_GE((v.y - 100) * c.sign, -1e-3) << c.start << " to " << c.end;
    }
  }
}

TEST_F(ContextTest, TransformScalesShapesButNotLineWidth) {
  // Scaling by 2 takes the square from 5..15 to 10..30. The stroke adds half its width, 1 pixel,
  // to reach 9..31; a scaled line width would reach 8..32.
  ctx->state.transform = {2, 0, 0, 2, 0, 0};
  ctx->SetLineWidth(2);
  ctx->FillRoundRect(5, 5, 10, 10, 3);
  ctx->StrokeRoundRect(5, 5, 10, 10, 3);
  // Turned on only now, so that the first two draws have hard edges and exact bounds.
  ctx->SetAntialias(true);
  ctx->FillRoundRect(5, 5, 10, 10, 3);
  ASSERT_EQ(device.draws.size(), 3u);
  expectBounds(device.draws[0], {10, 10, 30, 30});
  expectBounds(device.draws[1], {9, 9, 31, 31});
  expectBounds(device.draws[2], {9.5f, 9.5f, 30.5f, 30.5f});  // feathered half a pixel out
  // The corners keep radius 6 about (16, 16): the corner's middle point.
  bool found = false;
  // By symmetry the middle of the corner has x equal to y, here 16 - 6 × 0.7071 = 11.757. It is a
  // vertex only if the corner is cut into an even number of equal steps.
  for (const Vertex& v : device.draws[0].vertices) {
    found |= std::fabs(v.x - (16 - 6 * std::cos(kPi / 4))) < 1e-3f && std::fabs(v.x - v.y) < 1e-3f;
  }
  EXPECT_TRUE(found);
}

// The segments drawn by a dashed stroke, as (start, end) of each line.
std::vector<std::pair<Point, Point>> dashes(const RecordingDevice& d) {
  std::vector<std::pair<Point, Point>> out;
  for (const auto& draw : d.draws) {
    const auto& m = draw.vertices;
    EXPECT_EQ(m.size(), 6u);
    // EXPECT_EQ records a failure but goes on, so this guards the indexing below.
    if (m.size() != 6) continue;
    // Vertices 0 and 5 are the two sides of the line at its start, 1 and 2 those at its end.
    // Averaging each pair cancels the line width and leaves the centre line.
    out.push_back({{(m[0].x + m[5].x) / 2, (m[0].y + m[5].y) / 2}, {(m[1].x + m[2].x) / 2, (m[1].y + m[2].y) / 2}});
  }
  return out;
}

TEST_F(ContextTest, Dashes) {
  using Seg = std::pair<Point, Point>;
  struct Case {
    const char* name;
    std::vector<float> pattern;
    float offset;
    std::vector<Point> path;
    std::vector<Seg> want;
  };
  const std::vector<Point> line{{0, 0}, {10, 0}};
  // An offset says how far into the pattern the line begins. With 4 on and 2 off, offset 5 leaves
  // 1 of the gap, so dashes start at 1 and 7; offset -2 is the same as 4, so the whole gap comes
  // first and dashes start at 2 and 8. At a corner the pattern keeps its position: a dash of 7
  // spends 5 on the first side and 2 on the second, as two separate draws.
  const Case cases[] = {
      {"4 on 2 off", {4, 2}, 0, line, {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}}},
      {"offset into the gap", {4, 2}, 5, line, {{{1, 0}, {5, 0}}, {{7, 0}, {10, 0}}}},
      {"negative offset", {4, 2}, -2, line, {{{2, 0}, {6, 0}}, {{8, 0}, {10, 0}}}},
      {"odd pattern repeats swapped", {3}, 0, line, {{{0, 0}, {3, 0}}, {{6, 0}, {9, 0}}}},
      {"pattern runs on round a corner", {4, 2}, 0, {{0, 0}, {5, 0}, {5, 5}}, {{{0, 0}, {4, 0}}, {{5, 1}, {5, 5}}}},
      {"dash split at the corner",
       {7, 1},
       0,
       {{0, 0}, {5, 0}, {5, 5}},
       {{{0, 0}, {5, 0}}, {{5, 0}, {5, 2}}, {{5, 3}, {5, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.draws.clear();
    ctx->state.lineDash = c.pattern;
    ctx->state.lineDashOff = c.offset;
    ctx->BeginPath();
    ctx->MoveTo(c.path[0].x, c.path[0].y);
    for (size_t i = 1; i < c.path.size(); i++) ctx->LineTo(c.path[i].x, c.path[i].y);
    ctx->Stroke();
    auto got = dashes(device);
    // The counts must agree before the loop indexes both lists; ASSERT leaves the test otherwise.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_NEAR(got[i].first.x, c.want[i].first.x, 1e-4) << i;
      EXPECT_NEAR(got[i].first.y, c.want[i].first.y, 1e-4) << i;
      EXPECT_NEAR(got[i].second.x, c.want[i].second.x, 1e-4) << i;
      EXPECT_NEAR(got[i].second.y, c.want[i].second.y, 1e-4) << i;
    }
  }
  // A pattern adding up to 0 strokes the line whole.
  device.draws.clear();
  ctx->state.lineDash = {0, 0};
  ctx->BeginPath(), ctx->MoveTo(0, 0), ctx->LineTo(10, 0), ctx->Stroke();
  ASSERT_EQ(device.draws.size(), 1u);
  // No line width is set in this test, and the expected half width of 0.5 is that of a one-pixel
  // line.
  expectBounds(device.draws[0], {0, -0.5f, 10, 0.5f});
}

TEST_F(ContextTest, GradientsAndGlobalAlpha) {
  ctx->SetAntialias(true);
  const Color c{200, 100, 50, 255};
  ctx->SetFillColor(c);
  ctx->FillRoundRect(10, 10, 40, 20, 5);
  // A gradient between equal colours must match the solid fill vertex for vertex, feathered edge
  // included, so blending may not introduce a rounding error.
  ctx->FillRoundRectGradient(c, c, 10, 10, 40, 20, 5);
  ASSERT_EQ(device.draws.size(), 2u);
  const auto& solid = device.draws[0].vertices;
  const auto& grad = device.draws[1].vertices;
  ASSERT_EQ(solid.size(), grad.size());
  for (size_t i = 0; i < solid.size(); i++) {
    EXPECT_EQ(solid[i].x, grad[i].x);
    EXPECT_EQ(solid[i].y, grad[i].y);
    EXPECT_EQ(solid[i].color, grad[i].color);
  }

  device.draws.clear();
  ctx->FillRoundRectGradient(c, c, 10, 10, 40, 0, 5);
  EXPECT_TRUE(device.draws.empty()) << "no height, nothing drawn";

  ctx->state.globalAlpha = 0.5f;
  ctx->FillRoundRectGradient({0, 0, 0, 255}, {255, 255, 255, 255}, 10, 10, 40, 20, 5);
  ctx->SetLineWidth(3);
  ctx->StrokeRoundRectGradient({0, 0, 0, 255}, {255, 255, 255, 255}, 10, 10, 40, 20, 5);
  ASSERT_EQ(device.draws.size(), 2u);
  for (const auto& d : device.draws) {
    u8 most = 0;
    for (const Vertex& v : d.vertices) {
      most = std::max(most, v.color.a);
      // The feather's outer vertices have alpha 0 and show no colour, so their grey is not
      // checked.
      if (v.color.a == 0) continue;
      // Grey from black at the top row to white at the bottom row.
      EXPECT_NEAR(v.color.r, (v.y - 10) / 20 * 255, 0.5f + 255 * 2 / 20.0f);
    }
    // Half of 255 is 127.5, which is cut to 127. Taking the largest alpha finds the solid part and
    // passes over the feather.
    EXPECT_EQ(most, 127);
  }
}

TEST_F(ContextTest, RoundedImage) {
  const Texture tex{5, 64, 32};
  for (bool smoothing : {true, false}) {
    device.draws.clear();
    device.filters.clear();
    ctx->state.smoothing = smoothing;
    // The negative source height flips the image: v falls from 1 at row 10 to 0 at row 42.
    // Antialiasing stays off, since feather vertices would lie outside the rectangle with alpha 0
    // and fail the colour check.
    ctx->DrawImageRoundedCropped(tex, 0, 0, 64, -32, 10, 10, 64, 32, 4);
    ASSERT_EQ(device.filters.size(), 1u);
    EXPECT_EQ(device.filters[0], std::pair(tex.id, smoothing ? TextureFilter::Bilinear : TextureFilter::Point));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].texture, tex.id);
    for (const Vertex& v : device.draws[0].vertices) {
      EXPECT_NEAR(v.v, 1 - (v.y - 10) / 32, 1e-5) << "upside down";
      EXPECT_NEAR(v.u, (v.x - 10) / 64, 1e-5);
      EXPECT_EQ(v.color, (Color{255, 255, 255, 255}));
    }
  }
}

}  // namespace
}  // namespace canvas
