// The Next's frame compositor: layer orders, the fallback and border
// colours, stencil mode, progressive composition against the beam, and
// golden frames made from register and memory scripts.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/next/state.hpp"
#include "app/next/video_testing.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

using R = PictureRig;

const RGBA kRed = rgbaOf8(0xE0), kGreen = rgbaOf8(0x1C), kBlue = rgbaOf8(0x03), kWhite = rgbaOf8(0xB6);

// Layer 2 at 256x192 filled with index 1 (red); a 16x16 sprite of index 1
// (green) at frame (96, 96); the ULA's paper white. Only the ULA is on.
void threeLayers(PictureRig& r) {
  r.paletteEntry(kPalLayer2, 1, 0xE0);
  r.paletteEntry(kPalSprites, 1, 0x1C);
  for (int page = 16; page < 22; page++)
    for (int off = 0; off < 8192; off++) r.nx.memory.pageWrite(page, off, 1);
  r.m->io.WritePort(0x303B, 0);
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, 1);
  for (u8 b : {96, 96, 0, 0x80}) r.m->io.WritePort(0x0057, b);
  r.m->screen.attributes.fill(0x38);
}

TEST(NextCompositor, LayerOrders) {
  // Top first, for register 0x15 bits 4-2; orders 6 and 7 with register
  // 0x68 bits 6-5 at 01, blending nothing.
  const struct {
    int order;
    std::array<char, 3> layers;
  } cases[] = {{0, {'S', 'L', 'U'}}, {1, {'L', 'S', 'U'}}, {2, {'S', 'U', 'L'}}, {3, {'L', 'U', 'S'}},
               {4, {'U', 'S', 'L'}}, {5, {'U', 'L', 'S'}}, {6, {'U', 'S', 'L'}}, {7, {'U', 'S', 'L'}}};
  const std::map<char, RGBA> colour = {{'S', kGreen}, {'L', kRed}, {'U', kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    PictureRig r;
    threeLayers(r);
    r.reg(0x4A, 0x03);
    bool sprites = true, layer2 = true, ula = true;
    for (char hide : c.layers) {
      r.reg(0x15, static_cast<u8>(c.order << 2 | (sprites ? 1 : 0)));
      r.reg(0x69, layer2 ? 0x80 : 0);
      r.reg(0x68, ula ? 0x20 : 0xA0);
      EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), colour.at(hide)) << hide;
      (hide == 'S' ? sprites : hide == 'L' ? layer2 : ula) = false;
    }
    r.reg(0x15, static_cast<u8>(c.order << 2));
    r.reg(0x69, 0);
    r.reg(0x68, 0x80);
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), kBlue) << "the fallback colour";
  }
}

TEST(NextCompositor, EveryLayerTransparentShowsTheFallback) {
  PictureRig r;
  r.reg(0x68, 0x80);
  r.reg(0x4A, 0x1C);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 2);
  ASSERT_EQ(f.width, 320);
  for (auto [x, y] : {std::pair{0, 0}, {319, 255}, {160, 128}, {31, 200}}) EXPECT_EQ(f.At(x, y), kGreen);
}

TEST(NextCompositor, TransparentBorderShowsTheLayersBelow) {
  PictureRig r;
  threeLayers(r);
  r.reg(0x70, 0x10);  // Layer 2 at 320x256 covers the border
  r.reg(0x69, 0x80);
  r.clipWindow(0, 0, 255, 0, 255);
  r.reg(0x15, 0x02 | 0x01 | 4 << 2);                          // sprites over the border, the ULA on top
  for (u8 b : {0, 0, 0, 0x80}) r.m->io.WritePort(0x0057, b);  // sprite 1 at the frame's corner
  const struct {
    u8 transparency;
    int x, y;
    RGBA want;
  } cases[] = {
      {0xE3, 0, 0, kGreen},          // the sprite comes above the border's colour
      {0xE3, 20, 0, rgbaOf8(0x00)},  // border 0 is ULA entry 16, black {0x00, 0, 0, kGreen}, {0x00, 20, 0, kRed},
                                     // {0x00, 100, 100, kWhite},
  };
  for (const auto& c : cases) {
    r.reg(0x14, c.transparency);
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(c.x, c.y), c.want)
        << std::hex << int(c.transparency) << " " << std::dec << c.x << "," << c.y;
  }
  // The border's colour follows the border value and ULANext.
  r.reg(0x14, 0xE3);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(20, 0), r.v.ulaColour(18));
  r.reg(0x43, 0x01);
  r.paletteEntry(kPalULA, 130, 0x1F);
  r.reg(0x43, 0x01);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(20, 0), rgbaOf8(0x1F));
}

// In the Timex high-resolution mode the border shows the paper that port
// 0xFF chooses, without its bright bit, whatever the border value: with
// ULANext the paper entry that the ink mask gives, else the classic paper.
TEST(NextCompositor, HighResolutionBorderIsThePaperWithoutBright) {
  const struct {
    const char* what;
    u8 ff, mask;
    bool ulaNext;
    int entry;  // -1: no colour, the fallback shows
  } cases[] = {
      {"black ink on white paper", 0x06, 7, false, 23},
      {"blue ink on yellow paper", 0x0E, 7, false, 22},
      {"white ink on black paper", 0x3E, 7, false, 16},
      {"ULANext, ink 5", 0x2E, 7, true, 130},
      {"ULANext, ink 0", 0x06, 7, true, 135},
      {"ULANext, ink mask 15", 0x2E, 15, true, 129},
      {"ULANext, ink mask 255: no paper", 0x2E, 0xFF, true, -1},
      {"not high resolution: the border value", 0x02, 7, false, 18},
  };
  const std::map<int, u8> colours = {{129, 0x24}, {130, 0x1F}, {133, 0x49}, {135, 0x6D}, {138, 0xE0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureRig r;
    for (auto [entry, colour] : colours) r.paletteEntry(kPalULA, entry, colour);
    r.reg(0x4A, 0x03);
    r.reg(0x42, c.mask);
    r.reg(0x43, c.ulaNext ? 0x01 : 0x00);
    r.m->io.WritePort(0x00FF, c.ff);
    const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 2);
    const RGBA want = c.entry < 0 ? kBlue : r.v.ulaColour(c.entry);
    EXPECT_EQ(f.At(0, 0), want);
    EXPECT_EQ(f.At(f.width - 1, 255), want);
  }
}

// With sprites over the border, a sprite's pixel there comes above the
// border's colour in every order, but a tile over the border stays above the
// sprite and Layer 2 stays under the border's colour. A green sprite at
// (0, 224) in the bottom border; the border red (entry 18); 320x256 Layer 2
// brighter red where on.
TEST(NextCompositor, SpritesOverTheBorderComeAboveItsColour) {
  const RGBA border = rgbaOf8(0xA0), tile = rgbaOf8(0x01);
  const struct {
    const char* what;
    u8 r15;
    bool layer2, tiles;
    int x, y;
    RGBA want;
  } cases[] = {
      {"U S L: the sprite", 0x13, false, false, 8, 230, kGreen},
      {"U S L: the border beside it", 0x13, false, false, 20, 10, border},
      {"sprites not over the border", 0x11, false, false, 8, 230, border},
      {"a tile over the border stays above", 0x13, false, true, 8, 230, tile},
      {"U S L: Layer 2 under the sprite", 0x13, true, false, 8, 230, kGreen},
      {"U S L: Layer 2 under the border", 0x13, true, false, 20, 10, border},
      {"U L S: Layer 2 above the sprite", 0x17, true, false, 8, 230, kRed},
      {"U L S: Layer 2 under the border", 0x17, true, false, 20, 10, border},
      {"U L S without Layer 2: the sprite", 0x17, false, false, 8, 230, kGreen},
      {"L U S without Layer 2: the sprite", 0x0F, false, false, 8, 230, kGreen},
      {"S L U: the sprite", 0x03, true, false, 8, 230, kGreen},
      {"order 6: the sprite", 0x1B, false, false, 8, 230, kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureRig r;
    threeLayers(r);
    for (u8 b : {0, 224, 0, 0x80}) r.m->io.WritePort(0x0057, b);  // sprite 1 at (0, 224)
    r.reg(0x70, 0x10);
    r.clipWindow(0, 0, 255, 0, 255);
    r.reg(0x69, c.layer2 ? 0x80 : 0);
    if (c.tiles) {
      r.reg(0x6B, 0xA0);  // tile 0 everywhere, nibble 1, without attributes
      r.reg(0x6E, 0x20);
      r.reg(0x6F, 0x30);
      for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0x11);
      r.reg(0x4C, 0x0F);
    }
    r.reg(0x15, c.r15);
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(c.x, c.y), c.want);
  }
}

TEST(NextCompositor, StencilKeepsWhereBothAreOpaque) {
  PictureRig r;
  r.m->screen.attributes.fill(0x38);  // white paper
  r.reg(0x4A, 0x03);
  r.reg(0x6B, 0xA0);  // tilemap without attributes: tile 0 everywhere
  r.reg(0x6E, 0x20);
  r.reg(0x6F, 0x30);
  for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0x1F);  // pixel 0 green (0x1C | 1), pixel 1 transparent
  r.reg(0x4C, 0x0F);
  r.reg(0x6C, 0x10);
  r.reg(0x68, 0x01);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
  const RGBA green = rgbaOf8(0x11);
  EXPECT_EQ(f.At(32, 32), (RGBA{u8(kWhite.r & green.r), u8(kWhite.g & green.g), u8(kWhite.b & green.b), 255}));
  EXPECT_EQ(f.At(33, 32), kBlue) << "a transparent tile leaves nothing";
  r.reg(0x68, 0x00);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(32, 32), green);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(33, 32), kWhite);
}

// Layer 2's entry 1 written through 0x44 as red, a priority colour or not,
// under a sprite, the tilemap and the ULA that all cover frame (100, 100):
// a priority colour is drawn above them in every order; the register gives
// the bit back. A priority entry that is transparent still shows nothing.
TEST(NextCompositor, LayerTwoPriorityColoursComeAboveEveryLayer) {
  const RGBA tile = rgbaOf8(0x01);
  const std::map<char, RGBA> colour = {{'S', kGreen}, {'L', kRed}, {'U', tile}};
  const char* tops = "SLSLUUUU";  // the top layer of orders 0-7
  for (int order = 0; order < 8; order++)
    for (const bool prio : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "order " << order << (prio ? " priority" : ""));
      PictureRig r;
      threeLayers(r);
      r.reg(0x6B, 0xA0);  // a tilemap of tile 0 without attributes, nibble 1 everywhere
      r.reg(0x6E, 0x20);
      r.reg(0x6F, 0x30);
      for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0x11);
      r.reg(0x4C, 0x0F);
      r.reg(0x43, 0x10);
      r.reg(0x40, 1);
      r.reg(0x44, 0xE0);
      r.reg(0x44, prio ? 0x80 : 0x00);
      r.reg(0x40, 1);
      EXPECT_EQ(r.readReg(0x44), prio ? 0x80 : 0x00);
      EXPECT_EQ(r.readReg(0x41), 0xE0);
      r.reg(0x43, 0);
      r.reg(0x69, 0x80);
      r.reg(0x68, 0x20);  // orders 6 and 7 blend nothing
      r.reg(0x15, static_cast<u8>(order << 2 | 1));
      EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), prio ? kRed : colour.at(tops[order]));
      // The same entry made transparent: the layers below show.
      r.reg(0x14, 0xE0);
      const char top = tops[order] == 'L' ? (order == 1 ? 'S' : 'U') : tops[order];
      EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), colour.at(top));
    }
  // An 8-bit write through 0x41 makes the entry an ordinary one again.
  PictureRig r;
  r.reg(0x43, 0x10);
  r.reg(0x40, 1);
  r.reg(0x44, 0xE0);
  r.reg(0x44, 0x80);
  r.reg(0x40, 1);
  r.reg(0x41, 0xE0);
  r.reg(0x40, 1);
  EXPECT_EQ(r.readReg(0x44), 0x00);
}

// A colour of three-bit channels.
RGBA rgb3(int r, int g, int b) {
  return {channel8(static_cast<u8>(r)), channel8(static_cast<u8>(g)), channel8(static_cast<u8>(b)), 255};
}

// Orders 6 and 7 put sprites over the sum of Layer 2 and the blend colour
// that register 0x68 bits 6-5 choose (00 the ULA, 10 the ULA mixed with the
// tilemap, 11 the tilemap, 01 none: U S L), channel by channel clamped to
// 0-7, less 5 in order 7; where the blend colour is transparent Layer 2
// shows as it is, and where Layer 2 is transparent the blend colour does not
// show. The ULA or tilemap that is not the blend colour lies above the
// sprites where it is above the other, else just over the sum. Layer 2 is
// red 4 everywhere, the ULA's paper red 2, the tilemap's tiles red 1, a
// green sprite covers (100, 100) and nothing covers (150, 150).
TEST(NextCompositor, BlendingOrdersAddLayerTwoToTheBlendColour) {
  enum Tiles { kNoTiles, kTilesAbove, kTilesBelow };
  const struct {
    const char* what;
    int order;
    u8 r68;
    bool layer2;
    Tiles tiles;
    int x, y;
    RGBA want;
  } cases[] = {
      {"red 4 + red 2", 6, 0x00, true, kNoTiles, 150, 150, rgb3(6, 0, 0)},
      {"red 4 + red 2 - 5", 7, 0x00, true, kNoTiles, 150, 150, rgb3(1, 0, 0)},
      {"the sprite on top", 6, 0x00, true, kNoTiles, 100, 100, kGreen},
      {"the sprite on top", 7, 0x00, true, kNoTiles, 100, 100, kGreen},
      {"Layer 2 off: the fallback, not the ULA", 6, 0x00, false, kNoTiles, 150, 150, kBlue},
      {"Layer 2 off: the fallback, not the ULA", 7, 0x00, false, kNoTiles, 150, 150, kBlue},
      {"Layer 2 off: the sprite", 6, 0x00, false, kNoTiles, 100, 100, kGreen},
      {"the ULA off: Layer 2 as it is", 7, 0x80, true, kNoTiles, 150, 150, rgb3(4, 0, 0)},
      {"both off: the fallback", 6, 0x80, false, kNoTiles, 150, 150, kBlue},
      {"01 blends nothing: U S L", 6, 0x20, true, kNoTiles, 100, 100, rgb3(2, 0, 0)},
      {"01 blends nothing: S below U", 7, 0xA0, true, kNoTiles, 100, 100, kGreen},
      {"01 blends nothing: L at the bottom", 7, 0xA0, true, kNoTiles, 150, 150, rgb3(4, 0, 0)},
      {"the tilemap blends", 6, 0xE0, true, kTilesAbove, 150, 150, rgb3(5, 0, 0)},
      {"the tilemap blends, less 5", 7, 0xE0, true, kTilesAbove, 150, 150, rgb3(0, 0, 0)},
      {"the tilemap blends: the ULA over it goes under the sprites", 6, 0x60, true, kTilesAbove, 100, 100, kGreen},
      {"the tilemap blends: the ULA over the sum", 6, 0x60, true, kTilesAbove, 150, 150, rgb3(2, 0, 0)},
      {"the tilemap blends: the ULA above it goes above the sprites", 6, 0x60, true, kTilesBelow, 100, 100,
       rgb3(2, 0, 0)},
      {"the ULA blends: tiles above it go above the sprites", 6, 0x00, true, kTilesAbove, 100, 100, rgb3(1, 0, 0)},
      {"the ULA blends: tiles below it go under the sprites", 6, 0x00, true, kTilesBelow, 100, 100, kGreen},
      {"the ULA blends: tiles below it over the sum", 6, 0x00, true, kTilesBelow, 150, 150, rgb3(1, 0, 0)},
      {"the mix blends: its tile", 6, 0x40, true, kTilesAbove, 150, 150, rgb3(5, 0, 0)},
      {"the mix blends: its ULA over a tile below", 6, 0x40, true, kTilesBelow, 150, 150, rgb3(6, 0, 0)},
      {"the mix blends: the stencil, red 2 AND red 1", 6, 0x41, true, kTilesAbove, 150, 150, rgb3(4, 0, 0)},
      {"the mix blends: the sprite on top", 7, 0x40, true, kTilesAbove, 100, 100, kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ", order " << c.order << ", 0x68 = " << int(c.r68));
    PictureRig r;
    threeLayers(r);
    r.paletteEntry(kPalLayer2, 1, 0x80);
    r.paletteEntry(kPalULA, 23, 0x40);
    r.reg(0x4A, 0x03);
    if (c.tiles != kNoTiles) {
      r.reg(0x6B, 0xA0);  // tile 0 everywhere, nibble 1, without attributes
      r.reg(0x6E, 0x20);
      r.reg(0x6F, 0x30);
      for (int b = 0; b < 32; b++) r.bank5(0x3000 + b, 0x11);
      r.reg(0x4C, 0x0F);
      r.reg(0x6C, c.tiles == kTilesBelow ? 0x01 : 0x00);
      r.paletteEntry(kPalTilemap, 1, 0x20);
    }
    r.reg(0x69, c.layer2 ? 0x80 : 0);
    r.reg(0x68, c.r68);
    r.reg(0x15, static_cast<u8>(c.order << 2 | 1));
    EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(c.x, c.y), c.want);
  }

  // Each channel on its own: (4, 4, 5) + (3, 3, 3).
  PictureRig r;
  threeLayers(r);
  r.paletteEntry(kPalLayer2, 1, 0x92);
  r.paletteEntry(kPalULA, 23, 0x6D);
  r.reg(0x69, 0x80);
  r.reg(0x15, 6 << 2);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(150, 150), rgb3(7, 7, 7));
  r.reg(0x15, 7 << 2);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(150, 150), rgb3(2, 2, 3));
  // The border is the ULA's: 320x256 Layer 2 adds to it; red 5 (entry 18).
  r.reg(0x70, 0x10);
  r.clipWindow(0, 0, 255, 0, 255);
  r.paletteEntry(kPalLayer2, 1, 0x80);
  r.reg(0x15, 6 << 2);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(5, 5), rgb3(7, 0, 0));
  r.reg(0x15, 7 << 2);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 2).At(5, 5), rgb3(4, 0, 0));
  // A Layer 2 priority colour lifts the sum above the sprites.
  r.reg(0x70, 0x00);
  r.reg(0x15, 6 << 2 | 1);
  r.paletteEntry(kPalULA, 23, 0x40);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), kGreen);
  r.reg(0x43, 0x10);
  r.reg(0x40, 1);
  r.reg(0x44, 0x80);
  r.reg(0x44, 0x80);
  r.reg(0x43, 0);
  EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100), rgb3(6, 0, 0));
}

// A screen of varied bitmap bytes and attributes without flash, with the
// Timex modes' second half varied too.
void variedScreen(PictureRig& r) {
  for (int i = 0; i < 6144; i++) r.bank5(i, static_cast<u8>(i * 37 + i / 256));
  for (int i = 0; i < 768; i++) r.bank5(6144 + i, static_cast<u8>((i * 11 + i / 32) & 0x7F));
  for (int i = 0; i < 6144; i++) r.bank5(0x2000 + i, static_cast<u8>((i * 13 + i / 64) & 0x7F));
}

// The first mismatch of moved against still in rows fromRow-toRow, with the
// ULA's area scrolled by (sx, sy) and the border in place, or "" when there
// is none.
std::string scrolledMismatch(const RGBAImage& still, const RGBAImage& moved, int sx, int sy, int fromRow = 0,
                             int toRow = 255) {
  if (still.width != moved.width) return "widths differ";
  const int a = still.width / 320;
  for (int y = fromRow; y <= toRow; y++)
    for (int x = 0; x < still.width; x++) {
      int wx = x, wy = y;
      if (x >= 32 * a && x < 288 * a && y >= 32 && y < 224) {
        wx = 32 * a + (x - 32 * a + sx * a) % (256 * a);
        wy = 32 + (y - 32 + sy) % 192;
      }
      if (moved.At(x, y) != still.At(wx, wy)) return fmt::format("frame ({}, {}) is not still ({}, {})", x, y, wx, wy);
    }
  return "";
}

// Registers 0x26 and 0x27 scroll the ULA's picture within its 256x192 area,
// attributes with their pixels, in every screen mode; the border stays. So
// 0x26 = 8 puts screen column 8 at the area's left edge and column 0 at its
// right end, and 0x27 = 8 puts line 8 at the top and line 0 at the bottom.
TEST(NextULA, ScrollWrapsWithinThePicture) {
  const struct {
    u8 timex;
    int sx, sy;
  } cases[] = {{0, 8, 0}, {0, 0, 8}, {0, 200, 100}, {0, 255, 191}, {1, 17, 3}, {2, 8, 8}, {6, 8, 0}, {6, 3, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.timex) << " scroll " << c.sx << "," << c.sy);
    PictureRig r;
    variedScreen(r);
    r.m->io.WritePort(0x00FF, c.timex);
    const RGBAImage still = r.v.ComposeNextFrame(nullptr, &r.m->screen, 2);
    r.reg(0x26, static_cast<u8>(c.sx));
    r.reg(0x27, static_cast<u8>(c.sy));
    EXPECT_EQ(scrolledMismatch(still, r.v.ComposeNextFrame(nullptr, &r.m->screen, 2), c.sx, c.sy), "");
  }
}

// A scroll written at video line 96, by the copper or the processor, moves
// the picture from the row the beam has reached.
TEST(NextULA, ScrollChangedInMidFrameMovesTheRowsFromTheBeam) {
  const struct {
    bool copper;
    u8 reg;
    int sx, sy;
  } cases[] = {{false, 0x27, 0, 8}, {false, 0x26, 8, 0}, {true, 0x27, 0, 8}, {true, 0x26, 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.copper ? "copper " : "processor ") << std::hex << int(c.reg));
    PictureRig r;
    const u8 idle[] = {0xF3, 0x18, 0xFE};  // DI; JR $
    r.code(idle);
    variedScreen(r);
    const RGBAImage still = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
    if (c.copper) {
      r.copperProgram({R::wait(96), R::move(c.reg, 8)});
      r.reg(0x62, 0x40);
      r.m->RunFrame();
    } else {
      r.startFrame();
      r.at(R::lineT(96));
      r.reg(c.reg, 8);
      r.endFrame();
    }
    const RGBAImage f = r.frame();
    EXPECT_EQ(scrolledMismatch(still, f, 0, 0, 0, 127), "") << "rows before line 96 stay";
    EXPECT_EQ(scrolledMismatch(still, f, c.sx, c.sy, 128), "");
  }
}

// With bank 7 holding another picture, register 0x69's bit 6 shows it, as
// port 0x7FFD's bit 3 does, and each reads back the other's choice; clearing
// it shows bank 5 again.
TEST(NextULA, ShadowScreenFromRegister69) {
  const struct {
    const char* name;
    std::function<void(PictureRig&, bool)> show;
  } cases[] = {
      {"register 0x69", [](PictureRig& r, bool on) { r.reg(0x69, on ? 0x40 : 0x00); }},
      {"port 0x7FFD", [](PictureRig& r, bool on) { r.m->io.WritePort(0x7FFD, on ? 0x08 : 0x00); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    for (int i = 0; i < 768; i++) {
      r.bank5(6144 + i, 0x38);                    // bank 5: white paper
      r.nx.memory.pageWrite(14, 6144 + i, 0x10);  // bank 7: red paper
    }
    auto shown = [&] { return r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(100, 100); };
    EXPECT_EQ(shown(), r.v.ulaColour(16 + 7));
    c.show(r, true);
    EXPECT_EQ(shown(), r.v.ulaColour(16 + 2));
    EXPECT_EQ(r.readReg(0x69), 0x40);
    EXPECT_EQ(r.m->memory.port7FFD() & 0x08, 0x08);
    c.show(r, false);
    EXPECT_EQ(shown(), r.v.ulaColour(16 + 7));
    EXPECT_EQ(r.readReg(0x69), 0x00);
  }
}

// Banks 5 and 7 hold different screens in every mode: bank 5 bytes 0x38
// (pixel 0 and 1 paper, attribute white paper), bank 7 bytes 0x50 (pixel 0
// paper, pixel 1 ink, attribute bright red paper). A screen mode (port 0xFF)
// and the pixel of its first byte that tells the banks apart: the ULA's
// paper, or in high resolution its ink (entry 8) against its paper (31).
struct ShownScreenMode {
  const char* name;
  u8 ff;
  int x;  // frame column of line 0's pixel
  int entry5, entry7;
};
constexpr ShownScreenMode kShownScreenModes[] = {
    {"standard", 0x00, 32, 23, 26},
    {"second display file", 0x01, 32, 23, 26},
    {"high colour", 0x02, 32, 23, 26},
    {"high resolution", 0x06, 65, 31, 8},
};

void twoScreens(PictureRig& r) {
  for (int i = 0; i < 0x4000; i++) {
    r.bank5(i, 0x38);
    r.nx.memory.pageWrite(14 + (i >> 13), i & 0x1FFF, 0x50);
  }
}

// Every screen mode draws from the bank shown, 7 while the shadow screen is
// shown through port 0x7FFD or register 0x69.
TEST(NextULA, EveryModeDrawsTheShownScreen) {
  const struct {
    const char* name;
    bool bank7;
    std::function<void(PictureRig&, u8 ff)> show;
  } ways[] = {
      {"bank 5", false, [](PictureRig&, u8) {}},
      {"port 0x7FFD", true, [](PictureRig& r, u8) { r.m->io.WritePort(0x7FFD, 0x08); }},
      {"register 0x69", true, [](PictureRig& r, u8 ff) { r.reg(0x69, static_cast<u8>(0x40 | ff)); }},
  };
  for (const ShownScreenMode& mode : kShownScreenModes)
    for (const auto& way : ways) {
      SCOPED_TRACE(::testing::Message() << mode.name << ", " << way.name);
      PictureRig r;
      twoScreens(r);
      r.m->io.WritePort(0x00FF, mode.ff);
      way.show(r, mode.ff);
      EXPECT_EQ(r.v.ComposeNextFrame(nullptr, &r.m->screen, 0).At(mode.x, 32),
                r.v.ulaColour(way.bank7 ? mode.entry7 : mode.entry5));
    }
}

// A port 0x7FFD write that switches the screen shown in mid-frame lands
// from the beam: the rows passed keep the screen shown before.
TEST(NextULA, ShownScreenSwitchedInMidFrameLandsFromTheBeam) {
  for (const ShownScreenMode& mode : kShownScreenModes)
    for (const bool toBank7 : {true, false}) {
      SCOPED_TRACE(::testing::Message() << mode.name << (toBank7 ? ", to bank 7" : ", to bank 5"));
      PictureRig r;
      twoScreens(r);
      r.m->io.WritePort(0x00FF, mode.ff);
      r.m->io.WritePort(0x7FFD, toBank7 ? 0x00 : 0x08);
      r.startFrame();
      r.at(R::lineT(96));
      r.m->io.WritePort(0x7FFD, toBank7 ? 0x08 : 0x00);
      r.endFrame();
      const RGBAImage f = r.frame();
      const RGBA before = r.v.ulaColour(toBank7 ? mode.entry5 : mode.entry7);
      const RGBA after = r.v.ulaColour(toBank7 ? mode.entry7 : mode.entry5);
      EXPECT_EQ(f.At(mode.x, 32), before);
      EXPECT_EQ(f.At(mode.x, 32 + 95), before);
      EXPECT_EQ(f.At(mode.x, 32 + 97), after);
      EXPECT_EQ(f.At(mode.x, 32 + 191), after);
    }
}

TEST(NextRaster, IndexIsThePixelTheBeamHasReached) {
  PictureRig r;
  const i64 line = 8 * 228;
  const struct {
    i64 ticks;
    int index;
  } cases[] = {
      {(63 + 10) * line, 42 * 320 + 32},             // video line 10's first pixel
      {(63 + 10) * line + 128 * 4, 42 * 320 + 160},  // a WAIT at h = 16: the ULA's x = 128
      {(63 + 10) * line + 128 * 4 + 3, 42 * 320 + 160},
      {(63 + 10) * line + 287 * 4, 42 * 320 + 319},
      {(63 + 10) * line + 288 * 4, 43 * 320},  // past the right border, the row is done
      {(63 + 10) * line + 397 * 4, 43 * 320},
      // The next row's left border, looked up 58 to 26 pixels ahead of its
      // picture: a WAIT at h = 52 is its x = 18.
      {(63 + 10) * line + 398 * 4, 43 * 320},
      {(63 + 10) * line + 416 * 4, 43 * 320 + 18},
      {(63 + 10) * line + 429 * 4, 43 * 320 + 31},
      {(63 + 10) * line + 430 * 4, 43 * 320 + 32},  // then the row waits at its picture
      {(63 + 10) * line + 455 * 4, 43 * 320 + 32},
      {(63 + 11) * line, 43 * 320 + 32},
      {0, 0},
      {(63 + 250) * line, kFramePixels},
      {(63 - 32) * line + 288 * 4, 320},
  };
  for (const auto& c : cases) EXPECT_EQ(r.v.rasterIndex(c.ticks), c.index) << c.ticks;
}

TEST(NextRaster, PassedRowsAreComposedOnceBeforePictureWrites) {
  PictureRig r;
  r.startFrame();
  r.at(R::lineT(10, 150));
  r.reg(0x7F, 1);  // not a picture register
  EXPECT_EQ(r.v.raster.done, 0);
  r.reg(0x4A, 0x1C);
  EXPECT_EQ(r.v.raster.done, 43 * 320);
  r.at(R::lineT(20, 150));
  r.m->io.WritePort(0x00FE, 0);  // the border does not change
  EXPECT_EQ(r.v.raster.done, 43 * 320);
  r.m->io.WritePort(0x00FE, 3);
  EXPECT_EQ(r.v.raster.done, 53 * 320);
  r.endFrame();
  r.at(R::lineT(30, 150));
  r.reg(0x4A, 0x03);
  EXPECT_EQ(r.v.raster.done, 53 * 320) << "nothing after the frame's end";
}

// The copper makes the ULA's black paper transparent at video line 96; a
// loading frame composes nothing as it runs, so the whole frame shows the
// later state.
TEST(NextRaster, CopperChangeInMidFrame) {
  for (const bool loading : {false, true}) {
    SCOPED_TRACE(loading);
    PictureRig r;
    r.reg(0x4A, 0x1C);
    r.copperProgram({R::wait(96), R::move(0x14, 0x00)});
    r.reg(0x62, 0x40);
    if (loading)
      r.m->loadingFrame();
    else
      r.m->RunFrame();
    if (loading) {
      EXPECT_EQ(r.v.raster.done, 0);
    } else {
      EXPECT_GE(r.v.raster.done, 128 * 320 + 32) << "up to the line's first pixel at least";
      EXPECT_LT(r.v.raster.done, 129 * 320);
    }
    const RGBAImage f = r.frame();
    EXPECT_EQ(f.At(100, 127), loading ? kGreen : rgbaOf8(0x00));
    EXPECT_EQ(f.At(31, 128), loading ? kGreen : rgbaOf8(0x00)) << "the line's left border comes before the WAIT";
    EXPECT_EQ(f.At(100, 128), kGreen);
    EXPECT_EQ(f.At(0, 0), loading ? kGreen : rgbaOf8(0x00));
    EXPECT_EQ(f.At(0, 255), kGreen);
  }
}

// The copper changes the ULA's paper colour (ULANext entry 135, which the
// border shares) part-way along a line and back: the pixels from each
// WAIT's position on take the colour. A WAIT's unit is 8 pixels from the
// ULA's first; a MOVE takes half a pixel. Past the right border the next
// row's left border is looked up from h = 50 (x = 2) to h = 54 (x = 32), so
// a WAIT at h = 52 and sixteen MOVEs draw a stripe at its x = 18-25; a WAIT
// at h = 0 changes the row from its picture's left edge.
TEST(NextRaster, CopperChangesAlongALine) {
  const RGBA white = rgbaOf8(0xFF), blue = rgbaOf8(0x03);
  struct Run {
    int row, x0, x1;  // frame pixels x0-x1 of the row are blue
  };
  // Blue from (line, h1), white again from (line, h2).
  auto there = [](int line, int h1, int h2) {
    return std::vector<u16>{R::wait(line, h1), R::move(0x41, 0x03), R::wait(line, h2), R::move(0x41, 0xFF)};
  };
  // Fifteen MOVEs of blue and one of white after one WAIT.
  auto stripe = [](int line, int h) {
    std::vector<u16> words{R::wait(line, h)};
    for (int i = 0; i < 15; i++) words.push_back(R::move(0x41, 0x03));
    words.push_back(R::move(0x41, 0xFF));
    return words;
  };
  const struct {
    int line;
    std::vector<u16> program;
    std::vector<Run> blue;
  } cases[] = {
      {100, there(100, 16, 24), {{132, 160, 223}}},  // the ULA's x = 128-191
      {0, there(0, 16, 24), {{32, 160, 223}}},      {50, there(50, 2, 3), {{82, 48, 55}}},
      {191, there(191, 0, 32), {{223, 32, 287}}},   {120, there(120, 33, 56), {{152, 296, 319}, {153, 0, 31}}},
      {120, there(120, 52, 53), {{153, 18, 25}}},   {120, there(120, 48, 49), {}},  // all in the blanking
      {120, there(120, 49, 50), {{153, 0, 1}}},     {120, there(120, 53, 55), {{153, 26, 31}}},
      {100, stripe(100, 52), {{133, 18, 25}}},      {100, stripe(100, 0), {{132, 32, 39}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line << " from h " << ((c.program[0] >> 9) & 0x3F));
    PictureRig r;
    const u8 idle[] = {0xF3, 0x18, 0xFE};  // DI; JR $
    r.code(idle);
    for (int i = 0; i < 768; i++) r.bank5(6144 + i, 0x38);  // paper 7 everywhere
    r.m->io.WritePort(0x00FE, 7);
    r.reg(0x42, 7);
    r.reg(0x43, 0x81);  // ULANext, the ULA's palette written without moving on
    r.reg(0x40, 135);
    r.reg(0x41, 0xFF);
    std::vector<u16> words = c.program;
    words.push_back(R::wait(400));
    r.copperProgram(words);
    r.reg(0x62, 0xC0);
    for (int frame = 0; frame < 2; frame++) r.m->RunFrame();
    const RGBAImage f = r.frame();
    for (int row = c.line + 31; row <= c.line + 33; row++) {
      std::string got, want;
      for (int x = 0; x < 320; x++) {
        bool isBlue = false;
        for (const Run& b : c.blue) isBlue |= b.row == row && x >= b.x0 && x <= b.x1;
        want += isBlue ? 'b' : 'w';
        got += f.At(x, row) == blue ? 'b' : f.At(x, row) == white ? 'w' : '?';
      }
      EXPECT_EQ(got, want) << "row " << row;
    }
  }
}

// The processor's picture writes land from the pixel the beam has reached:
// 64 T-states into video line 40 is the ULA's x = 128 (frame x 160), 136
// T-states is frame x 304 in the right border.
TEST(NextRaster, ProcessorWritesLandFromTheBeam) {
  struct Pixel {
    int x, y;
    RGBA want;
  };
  const RGBA paper = rgbaOf8(0xB6), black = rgbaOf8(0x00);
  const nextPaletteSystem start = newNextPaletteSystem();
  auto ula = [&](int i) { return start.rgba[kPalULA][i]; };
  const struct {
    const char* name;
    int h;
    std::function<void(PictureRig&)> setUp, write;
    std::vector<Pixel> pixels;
  } cases[] = {
      {"fallback colour",
       64,
       [](PictureRig& r) { r.reg(0x68, 0x80), r.reg(0x4A, 0xE0); },
       [](PictureRig& r) { r.reg(0x4A, 0x1C); },
       {{159, 72, kRed}, {160, 72, kGreen}, {0, 72, kRed}, {319, 72, kGreen}, {200, 71, kRed}, {0, 73, kGreen}}},
      {"palette entry",
       64,
       [](PictureRig&) {},
       [](PictureRig& r) { r.paletteEntry(kPalULA, 23, 0x03); },
       {{159, 72, paper}, {160, 72, kBlue}, {287, 72, kBlue}, {288, 72, black}, {200, 71, paper}, {40, 73, kBlue}}},
      {"border",
       136,
       [](PictureRig& r) { r.m->io.WritePort(0x00FE, 1); },
       [](PictureRig& r) { r.m->io.WritePort(0x00FE, 2); },
       {{303, 72, ula(17)},
        {304, 72, ula(18)},
        {0, 72, ula(17)},
        {0, 73, ula(18)},
        {310, 71, ula(17)},
        {100, 72, paper}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    for (int i = 0; i < 768; i++) r.bank5(6144 + i, 0x38);
    r.m->io.WritePort(0x00FE, 0);
    c.setUp(r);
    r.startFrame();
    r.at(R::lineT(40, c.h));
    c.write(r);
    r.endFrame();
    const RGBAImage f = r.frame();
    for (const Pixel& p : c.pixels) EXPECT_EQ(f.At(p.x, p.y), p.want) << p.x << "," << p.y;
  }
}

TEST(NextRaster, SwitchingTo640WidensTheComposedRows) {
  PictureRig r;
  threeLayers(r);
  r.reg(0x68, 0x80);
  r.reg(0x69, 0x80);
  r.startFrame();
  r.at(R::lineT(96));
  r.reg(0x70, 0x20);
  EXPECT_EQ(r.v.raster.img.width, 320);
  r.at(R::lineT(100));
  r.reg(0x4A, 0x03);
  EXPECT_EQ(r.v.raster.img.width, 640);
  EXPECT_EQ(r.v.raster.scale, 2);
  r.endFrame();
  const RGBAImage f = r.frame();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(f.At(200, 100), kRed);  // 256x192 rows, each pixel doubled
  EXPECT_EQ(f.At(201, 100), kRed);
  EXPECT_EQ(f.At(200, 150), rgbaOf8(0x00));  // 640x256 rows: nibbles 0 and 1
  EXPECT_EQ(f.At(201, 150), kRed);
}

// ---- golden frames ----

// A picture as text: "w h", one line per colour ("c RRGGBBAA"), then one
// line per row: runs ("12c"), or "=" for a row like the one above.
std::string encode(const RGBAImage& pic) {
  constexpr std::string_view kNames = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::map<u32, char> names;
  std::ostringstream rows;
  std::string previous;
  for (int y = 0; y < pic.height; y++) {
    std::ostringstream line;
    int run = 0;
    char last = 0;
    for (int x = 0; x <= pic.width; x++) {
      char c = 0;
      if (x < pic.width) {
        const RGBA p = pic.At(x, y);
        const u32 key = u32(p.r) << 24 | u32(p.g) << 16 | u32(p.b) << 8 | p.a;
        auto it = names.find(key);
        if (it == names.end()) {
          if (names.size() == kNames.size()) return "more colours than a golden picture holds";
          it = names.emplace(key, kNames[names.size()]).first;
        }
        c = it->second;
      }
      if (c == last) {
        run++;
        continue;
      }
      if (run > 0) line << run << last;
      last = c;
      run = 1;
    }
    rows << (line.str() == previous ? "=" : line.str()) << '\n';
    previous = line.str();
  }
  std::ostringstream out;
  out << pic.width << ' ' << pic.height << '\n';
  for (const auto& [key, c] : names) out << c << ' ' << fmt::format("{:08X}", key) << '\n';
  out << rows.str();
  return out.str();
}

// Compares pic with the golden file; TARVO_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const RGBAImage& pic, const std::string& name) {
  const std::string path = std::string(TARVO_TESTDATA_DIR) + "/" + name;
  const std::string got = encode(pic);
  if (std::getenv("TARVO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << got;
    return;
  }
  auto want = ReadFile(path, 1 << 20);
  ASSERT_TRUE(want.has_value()) << path;
  EXPECT_EQ(got, std::string(want->begin(), want->end())) << name;
}

// A scene of all four layers: the ULA's bars and paper stripes, a row of
// tiles over it (one below the ULA), Layer 2 blocks behind with transparent
// gaps, two sprites (one doubled, one rotated) with a transparent diagonal.
void fourLayerScene(PictureRig& r) {
  for (int i = 0; i < 768; i++) r.bank5(6144 + i, static_cast<u8>(((i / 64) % 4) << 3 | 2));
  for (int i = 0; i < 6144; i += 4) r.bank5(i, 0xFF);
  r.reg(0x6B, 0x80);
  r.reg(0x6E, 0x20);
  r.reg(0x6F, 0x30);
  for (int n = 0; n < 40; n++) {
    r.bank5(0x2000 + 2 * (40 * 3 + n), static_cast<u8>(1 + n % 2));
    r.bank5(0x2000 + 2 * (40 * 3 + n) + 1, static_cast<u8>(n == 5 ? 0x01 : (n % 4) << 3));
  }
  for (int t = 1; t < 3; t++)
    for (int b = 0; b < 32; b++) r.bank5(0x3000 + 32 * t + b, static_cast<u8>(b % 4 == 0 ? 0x00 : t * 0x33));
  r.reg(0x4C, 0x00);  // tile 0, all zeros, is transparent
  r.reg(0x69, 0x80);
  for (int i = 0; i < 4; i++) r.paletteEntry(kPalLayer2, i, static_cast<u8>(0x24 + 0x49 * i));
  r.paletteEntry(kPalLayer2, 3, 0xE3);
  for (int y = 0; y < 192; y++)
    for (int x = 0; x < 256; x++)
      r.nx.memory.pageWrite(16 + (y * 256 + x) / 8192, (y * 256 + x) % 8192, static_cast<u8>((x / 32 + y / 48) % 4));
  r.m->io.WritePort(0x303B, 0);
  for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, static_cast<u8>(i % 16 == i / 16 ? 0xE3 : 0x20 + i / 64));
  for (int i = 0; i < 4; i++) {
    r.paletteEntry(kPalSprites, 0x20 + i, static_cast<u8>(0x1F + 0x20 * i));
    r.paletteEntry(kPalSprites, 0x30 + i, static_cast<u8>(0xF0 - 0x10 * i));
  }
  for (u8 b : {40, 60, 0x08, 0xC0, 0x0A}) r.m->io.WritePort(0x0057, b);  // X mirror, doubled
  for (u8 b : {200, 150, 0x12, 0x80}) r.m->io.WritePort(0x0057, b);      // rotated, palette offset 1
  r.reg(0x15, 0x01 | 1 << 2);
  r.reg(0x4A, 0x49);
}

// Writes at many beam positions, each composing a little of the frame: the
// frame is the same as when every range prepares its view and sprite rows
// afresh, and the writes did change it.
TEST(NextRaster, WritesAlongLinesComposeAsAFreshStartWould) {
  struct Step {
    int line, h;
    std::function<void(PictureRig&)> write;
  };
  const std::vector<Step> steps = {
      {-4, 60, [](PictureRig& r) { r.reg(0x6B, 0x90); }},  // the tiles' second palette
      {15, 50, [](PictureRig& r) { r.reg(0x15, 0x01); }},  // sprites on top
      {20, 40, [](PictureRig& r) { r.m->io.WritePort(0x00FE, 3); }},
      {30, 100, [](PictureRig& r) { r.paletteEntry(kPalSprites, 0x21, 0xE0); }},
      {45, 10,
       [](PictureRig& r) {
         r.m->io.WritePort(0x303B, 0);
         for (u8 b : {60, 50, 0x08, 0xC0, 0x0A}) r.m->io.WritePort(0x0057, b);
       }},
      {52, 30, [](PictureRig& r) { r.m->io.WritePort(0x00FE, 4); }},
      {60, 70, [](PictureRig& r) { r.reg(0x14, 0x24); }},
      {70, 20, [](PictureRig& r) { r.reg(0x4B, 0x21); }},
      {80, 120, [](PictureRig& r) { r.clipWindow(1, 10, 100, 0, 191); }},
      {85, 60, [](PictureRig& r) { r.m->io.WritePort(0x00FE, 5); }},
      {100, 60, [](PictureRig& r) { r.reg(0x12, 9); }},
      {110, 30, [](PictureRig& r) { r.reg(0x43, 0x04); }},
      {120, 90, [](PictureRig& r) { r.m->io.WritePort(0x00FE, 6); }},
      {150, 200, [](PictureRig& r) { r.reg(0x15, 0x01 | 2 << 2); }},
      {170, 90,
       [](PictureRig& r) {
         r.m->io.WritePort(0x303B, 0);
         for (int i = 0; i < 64; i++) r.m->io.WritePort(0x005B, 0x31);
       }},
      {180, 12, [](PictureRig& r) { r.m->io.WritePort(0x00FE, 1); }},
  };
  RGBAImage frames[2];
  for (const bool fresh : {false, true}) {
    PictureRig r;
    fourLayerScene(r);
    r.paletteEntry(7, 3, 0xE0);
    r.paletteEntry(7, 6, 0x1F);
    r.startFrame();
    for (const Step& s : steps) {
      r.at(R::lineT(s.line, s.h));
      if (fresh) r.v.forgetPrepared();
      s.write(r);
    }
    r.endFrame();
    if (fresh) r.v.forgetPrepared();
    frames[fresh] = r.frame();
  }
  EXPECT_TRUE(frames[0].pixels == frames[1].pixels);
  PictureRig still;
  fourLayerScene(still);
  EXPECT_FALSE(still.v.ComposeNextFrame(nullptr, &still.m->screen, 5).pixels == frames[0].pixels);
}

// A sprite of pattern bytes 0x1C (green) at frame (160, 100) over white
// paper; each write lands with the beam at frame x 100 of row 108, the
// sprite's ninth row. A change of the colours or the clip reaches the
// sprite from its x 160 on. Rows 108 and 109 are drawn by then, so a move
// or new pattern bytes show from row 110.
TEST(NextRaster, SpriteChangesInMidLineShowFromTheBeamOrTheRowAfterNext) {
  const RGBA paper = rgbaOf8(0xB6);
  const struct {
    const char* name;
    std::function<void(PictureRig&)> setUp, write;
    RGBA want;
    int row;  // the first row that shows it
  } cases[] = {
      {"moved", [](PictureRig&) {},
       [](PictureRig& r) {
         r.m->io.WritePort(0x303B, 0);
         for (u8 b : {200, 100, 0, 0x80}) r.m->io.WritePort(0x0057, b);
       },
       paper, 110},
      {"pattern", [](PictureRig&) {},
       [](PictureRig& r) {
         r.m->io.WritePort(0x303B, 0);
         for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, 0xE0);
       },
       kRed, 110},
      {"transparency index", [](PictureRig&) {}, [](PictureRig& r) { r.reg(0x4B, 0x1C); }, paper, 108},
      {"clip window", [](PictureRig&) {}, [](PictureRig& r) { r.clipWindow(1, 0, 100, 0, 191); }, paper, 108},
      {"over the border", [](PictureRig& r) { r.reg(0x15, 0x03), r.clipWindow(1, 0, 100, 0, 191); },
       [](PictureRig& r) { r.reg(0x15, 0x01); }, paper, 108},
      {"palette entry", [](PictureRig&) {}, [](PictureRig& r) { r.paletteEntry(kPalSprites, 0x1C, 0x03); }, kBlue, 108},
      {"second palette", [](PictureRig& r) { r.paletteEntry(6, 0x1C, 0xE0); }, [](PictureRig& r) { r.reg(0x43, 0x08); },
       kRed, 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRig r;
    for (int i = 0; i < 768; i++) r.bank5(6144 + i, 0x38);
    r.m->io.WritePort(0x303B, 0);
    for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, 0x1C);
    for (u8 b : {160, 100, 0, 0x80}) r.m->io.WritePort(0x0057, b);
    r.reg(0x15, 0x01);
    c.setUp(r);
    r.startFrame();
    r.at(R::lineT(76, 34));
    r.m->io.WritePort(0x00FE, 3);  // composes up to the beam
    c.write(r);
    r.endFrame();
    const RGBAImage f = r.frame();
    EXPECT_EQ(f.At(165, 107), kGreen);
    for (int row = 108; row <= 111; row++) EXPECT_EQ(f.At(165, row), row >= c.row ? c.want : kGreen) << row;
  }
}

// Two Nexts whose Layer 2 entry 1 differs (red, transparent) after the same
// number of palette changes: a machine restored from one and then the other
// shows what it restored.
TEST(NextRaster, ARestoredStateIsComposedFromItsOwnPalettes) {
  PictureRig a, b;
  for (PictureRig* r : {&a, &b}) {
    r->reg(0x69, 0x80);
    r->reg(0x4A, 0x1C);
    r->reg(0x68, 0x80);
    r->nx.memory.pageWrite(16, 0, 1);
  }
  a.paletteEntry(kPalLayer2, 1, 0xE0);
  b.paletteEntry(kPalLayer2, 1, 0xE3);
  ASSERT_EQ(a.v.nextPaletteVersion, b.v.nextPaletteVersion);
  auto red = NextStateBytes(*a.m), clear = NextStateBytes(*b.m);
  ASSERT_TRUE(red && clear);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(RestoreNextState(*a.m, *clear));
    EXPECT_EQ(a.v.ComposeNextFrame(nullptr, &a.m->screen, 0).At(32, 32), kGreen) << "transparent";
    ASSERT_TRUE(RestoreNextState(*a.m, *red));
    EXPECT_EQ(a.v.ComposeNextFrame(nullptr, &a.m->screen, 0).At(32, 32), kRed);
  }
}

// Layer 2's pages appear in the extra RAM in mid-frame: the rows composed
// after that read them.
TEST(NextRaster, ExtraRAMMadeInMidFrameIsSeen) {
  PictureRig r;
  r.reg(0x69, 0x80);
  r.startFrame();
  r.at(R::lineT(10, 100));
  r.m->io.WritePort(0x00FE, 1);  // composes up to here, Layer 2 all zeros
  for (int off = 0; off < 8192; off++) r.nx.memory.pageWrite(16, off, 0x1C);
  r.at(R::lineT(20, 100));
  r.m->io.WritePort(0x00FE, 2);
  r.endFrame();
  const RGBAImage f = r.frame();
  EXPECT_EQ(f.At(100, 32 + 5), rgbaOf8(0x00));
  EXPECT_EQ(f.At(100, 32 + 15), kGreen);
  EXPECT_EQ(f.At(100, 32 + 25), kGreen);
}

TEST(NextGolden, FourLayers) {
  PictureRig r;
  fourLayerScene(r);
  expectGolden(r.v.ComposeNextFrame(nullptr, &r.m->screen, 5), "four_layers.txt");
}

TEST(NextGolden, WideTimexAndEightyColumns) {
  PictureRig r;
  fourLayerScene(r);
  r.m->io.WritePort(0x00FF, 0x06 | 3 << 3);  // high resolution, ink 3
  r.reg(0x6B, 0xC0);                         // 80 columns
  r.reg(0x15, 0x01 | 2 << 2);
  const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 1);
  ASSERT_EQ(f.width, 640);
  expectGolden(f, "wide.txt");
}

}  // namespace
}  // namespace tarvo
