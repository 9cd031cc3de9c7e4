// Small value types shared by the gfx calls.
#pragma once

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
