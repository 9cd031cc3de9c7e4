// The path model of the canvas and its flattening into polylines.
//
// A path is a list of segments in path coordinates. tessellate turns it into
// subpaths, each a list of points already taken through the transform. Arcs
// and curves become a fixed number of points (33, or 9 per rounded corner)
// whatever their size.
#pragma once

#include <vector>

#include "base/types.hpp"
#include "canvas/geometry.hpp"

namespace canvas {

enum class segmentKind : u8 {
  move = 0,       // x, y
  line = 1,       // x, y: the end point
  arc = 2,        // x, y: centre; r; x2, y2: start and end angle (radians); anticlockwise
  arcTo = 3,      // x, y: corner; x2, y2: second point; r
  bezier = 4,     // x, y and x2, y2: control points; x3, y3: end point
  close = 5,      //
  rect = 6,       // x, y; x2, y2: width, height
  roundRect = 7,  // x, y; x2, y2: width, height; r: corner radius
};

struct pathSegment {
  segmentKind kind = segmentKind::move;
  float x = 0, y = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, r = 0;
  bool anticlockwise = false;
};

struct pathBuffer {
  std::vector<pathSegment> segs;
  float curX = 0, curY = 0;  // the current point
  bool hasPath = false;

  // Empties the path (keeping its storage) and puts the current point at (0, 0).
  void reset();
};

using subPath = std::vector<Point>;

// Points per flattened arc or cubic curve.
inline constexpr int kCurvePoints = 33;

// The subpaths of the path, transformed. Empty subpaths are left out; a closed
// subpath ends with its first point again.
std::vector<subPath> tessellate(const pathBuffer& path, const matrix3x2& m);

// The 38 transformed points of a rounded rectangle, clockwise from (x + r, y)
// back to it, nine on each corner. r is lowered to half the smaller side.
subPath tessellateRoundRect(float x, float y, float w, float h, float r, const matrix3x2& m);

// The corner rounding from p0 through p1 toward p2 with radius r, in path
// coordinates: the two tangent points with seven arc points between them, or
// p1 alone when a leg is empty, the radius tiny or the legs parallel.
std::vector<Point> tessellateArcTo(Point p0, Point p1, Point p2, float r);

// The end angle of an arc moved by a whole turn so that the sweep from start
// runs the arc's way: down from start when anticlockwise, up otherwise. A
// sweep of a turn or more becomes exactly one turn.
float sweepEnd(float start, float end, bool anticlockwise);

}  // namespace canvas
