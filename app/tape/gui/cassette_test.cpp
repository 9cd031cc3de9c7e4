#include "app/tape/gui/cassette.hpp"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(RotateHue, KnownTurns) {
  struct Case {
    canvas::Color in;
    double degrees;
    canvas::Color want;
  };
  const Case cases[] = {
      {{128, 128, 128, 200}, 90, {128, 128, 128, 200}},  // grey stays
      {{179, 40, 38, 255}, 360, {179, 40, 38, 255}},     // a whole turn
      {{255, 0, 0, 255}, 120, {0, 255, 0, 255}},
      {{179, 40, 38, 255}, 90, {106, 179, 38, 255}},  // the body's top
      {{165, 13, 13, 255}, 90, {89, 165, 13, 255}},   // the body's bottom
      {{232, 69, 63, 255}, 90, {142, 232, 63, 255}},  // the progress bar
      {{232, 69, 63, 7}, -270, {142, 232, 63, 7}},    // alpha passes, negative turns wrap
  };
  for (const Case& c : cases) EXPECT_EQ(rotateHue(c.in, c.degrees), c.want) << c.degrees;
}

TEST(CassetteShapes, SeventyThreeShapesAndVariantsWrap) {
  EXPECT_EQ(cassetteShapes(0, 0.3, 0.5).size(), 73u);
  EXPECT_EQ(cassetteShapes(0, 0.3, 0.5), cassetteShapes(12, 0.3, 0.5));
  EXPECT_EQ(cassetteShapes(-1, 0.3, 0.5), cassetteShapes(11, 0.3, 0.5));
  EXPECT_NE(cassetteShapes(1, 0.3, 0.5), cassetteShapes(0, 0.3, 0.5));
  // The body of variant 3 is turned by 90 degrees.
  const cassetteShape body = cassetteShapes(3, 0, 0)[0];
  EXPECT_TRUE(body.Gradient);
  EXPECT_EQ(body.Fill, (canvas::Color{106, 179, 38, 255}));
  EXPECT_EQ(body.Fill2, (canvas::Color{89, 165, 13, 255}));
}

// The two tape packs are shapes 48 and 49 (after the window, 47).
std::pair<float, float> packWidths(double fraction) {
  const auto s = cassetteShapes(0, 0, fraction);
  return {s[47].W, s[48].W};
}

TEST(CassetteShapes, PacksFollowTheClampedFraction) {
  EXPECT_EQ(packWidths(0), (std::pair{33.0f, 7.0f}));
  EXPECT_EQ(packWidths(1), (std::pair{7.0f, 33.0f}));
  EXPECT_EQ(packWidths(0.5), (std::pair{20.0f, 20.0f}));
  EXPECT_EQ(cassetteShapes(4, 1, -0.5), cassetteShapes(4, 1, 0));
  EXPECT_EQ(cassetteShapes(4, 1, 7), cassetteShapes(4, 1, 1));
  const auto s = cassetteShapes(0, 0, 0.25);
  EXPECT_EQ(s[46].Fill, (canvas::Color{38, 38, 38, 255}));  // the window behind them
  EXPECT_FLOAT_EQ(s[47].X, 195);
  EXPECT_FLOAT_EQ(s[48].X + s[48].W, 317);
}

TEST(CassetteShapes, OnlyTheHueShapesChangeWithTheVariant) {
  const auto a = cassetteShapes(0, 0.7, 0.3);
  for (int v = 1; v < 12; v++) {
    const auto b = cassetteShapes(v, 0.7, 0.3);
    ASSERT_EQ(a.size(), b.size());
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); i++) {
      // Greys, white and the holes' near-black are the same in every variant.
      const auto fixed = [](canvas::Color c) {
        return (c.r == c.g && c.g == c.b) || c == canvas::Color{27, 16, 16, 255};
      };
      if (fixed(a[i].Fill)) {
        EXPECT_EQ(a[i].Fill, b[i].Fill) << v << " shape " << i;
      }
      if (fixed(a[i].Stroke)) {
        EXPECT_EQ(a[i].Stroke, b[i].Stroke) << v << " shape " << i;
      }
      if (!(a[i] == b[i])) differ++;
    }
    // Body, rim, 18 ribs, the window band and the ramp.
    EXPECT_EQ(differ, 22) << v;
  }
}

TEST(CassetteShapes, ReelsTurnWithTheSpin) {
  const auto a = cassetteShapes(0, 0, 0), b = cassetteShapes(0, 1, 0);
  // The first reel's first spoke is shape 31, pointing right at spin 0.
  EXPECT_EQ(a[30].Pts[0], (std::pair{147.0f + 13, 150.0f}));
  EXPECT_NE(a[30].Pts, b[30].Pts);
  EXPECT_EQ(a[28], b[28]);  // the reel's rim does not move
}

// How thick the canvas drew one horizontal or vertical line.
float drawnThickness(const cassetteShape& s, cassetteRect r) {
  canvas::RecordingDevice dev;
  auto cache = canvas::NewSharedCache();
  auto ctx = canvas::NewContext(dev, 512, 512, *cache);
  drawCassette(*ctx, r, {s});
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const auto& d : dev.draws)
    for (const canvas::Vertex& v : d.vertices) {
      x0 = std::min(x0, v.x);
      x1 = std::max(x1, v.x);
      y0 = std::min(y0, v.y);
      y1 = std::max(y1, v.y);
    }
  return s.Pts[0].second == s.Pts[1].second ? y1 - y0 : x1 - x0;
}

TEST(DrawCassette, LinesOfATinyCassetteStayAPixelWide) {
  const cassetteRect chip{10, 10, 16.0f * 512 / 325, 16};
  int lines = 0;
  for (const cassetteShape& s : cassetteShapes(0, 0.1, 0.5)) {
    if (s.Op != kCassetteLine) continue;
    const bool straight = s.Pts[0].first == s.Pts[1].first || s.Pts[0].second == s.Pts[1].second;
    if (!straight) continue;
    lines++;
    EXPECT_GE(drawnThickness(s, chip), 1.0f) << s.Pts[0].first << "," << s.Pts[0].second;
  }
  EXPECT_EQ(lines, 18 + 1 + 2 + 7 + 1);  // ribs, the A's bar, writing lines, ticks, sheen
  // At design size a line keeps its own width.
  const cassetteShape sheen = cassetteShapes(0, 0, 0).back();
  EXPECT_NEAR(drawnThickness(sheen, {0, 0, 512, 325}), 2.0f, 0.01f);
}

TEST(DrawCassette, DrawsEveryShape) {
  canvas::RecordingDevice dev;
  auto cache = canvas::NewSharedCache();
  auto ctx = canvas::NewContext(dev, 600, 400, *cache);
  drawCassette(*ctx, {0, 0, 512, 325}, cassetteShapes(0, 0, 0.5));
  // Every shape draws at least once; outlined fills draw twice.
  EXPECT_GE(dev.draws.size(), 73u);
  // An unknown operation is skipped.
  canvas::RecordingDevice none;
  auto ctx2 = canvas::NewContext(none, 600, 400, *cache);
  cassetteShape odd = cassetteShapes(0, 0, 0)[0];
  odd.Op = 9;
  drawCassette(*ctx2, {0, 0, 512, 325}, {odd});
  EXPECT_TRUE(none.draws.empty());
}

}  // namespace
}  // namespace tarvo
