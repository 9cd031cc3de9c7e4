// The cassette picture: a compact cassette as a fixed list of 73 simple
// shapes in a 512 x 325 design space, built for a colour variant (one of 12
// hues, 30 degrees apart), a reel angle and the fraction of tape played, and
// drawn scaled into a window rectangle through the vector canvas.
//
//   auto shapes = cassetteShapes(view.Variant, view.Spin, view.Fraction);
//   drawCassette(ctx, {x, y, w, h}, shapes);   // in the frame's drawing
//
// The list is rebuilt on every call; nothing is cached. Window thread only
// for drawing; the shapes themselves are pure.
#pragma once

#include <utility>
#include <vector>

#include "canvas/context.hpp"

namespace tarvo {

using cassetteOp = int;
inline constexpr cassetteOp kCassetteRoundRect = 0;
inline constexpr cassetteOp kCassetteCircle = 1;
inline constexpr cassetteOp kCassetteLine = 2;
inline constexpr cassetteOp kCassettePolygon = 3;

inline constexpr float kCassetteW = 512, kCassetteH = 325;

struct cassetteShape {
  cassetteOp Op = kCassetteRoundRect;
  float X = 0, Y = 0;                        // rectangle corner, or circle centre
  float W = 0, H = 0;                        // rectangle size
  float R = 0;                               // corner radius, or circle radius
  std::vector<std::pair<float, float>> Pts;  // a line's two points, or a polygon's corners
  canvas::Color Fill;                        // alpha 0: no fill
  canvas::Color Fill2;                       // bottom colour of a gradient fill
  bool Gradient = false;
  canvas::Color Stroke;
  float StrokeW = 0;  // design units; 0 (or a stroke alpha of 0): no outline
  bool operator==(const cassetteShape&) const = default;
};

// The colour with its hue turned by degrees; greys and alpha pass through.
[[nodiscard]] canvas::Color rotateHue(canvas::Color c, double degrees);

// The hue angle of a colour variant: 30 degrees per step, any integer taken
// modulo 12.
[[nodiscard]] double cassetteHue(int variant);

// The picture for a variant (modulo 12), a reel angle in radians and a
// played fraction (clamped to [0, 1]), in drawing order.
[[nodiscard]] std::vector<cassetteShape> cassetteShapes(int variant, double spin, double fraction);

struct cassetteRect {
  float X = 0, Y = 0, W = 0, H = 0;
};

// Draws a shape list scaled into a window rectangle; no line is drawn
// thinner than 1 pixel.
void drawCassette(canvas::Context& ctx, cassetteRect r, const std::vector<cassetteShape>& shapes);

}  // namespace tarvo
