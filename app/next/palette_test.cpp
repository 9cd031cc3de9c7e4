// The Next's palettes: colour conversions, start-up contents and the palette
// registers as a program writes and reads them.
#include <gtest/gtest.h>

#include "app/next/video_testing.hpp"

namespace tarvo {
namespace {

TEST(NextColours, EightAndNineBitConversions) {
  const struct {
    u8 in;
    RGB9 nine;
    RGBA shown;
  } cases[] = {
      {0x00, {0, 0, 0}, {0, 0, 0, 255}},   {0xE3, {7, 0, 7}, {255, 0, 255, 255}},
      {0x02, {0, 0, 5}, {0, 0, 182, 255}},  // blue 10: its low bit is bit 1 OR bit 0
      {0x01, {0, 0, 3}, {0, 0, 109, 255}}, {0x1C, {0, 7, 0}, {0, 255, 0, 255}},
      {0xA0, {5, 0, 0}, {182, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(rgb9From8(c.in), c.nine);
    EXPECT_EQ(rgbaOf(c.nine), c.shown);
    EXPECT_EQ(rgb8From9(c.nine), c.in);  // every 8-bit colour survives the round trip
  }
}

TEST(NextPalette, StartUpContents) {
  const nextPaletteSystem p = newNextPaletteSystem();
  EXPECT_EQ(p.palettes[kPalULA][17], p.palettes[kPalULA][1]);
  EXPECT_EQ(rgb8From9(p.palettes[kPalULA][1]), 0x02);  // blue
  EXPECT_EQ(rgb8From9(p.palettes[kPalULA][15]), 0xFF);
  EXPECT_EQ(p.palettes[4][9], p.palettes[kPalULA][9]);
  // Layer 2's, the sprites' and the tilemap's palettes, first and second,
  // hold each entry's own number as RRRGGGBB, blue's low bit the OR of its
  // two bits as a 0x41 write makes it.
  const struct {
    int index;
    RGB9 nine;
  } identity[] = {{0x00, {0, 0, 0}}, {0x1C, {0, 7, 0}}, {0xE3, {7, 0, 7}}, {0xFF, {7, 7, 7}},
                  {0x05, {0, 1, 3}}, {0x02, {0, 0, 5}}, {0xC8, {6, 2, 0}}};
  for (int pal : {kPalLayer2, kPalSprites, kPalTilemap, 5, 6, 7})
    for (const auto& c : identity) EXPECT_EQ(p.palettes[pal][c.index], c.nine) << pal << " " << c.index;
}

// Both ULA palettes repeat the sixteen colours: entry i reads back as colour
// i & 15 through register 0x41, after power-on and after a hard reset.
TEST(NextPalette, ULAPalettesRepeatTheSixteenColours) {
  const struct {
    u8 control;  // register 0x43: the palette read
    u8 index, want;
  } cases[] = {
      {0x00, 0x71, 0x02}, {0x00, 0x20, 0x00}, {0x00, 0x2F, 0xFF}, {0x00, 0x87, 0xB6}, {0x00, 0xFA, 0xE0},
      {0x00, 0xFF, 0xFF}, {0x40, 0x71, 0x02}, {0x40, 0x8E, 0xFC}, {0x40, 0xC4, 0x14}, {0x40, 0x0B, 0xE7},
  };
  for (const bool reset : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << "palette " << int(c.control) << " entry " << int(c.index)
                                        << " reset " << reset);
      PictureRig r;
      if (reset) {
        r.reg(0x02, 0x02);
        r.m->nextReset->Service();
      }
      r.reg(0x43, c.control);
      r.reg(0x40, c.index);
      EXPECT_EQ(r.readReg(0x41), c.want);
    }
}

// Under ULANext, with no palette loaded, paper p comes from entry 128 + p:
// the sixteen colours again.
TEST(NextPalette, ULANextShowsTheSixteenColoursFromAReset) {
  const struct {
    u8 mask, attr;  // register 0x42 and the attribute
    RGBA paper;
  } cases[] = {
      {0x07, 0x38, rgbaOf8(0xB6)},  // paper 7: entry 135, white
      {0x07, 0x08, rgbaOf8(0x02)},  // paper 1: entry 129, blue
      {0x07, 0x78, rgbaOf8(0xFF)},  // paper 15: entry 143, bright white
      {0x0F, 0x20, rgbaOf8(0xA0)},  // paper 2 of a 4-bit ink: entry 130, red
      {0x03, 0x14, rgbaOf8(0x16)},  // paper 5 of a 2-bit ink: entry 133, cyan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "mask " << int(c.mask) << " attr " << int(c.attr));
    PictureRig r;
    r.reg(0x02, 0x02);
    r.m->nextReset->Service();
    r.reg(0x42, c.mask);
    r.reg(0x43, 0x01);
    for (int i = 0; i < 768; i++) r.bank5(6144 + i, c.attr);
    const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
    EXPECT_EQ(f.At(32 + 40, 32 + 50), c.paper);
  }
}

// A program that shows Layer 2 or sprites after a reset without loading a
// palette sees their bytes as RRRGGGBB colours, in the first palette and the
// second; 0xE3 is transparent and shows the ULA's paper.
TEST(NextPalette, LayerTwoAndSpritesShowTheirBytesAfterAReset) {
  const RGBA paper = rgbaOf8(0xB6);
  const struct {
    char layer;  // 'L' Layer 2, 'S' sprites
    u8 byte;
    RGBA want;
  } cases[] = {
      {'L', 0x1C, {0, 255, 0, 255}}, {'L', 0xE0, {255, 0, 0, 255}},     {'L', 0x03, {0, 0, 255, 255}},
      {'L', 0x02, {0, 0, 182, 255}}, {'L', 0x00, {0, 0, 0, 255}},       {'L', 0xE3, paper},
      {'S', 0x1C, {0, 255, 0, 255}}, {'S', 0xFF, {255, 255, 255, 255}}, {'S', 0xE3, paper},
  };
  for (const bool second : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.layer << " " << std::hex << int(c.byte) << " second " << second);
      PictureRig r;
      r.reg(0x02, 0x02);  // a hard reset
      r.m->nextReset->Service();
      for (int i = 0; i < 768; i++) r.bank5(6144 + i, 0x38);  // white paper
      if (second) r.reg(0x43, 0x0C);
      int x = 0, y = 0;
      if (c.layer == 'L') {
        // The byte for ULA pixel (40, 50) written through port 0x123B's
        // mapping, then Layer 2 shown with the mapping off.
        r.m->io.WritePort(0x123B, 0x03);
        r.m->memory.Write(50 * 256 + 40, c.byte);
        r.m->io.WritePort(0x123B, 0x02);
        x = 32 + 40, y = 32 + 50;
      } else {
        r.m->io.WritePort(0x303B, 0);
        for (int i = 0; i < 256; i++) r.m->io.WritePort(0x005B, c.byte);
        for (u8 b : {160, 100, 0, 0x80}) r.m->io.WritePort(0x0057, b);
        r.reg(0x15, 0x01);
        x = 165, y = 105;
      }
      const RGBAImage f = r.v.ComposeNextFrame(nullptr, &r.m->screen, 0);
      EXPECT_EQ(f.At(x, y), c.want);
      // Layer 2's other bytes are 0, opaque black; beside the sprite the
      // ULA shows.
      const RGBA rest = c.layer == 'L' ? RGBA{0, 0, 0, 255} : paper;
      EXPECT_EQ(f.At(x + 20, y), rest);
    }
}

TEST(NextPalette, NineBitWritesComeInPairs) {
  PictureRig r;
  r.reg(0x43, 0x10);  // write Layer 2's palette
  r.reg(0x40, 0x20);
  r.reg(0x44, 0xE0);
  const nextPaletteSystem start = newNextPaletteSystem();
  EXPECT_EQ(r.v.nextPalette.palettes[kPalLayer2][0x20], start.palettes[kPalLayer2][0x20]) << "one byte changes nothing";
  r.reg(0x44, 0x81);  // bit 7 of the second byte: a Layer 2 priority colour
  EXPECT_EQ(r.v.nextPalette.palettes[kPalLayer2][0x20], (RGB9{7, 0, 1}));
  EXPECT_EQ(r.v.nextPalette.writeIndex, 0x21);
  r.reg(0x44, 0x1F);  // a third write starts a new pair
  EXPECT_EQ(r.v.nextPalette.palettes[kPalLayer2][0x21], start.palettes[kPalLayer2][0x21]);
  r.reg(0x44, 0x00);
  EXPECT_EQ(r.v.nextPalette.palettes[kPalLayer2][0x21], (RGB9{0, 7, 6}));
  // Reads at the current index: RRRGGGBB, and the priority bit 7 with the
  // blue bit 0.
  r.reg(0x40, 0x20);
  EXPECT_EQ(r.readReg(0x41), 0xE0);
  EXPECT_EQ(r.readReg(0x44), 0x81);
  r.reg(0x40, 0x21);
  EXPECT_EQ(r.readReg(0x44), 0x00);
  // Other palettes have no priority bit.
  r.reg(0x43, 0x00);
  r.reg(0x40, 0x20);
  r.reg(0x44, 0xE0);
  r.reg(0x44, 0x81);
  r.reg(0x40, 0x20);
  EXPECT_EQ(r.readReg(0x44), 0x01);
}

TEST(NextPalette, AutoIncrementOffWritesOneEntry) {
  PictureRig r;
  r.reg(0x43, 0x80 | 0x20);  // sprites' palette, no auto-increment
  r.reg(0x40, 7);
  for (u8 c : {0x01, 0x02, 0x03, 0x04, 0x05}) r.reg(0x41, c);
  EXPECT_EQ(rgb8From9(r.v.nextPalette.palettes[kPalSprites][7]), 0x05);
  const nextPaletteSystem start = newNextPaletteSystem();
  for (int i = 8; i < 12; i++) EXPECT_EQ(r.v.nextPalette.palettes[kPalSprites][i], start.palettes[kPalSprites][i]) << i;
  r.reg(0x43, 0x20);
  r.reg(0x41, 0x10);
  r.reg(0x41, 0x11);
  EXPECT_EQ(rgb8From9(r.v.nextPalette.palettes[kPalSprites][7]), 0x10);
  EXPECT_EQ(rgb8From9(r.v.nextPalette.palettes[kPalSprites][8]), 0x11);
}

TEST(NextPalette, DisplayedPaletteAndVersion) {
  PictureRig r;
  r.paletteEntry(kPalSprites, 3, 0x1C);
  r.paletteEntry(6, 3, 0xE0);
  EXPECT_EQ(r.v.nextColourFor(0, 3), rgbaOf8(0x1C));
  const u32 before = r.v.nextPaletteVersion;
  r.reg(0x43, 0x08);  // show the second sprite palette
  EXPECT_EQ(r.v.nextColourFor(0, 3), rgbaOf8(0xE0));
  r.reg(0x70, 0);
  EXPECT_EQ(r.v.nextPaletteVersion, before + 2);
  // The state-only road counts each 0x44 call.
  r.nx.SetNextRegister(0x44, 0x12);
  r.nx.SetNextRegister(0x44, 0x01);
  EXPECT_EQ(r.v.nextPaletteVersion, before + 4);
}

}  // namespace
}  // namespace tarvo
