/*
 * Builds flat shapes as lists of triangles on the caller's Mesh, which is only ever appended to.
 * Untextured shapes go through quad and tri, which write zero texture coordinates; the textured
 * rectangle pushes its own vertices. Sizes are checked before any vertex is pushed, so a rejected
 * shape leaves the mesh as it was.
 */
#include "canvas/shapes.hpp"

#include <cmath>
#include <vector>

namespace canvas {

namespace {

constexpr float kDegToRad = kPi / 180;

void tri(Mesh& mesh, Point a, Point b, Point c, Color color) {
  mesh.push_back({a.x, a.y, color, 0, 0});
  mesh.push_back({b.x, b.y, color, 0, 0});
  mesh.push_back({c.x, c.y, color, 0, 0});
}

// The corners must follow the outline in order, since the split runs from a to c.
void quad(Mesh& mesh, Point a, Point b, Point c, Point d, Color color) {
  tri(mesh, a, b, c, color);
  tri(mesh, a, c, d, color);
}

Point polar(Point c, float r, float rad) { return {c.x + r * std::cos(rad), c.y + r * std::sin(rad)}; }

// The unit normal of a -> b (pointing right of the direction on the screen).
Point normal(Point a, Point b) {
  // The points must differ, or the division is by zero; callers drop equal neighbours first.
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  return {-dy / len, dx / len};
}

}  // namespace

void circleShape(Mesh& mesh, Point centre, float r, Color color) {
  // Written as a negation so that a NaN radius is refused too.
  if (!(r > 0)) return;
  for (int i = 0; i < kCircleSegments; i++) {
    // Both angles come from the index, not a running sum, so neighbouring triangles share exactly
    // the same edge.
    float a0 = kTwoPi * float(i) / kCircleSegments, a1 = kTwoPi * float(i + 1) / kCircleSegments;
    tri(mesh, centre, polar(centre, r, a0), polar(centre, r, a1), color);
  }
}

void ringShape(Mesh& mesh, Point centre, float inner, float outer, float startDeg, float endDeg, int segments,
               Color color) {
  if (segments <= 0) return;
  float step = (endDeg - startDeg) / float(segments);
  for (int i = 0; i < segments; i++) {
    float a0 = (startDeg + step * float(i)) * kDegToRad, a1 = (startDeg + step * float(i + 1)) * kDegToRad;
    quad(mesh, polar(centre, inner, a0), polar(centre, outer, a0), polar(centre, outer, a1), polar(centre, inner, a1),
         color);
  }
}

void rectShape(Mesh& mesh, Rect rc, Color color) {
  if (!(rc.width > 0) || !(rc.height > 0)) return;
  float x1 = rc.x + rc.width, y1 = rc.y + rc.height;
  quad(mesh, {rc.x, rc.y}, {x1, rc.y}, {x1, y1}, {rc.x, y1}, color);
}

void rectLinesShape(Mesh& mesh, Rect rc, float t, Color color) {
  if (!(rc.width > 0) || !(rc.height > 0) || !(t > 0)) return;
  // Borders that would meet become one fill: a 10 by 4 rectangle with t = 2 has no inside left.
  if (2 * t >= rc.width || 2 * t >= rc.height) {
    rectShape(mesh, rc, color);
    return;
  }
  rectShape(mesh, {rc.x, rc.y, rc.width, t}, color);
  rectShape(mesh, {rc.x, rc.y + rc.height - t, rc.width, t}, color);
  // The sides run between the top and bottom bands, so no corner is covered twice, which would
  // show in a translucent colour.
  rectShape(mesh, {rc.x, rc.y + t, t, rc.height - 2 * t}, color);
  rectShape(mesh, {rc.x + rc.width - t, rc.y + t, t, rc.height - 2 * t}, color);
}

void lineShape(Mesh& mesh, Point a, Point b, float thick, Color color) {
  if (a == b || !(thick > 0)) return;
  Point n = normal(a, b);
  float h = thick / 2;
  quad(mesh, {a.x + n.x * h, a.y + n.y * h}, {b.x + n.x * h, b.y + n.y * h}, {b.x - n.x * h, b.y - n.y * h},
       {a.x - n.x * h, a.y - n.y * h}, color);
}

void polylineShape(Mesh& mesh, std::span<const Point> points, float thick, Color color) {
  std::vector<Point> pts;
  pts.reserve(points.size());
  for (Point p : points) {
    if (pts.empty() || !(p == pts.back())) pts.push_back(p);
  }
  if (pts.size() < 2 || !(thick > 0)) return;
  const size_t n = pts.size();
  // A, B, A has three points and stays an open line; a loop needs three corners plus the repeated
  // first.
  const bool closed = n > 3 && pts.front() == pts.back();
  const float h = thick / 2;

  // Offsets of each point to its left and right edge: the segment normal at an
  // open end, the mitre of the two segment normals at a join.
  std::vector<Point> offs(n);
  for (size_t i = 0; i < n; i++) {
    bool first = i == 0, last = i == n - 1;
    Point in, out;
    // Both ends of a loop take the same two normals, so their offsets match and the seam closes.
    if (closed && (first || last)) {
      in = normal(pts[n - 2], pts[n - 1]);
      out = normal(pts[0], pts[1]);
    } else {
      in = first ? normal(pts[0], pts[1]) : normal(pts[i - 1], pts[i]);
      out = last ? in : normal(pts[i], pts[i + 1]);
    }
    Point m{in.x + out.x, in.y + out.y};
    float len = std::sqrt(m.x * m.x + m.y * m.y);
    // The line doubles back here and the normals cancel, leaving no mitre direction to divide out.
    if (len < 1e-6f) {
      offs[i] = {in.x * h, in.y * h};
      continue;
    }
    m = {m.x / len, m.y / len};
    float cosHalf = m.x * in.x + m.y * in.y;  // cosine of half the turn
    // With h = 2, a right-angle turn gives 2 / 0.707, about 2.83; turns beyond 120 degrees stop at
    // 4.
    float scale = h / std::max(cosHalf, 0.5f);
    offs[i] = {m.x * scale, m.y * scale};
  }
  for (size_t i = 0; i + 1 < n; i++) {
    Point a = pts[i], b = pts[i + 1], oa = offs[i], ob = offs[i + 1];
    quad(mesh, {a.x + oa.x, a.y + oa.y}, {b.x + ob.x, b.y + ob.y}, {b.x - ob.x, b.y - ob.y}, {a.x - oa.x, a.y - oa.y},
         color);
  }
}

void textureShape(Mesh& mesh, const Texture& tex, Rect src, Rect dst, Color tint) {
  if (tex.width <= 0 || tex.height <= 0) return;
  float tw = float(tex.width), th = float(tex.height);
  // Texels become fractions of the texture: x 16, width 32 of 64 gives 0.25 to 0.75.
  float u0 = src.x / tw, v0 = src.y / th, u1 = (src.x + src.width) / tw, v1 = (src.y + src.height) / th;
  float x1 = dst.x + dst.width, y1 = dst.y + dst.height;
  const Vertex a{dst.x, dst.y, tint, u0, v0}, b{x1, dst.y, tint, u1, v0}, c{x1, y1, tint, u1, v1},
      d{dst.x, y1, tint, u0, v1};
  for (const Vertex& v : {a, b, c, a, c, d}) mesh.push_back(v);
}

}  // namespace canvas
