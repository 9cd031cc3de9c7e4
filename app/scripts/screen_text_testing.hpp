// Test helper: a 64K memory with a made-up character set at 0x3D00 and text
// drawn into the screen bitmap with it.
#pragma once

#include <string_view>
#include <vector>

#include "app/scripts/screen_text.hpp"
#include "base/types.hpp"

namespace tarvo::test {

// The made-up glyph of code 32-127: a space is empty, every other code has a
// pattern of its own that is no other code's inverse.
inline std::array<u8, 8> testGlyph(int code) {
  std::array<u8, 8> g{};
  if (code == 32) return g;
  for (int i = 0; i < 8; i++) g[i] = static_cast<u8>(i == 0 ? code : (code * (i + 3)) & 0x7E);
  g[7] = 0;  // a blank bottom line, as a ROM font has
  return g;
}

// Byte address of pixel line y (0-191), column c of the bitmap.
inline u16 bitmapAddr(int y, int c) {
  return static_cast<u16>(0x4000 + (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + c);
}

struct FontMemory {
  std::vector<u8> bytes = std::vector<u8>(0x10000, 0);

  FontMemory() { putFont(bytes.data() + kROMFont); }
  // The font into 768 bytes at dst.
  static void putFont(u8* dst) {
    for (int code = 32; code <= 127; code++) {
      const auto g = testGlyph(code);
      std::copy(g.begin(), g.end(), dst + (code - 32) * 8);
    }
  }
  // text at row, column, shifted down by lines; inverse draws it inverted.
  void draw(int row, int column, std::string_view text, bool inverse = false, int lines = 0) {
    for (std::size_t i = 0; i < text.size(); i++) {
      const auto g = testGlyph(static_cast<u8>(text[i]));
      for (int l = 0; l < 8; l++)
        bytes[bitmapAddr(row * 8 + l + lines, column + static_cast<int>(i))] = inverse ? u8(~g[l]) : g[l];
    }
  }
  MemoryReader reader() const {
    return [this](u16 a) { return bytes[a]; };
  }
};

}  // namespace tarvo::test
