// Plain values the canvas is made of: colours, points, rectangles and the
// 2 × 3 transform.
#pragma once

#include "base/types.hpp"

namespace canvas {

// A colour with 8 bits a channel, alpha not premultiplied.
struct Color {
  u8 r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(Color, Color) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(Point, Point) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(Rect, Rect) = default;
};

// The affine map (x, y) -> (a·x + c·y + e, b·x + d·y + f).
struct matrix3x2 {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point transformPoint(float x, float y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  friend bool operator==(const matrix3x2&, const matrix3x2&) = default;
};

inline constexpr matrix3x2 identityMatrix{};

inline constexpr float kPi = 3.14159265f;
inline constexpr float kTwoPi = 6.2831855f;

}  // namespace canvas
