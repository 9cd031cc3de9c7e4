// The Next's sprites: ports and registers, anchors and relatives, the local
// coordinates, transparency and the drawing of the layer with its clip.
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/next/video_testing.hpp"

namespace tarvo {
namespace {

// Sprite n's five bytes through port 0x303B and 0x57 (attr4 used).
void spriteBytes(PictureRig& r, u8 n, u8 a0, u8 a1, u8 a2, u8 a3, u8 a4) {
  r.m->io.WritePort(0x303B, n);
  for (u8 b : {a0, a1, a2, a3, a4}) r.m->io.WritePort(0x0057, b);
}

// Pattern n filled with value through port 0x5B.
void fillPattern(PictureRig& r, u8 n, u8 value) {
  r.m->io.WritePort(0x303B, n);
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, value);
}

// The frame columns of row y where the sprite picture is opaque.
std::vector<int> opaqueColumns(const RGBAImage& pic, int y) {
  std::vector<int> xs;
  for (int x = 0; x < pic.width; x++)
    if (pic.At(x, y).a != 0) xs.push_back(x);
  return xs;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int x = from; x <= to; x++) v.push_back(x);
  return v;
}

TEST(NextSprites, XWrapsAtNineBits) {
  PictureRig r;
  r.reg(0x15, 0x02);  // over the border: the whole frame
  fillPattern(r, 0, 0x01);
  spriteBytes(r, 0, 0xF8, 40, 0x01, 0xC0, 0x00);
  RGBAImage pic(320, 256);
  r.v.decodeSpriteLines(pic, 0, 255);
  EXPECT_EQ(opaqueColumns(pic, 40), range(0, 7));
  EXPECT_EQ(opaqueColumns(pic, 55), range(0, 7));
  EXPECT_TRUE(opaqueColumns(pic, 56).empty());
  EXPECT_EQ(pic.At(0, 40), r.v.nextColourFor(0, 1));
}

TEST(NextSprites, BoxOfScaleAndRotation) {
  const struct {
    u8 a2, a4;
    int w, h;
  } cases[] = {
      {0x00, 0x00, 16, 16}, {0x00, 0x08, 32, 16}, {0x02, 0x08, 16, 32}, {0x00, 0x06, 16, 128}, {0x02, 0x1C, 64, 128},
  };
  for (const auto& c : cases) {
    spriteSystem s;
    s.attrs[0] = {0, 0, c.a2, 0xC0, c.a4};
    const spriteBox box = spriteBoxOf(s.effectiveAttrs()[0]);
    EXPECT_EQ(box.w, c.w) << std::hex << int(c.a2) << " " << int(c.a4);
    EXPECT_EQ(box.h, c.h) << std::hex << int(c.a2) << " " << int(c.a4);
  }
  // Doubled in X: each pattern column is drawn twice.
  spriteSystem s;
  s.attrs[0] = {0, 0, 0x00, 0xC0, 0x08};
  const effectiveSprite e = s.effectiveAttrs()[0];
  EXPECT_EQ(spriteLocalCoord(e, 3, 5), (std::pair{1, 5}));
  EXPECT_EQ(spriteLocalCoord(e, 32, 0), std::nullopt);
}

TEST(NextSprites, LocalCoordinatesMirrorAndRotate) {
  const struct {
    u8 a2;
    int col, row;
    int px, py;
  } cases[] = {
      {0x00, 2, 3, 2, 3},  {0x08, 0, 0, 15, 0},
      {0x04, 0, 0, 0, 15}, {0x02, 0, 0, 0, 15},  // rotated: the left column, read upwards, is the top row
      {0x02, 15, 0, 0, 0}, {0x0A, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    spriteSystem s;
    s.attrs[0] = {0, 0, c.a2, 0x80, 0};
    EXPECT_EQ(spriteLocalCoord(s.effectiveAttrs()[0], c.col, c.row), (std::pair{c.px, c.py}))
        << std::hex << int(c.a2) << " " << c.col << "," << c.row;
  }
}

TEST(NextSprites, RelativesOfTheirAnchor) {
  spriteSystem s;
  // Anchor: X 100, Y 50, pattern 30, palette offset 2, X mirror.
  s.attrs[0] = {100, 50, 0x20 | 0x08, 0xC0 | 30, 0x00};
  // Composite relative: pattern 40 + anchor's, palette 3 + anchor's, dx -16.
  s.attrs[1] = {0xF0, 4, 0x31, 0xC0 | 40, 0x41};
  const auto e = s.effectiveAttrs();
  EXPECT_EQ(e[1].pattern, 6);
  EXPECT_EQ(e[1].paletteOffset, 5);
  EXPECT_EQ(e[1].x, 84);
  EXPECT_EQ(e[1].y, 54);
  EXPECT_FALSE(e[1].xMirror) << "a composite relative keeps its own mirrors";
  EXPECT_TRUE(e[1].visible);

  // Unified: dx -16 under an anchor mirrored in X lands at anchor X + 16,
  // and takes the anchor's transform.
  s.attrs[0].attr4 = 0x20;
  s.attrs[0].attr3 |= 0x40;
  const auto u = s.effectiveAttrs();
  EXPECT_EQ(u[1].x, 116);
  EXPECT_TRUE(u[1].xMirror);

  // A hidden anchor hides its relatives; a relative at sprite 0 has an
  // invisible anchor at 0, 0.
  s.attrs[0].attr3 &= 0x7F;
  EXPECT_FALSE(s.effectiveAttrs()[1].visible);
  spriteSystem first;
  first.attrs[0] = {5, 6, 0, 0xC0, 0x40};
  EXPECT_FALSE(first.effectiveAttrs()[0].visible);
  EXPECT_EQ(first.effectiveAttrs()[0].x, 5);
}

// Pattern 0 as a quarter picture with a byte of its own at each point
// (0xE3, the transparency index, becomes 0xE2).
u8 quarter(int px, int py) { return px == 14 && py == 3 ? 0xE2 : static_cast<u8>(px << 4 | py); }

// A unified cluster of four 16x16 pieces of pattern 0 is one picture: the
// anchor's mirrors and rotate turn it whole about the anchor's centre, while
// each relative's own mirrors and rotate still turn its piece. A cluster
// whose right-hand pieces carry X mirror shows the quarter and its mirror
// image side by side; mirrored or rotated by its anchor it shows that
// picture mirrored or rotated.
TEST(NextSprites, UnifiedClusterTurnsAsOnePicture) {
  struct Piece {
    int dx, dy;
    u8 flags;  // attr2: 8 X mirror, 4 Y mirror, 2 rotate
  };
  const struct {
    const char* name;
    std::array<Piece, 3> relatives;
  } layouts[] = {
      {"right half mirrored", {{{16, 0, 0x08}, {0, 16, 0x00}, {16, 16, 0x08}}}},
      {"pinwheel", {{{16, 0, 0x02}, {0, 16, 0x0C}, {16, 16, 0x0E}}}},
  };
  constexpr int x0 = 120, y0 = 100;
  auto draw = [&](PictureRig& r, const std::array<Piece, 3>& pieces, u8 anchorFlags) {
    spriteBytes(r, 0, x0, y0, anchorFlags, 0xC0, 0x20);  // a unified anchor
    for (u8 n = 0; n < 3; n++) {
      const Piece& p = pieces[n];
      spriteBytes(r, n + 1, static_cast<u8>(p.dx), static_cast<u8>(p.dy), p.flags, 0xC0, 0x40);
    }
    RGBAImage pic(320, 256);
    r.v.decodeSpriteLines(pic, 0, 255);
    return pic;
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    PictureRig r;
    r.m->io.WritePort(0x303B, 0);
    for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, quarter(i % 16, i / 16));
    const RGBAImage whole = draw(r, layout.relatives, 0);
    if (layout.relatives[0].flags == 0x08) {
      for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
          ASSERT_EQ(whole.At(x0 + x, y0 + y), r.v.nextColourFor(0, quarter(x < 16 ? x : 31 - x, y % 16)))
              << x << "," << y;
    }
    for (u8 flags : {0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E}) {
      SCOPED_TRACE(::testing::Message() << "anchor flags " << std::hex << int(flags));
      const RGBAImage turned = draw(r, layout.relatives, flags);
      // Each pixel shows the whole picture's pixel that the anchor's turn
      // (rotated, then mirrored) brings there, in half pixels about the
      // anchor's centre.
      std::string mismatch;
      for (int y = y0 - 40; y < y0 + 56 && mismatch.empty(); y++)
        for (int x = x0 - 40; x < x0 + 56 && mismatch.empty(); x++) {
          int dx = 2 * (x - x0 - 8) + 1, dy = 2 * (y - y0 - 8) + 1;
          if (flags & 0x08) dx = -dx;
          if (flags & 0x04) dy = -dy;
          if (flags & 0x02) std::tie(dx, dy) = std::pair{dy, -dx};
          const int sx = x0 + 8 + (dx - 1) / 2, sy = y0 + 8 + (dy - 1) / 2;
          const RGBA want = sx >= 0 && sx < 320 && sy >= 0 && sy < 256 ? whole.At(sx, sy) : RGBA{0, 0, 0, 0};
          if (turned.At(x, y) != want) mismatch = fmt::format("({}, {}) should show ({}, {})", x, y, sx, sy);
        }
      EXPECT_EQ(mismatch, "");
    }
  }
}

TEST(NextSprites, FourBitRelativesNumberHalves) {
  spriteSystem s;
  s.attrs[0] = {0, 0, 0, 0xC0 | 3, 0x80 | 0x40};         // 4-bit, pattern 3, N6 1
  s.attrs[1] = {0, 0, 0, 0xC0 | 1, 0x40 | 0x20 | 0x01};  // own N6 1, add the anchor's
  const auto e = s.effectiveAttrs();
  // 2 * 1 + 1 + 2 * 3 + 1 = 10: pattern 5, first half.
  EXPECT_TRUE(e[1].fourBit);
  EXPECT_EQ(e[1].pattern, 5);
  EXPECT_EQ(e[1].n6, 0);
}

TEST(NextSprites, AttributePortEndsASpriteAfterFourOrFiveBytes) {
  PictureRig r;
  r.m->io.WritePort(0x303B, 3);
  for (u8 b : {0x11, 0x22, 0x33, 0x84, 0x55}) r.m->io.WritePort(0x0057, b);  // attr3 bit 6 clear
  EXPECT_EQ(r.v.sprites.attrs[3].attr3, 0x84);
  EXPECT_EQ(r.v.sprites.attrs[3].attr4, 0x00);
  EXPECT_EQ(r.v.sprites.attrs[4].attr0, 0x55);
  for (u8 b : {0x66, 0x77, 0xC8, 0x99, 0xAB}) r.m->io.WritePort(0x0057, b);
  EXPECT_EQ(r.v.sprites.attrs[4].attr4, 0x99) << "attr3 with bit 6 takes a fifth byte";
  EXPECT_EQ(r.v.sprites.attrs[5].attr0, 0xAB);
  EXPECT_EQ(r.v.sprites.selected, 0) << "no lockstep";
}

TEST(NextSprites, PatternPortCountsGenerations) {
  PictureRig r;
  r.m->io.WritePort(0x303B, 0x85);  // pattern 5, second half
  EXPECT_EQ(r.v.sprites.ports.patternAddr, 0x0580);
  const u32 before = r.v.sprites.patternGeneration[5];
  r.m->io.WritePort(0x005B, 0xAA);
  EXPECT_EQ(r.v.sprites.patterns[0x0580], 0xAA);
  EXPECT_EQ(r.v.sprites.patternGeneration[5], before + 1);
  EXPECT_EQ(r.m->io.ReadPort(0x303B), 0);
}

TEST(NextSprites, TransparencyIndexBeforeThePaletteOffset) {
  PictureRig r;
  spriteSystem& s = r.v.sprites;
  s.patterns[0] = 0xE3;
  s.patterns[1] = 0xE2;
  effectiveSprite e;
  e.paletteOffset = 1;
  EXPECT_EQ(r.v.spritePixelIndexAt(e, 0, 0), std::nullopt);
  EXPECT_EQ(r.v.spritePixelIndexAt(e, 1, 0), std::optional<u8>(0xF2));
  r.reg(0x4B, 0xE2);
  EXPECT_EQ(r.v.spritePixelIndexAt(e, 0, 0), std::optional<u8>(0xF3));
  // 4-bit patterns compare the nibble with the index's low four bits.
  e.fourBit = true;
  e.n6 = 1;
  s.patterns[128] = 0x2C;
  EXPECT_EQ(r.v.spritePixelIndexAt(e, 0, 0), std::nullopt);
  EXPECT_EQ(r.v.spritePixelIndexAt(e, 1, 0), std::optional<u8>(0x1C));
}

TEST(NextSprites, ClipKeepsSpritesInsideTheScreenArea) {
  PictureRig r;
  fillPattern(r, 0, 0x01);
  spriteBytes(r, 0, 0, 0, 0, 0xC0, 0);        // at the frame's corner
  spriteBytes(r, 1, 24, 24, 0, 0xC0, 0);      // across the screen area's corner
  spriteBytes(r, 2, 0x18, 0x20, 1, 0xC0, 0);  // X 280: across the right edge
  spriteBytes(r, 3, 100, 200, 0, 0xC0, 0);    // frame row 200: screen line 168
  r.clipWindow(1, 0, 255, 0, 191);
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    u8 r15;
    int y;
    std::vector<int> xs;
  } cases[] = {
      {0x00, 0, {}},
      {0x00, 31, {}},
      {0x00, 32, join(range(32, 39), range(280, 287))},
      {0x00, 40, range(280, 287)},
      {0x02, 0, range(0, 15)},  // over the border with the clip off: the whole frame
      {0x02, 32, join(range(24, 39), range(280, 295))},
      {0x22, 32, join(range(24, 39), range(280, 295))},  // clip in frame units: X 0-511
      {0x00, 200, range(100, 115)},
      {0x22, 200, {}},  // Y 0-191 of the frame
  };
  for (const auto& c : cases) {
    r.reg(0x15, c.r15);
    RGBAImage pic(320, 256);
    r.v.decodeSpriteLines(pic, 0, 255);
    EXPECT_EQ(opaqueColumns(pic, c.y), c.xs) << std::hex << int(c.r15) << " row " << std::dec << c.y;
  }
}

TEST(NextSprites, RegistersSelectAndFillSprites) {
  PictureRig r;
  r.reg(0x34, 125);
  for (u8 v : {1, 2, 3, 4, 5}) r.reg(0x75, v);
  EXPECT_EQ(r.v.sprites.attrs[125].attr0, 1);
  EXPECT_EQ(r.v.sprites.attrs[126].attr0, 2);
  EXPECT_EQ(r.v.sprites.attrs[127].attr0, 3);
  EXPECT_EQ(r.v.sprites.attrs[0].attr0, 4);
  EXPECT_EQ(r.v.sprites.attrs[1].attr0, 5);
  EXPECT_EQ(r.readReg(0x34), 2);
  EXPECT_EQ(r.v.sprites.ports.sprite, 0) << "no lockstep: the port stays";
  r.reg(0x38, 0x9A);  // attr3 of the selected sprite, which stays selected
  EXPECT_EQ(r.v.sprites.attrs[2].attr3, 0x9A);
  r.nx.SetNextRegister(0x34, 0x85);
  EXPECT_EQ(r.v.sprites.selected, 5);
  // Lockstep: the port follows the registers and the registers the port.
  r.reg(0x09, 0x10);
  r.reg(0x34, 0x47);
  EXPECT_EQ(r.v.sprites.ports.sprite, 0x47);
  EXPECT_EQ(r.v.sprites.ports.patternAddr, 0x0700);
  r.m->io.WritePort(0x303B, 9);
  EXPECT_EQ(r.v.sprites.selected, 9);
  EXPECT_EQ(r.readReg(0x34), 9);
}

}  // namespace
}  // namespace tarvo
