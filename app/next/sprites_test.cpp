// The Next's sprites: ports and registers, anchors and relatives, the local
// coordinates, transparency, the drawing of the layer with its clip, and
// the layer a row behind the beam.
#include <string>
#include <tuple>
#include <vector>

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

TEST(NextSprites, CoordinatesWrapAtNineBits) {
  PictureRig r;
  r.reg(0x15, 0x02);  // over the border: the whole frame
  fillPattern(r, 0, 0x01);
  spriteBytes(r, 0, 0xF8, 40, 0x01, 0xC0, 0x00);
  // Y 0x1F8 (attr4 bit 0); its relative 12 rows lower, at Y 516, is at 4.
  spriteBytes(r, 1, 100, 0xF8, 0x00, 0xC0, 0x01);
  spriteBytes(r, 2, 50, 12, 0x00, 0xC0, 0x40);
  for (const auto& [first, last] : {std::pair{0, 255}, std::pair{6, 9}}) {
    SCOPED_TRACE(::testing::Message() << "rows " << first << "-" << last);
    RGBAImage pic(320, 256);
    r.v.decodeSpriteLines(pic, first, last);
    auto rowAt = [&](int y, std::vector<int> xs) { return y >= first && y <= last ? xs : std::vector<int>{}; };
    EXPECT_EQ(opaqueColumns(pic, 40), rowAt(40, range(0, 7)));
    EXPECT_EQ(opaqueColumns(pic, 55), rowAt(55, range(0, 7)));
    EXPECT_TRUE(opaqueColumns(pic, 56).empty());
    EXPECT_EQ(opaqueColumns(pic, 2), rowAt(2, range(100, 115)));
    std::vector<int> both = range(100, 115), relative = range(150, 165);
    both.insert(both.end(), relative.begin(), relative.end());
    EXPECT_EQ(opaqueColumns(pic, 7), rowAt(7, both));
    EXPECT_EQ(opaqueColumns(pic, 8), rowAt(8, relative));
    EXPECT_EQ(opaqueColumns(pic, 19), rowAt(19, relative));
    EXPECT_TRUE(opaqueColumns(pic, 20).empty());
  }
  RGBAImage pic(320, 256);
  r.v.decodeSpriteLines(pic, 0, 255);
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

// ---- a row behind ----

using R = PictureRig;

// The scene of the timing cases: paper 6 in the ULA's first 64 columns and
// paper 7 in the rest, no ink, border 0, sprites on top. Sprite 0 is at
// frame (160, 116), Y doubled (16x32); its pattern 0 has a colour per
// pattern row (0x20 + 4 row, one more on the right half) and a transparent
// last column (0xE3), so that rows 132 and 133 (video lines 100 and 101)
// both show pattern row 8. Pattern 1 has other colours, and so has the
// second sprite palette.
void rowScene(PictureRig& r) {
  for (int i = 0; i < 768; i++) r.bank5(6144 + i, i % 32 < 8 ? 0x30 : 0x38);
  r.m->io.WritePort(0x00FE, 0);
  r.m->io.WritePort(0x303B, 0);
  for (int i = 0; i < 256; i++)
    r.m->io.WritePort(0x005B, static_cast<u8>(i % 16 == 15 ? 0xE3 : 0x20 + 4 * (i / 16) + (i % 16) / 8));
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, static_cast<u8>(0x80 + 2 * (i / 16)));
  for (int i = 0x20; i < 0x60; i++) r.paletteEntry(6, i, 0x03);
  spriteBytes(r, 0, 160, 116, 0x00, 0xC0, 0x02);
  r.reg(0x34, 0);
  r.reg(0x15, 0x01);
}

// The video line from which ran shows after rather than before in frame
// columns x0-x1: every row above it as before and every row from it on as
// after. -1 when ran is before throughout, -2 when no such line splits it.
int lineShowing(const RGBAImage& ran, const RGBAImage& before, const RGBAImage& after, int x0, int x1) {
  auto same = [&](const RGBAImage& a, int y) {
    for (int x = x0; x <= x1; x++)
      if (!(ran.At(x, y) == a.At(x, y))) return false;
    return true;
  };
  int split = 0;
  while (split < 256 && same(before, split)) split++;
  if (split == 256) return -1;
  for (int y = split; y < 256; y++)
    if (!same(after, y)) return -2;
  return split - 32;
}

// The frame changed in mid-frame by the machine, the one before the change
// and the one after it: act makes the change as the next frame runs, which
// is followed by a frame that changes nothing.
struct RowFrames {
  RGBAImage before, ran, after;
};
RowFrames runRowCase(PictureRig& r) {
  RowFrames f;
  f.before = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
  r.m->RunFrame();
  f.ran = r.frame();
  r.m->RunFrame();
  f.after = r.frame();
  return f;
}

// Columns of the sprite (it stays within them when it moves), of the ULA's
// paper 6 and of the border.
constexpr int kSpriteX0 = 96, kSpriteX1 = 287;

// The copper at WAIT(99, 35) makes a change to the sprites and, at the same
// point, sets the ULA's paper 6 to blue: the paper shows blue from video
// line 100, a change to a sprite's attributes from line 101, a change to
// the sprite palette or to the transparency index from line 100.
TEST(NextSpriteRows, CopperChangesShowARowLaterThanTheULAs) {
  constexpr int kLine = 100, kLate = 101;
  const struct {
    const char* name;
    std::vector<u16> moves;
    int line;
  } cases[] = {
      {"hidden (0x38)", {R::move(0x38, 0x40)}, kLate},
      {"moved right (0x35)", {R::move(0x35, 170)}, kLate},
      {"moved down (0x36)", {R::move(0x36, 118)}, kLate},
      {"another pattern (0x38)", {R::move(0x38, 0xC1)}, kLate},
      {"mirrored (0x37)", {R::move(0x37, 0x04)}, kLate},
      {"rotated (0x37)", {R::move(0x37, 0x02)}, kLate},
      {"palette offset (0x37)", {R::move(0x37, 0x10)}, kLate},
      {"scaled (0x39)", {R::move(0x39, 0x04)}, kLate},
      {"moved through 0x75", {R::move(0x75, 170)}, kLate},
      {"a sprite palette entry", {R::move(0x43, 0x20), R::move(0x40, 0x40), R::move(0x41, 0xE0)}, kLine},
      {"the second sprite palette shown", {R::move(0x43, 0x08)}, kLine},
      {"the transparency index hides a colour", {R::move(0x4B, 0x40)}, kLine},
      {"the transparency index shows a colour", {R::move(0x4B, 0x01)}, kLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    rowScene(r);
    const u8 idle[] = {0xF3, 0x18, 0xFE};  // DI; JR $
    r.code(idle);
    std::vector<u16> words = {R::wait(kLine - 1, 35), R::move(0x40, 22), R::move(0x41, 0x03)};
    words.insert(words.end(), c.moves.begin(), c.moves.end());
    words.push_back(R::wait(400));
    r.copperProgram(words);
    r.reg(0x62, 0x40);
    const RowFrames f = runRowCase(r);
    EXPECT_EQ(lineShowing(f.ran, f.before, f.after, 32, 95), kLine) << "the ULA's paper";
    EXPECT_EQ(lineShowing(f.ran, f.before, f.after, kSpriteX0, kSpriteX1), c.line) << "the sprites";
  }
}

// The same from the processor: a line interrupt for line 100 (128 T-states
// into line 99) calls it in interrupt mode 2, where it sets the border red
// (from A) and makes the change, both in the blanking after line 99's right
// border. The border shows red from line 100, both borders of line 99 as
// they were.
TEST(NextSpriteRows, ProcessorChangesShowARowLaterThanTheULAs) {
  constexpr int kLine = 100, kLate = 101;
  const struct {
    const char* name;
    std::vector<u8> setUp, write;
    int line;
  } cases[] = {
      // LD BC,0x303B; LD A,0; OUT (C),A: sprite 0, its first byte.
      // LD A,170; OUT (0x57),A
      {"moved through port 0x57", {0x01, 0x3B, 0x30, 0x3E, 0x00, 0xED, 0x79}, {0x3E, 170, 0xD3, 0x57}, kLate},
      {"moved by NEXTREG 0x35", {}, {0xED, 0x91, 0x35, 170}, kLate},
      {"hidden by NEXTREG 0x38", {}, {0xED, 0x91, 0x38, 0x40}, kLate},
      // LD BC,0x303B; LD A,0x80; OUT (C),A: pattern 0 from its row 8.
      // LD A,0xE0; OUT (0x5B),A
      {"a pattern byte through port 0x5B", {0x01, 0x3B, 0x30, 0x3E, 0x80, 0xED, 0x79}, {0x3E, 0xE0, 0xD3, 0x5B}, kLate},
      {"the transparency index by NEXTREG 0x4B", {}, {0xED, 0x91, 0x4B, 0x40}, kLine},
      // NEXTREG 0x43,0x20; NEXTREG 0x40,0x40: the sprite palette's entry 0x40.
      {"a sprite colour by NEXTREG 0x41",
       {0xED, 0x91, 0x43, 0x20, 0xED, 0x91, 0x40, 0x40},
       {0xED, 0x91, 0x41, 0xE0},
       kLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    rowScene(r);
    std::vector<u8> code = {0xF3};  // DI
    code.insert(code.end(), c.setUp.begin(), c.setUp.end());
    code.insert(code.end(), {
                                0x3E, 0x90,               // LD A,0x90
                                0xED, 0x47,               // LD I,A
                                0xED, 0x5E,               // IM 2
                                0xED, 0x91, 0x23, kLine,  // NEXTREG 0x23,100
                                0xED, 0x91, 0x22, 0x06,   // NEXTREG 0x22,6: the line interrupt, not the ULA's
                                0x3E, 0x02,               // LD A,2
                                0xFB,                     // EI
                                0x76,                     // HALT
                            });
    r.code(code);
    // The vectors at 0x9000-0x9100 all lead to 0x9191.
    r.m->memory.Load(0x9000, std::vector<u8>(257, 0x91));
    std::vector<u8> handler = {0xD3, 0xFE};  // OUT (0xFE),A
    handler.insert(handler.end(), c.write.begin(), c.write.end());
    handler.insert(handler.end(), {0x18, 0xFE});  // JR $
    r.m->memory.Load(0x9191, handler);
    const RowFrames f = runRowCase(r);
    EXPECT_EQ(lineShowing(f.ran, f.before, f.after, 0, 31), kLine) << "the left border";
    EXPECT_EQ(lineShowing(f.ran, f.before, f.after, 288, 319), kLine) << "the right border";
    EXPECT_EQ(lineShowing(f.ran, f.before, f.after, kSpriteX0, kSpriteX1), c.line) << "the sprites";
  }
}

// The copper moves the sprite at every line from 90 to 110, to x 100 + the
// line, at h = 35: each position shows two lines on, while two rows at a
// time are drawn from earlier positions.
TEST(NextSpriteRows, APositionAtEveryLineShowsTwoLinesOn) {
  PictureRig r;
  rowScene(r);
  const u8 idle[] = {0xF3, 0x18, 0xFE};  // DI; JR $
  r.code(idle);
  std::vector<u16> words;
  for (int line = 90; line <= 110; line++) {
    words.push_back(R::wait(line, 35));
    words.push_back(R::move(0x35, static_cast<u8>(100 + line)));
  }
  words.push_back(R::wait(400));
  r.copperProgram(words);
  r.reg(0x62, 0x40);
  r.m->RunFrame();
  const RGBAImage f = r.frame();
  const RGBA paper = rgbaOf8(0xB6);
  for (int line = 86; line <= 112; line++) {
    const int x = line <= 91 ? 160 : 100 + line - 2;
    const int py = (line + 32 - 116) / 2;
    EXPECT_EQ(f.At(x - 1, line + 32), paper) << "line " << line;
    EXPECT_EQ(f.At(x, line + 32), rgbaOf8(static_cast<u8>(0x20 + 4 * py))) << "line " << line;
  }
}

// Rows drawn before a move keep the sprite where it was, but take the
// transparency index and the palette of when they are shown: in the
// blanking after line 99 the sprite moves right, index 0xE3 is made opaque
// and the colour of pattern row 8's left half becomes red.
TEST(NextSpriteRows, HeldRowsTakeTheColoursOfWhenTheyAreShown) {
  PictureRig r;
  rowScene(r);
  r.startFrame();
  r.at(R::lineT(99, 150));
  r.reg(0x35, 200);
  r.reg(0x4B, 0x01);
  r.paletteEntry(kPalSprites, 0x40, 0xE0);
  r.endFrame();
  const RGBAImage f = r.frame();
  const RGBA paper = rgbaOf8(0xB6), red = rgbaOf8(0xE0), clear = rgbaOf8(0xE3);
  EXPECT_EQ(f.At(175, 131), paper) << "composed before";
  for (int x : {160, 167}) EXPECT_EQ(f.At(x, 132), red) << x;
  EXPECT_EQ(f.At(175, 132), clear);
  EXPECT_EQ(f.At(200, 132), paper);
  EXPECT_EQ(f.At(160, 133), paper);
  EXPECT_EQ(f.At(200, 133), red);
  EXPECT_EQ(f.At(215, 133), clear);
}

}  // namespace
}  // namespace tarvo
