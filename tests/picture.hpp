// Pictures of the program's window as ImageMagick's import gives them, and
// the Spectrum colours they are made of.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/types.hpp"

namespace tarvo::e2e {

// An RGB picture of a window, as ImageMagick's PPM gives it.
struct picture {
  int w = 0, h = 0;
  std::vector<u8> rgb;
  [[nodiscard]] std::array<u8, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline std::optional<picture> parsePPM(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  picture p;
  in >> magic >> p.w >> p.h >> maxval;
  if (magic != "P6" || maxval != 255 || p.w <= 0 || p.h <= 0) return std::nullopt;
  in.get();
  p.rgb.resize(std::size_t(p.w) * std::size_t(p.h) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  if (in.gcount() != std::streamsize(p.rgb.size())) return std::nullopt;
  return p;
}

// The colours of the Spectrum's screens.
enum class tone { white, black, red, yellow, green, cyan, other };
inline tone toneOf(std::array<u8, 3> c) {
  const auto hi = [](u8 v) { return v > 150; };
  const auto lo = [](u8 v) { return v < 64; };
  const auto [r, g, b] = c;
  if (hi(r) && hi(g) && hi(b)) return r == g && g == b ? tone::white : tone::other;
  if (lo(r) && lo(g) && lo(b)) return tone::black;
  if (hi(r) && lo(g) && lo(b)) return tone::red;
  if (hi(r) && hi(g) && lo(b)) return tone::yellow;
  if (lo(r) && hi(g) && lo(b)) return tone::green;
  if (lo(r) && hi(g) && hi(b)) return tone::cyan;
  return tone::other;
}
// How many pixels of each tone lie in rows [y0, y1).
inline std::array<int, 7> tones(const picture& p, int y0, int y1) {
  std::array<int, 7> n{};
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.w; ++x) ++n[std::size_t(toneOf(p.at(x, y)))];
  return n;
}
inline int count(const std::array<int, 7>& n, tone t) { return n[std::size_t(t)]; }

// The 48K's start: white border and paper, the copyright line at the bottom
// and nothing else.
inline bool copyright48(const picture& p) {
  const auto top = tones(p, 0, p.h * 3 / 4), bottom = tones(p, p.h * 3 / 4, p.h);
  return count(top, tone::white) == p.w * (p.h * 3 / 4) && count(bottom, tone::black) > 500 &&
         count(bottom, tone::cyan) == 0;
}

// A picture that is not the black of a machine that does not run: most of it
// white, as every start screen here is.
inline bool mostlyWhite(const picture& p) { return count(tones(p, 0, p.h), tone::white) > p.w * p.h / 2; }

// The 128K's start menu: its box with the four stripes and the cyan bar, on white.
inline bool menu128(const picture& p) {
  const auto all = tones(p, 0, p.h);
  return toneOf(p.at(0, 0)) == tone::white && toneOf(p.at(p.w - 1, p.h - 1)) == tone::white &&
         count(all, tone::red) > 100 && count(all, tone::yellow) > 100 && count(all, tone::green) > 100 &&
         count(all, tone::cyan) > 1000 && count(all, tone::black) > 1000;
}

// The text in character row `row` of the Spectrum picture in a window shot,
// read against the 48K ROM's character set (`rom`, the 48K's ROM image):
// the picture fills the window at a whole scale inside a border of 32 scaled
// pixels on each side. A cell that is no character reads as '?'.
inline std::string screenRow(const picture& p, const std::vector<u8>& rom, int row, int chars) {
  const int scale = p.w / 320, left = 32 * scale, top = 32 * scale;
  std::string text;
  for (int c = 0; c < chars; c++) {
    std::array<u8, 8> cell{};
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const auto px = p.at(left + (c * 8 + x) * scale + scale / 2, top + (row * 8 + y) * scale + scale / 2);
        if (toneOf(px) == tone::black) cell[std::size_t(y)] |= u8(0x80 >> x);
      }
    char found = '?';
    for (int ch = 32; ch < 128 && found == '?'; ch++)
      if (std::equal(cell.begin(), cell.end(), rom.begin() + 0x3D00 + (ch - 32) * 8)) found = char(ch);
    text.push_back(found);
  }
  return text;
}

}  // namespace tarvo::e2e
