/*
 * Turns shapes into vertex lists whose colour, alpha and texture coordinates come from a
 * meshPaint. Rounded rectangles start as outlines from roundRectOutline, which meshFan fills from
 * the centre and meshBand joins in pairs, fading alpha across a band to soften an edge. Polygons
 * go through triangulate and then meshTriangles. All the mesh builders wind their triangles the
 * same way, and they append without clearing.
 */
#include "canvas/mesh.hpp"

#include <algorithm>
#include <cmath>

namespace canvas {

namespace {

// Truncates, so callers add 0.5 first to round. The negated test also sends NaN to 0, which would
// be undefined to cast.
u8 channel(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<u8>(v);
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Which side of the line a -> b the point p lies on (0 on the line).
float side(Point a, Point b, Point p) { return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y); }

// Positive when the path turns clockwise on the screen, where y grows downward: (0,0), (10,0),
// (10,10) gives 100.
float turn(Point prev, Point cur, Point next) {
  return (next.y - prev.y) * (cur.x - prev.x) - (next.x - prev.x) * (cur.y - prev.y);
}

}  // namespace

Color meshPaint::colourAt(float y) const {
  // Equal rows would divide by zero below.
  if (!gradient || topY == bottomY) return colour;
  float t = clamp01((y - topY) / (bottomY - topY));
  auto mix = [t](u8 a, u8 b) { return channel(a + (float(b) - float(a)) * t + 0.5f); };
  return {mix(colour.r, bottom.r), mix(colour.g, bottom.g), mix(colour.b, bottom.b), mix(colour.a, bottom.a)};
}

Point meshPaint::uv(float x, float y) const {
  if (!textured) return {0, 0};
  // Clamping keeps feather vertices, half a pixel outside, on the image's edge texels. The
  // destination needs a width and height other than 0.
  float s = clamp01((x - destination.x) / destination.width);
  float t = clamp01((y - destination.y) / destination.height);
  // With y 0 and height -32, sy is 32 and t runs the rows from 32 back to 0.
  float sy = source.height < 0 ? source.y - source.height : source.y;
  return {(s * source.width + source.x) / float(texture.width), (t * source.height + sy) / float(texture.height)};
}

Vertex meshPaint::vertex(float x, float y, float alphaScale) const {
  Color c = colourAt(y);
  c.a = channel(c.a * alphaScale + 0.5f);
  Point t = uv(x, y);
  return {x, y, c, t.x, t.y};
}

int cornerSegments(float radius) {
  // A quarter arc is π·r/2 long, so this makes segments of about two pixels: radius 20 gives 15.7,
  // hence 16.
  float n = std::ceil(kPi * radius / 4);
  if (!(n > 4)) return 4;
  if (n > 32) return 32;
  return static_cast<int>(n);
}

std::vector<Point> roundRectOutline(int n, float x, float y, float w, float h, float r, float offset) {
  float half = std::min(w, h) / 2;
  r = std::min(std::max(r, 0.0f), half);
  // An inward offset larger than the radius would otherwise leave the points on the border.
  // Raising r moves the centres in: for r 0 and offset -0.5, r becomes 0.5 and dr 0, so the
  // corner's points meet half a pixel inside.
  if (r < -offset) r = -offset;
  r = std::min(r, half);
  float dr = std::max(r + offset, 0.0f);
  const Point centres[4] = {{x + r, y + r}, {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}};
  const float starts[4] = {kPi, 3 * kPi / 2, 0, kPi / 2};
  std::vector<Point> pts;
  pts.reserve(4 * (n + 1));
  for (int c = 0; c < 4; c++) {
    for (int k = 0; k <= n; k++) {
      float a = starts[c] + float(k) / float(n) * (kPi / 2);
      pts.push_back({centres[c].x + dr * std::cos(a), centres[c].y + dr * std::sin(a)});
    }
  }
  return pts;
}

void meshFan(Mesh& mesh, std::span<const Point> points, float cx, float cy, float alphaScale, const meshPaint& paint) {
  const size_t n = points.size();
  for (size_t i = 0; i < n; i++) {
    Point next = points[(i + 1) % n];
    mesh.push_back(paint.vertex(cx, cy, alphaScale));
    mesh.push_back(paint.vertex(next.x, next.y, alphaScale));
    mesh.push_back(paint.vertex(points[i].x, points[i].y, alphaScale));
  }
}

void meshBand(Mesh& mesh, std::span<const Point> inner, std::span<const Point> outer, bool closed, float innerAlpha,
              float outerAlpha, const meshPaint& paint) {
  const size_t n = std::min(inner.size(), outer.size());
  if (n < 2) return;
  const size_t last = closed ? n : n - 1;
  for (size_t i = 0; i < last; i++) {
    size_t j = (i + 1) % n;
    auto in = [&](size_t k) { return paint.vertex(inner[k].x, inner[k].y, innerAlpha); };
    auto out = [&](size_t k) { return paint.vertex(outer[k].x, outer[k].y, outerAlpha); };
    mesh.push_back(in(i));
    mesh.push_back(in(j));
    mesh.push_back(out(i));
    mesh.push_back(in(j));
    mesh.push_back(out(j));
    mesh.push_back(out(i));
  }
}

void roundRectFill(Mesh& mesh, Rect rc, float r, int segments, bool antialias, const meshPaint& paint) {
  if (!(rc.width > 0) || !(rc.height > 0)) return;
  r = std::min(r, std::min(rc.width, rc.height) / 2);
  // One n serves both outlines below, because meshBand pairs their points by index.
  int n = segments > 0 ? segments : cornerSegments(r);
  float cx = rc.x + rc.width / 2, cy = rc.y + rc.height / 2;
  if (antialias) {
    auto inner = roundRectOutline(n, rc.x, rc.y, rc.width, rc.height, r, -0.5f);
    auto outer = roundRectOutline(n, rc.x, rc.y, rc.width, rc.height, r, 0.5f);
    meshFan(mesh, inner, cx, cy, 1, paint);
    meshBand(mesh, inner, outer, true, 1, 0, paint);
  } else {
    meshFan(mesh, roundRectOutline(n, rc.x, rc.y, rc.width, rc.height, r, 0), cx, cy, 1, paint);
  }
}

void roundRectStroke(Mesh& mesh, Rect rc, float r, float lw, int segments, bool antialias, const meshPaint& paint) {
  if (!(rc.width > 0) || !(rc.height > 0) || !(lw > 0)) return;
  r = std::min(r, std::min(rc.width, rc.height) / 2);
  float half = lw / 2;
  int n = segments > 0 ? segments : cornerSegments(r + half);
  auto outline = [&](float offset) { return roundRectOutline(n, rc.x, rc.y, rc.width, rc.height, r, offset); };
  if (!antialias) {
    meshBand(mesh, outline(-half), outline(half), true, 1, 1, paint);
  } else if (lw < 1) {
    // The alpha rises to lw and falls back over two pixels, so a line of 0.4 covers 0.4 pixel in
    // total.
    auto mid = outline(0);
    meshBand(mesh, outline(-1), mid, true, 0, lw, paint);
    meshBand(mesh, mid, outline(1), true, lw, 0, paint);
  } else {
    // For lw 3 the offsets are -2, -1, 1 and 2: two solid pixels plus two fades worth half a pixel
    // each.
    auto a = outline(-half - 0.5f), b = outline(-half + 0.5f);
    auto c = outline(half - 0.5f), d = outline(half + 0.5f);
    meshBand(mesh, a, b, true, 0, 1, paint);
    meshBand(mesh, b, c, true, 1, 1, paint);
    meshBand(mesh, c, d, true, 1, 0, paint);
  }
}

std::vector<Triangle> triangulate(std::span<const Point> points) {
  std::vector<Point> pts;
  pts.reserve(points.size());
  for (Point p : points) {
    if (pts.empty() || !(p == pts.back())) pts.push_back(p);
  }
  while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
  std::vector<Triangle> out;
  if (pts.size() < 3) return out;

  float area = 0;
  for (size_t i = 0; i < pts.size(); i++) {
    Point a = pts[i], b = pts[(i + 1) % pts.size()];
    // Sums to twice the signed area; a negative sum means anticlockwise on the screen, and
    // reversing makes every convex corner a positive turn.
    area += a.x * b.y - b.x * a.y;
  }
  if (area == 0 || std::isnan(area)) return out;
  if (area < 0) std::reverse(pts.begin(), pts.end());

  out.reserve(pts.size() - 2);
  while (pts.size() >= 4) {
    const size_t n = pts.size();
    bool clipped = false;
    for (size_t j = 0; j < n && !clipped; j++) {
      Point prev = pts[(j + n - 1) % n], cur = pts[j], next = pts[(j + 1) % n];
      if (!(turn(prev, cur, next) > 0)) continue;
      bool empty = true;
      for (Point p : pts) {
        if (p == prev || p == cur || p == next) continue;
        // Points on an edge count as inside, so an ear touching another corner is not cut.
        if (side(prev, cur, p) >= 0 && side(cur, next, p) >= 0 && side(next, prev, p) >= 0) {
          empty = false;
          break;
        }
      }
      if (!empty) continue;
      out.push_back({prev, cur, next});
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(j));
      clipped = true;
    }
    // When no ear is found, dropping a point guarantees the loop ends, at the cost of fewer
    // triangles.
    if (!clipped) pts.pop_back();
  }
  if (pts.size() == 3 && turn(pts[0], pts[1], pts[2]) > 0) out.push_back({pts[0], pts[1], pts[2]});
  return out;
}

void meshTriangles(Mesh& mesh, std::span<const Triangle> triangles, const meshPaint& paint) {
  for (const Triangle& t : triangles) {
    // Swapping the last two points turns triangulate's clockwise triangles to the winding meshFan
    // and meshBand produce.
    for (Point p : {t[0], t[2], t[1]}) mesh.push_back(paint.vertex(p.x, p.y, 1));
  }
}

}  // namespace canvas
