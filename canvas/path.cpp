/*
 * Flattens recorded path segments into lists of points that are already transformed. tessellate
 * walks the segments once, gathering transformed points in an open subpath while it tracks the
 * current and starting points in path coordinates, which arcTo and curves need as input. Arc
 * angles go through sweepEnd first, corners through tessellateArcTo, and whole rounded rectangles
 * through tessellateRoundRect. A move, close, rect or roundRect hands the open subpath to the
 * result, and so does the end of the list.
 */
#include "canvas/path.hpp"

#include <algorithm>
#include <cmath>

namespace canvas {

void pathBuffer::reset() {
  segs.clear();
  curX = curY = 0;
  hasPath = false;
}

float sweepEnd(float start, float end, bool anticlockwise) {
  // A sweep of a whole turn or more is one full circle either way round
  // (whole turns taken off one at a time would leave an anticlockwise 0..2π
  // arc with no sweep at all).
  if (std::fabs(end - start) >= kTwoPi) return anticlockwise ? start - kTwoPi : start + kTwoPi;
  // The sweep is below a whole turn here, so one turn is enough to put end on the right side of
  // start: 0 to π/2 anticlockwise ends at -3π/2.
  if (anticlockwise && start < end) return end - kTwoPi;
  if (!anticlockwise && start > end) return end + kTwoPi;
  return end;
}

subPath tessellateRoundRect(float x, float y, float w, float h, float r, const matrix3x2& m) {
  r = std::min(r, std::min(w, h) / 2);
  struct Corner {
    float cx, cy, from, to;
  };
  // Clockwise with y pointing down, from the top-right corner. The straight sides need no points
  // of their own: they are the joins between one corner's last point and the next corner's first.
  const Corner corners[4] = {{x + w - r, y + r, -kPi / 2, 0},
                             {x + w - r, y + h - r, 0, kPi / 2},
                             {x + r, y + h - r, kPi / 2, kPi},
                             {x + r, y + r, kPi, 3 * kPi / 2}};
  subPath pts;
  pts.reserve(38);
  pts.push_back(m.transformPoint(x + r, y));
  for (const Corner& c : corners) {
    for (int k = 0; k <= 8; k++) {
      float a = c.from + (c.to - c.from) * float(k) / 8;
      pts.push_back(m.transformPoint(c.cx + r * std::cos(a), c.cy + r * std::sin(a)));
    }
  }
  // Repeats the first call exactly, so front and back compare equal; the last corner's end,
  // computed with cos and sin, may differ by rounding.
  pts.push_back(m.transformPoint(x + r, y));
  return pts;
}

std::vector<Point> tessellateArcTo(Point p0, Point p1, Point p2, float r) {
  constexpr float eps = 0.000001f;
  float ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
  float ul = std::sqrt(ux * ux + uy * uy), vl = std::sqrt(vx * vx + vy * vy);
  // The comparisons are negated so that a length or radius that is not a number also ends here.
  if (!(ul >= eps) || !(vl >= eps) || !(r >= eps)) return {p1};
  ux /= ul, uy /= ul, vx /= vl, vy /= vl;
  float dot = ux * vx + uy * vy;
  // Parallel legs have no usable corner: at dot 1 the half angle is 0 and its tangent divides by
  // zero, at -1 the bisector has no length.
  if (dot > 0.999999f || dot < -0.999999f) return {p1};

  // π/2 - asin(dot) is the angle between the legs. For a right angle half is π/4, so radius 5 puts
  // the tangent points 5 from p1 and the centre 5√2 along the bisector.
  float half = (kPi / 2 - std::asin(dot)) / 2;
  float dist = r / std::tan(half);
  Point t1{p1.x + ux * dist, p1.y + uy * dist}, t2{p1.x + vx * dist, p1.y + vy * dist};
  float bx = ux + vx, by = uy + vy, bl = std::sqrt(bx * bx + by * by);
  float cd = r / std::sin(half);
  Point c{p1.x + bx / bl * cd, p1.y + by / bl * cd};

  float a1 = std::atan2(t1.y - c.y, t1.x - c.x);
  // The difference of two atan2 results can lie beyond ±π; the loops bring it back so that the arc
  // takes the short way between the tangent points.
  float sweep = std::atan2(t2.y - c.y, t2.x - c.x) - a1;
  while (sweep > kPi) sweep -= kTwoPi;
  while (sweep < -kPi) sweep += kTwoPi;

  std::vector<Point> pts{t1};
  for (int k = 1; k <= 7; k++) {
    float a = a1 + float(k) * sweep / 8;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  pts.push_back(t2);
  return pts;
}

std::vector<subPath> tessellate(const pathBuffer& path, const matrix3x2& m) {
  std::vector<subPath> out;
  subPath cur;
  Point at{0, 0}, start{0, 0};
  // clear gives the moved-from vector a known empty state before it is filled again.
  auto finish = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  for (const pathSegment& s : path.segs) {
    switch (s.kind) {
      case segmentKind::move:
        finish();
        cur.push_back(m.transformPoint(s.x, s.y));
        start = at = {s.x, s.y};
        break;
      case segmentKind::line:
        if (cur.empty()) start = {s.x, s.y};
        cur.push_back(m.transformPoint(s.x, s.y));
        at = {s.x, s.y};
        break;
      case segmentKind::arc: {
        // With a subpath already open, the arc's first point is simply appended, which joins it by
        // a straight line.
        if (cur.empty()) start = {s.x + s.r * std::cos(s.x2), s.y + s.r * std::sin(s.x2)};
        float a0 = s.x2, a1 = sweepEnd(s.x2, s.y2, s.anticlockwise);
        for (int k = 0; k < kCurvePoints; k++) {
          float a = a0 + float(k) * (a1 - a0) / float(kCurvePoints - 1);
          cur.push_back(m.transformPoint(s.x + s.r * std::cos(a), s.y + s.r * std::sin(a)));
        }
        at = {s.x + s.r * std::cos(a1), s.y + s.r * std::sin(a1)};
        break;
      }
      case segmentKind::arcTo: {
        auto pts = tessellateArcTo(at, {s.x, s.y}, {s.x2, s.y2}, s.r);
        for (Point p : pts) cur.push_back(m.transformPoint(p.x, p.y));
        // The current point moves to the second tangent point, or to the corner itself when no arc
        // was made, and not to (x2, y2).
        at = pts.back();
        break;
      }
      case segmentKind::bezier: {
        Point p0 = at;
        // t = 0 yields the current point again, so a curve straight after a move holds that point
        // twice.
        for (int k = 0; k < kCurvePoints; k++) {
          float t = float(k) / float(kCurvePoints - 1), u = 1 - t;
          float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
          cur.push_back(m.transformPoint(b0 * p0.x + b1 * s.x + b2 * s.x2 + b3 * s.x3,
                                         b0 * p0.y + b1 * s.y + b2 * s.y2 + b3 * s.y3));
        }
        at = {s.x3, s.y3};
        break;
      }
      case segmentKind::close:
        if (!cur.empty()) {
          cur.push_back(cur.front());
          at = start;
          finish();
        }
        break;
      case segmentKind::rect: {
        finish();
        float x1 = s.x + s.x2, y1 = s.y + s.y2;
        // Goes directly to the result, leaving no subpath open for a following line to extend.
        out.push_back({m.transformPoint(s.x, s.y), m.transformPoint(x1, s.y), m.transformPoint(x1, y1),
                       m.transformPoint(s.x, y1), m.transformPoint(s.x, s.y)});
        at = {s.x, s.y};
        break;
      }
      case segmentKind::roundRect:
        finish();
        out.push_back(tessellateRoundRect(s.x, s.y, s.x2, s.y2, s.r, m));
        at = {s.x, s.y};
        break;
    }
  }
  finish();
  return out;
}

}  // namespace canvas
