// The blending orders 6 and 7 as a program sets them up: Z80 code writes the
// registers, palettes and sprites, the copper switches orders in mid-frame,
// and the machine runs its frames and composes them as it goes.
#include <vector>

#include <gtest/gtest.h>

#include "app/next/video_testing.hpp"

namespace tarvo {
namespace {
namespace blending {

// Z80 code built a step at a time: DI first, HALT at the end.
struct Program {
  std::vector<u8> bytes{0xF3};

  Program& nextreg(u8 r, u8 v) {
    bytes.insert(bytes.end(), {0xED, 0x91, r, v});
    return *this;
  }
  // LD BC,port; LD A,v; OUT (C),A
  Program& out(u16 port, u8 v) {
    bytes.insert(bytes.end(), {0x01, static_cast<u8>(port), static_cast<u8>(port >> 8), 0x3E, v, 0xED, 0x79});
    return *this;
  }
  // LD HL,from; LD BC,count << 8 | port; OTIR (count 0 is 256)
  Program& otir(u8 port, u16 from, u8 count) {
    bytes.insert(bytes.end(), {0x21, static_cast<u8>(from), static_cast<u8>(from >> 8), 0x01, port, count, 0xED, 0xB3});
    return *this;
  }
  // The copper's program from address 0, started to run every frame.
  Program& copper(const std::vector<u16>& words) {
    nextreg(0x61, 0).nextreg(0x62, 0);
    for (u16 w : words) nextreg(0x63, static_cast<u8>(w >> 8)).nextreg(0x63, static_cast<u8>(w));
    return nextreg(0x62, 0xC0);
  }
  std::vector<u8> done() const {
    std::vector<u8> b = bytes;
    b.push_back(0x76);
    return b;
  }
};

using R = PictureRig;

RGBA rgb3(int r, int g, int b) {
  return {channel8(static_cast<u8>(r)), channel8(static_cast<u8>(g)), channel8(static_cast<u8>(b)), 255};
}

const RGBA kFallback = rgbaOf8(0x03), kULA = rgbaOf8(0xA0), kBorder = rgbaOf8(0xB4), kSprite = rgbaOf8(0x1C),
           kTile = rgbaOf8(0x49), kLayer2 = rgbaOf8(0x6C);

// The scene's memory: the ULA red 5 everywhere (ink and paper; the bitmap's
// bytes 0x04 make LoRes green 5), 256x192 Layer 2 of index 0 on its rows
// 0-63 and index 1 below, a tile map of tile 1 on its left 20 columns and
// tile 0 on the rest, tile 0 all index 15 and tile 1 all index 1, and at
// 0xA000 a sprite pattern of index 1.
void sceneMemory(PictureRig& r) {
  for (int i = 0; i < 6144; i++) r.bank5(i, 0x04);
  for (int i = 0; i < 768; i++) r.bank5(6144 + i, 0x12);
  for (int page = 16; page < 22; page++)
    for (int off = 0; off < 8192; off++) r.nx.memory.pageWrite(page, off, page < 18 ? 0 : 1);
  for (int i = 0; i < 40 * 32; i++) r.bank5(0x2000 + i, i % 40 < 20 ? 1 : 0);
  for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0xFF), r.bank5(0x3020 + b, 0x11);
  r.m->memory.Load(0xA000, std::vector<u8>(256, 1));
}

// The scene's registers as the program writes them: border yellow 5, the
// fallback colour blue, Layer 2 on with index 0 transparent and index 1
// colour (3, 3, 0), sprites green, the tile colour (2, 2, 3), and two 16x16
// sprites at frame (64, 48), over Layer 2's transparent rows, and (64, 160).
Program sceneProgram() {
  Program p;
  p.out(0x00FE, 6).nextreg(0x4A, 0x03).nextreg(0x69, 0x80);
  p.nextreg(0x43, 0x10).nextreg(0x40, 0).nextreg(0x41, 0xE3).nextreg(0x41, 0x6C);
  p.nextreg(0x43, 0x20).nextreg(0x40, 1).nextreg(0x41, 0x1C);
  p.nextreg(0x43, 0x30).nextreg(0x40, 1).nextreg(0x41, 0x49).nextreg(0x43, 0x00);
  p.nextreg(0x6E, 0x20).nextreg(0x6F, 0x30).nextreg(0x4C, 0x0F);
  p.out(0x303B, 0).otir(0x5B, 0xA000, 0);
  p.out(0x303B, 0);
  for (u8 b : {64, 48, 0, 0x80, 64, 160, 0, 0x80}) p.out(0x0057, b);
  return p;
}

// Frame points: Layer 2 transparent or opaque, with or without a sprite,
// over a tile or not.
struct Point {
  int x, y;
};
constexpr Point kClear{200, 40}, kClearSprite{70, 50}, kClearTile{100, 40}, kOpaque{200, 150}, kOpaqueHigh{200, 100},
    kOpaqueSprite{70, 165}, kOpaqueTile{100, 150}, kSideBorder{10, 150}, kTopBorder{150, 10},
    kSideBorderNoTile{300, 150};

// Steps of a case after the scene's.
Program& tiles(Program& p, bool below) { return p.nextreg(0x6B, 0xA0).nextreg(0x6C, below ? 0x01 : 0x00); }
Program& priority(Program& p) { return p.nextreg(0x43, 0x10).nextreg(0x40, 1).nextreg(0x44, 0x6C).nextreg(0x44, 0x80); }
Program& ulaClippedToTheLeft(Program& p) {
  p.nextreg(0x1C, 0x04);
  for (u8 b : {0, 127, 0, 191}) p.nextreg(0x1A, b);
  return p;
}

// Orders 6 and 7 show the blend colour (the ULA, LoRes, the tilemap or the
// two mixed, by register 0x68 bits 6-5) only summed with an opaque Layer 2
// pixel: over a transparent one the sprites, the layer that is not the blend
// colour, or the fallback colour show, and the ULA's border goes with the
// ULA. Where the blend colour is transparent Layer 2 shows as it is; a
// Layer 2 priority colour lifts the sum above the sprites. Register 0x68
// bits 6-5 at 01 blend nothing.
TEST(NextBlending, TheBlendColourShowsOnlyOverLayerTwo) {
  struct Case {
    const char* what;
    u8 r15, r68;
    Program& (*extra)(Program&);
    Point at;
    RGBA want;
  };
  auto none = [](Program& p) -> Program& { return p; };
  auto above = [](Program& p) -> Program& { return tiles(p, false); };
  auto below = [](Program& p) -> Program& { return tiles(p, true); };
  const Case cases[] = {
      {"the ULA blends: over no Layer 2 the fallback", 0x19, 0x00, none, kClear, kFallback},
      {"the ULA blends: over no Layer 2 the fallback, order 7", 0x1D, 0x00, none, kClear, kFallback},
      {"the ULA blends: over no Layer 2 the sprite", 0x19, 0x00, none, kClearSprite, kSprite},
      {"the ULA blends: the sum", 0x19, 0x00, none, kOpaque, rgb3(7, 3, 0)},
      {"the ULA blends: the sum less 5", 0x1D, 0x00, none, kOpaque, rgb3(3, 0, 0)},
      {"the ULA blends: the sprite over the sum", 0x19, 0x00, none, kOpaqueSprite, kSprite},
      {"the side border over no Layer 2: the fallback", 0x19, 0x00, none, kSideBorder, kFallback},
      {"the side border over no Layer 2: the fallback, order 7", 0x1D, 0x00, none, kSideBorder, kFallback},
      {"the top border: the fallback", 0x19, 0x00, none, kTopBorder, kFallback},
      {"the ULA clipped away: Layer 2 as it is", 0x19, 0x00, ulaClippedToTheLeft, kOpaque, kLayer2},
      {"the ULA clipped away over no Layer 2: the fallback", 0x19, 0x00, ulaClippedToTheLeft, kClear, kFallback},
      {"the ULA off: Layer 2 as it is", 0x1D, 0x80, none, kOpaque, kLayer2},
      {"a priority colour: the sum above the sprite", 0x19, 0x00, priority, kOpaqueSprite, rgb3(7, 3, 0)},
      {"a priority colour: the sum less 5 above the sprite", 0x1D, 0x00, priority, kOpaqueSprite, rgb3(3, 0, 0)},
      {"LoRes blends: over no Layer 2 the fallback", 0x99, 0x00, none, kClear, kFallback},
      {"LoRes blends: the sum", 0x99, 0x00, none, kOpaqueHigh, rgb3(3, 7, 0)},
      {"01 blends nothing: the ULA over no Layer 2", 0x19, 0x20, none, kClear, kULA},
      {"01 blends nothing: the ULA's border", 0x1D, 0x20, none, kSideBorder, kBorder},
      {"the ULA blends: a tile above it over no Layer 2", 0x19, 0x00, above, kClearTile, kTile},
      {"the ULA blends: a tile above it above the sprite", 0x19, 0x00, above, kClearSprite, kTile},
      {"the ULA blends: a tile above it over the sum", 0x19, 0x00, above, kOpaqueTile, kTile},
      {"the ULA blends: a tile below it under the sprite", 0x19, 0x00, below, kClearSprite, kSprite},
      {"the ULA blends: a tile below it over no Layer 2", 0x19, 0x00, below, kClearTile, kTile},
      {"the ULA blends: no tile, no Layer 2: the fallback", 0x19, 0x00, above, kClear, kFallback},
      {"the mix blends: over no Layer 2 the fallback", 0x19, 0x40, above, kClearTile, kFallback},
      {"the mix blends: its border over no Layer 2 the fallback", 0x19, 0x40, above, kSideBorderNoTile, kFallback},
      {"the mix blends: over no Layer 2 the sprite", 0x19, 0x40, above, kClearSprite, kSprite},
      {"the mix blends: the sum of its tile", 0x19, 0x40, above, kOpaqueTile, rgb3(5, 5, 3)},
      {"the tilemap blends: over no Layer 2 the ULA under it", 0x19, 0x60, above, kClearTile, kULA},
      {"the tilemap blends: the ULA above it above the sprite", 0x19, 0x60, below, kClearSprite, kULA},
      {"the tilemap blends: the ULA's border is not the blend colour", 0x19, 0x60, above, kSideBorder, kBorder},
      {"the tilemap blends: the ULA off, over no Layer 2 the fallback", 0x19, 0xE0, above, kClearTile, kFallback},
      {"the tilemap blends: the sum", 0x19, 0xE0, above, kOpaqueTile, rgb3(5, 5, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ": 0x15 = " << std::hex << int(c.r15) << ", 0x68 = " << int(c.r68));
    PictureRig r;
    sceneMemory(r);
    Program p = sceneProgram();
    c.extra(p);
    p.nextreg(0x68, c.r68).nextreg(0x15, c.r15);
    r.code(p.done());
    for (int frame = 0; frame < 2; frame++) r.m->RunFrame();
    ASSERT_TRUE(r.m->cpu.Halted);
    EXPECT_EQ(r.frame().At(c.at.x, c.at.y), c.want) << c.at.x << "," << c.at.y;
  }
}

// The copper switches into a blending order, or into blending, at video
// line 16 (frame row 48) and back at line 200: the rows above show the ULA
// and its border over the transparent Layer 2, the rows below the fallback.
TEST(NextBlending, TheCopperSwitchesBlendingInMidFrame) {
  const struct {
    const char* what;
    u8 reg, before, after;
    RGBA sum;
  } cases[] = {
      {"S L U to order 6", 0x15, 0x01, 0x19, rgb3(7, 3, 0)},
      {"S L U to order 7", 0x15, 0x01, 0x1D, rgb3(3, 0, 0)},
      {"01 blends nothing, then the ULA", 0x68, 0x20, 0x00, rgb3(7, 3, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureRig r;
    sceneMemory(r);
    Program p = sceneProgram();
    p.nextreg(0x68, 0x00).nextreg(0x15, 0x19).nextreg(c.reg, c.before);
    p.copper({R::wait(16), R::move(c.reg, c.after), R::wait(200), R::move(c.reg, c.before), R::wait(400)});
    r.code(p.done());
    for (int frame = 0; frame < 2; frame++) r.m->RunFrame();
    const RGBAImage f = r.frame();
    const struct {
      Point at;
      RGBA want;
    } pixels[] = {
        {{200, 40}, kULA},     {{10, 40}, kBorder}, {{150, 10}, kBorder}, {{200, 60}, kFallback},
        {{10, 60}, kFallback}, {{70, 50}, kSprite}, {{200, 150}, c.sum},  {{10, 240}, kBorder},
    };
    for (const auto& px : pixels) EXPECT_EQ(f.At(px.at.x, px.at.y), px.want) << px.at.x << "," << px.at.y;
  }
}

}  // namespace blending
}  // namespace
}  // namespace tarvo
