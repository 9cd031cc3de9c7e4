// Small value types shared by the gfx calls.
#pragma once

#include <cmath>

#include "base/types.hpp"

namespace gfx {

// An 8-bit RGBA colour, not premultiplied.
struct Color {
  u8 r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};

// A rectangle in float pixels.
struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
};

// The whole pixels that any renderer fills for r, however it rounds its
// fractional edges (by the pixels' centres, or by truncating its place and
// size): r shrunk to whole pixels and by one more on every side. Its width
// or height is 0 or less when none is sure.
[[nodiscard]] inline RectF SurelyFilled(RectF r) {
  const float x0 = std::ceil(r.x) + 1, y0 = std::ceil(r.y) + 1;
  return {x0, y0, std::floor(r.x + r.w) - 1 - x0, std::floor(r.y + r.h) - 1 - y0};
}

struct Vec2 {
  float x = 0, y = 0;
};

struct Vec2i {
  int x = 0, y = 0;
  bool operator==(const Vec2i&) const = default;
};

// A rectangle in whole screen coordinates.
struct RectI {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const RectI&) const = default;
};

}  // namespace gfx
