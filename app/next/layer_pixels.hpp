// The layer pixels over a LayerView, inline so that the compositor's loop
// keeps them in registers. Included by the files that define and use them.
#pragma once

#include <bit>

#include "app/next/video.hpp"

namespace tarvo {

// Fetches a palette index, with no clipping or scrolling. Modes 1 and 2 store the picture column
// by column, the others row by row. In mode 1, x = 300 and y = 10 give offset 76810: page 9 after
// the base, byte 3082.
[[gnu::always_inline]] inline u8 NextVideo::layer2Pixel(const LayerView& w, int x, int y) {
  const int res = (w.r70 >> 4) & 3;
  int base = 2 * (w.l2Bank & 0x7F);
  int offset = 0;
  if (res == 1) {
    offset = x * 256 + y;
  } else if (res == 2) {
    base = 2 * w.l2Bank;
    offset = (x / 2) * 256 + y;
  } else {
    offset = y * 256 + x;
  }
  u8 b = w.pages[(base + (offset >> 13)) & 0xFF][offset & 0x1FFF];
  if (res == 2) b = x & 1 ? b & 0x0F : b >> 4;
  // The palette offset is added to the upper four bits, and a carry past 255 is dropped.
  return static_cast<u8>(b + ((w.r70 & 0x0F) << 4));
}

// Takes a point of the 320 x 256 frame, with fx doubled when scale is 2, and returns a transparent
// pixel outside the clip window. Clipping uses the position before scrolling.
[[gnu::always_inline]] inline LayerPixel NextVideo::layer2FramePixel(const LayerView& w, int fx, int fy, int scale) {
  const int res = (w.r70 >> 4) & 3;
  const auto& c = w.l2Clip;
  int px = 0, py = 0;
  if (res == 1) {
    const int x = fx >> (scale - 1);  // scale is 1 or 2
    if (x < 2 * c[0] || x > 2 * c[1] + 1 || fy < c[2] || fy > c[3]) return {};
    px = (w.sx + x) % 320;
    py = (w.sy + fy) & 0xFF;
  } else if (res == 2) {
    // h is a column of 640. At scale 1 only the even columns are sampled.
    const int h = (2 * fx) >> (scale - 1);
    if (h / 2 < 2 * c[0] || h / 2 > 2 * c[1] + 1 || fy < c[2] || fy > c[3]) return {};
    // Scrolling moves whole pairs of pixels, so the low bit of h is kept apart.
    px = (h & 1) + 2 * ((w.sx + h / 2) % 320);
    py = (w.sy + fy) & 0xFF;
  } else {
    // The 256 x 192 picture sits 32 pixels inside the frame; border points to its left or above go
    // negative and fail the clip test.
    const int x = (fx >> (scale - 1)) - 32, y = fy - 32;
    if (x < c[0] || x > c[1] || y < c[2] || y > c[3] || y > 191) return {};
    px = (w.sx + x) & 0xFF;
    py = (y + w.sy % 192) % 192;
  }
  const u8 index = layer2Pixel(w, px, py);
  if (!w.l2Opaque[index]) return {};
  return {w.l2Colours[index], true, w.l2Priority[index]};
}

[[gnu::always_inline]] inline LayerPixel NextVideo::loresPixel(const LayerView& w, int x, int y) {
  const u8 c = w.r6A;
  const int lx = ((x + w.r32) & 0xFF) / 2;
  const int ly = ((y + w.r33) % 192) / 2;
  auto bank5 = [&](int offset) { return w.pages[(offset >> 13) + 10][offset & 0x1FFF]; };
  u8 index = 0;
  if (!(c & 0x20)) {
    // The bitmap is in two parts: row 48 would start at 48 * 128 = 6144, and the extra 2048 moves
    // it to 0x2000.
    index = static_cast<u8>(bank5(lx + ly * 128 + (ly >= 48 ? 2048 : 0)) + c * 16);
  } else {
    // Here a byte holds two pixels, and the Timex bit and bit 4 of 0x6A together choose the 8 KB
    // half: equal bits give the first.
    const int half = (w.timex & 1) ^ ((c >> 4) & 1);
    const u8 b = bank5(half * 0x2000 + ly * 64 + lx / 2);
    index = static_cast<u8>((c << 4) | (lx & 1 ? b & 0x0F : b >> 4));
  }
  if (!w.ulaOpaque[index]) return {};
  return {w.ulaColours[index], true};
}

[[gnu::always_inline]] inline TilePixel NextVideo::tilemapPixel(const LayerView& w, int x, int y) {
  const u8 ctl = w.r6B;
  const bool wide = ctl & 0x40;
  const int columns = wide ? 80 : 40;
  const int cx = wide ? x >> 1 : x;
  const auto& c = w.tileClip;
  // Horizontal clip bounds count pairs of pixels, so a byte reaches column 319 with 159.
  if (cx < 2 * c[0] || cx > 2 * c[1] + 1 || y < c[2] || y > c[3]) return {};
  auto byteAt = [&](u8 base, int offset) -> u8 {
    const int at = offset + (base & 0x3F) * 256;
    return base & 0x80 ? w.bank7[at & 0x1FFF] : w.bank5[at & 0x3FFF];
  };
  x += w.tileScroll;
  const int ty = w.r31 + y;
  const int row = (ty >> 3) & 31, line = ty & 7;
  const int wx = wide ? x % 640 : x % 320;
  const int column = wx / 8, pixel = wx & 7;
  const int n = row * columns + column;
  int tile = 0;
  u8 attr = 0;
  // Bit 5 drops the attributes from the map: one byte a tile, with register 0x6C serving them all.
  if (ctl & 0x20) {
    tile = byteAt(w.r6E, n);
    attr = w.r6C;
  } else {
    tile = byteAt(w.r6E, 2 * n);
    attr = byteAt(w.r6E, 2 * n + 1);
  }
  const bool tiles512 = ctl & 0x02;
  TilePixel out;
  // With 512 tiles, attribute bit 0 is the ninth bit of the tile number and can't also put the
  // tile below.
  out.below = !tiles512 && (attr & 1) && !(ctl & 1);
  if (tiles512) tile |= (attr & 1) << 8;
  // Text mode: 8 bytes a tile, one bit a pixel, and the attribute's upper seven bits choose the
  // colour pair.
  if (ctl & 0x08) {
    const u8 def = byteAt(w.r6F, 8 * tile + line);
    const u8 index = static_cast<u8>((attr & 0xFE) | ((def >> (7 - pixel)) & 1));
    if (!w.tileOpaque[index]) return {};
    out.c = w.tileColours[index];
    out.opaque = true;
    return out;
  }
  const bool rotate = attr & 2;
  int a = pixel, b = line;
  if (attr & 4) b = 7 - b;
  if (((attr & 8) != 0) != rotate) a = 7 - a;
  if (rotate) std::swap(a, b);
  const u8 byte = byteAt(w.r6F, 32 * tile + 4 * b + a / 2);
  const int nib = a & 1 ? byte & 0x0F : byte >> 4;
  // Transparency is decided by the four-bit value here, not by the colour as in text mode.
  if (nib == (w.r4C & 0x0F)) return {};
  out.c = w.tileColours[nib | (attr & 0xF0)];
  out.opaque = true;
  return out;
}

[[gnu::always_inline]] inline LayerPixel NextVideo::ulaPalettePixel(const LayerView& w, const SpectrumScreen& screen,
                                                                    int x, int y) {
  const u8 b = screen.bitmap[screenBitmapOffset(y, x / 8)];
  const u8 attr = screen.attributes[screenAttributeOffset(y, x / 8)];
  bool ink = (b >> (7 - (x & 7))) & 1;
  int index = 0;
  if (w.ulaNext) {
    const u8 m = w.r42;
    if (ink) {
      index = attr & m;
    } else {
      if (m == 0xFF) return {};
      // The mask's set bits belong to the ink and the rest to the paper: mask 0x07 and attribute
      // 0x2A give ink 2 and paper 128 + 5 = 133.
      index = 128 + ((attr & static_cast<u8>(~m)) >> std::popcount(m));
    }
  } else {
    if ((attr & 0x80) && screen.flashEnabled && screen.flashTickTock) ink = !ink;
    index = ink ? attr & 7 : ((attr >> 3) & 7) + 16;
    if (attr & 0x40) index += 8;
  }
  if (!w.ulaOpaque[index]) return {};
  return {w.ulaColours[index], true};
}

}  // namespace tarvo
