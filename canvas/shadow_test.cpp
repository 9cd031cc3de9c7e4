/*
 * Checks cached shadow and curve textures by drawing through a Context and reading what the
 * RecordingDevice kept: loaded pictures, draws and filters. Texture sizes and positions show the
 * blur margin or the stroke padding, and the count of loaded textures shows when the cache was
 * hit. The last test blurs a bare Picture without a context.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "canvas/context.hpp"
#include "canvas/raster.hpp"

namespace canvas {
namespace {

class ShadowTest : public ::testing::Test {
 protected:
  // The order matters: the context is built from the device and the cache, so both must be
  // constructed before it and destroyed after it.
  RecordingDevice device;
  std::unique_ptr<SharedCache> cache = NewSharedCache();
  std::unique_ptr<Context> ctx = NewContext(device, 320, 200, *cache);

  void setShadow(Color c, float blur, float offX, float offY) {
    ctx->state.shadowColor = c;
    ctx->state.shadowBlur = blur;
    ctx->state.shadowOffX = offX;
    ctx->state.shadowOffY = offY;
  }
  // Alpha of pixel (x, y) of the n-th texture made.
  int alpha(size_t n, int x, int y) const {
    // at() throws on a missing texture or a pixel outside it, which fails the test instead of
    // reading stray memory.
    const auto& l = device.loaded.at(n);
    return l.rgba.at((size_t(y) * size_t(l.texture.width) + size_t(x)) * 4 + 3);
  }
};

TEST_F(ShadowTest, WhenAndWhere) {
  struct Case {
    const char* name;
    Color color;
    float blur, offX, offY;
    int margin;  // -1: no shadow
  };
  // The margin is twice the blur, rounded to whole pixels with halves going up and at least 1: 2.5
  // gives 3 and so 6. NAN differs from 0, so it counts as an offset and turns the shadow on.
  const Case cases[] = {
      {"default colour", {0, 0, 0, 0}, 8, 0, 4, -1},
      {"no blur, no offset", {0, 0, 0, 200}, 0, 0, 0, -1},
      {"offset alone blurs by 1", {0, 0, 0, 200}, 0, 0, 4, 2},
      {"blur 2.5 is 3", {0, 0, 0, 200}, 2.5f, 0, 0, 6},
      {"blur 8", {0, 0, 0, 255}, 8, 3, 5, 16},
      {"offset not a number", {0, 0, 0, 200}, 0, NAN, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning keeps the same device object, which the context still uses. The cache must be
    // emptied too: two cases differ just in their offset, which is not part of the key, so the
    // later one would otherwise load nothing.
    device = RecordingDevice{};
    cache->Unload(device);
    setShadow(c.color, c.blur, c.offX, c.offY);
    ctx->FillRoundRect(10, 20, 120, 40, 6);
    if (c.margin < 0) {
      EXPECT_TRUE(device.loaded.empty());
      EXPECT_EQ(device.draws.size(), 1u) << "the fill alone";
      continue;
    }
    ASSERT_EQ(device.loaded.size(), 1u);
    const Texture t = device.loaded[0].texture;
    EXPECT_EQ(t.width, 120 + 2 * c.margin);
    EXPECT_EQ(t.height, 40 + 2 * c.margin);
    ASSERT_EQ(device.draws.size(), 2u) << "shadow, then fill";
    EXPECT_EQ(device.draws[0].texture, t.id);
    EXPECT_EQ(device.draws[1].texture, 0u);
    // The position computed from such an offset is not a number either, so there is nothing to
    // compare.
    if (std::isnan(c.offX)) continue;
    const auto& v = device.draws[0].vertices;
    // The first vertex is the top-left of the textured rectangle. For blur 8 it is (10 + 3 - 16,
    // 20 + 5 - 16) = (-3, 9).
    EXPECT_FLOAT_EQ(v[0].x, 10 + c.offX - float(c.margin));
    EXPECT_FLOAT_EQ(v[0].y, 20 + c.offY - float(c.margin));
    // The picture holds the shape's colour in the middle, nothing at its corner.
    EXPECT_EQ(alpha(0, t.width / 2, t.height / 2), c.color.a);
    // With blur 8 the box radius is 4, so the three passes reach 12 pixels, short of the 16 pixel
    // margin.
    EXPECT_EQ(alpha(0, 0, 0), 0);
  }
}

TEST_F(ShadowTest, KeysAndSharing) {
  setShadow({0, 0, 0, 255}, 8, 0, 0);
  ctx->FillRoundRect(10, 20, 120, 40, 6);
  ctx->FillRoundRect(150, 100, 120, 40, 6);  // same shape elsewhere: same texture
  // The key holds colour, blur and size, then the corner radius in a nested key. It has no
  // position, which is why the second rectangle finds the first one's texture.
  EXPECT_TRUE(cache->lookupShadow("000000ff|8|120x40|000000ff|6|0x0|rrect"));
  EXPECT_EQ(device.loaded.size(), 1u);
  // Shadow, fill, shadow, fill: index 2 is the second shadow.
  ASSERT_EQ(device.draws.size(), 4u);
  EXPECT_EQ(device.draws[2].texture, device.draws[0].texture);
  EXPECT_FLOAT_EQ(device.draws[2].vertices[0].x - device.draws[0].vertices[0].x, 140);

  ctx->FillCircle(50, 50, 10);
  // A circle of radius 10 is keyed as a 20 × 20 rounded rectangle with corner radius 10.
  EXPECT_TRUE(cache->lookupShadow("000000ff|8|20x20|000000ff|10|0x0|rrect"));
  EXPECT_EQ(device.loaded.size(), 2u);

  ctx->state.transform = {2, 0, 0, 2, 0, 0};
  // Doubled by the transform, 60 × 20 with radius 3 becomes 120 × 40 with radius 6, the key of the
  // first shape.
  ctx->FillRoundRect(0, 0, 60, 20, 3);  // the key has the screen size
  EXPECT_EQ(device.loaded.size(), 2u);
}

TEST_F(ShadowTest, LoneBezierStroke) {
  ctx->SetStrokeColor({255, 0, 0, 255});
  ctx->SetLineWidth(4);
  auto curve = [&](float dx) {
    ctx->BeginPath();
    ctx->MoveTo(10 + dx, 10);
    ctx->BezierCurveTo(20 + dx, 0, 30 + dx, 20, 40 + dx, 10);
    ctx->Stroke();
  };
  curve(0);
  curve(0);
  // Curve keys contain the screen coordinates of all four points, so unlike a shadow a moved curve
  // is rasterised again.
  curve(5);  // moved: a texture of its own
  ASSERT_EQ(device.loaded.size(), 2u);
  EXPECT_TRUE(cache->lookupShadow("bezier|10.00,10.00|20.00,0.00|30.00,20.00|40.00,10.00|4.00"));
  ASSERT_EQ(device.draws.size(), 3u);
  EXPECT_EQ(device.draws[0].texture, device.draws[1].texture);
  EXPECT_EQ(device.filters[0], std::pair(device.loaded[0].texture.id, TextureFilter::Bilinear));
  // pad 10 round the control box (10..40 × 0..20): origin (0, -10), 51 × 41 pixels.
  const Texture t = device.loaded[0].texture;
  // The pad is 2 + 2 × 4 = 10. The width passed on is 50 + 0.5, and pictureSide adds another half
  // and truncates to 51; the height goes from 40.5 to 41 in the same way.
  EXPECT_EQ(t.width, 51);
  EXPECT_EQ(t.height, 41);
  const Vertex& v = device.draws[0].vertices[0];
  EXPECT_FLOAT_EQ(v.x, 0);
  EXPECT_FLOAT_EQ(v.y, -10);
  // The picture itself is white, so the stroke colour comes from the vertices.
  EXPECT_EQ(v.color, (Color{255, 0, 0, 255}));
  // The curve starts at (10, 10), inside its round cap: opaque there in the
  // picture, clear at the corner.
  EXPECT_EQ(alpha(0, 10, 10 + 10), 255);
  EXPECT_EQ(alpha(0, 0, 0), 0);
}

TEST(Raster, BlurSpreadsThreeRadii) {
  // A 16 × 16 opaque block in the middle of a 40 × 40 picture, blurred by 2.
  Picture p{40, 40, std::vector<u8>(40 * 40 * 4, 0)};
  for (int y = 12; y < 28; y++) {
    for (int x = 12; x < 28; x++) p.rgba[(y * 40 + x) * 4 + 3] = 255;
  }
  blurPicture(p, 2);
  auto a = [&](int x, int y) { return int(p.rgba[(y * 40 + x) * 4 + 3]); };
  // Three passes of radius 2 reach 6 pixels. Around 20 that covers 14..26, wholly inside the
  // block's 12..27; around 5 it ends at 11, just short of it.
  EXPECT_EQ(a(20, 20), 255) << "far inside stays";
  EXPECT_EQ(a(5, 20), 0) << "beyond three radii stays clear";
  EXPECT_GT(a(11, 20), 0);
  EXPECT_LT(a(12, 20), 255);
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(a(i, 20), a(39 - i, 20)) << "symmetric, " << i;
    // Comparing the row with the column shows that the horizontal and vertical passes agree.
    EXPECT_EQ(a(i, 20), a(20, i)) << "same both ways, " << i;
  }
  // Starts at 6, the first pixel the block can reach. Equal neighbours are allowed, since values
  // level off at 255 inside and may round alike at the faint end.
  for (int x = 6; x < 20; x++) EXPECT_LE(a(x, 20), a(x + 1, 20)) << "rising toward the block, " << x;
}

}  // namespace
}  // namespace canvas
