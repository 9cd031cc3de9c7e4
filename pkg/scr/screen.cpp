/*
 * Turns a screen file into pixel flags and cell attributes, then colours these as an RGBA picture.
 * Decode checks the length first, so its fixed offsets stay inside the data; ToImage looks up each
 * pixel's cell and takes ink or paper from it.
 */
#include "pkg/scr/scr.hpp"

namespace scr {

tarvo::Result<Screen> Decode(std::span<const u8> bytes) {
  if (bytes.size() != kFileBytes) return tarvo::Failf("scr: image is {} bytes, want {}", bytes.size(), kFileBytes);
  Screen s;
  for (int y = 0; y < kHeight; y++) {
    const int row = rowOffset(y);
    for (int c = 0; c < 32; c++) {
      const u8 b = bytes[row + c];
      // The highest bit is the leftmost pixel: 0x81 sets k = 0 and k = 7.
      for (int k = 0; k < 8; k++) s.Ink[y][8 * c + k] = (b >> (7 - k)) & 1;
    }
  }
  for (int r = 0; r < 24; r++) {
    for (int c = 0; c < 32; c++) s.Attr[r][c] = attributeOf(bytes[kBitmapBytes + 32 * r + c]);
  }
  return s;
}

Colour paletteColor(int colour, bool bright) {
  const u8 level = bright ? 255 : 200;
  // Bit 1 is red, bit 2 green and bit 0 blue, so 6 gives yellow.
  return {static_cast<u8>(colour & 2 ? level : 0), static_cast<u8>(colour & 4 ? level : 0),
          static_cast<u8>(colour & 1 ? level : 0), 255};
}

std::array<Colour, 8> paletteRGB(bool bright) {
  std::array<Colour, 8> out;
  for (int c = 0; c < 8; c++) out[c] = paletteColor(c, bright);
  return out;
}

imaging::Picture ToImage(const Screen& screen) {
  imaging::Picture pic(kWidth, kHeight);
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      const Attribute& a = screen.Attr[y / 8][x / 8];
      const Colour c = paletteColor(screen.Ink[y][x] ? a.Ink : a.Paper, a.Bright);
      u8* p = &pic.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
  }
  return pic;
}

}  // namespace scr
