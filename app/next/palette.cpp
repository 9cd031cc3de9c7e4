// The Next's eight palettes and their registers 0x40, 0x41, 0x43 and 0x44.
#include "app/next/video.hpp"

namespace tarvo {

namespace {
// The ULA's sixteen colours as RRRGGGBB; 8-15 are the bright ones.
constexpr u8 kULAColours[16] = {0x00, 0x02, 0xA0, 0xA2, 0x14, 0x16, 0xB4, 0xB6,
                                0x00, 0x03, 0xE0, 0xE7, 0x1C, 0x1F, 0xFC, 0xFF};
}  // namespace

nextPaletteSystem newNextPaletteSystem() {
  nextPaletteSystem p;
  for (int pal = 0; pal < 8; pal++)
    for (int i = 0; i < 256; i++) p.set(pal, i, RGB9{});
  // The board starts Layer 2's, the sprites' and the tilemap's palettes,
  // first and second, as the identity: a program that shows Layer 2 or
  // sprites without loading a palette sees its bytes as RRRGGGBB colours
  // (and 0xE3 transparent).
  for (int pal : {kPalLayer2, kPalSprites, kPalTilemap})
    for (int i = 0; i < 256; i++) {
      p.set(pal, i, rgb9From8(static_cast<u8>(i)));
      p.set(pal + 4, i, rgb9From8(static_cast<u8>(i)));
    }
  // Both ULA palettes repeat the sixteen Spectrum colours through all 256
  // entries, so ULANext's papers (from entry 128) start as those colours too.
  for (int i = 0; i < 256; i++) {
    p.set(kPalULA, i, rgb9From8(kULAColours[i & 15]));
    p.set(kPalULA + 4, i, rgb9From8(kULAColours[i & 15]));
  }
  return p;
}

void nextPaletteSystem::writeValue9(u8 value) {
  const RGB9 first = rgb9From8(pendingFirstByte);
  // Bit 7 makes a Layer 2 entry a priority colour; the other palettes have
  // no such bit.
  const bool prio = (value & 0x80) && (writeTarget & 3) == kPalLayer2;
  set(writeTarget, writeIndex, RGB9{first.r, first.g, static_cast<u8>(((pendingFirstByte & 3) << 1) | (value & 1))},
      prio);
  awaitingSecondByte = false;
  advance();
}

void NextVideo::paletteRegWrite(u8 r, u8 v, bool stateOnly) {
  nextPaletteSystem& p = nextPalette;
  switch (r) {
    case 0x40:
      p.writeIndex = v;
      p.awaitingSecondByte = false;
      break;
    case 0x41:
      p.set(p.writeTarget, p.writeIndex, rgb9From8(v));
      p.awaitingSecondByte = false;
      p.advance();
      nextPaletteVersion++;
      break;
    case 0x43:
      p.autoIncrementDisabled = v & 0x80;
      p.writeTarget = (v >> 4) & 7;
      p.displaySecondSprites = v & 0x08;
      p.displaySecondLayer2 = v & 0x04;
      p.displaySecondULA = v & 0x02;
      p.ulaNextEnabled = v & 0x01;
      p.awaitingSecondByte = false;
      nextPaletteVersion++;
      break;
    case 0x44:
      if (p.awaitingSecondByte) {
        p.writeValue9(v);
        nextPaletteVersion++;
      } else {
        p.pendingFirstByte = v;
        p.awaitingSecondByte = true;
        // The state-only road counts every call.
        if (stateOnly) nextPaletteVersion++;
      }
      break;
  }
}

u8 NextVideo::paletteRegRead(u8 r) const {
  const nextPaletteSystem& p = nextPalette;
  const RGB9 c = p.palettes[p.writeTarget][p.writeIndex];
  if (r == 0x41) return rgb8From9(c);
  return static_cast<u8>((p.priority[p.writeTarget][p.writeIndex] ? 0x80 : 0) | (c.b & 1));
}

RGBA NextVideo::nextColourFor(int layer, int index) const {
  const nextPaletteSystem& p = nextPalette;
  int pal = kPalULA + (p.displaySecondULA ? 4 : 0);
  if (layer == 0) pal = kPalSprites + (p.displaySecondSprites ? 4 : 0);
  if (layer == 2) pal = kPalLayer2 + (p.displaySecondLayer2 ? 4 : 0);
  return p.rgba[pal][index & 0xFF];
}

}  // namespace tarvo
