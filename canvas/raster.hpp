// Pictures rasterised on the CPU for the shared cache: soft shapes drawn with
// cairo's anti-aliasing, and the blur that turns a shape into its shadow.
#pragma once

#include <vector>

#include "base/types.hpp"
#include "canvas/geometry.hpp"

namespace canvas {

// An RGBA picture, 4 bytes a pixel, rows top first, colour premultiplied by
// alpha.
struct Picture {
  i32 width = 0, height = 0;
  std::vector<u8> rgba;
};

// Largest side of a rasterised picture; a larger request is cut to it.
inline constexpr i32 kMaxPictureSide = 8192;

// A side of trunc(v + 0.5) pixels for a size v, at least 1 and at most
// kMaxPictureSide (a size that is not a number gives 1).
i32 pictureSide(float v);

// A transparent width × height picture with the rounded rectangle
// (x, y, w, h, radius r) filled in colour, anti-aliased. The radius is limited
// to 0..half the smaller side; a rectangle without area leaves it empty.
Picture rasterRoundRect(i32 width, i32 height, Rect rect, float r, Color color);

// A transparent width × height picture with the cubic curve p0 (control points
// p1, p2) to p3 stroked in opaque white, lineWidth wide with round caps,
// after moving the coordinates by offset.
Picture rasterBezier(i32 width, i32 height, Point offset, Point p0, Point p1, Point p2, Point p3, float lineWidth);

// Blurs every channel of the picture in place with three box passes of the
// given radius each way, which approximates a Gaussian of standard deviation
// about the radius and reaches 3 × radius pixels. Pixels beyond the edges
// count as transparent. Nothing happens for a radius below 1.
void blurPicture(Picture& picture, int radius);

}  // namespace canvas
