/*
 * Records path calls as segments in user units and turns them into triangles when Fill or Stroke
 * runs. A path with a single segment after its leading moves can take a mesh made for that shape;
 * other paths are flattened to screen points and drawn subpath by subpath. Segments use x2 and y2
 * for different things by kind, so the code that adds a segment and the code that reads it must
 * agree. The scratch mesh has to be cleared before each shape and drawn before the next.
 */
#include "canvas/context.hpp"

#include <algorithm>
#include <cmath>

#include "canvas/shapes.hpp"

namespace canvas {

namespace {

constexpr float kRadToDeg = 57.29578f;
// Segments a side of the rounded rectangles drawn without anti-aliasing.
constexpr int kPlainCornerSegments = 8;
// Segments of a stroked full circle.
constexpr int kCircleRingSegments = 64;

// The segments after the leading moves.
std::span<const pathSegment> nonMoveSegs(const pathBuffer& path) {
  std::span<const pathSegment> segs = path.segs;
  while (!segs.empty() && segs.front().kind == segmentKind::move) segs = segs.subspan(1);
  return segs;
}

// The limit is 2π less 0.0001, so rounding in the angles does not turn a full circle into a
// partial one. x2 is the start and y2 the end, in either direction.
bool isFullCircle(const pathSegment& s) { return std::fabs(s.y2 - s.x2) >= 6.2830853f; }

meshPaint solidPaint(Color c) {
  meshPaint p;
  p.colour = c;
  return p;
}

}  // namespace

Color applyAlpha(Color c, float globalAlpha) {
  if (globalAlpha >= 1) return c;
  // Truncates: 255 at 0.5 gives 127. A product that is negative or NaN ends as 0 below instead of
  // reaching the conversion to u8.
  float a = std::trunc(float(c.a) * globalAlpha);
  c.a = a > 0 ? u8(a) : 0;
  return c;
}

// Callers multiply the result by half the smaller side, which gives the radius back limited to
// that half: for 60 × 20, radius 5 gives 0.5 and then 5, radius 30 gives 1 and then 10.
float roundnessFromRadius(float w, float h, float radius) {
  float side = std::min(w, h);
  if (!(side > 0)) return 0;
  return std::min(1.0f, 2 * radius / side);
}

// r = 40 gives 31; r = 10 gives 7, raised to 16; r = 200 gives 157, lowered to 128. The limits are
// tested as floats, so NaN ends at 16 and a huge value never reaches the conversion to int.
int ringSegments(float r) {
  float n = std::trunc(kPi * r / 4);
  if (!(n > 16)) return 16;
  if (n > 128) return 128;
  return int(n);
}

Context::Context(Device& device, i32 w, i32 h, SharedCache& c) : width(w), height(h), device_(&device), cache(&c) {}

std::unique_ptr<Context> NewContext(Device& device, i32 width, i32 height, SharedCache& cache) {
  return std::make_unique<Context>(device, width, height, cache);
}

Color Context::fillColor() const { return applyAlpha(state.fillStyle, state.globalAlpha); }
Color Context::strokeColor() const { return applyAlpha(state.strokeStyle, state.globalAlpha); }

canvas::Rect Context::screenRect(float x, float y, float w, float h) const {
  Point p = state.transform.transformPoint(x, y);
  return {p.x, p.y, w * state.transform.a, h * state.transform.d};
}

void Context::draw(const Mesh& mesh, TextureId texture) {
  if (!mesh.empty()) device_->DrawTriangles(mesh, texture);
}

void Context::MoveTo(float x, float y) {
  path.segs.push_back({.kind = segmentKind::move, .x = x, .y = y});
  path.curX = x, path.curY = y;
  path.hasPath = true;
}

void Context::LineTo(float x, float y) {
  path.segs.push_back({.kind = segmentKind::line, .x = x, .y = y});
  path.curX = x, path.curY = y;
  path.hasPath = true;
}

void Context::Arc(float x, float y, float radius, float start, float end, bool anticlockwise) {
  path.segs.push_back(
      {.kind = segmentKind::arc, .x = x, .y = y, .x2 = start, .y2 = end, .r = radius, .anticlockwise = anticlockwise});
  // The current point is the arc's end whichever way it runs: centre (10, 10), radius 5 and end 0
  // leave it at (15, 10).
  path.curX = x + radius * std::cos(end);
  path.curY = y + radius * std::sin(end);
  path.hasPath = true;
}

void Context::ArcTo(float x1, float y1, float x2, float y2, float radius) {
  path.segs.push_back({.kind = segmentKind::arcTo, .x = x1, .y = y1, .x2 = x2, .y2 = y2, .r = radius});
  // Flattened here only to find the end point, in user units; the segment keeps the raw points.
  // The corner starts at the current point, so this must come before the next line moves it.
  Point end = tessellateArcTo({path.curX, path.curY}, {x1, y1}, {x2, y2}, radius).back();
  path.curX = end.x, path.curY = end.y;
  path.hasPath = true;
}

void Context::BezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  path.segs.push_back({.kind = segmentKind::bezier, .x = c1x, .y = c1y, .x2 = c2x, .y2 = c2y, .x3 = x, .y3 = y});
  path.curX = x, path.curY = y;
  path.hasPath = true;
}

void Context::Rect(float x, float y, float w, float h) {
  path.segs.push_back({.kind = segmentKind::rect, .x = x, .y = y, .x2 = w, .y2 = h});
  path.curX = x, path.curY = y;
  path.hasPath = true;
}

void Context::RoundRect(float x, float y, float w, float h, float radius) {
  path.segs.push_back({.kind = segmentKind::roundRect, .x = x, .y = y, .x2 = w, .y2 = h, .r = radius});
  path.hasPath = true;
}

void Context::ClosePath() { path.segs.push_back({.kind = segmentKind::close}); }

void Context::Fill() {
  if (!path.hasPath) return;
  fillPath();
  path.reset();
}

void Context::Stroke() {
  if (!path.hasPath) return;
  strokePath();
  path.reset();
}

void Context::FillRoundRect(float x, float y, float w, float h, float r) {
  if (shadowActive()) drawShadowForRoundRect(x, y, w, h, r);
  // Any path under construction is dropped, here and in the three shapes below.
  BeginPath();
  RoundRect(x, y, w, h, r);
  Fill();
}

void Context::StrokeRoundRect(float x, float y, float w, float h, float r) {
  BeginPath();
  RoundRect(x, y, w, h, r);
  Stroke();
}

void Context::FillCircle(float cx, float cy, float r) {
  if (shadowActive()) drawShadowForRoundRect(cx - r, cy - r, 2 * r, 2 * r, r);
  BeginPath();
  Arc(cx, cy, r, 0, kTwoPi, false);
  Fill();
}

void Context::StrokeCircle(float cx, float cy, float r) {
  BeginPath();
  Arc(cx, cy, r, 0, kTwoPi, false);
  Stroke();
}

void Context::fillPath() {
  const matrix3x2& m = state.transform;
  if (auto segs = nonMoveSegs(path); segs.size() == 1) {
    const pathSegment& s = segs.front();
    mesh_.clear();
    if (s.kind == segmentKind::arc && isFullCircle(s)) {
      circleShape(mesh_, m.transformPoint(s.x, s.y), s.r * m.a, fillColor());
      return draw(mesh_);
    }
    if (s.kind == segmentKind::rect) {
      rectShape(mesh_, screenRect(s.x, s.y, s.x2, s.y2), fillColor());
      return draw(mesh_);
    }
    if (s.kind == segmentKind::roundRect) {
      canvas::Rect sr = screenRect(s.x, s.y, s.x2, s.y2);
      if (antialias) return fillRoundMesh(sr.x, sr.y, sr.width, sr.height, s.r * m.a, solidPaint(fillColor()));
      // The library's plain rounded rectangle takes a roundness, not a radius.
      float r = roundnessFromRadius(sr.width, sr.height, s.r * m.a) * std::min(sr.width, sr.height) / 2;
      roundRectFill(mesh_, sr, r, kPlainCornerSegments, false, solidPaint(fillColor()));
      return draw(mesh_);
    }
  }
  const meshPaint paint = solidPaint(fillColor());
  for (const subPath& sp : tessellate(path, m)) fillTriangles(triangulate(sp), paint);
}

void Context::strokePath() {
  const matrix3x2& m = state.transform;
  // The dash pattern is read only in the loop at the end of this method, so a lone rectangle or
  // arc is outlined solid.
  const float lw = state.lineWidth;
  if (auto segs = nonMoveSegs(path); segs.size() == 1) {
    const pathSegment& s = segs.front();
    mesh_.clear();
    switch (s.kind) {
      case segmentKind::arc: return strokeArc(s);
      case segmentKind::bezier: {
        // Without a leading move the curve starts at (0, 0); with several, the last one counts.
        Point p0{0, 0};
        for (const pathSegment& prior : path.segs) {
          if (&prior == &s) break;
          p0 = {prior.x, prior.y};  // only leading moves come before the curve
        }
        return strokeBezier(p0, s);
      }
      case segmentKind::rect:
        rectLinesShape(mesh_, screenRect(s.x, s.y, s.x2, s.y2), lw, strokeColor());
        return draw(mesh_);
      case segmentKind::roundRect: {
        canvas::Rect sr = screenRect(s.x, s.y, s.x2, s.y2);
        if (antialias) return strokeRoundMesh(sr.x, sr.y, sr.width, sr.height, s.r * m.a, lw, strokeColor());
        float r = roundnessFromRadius(sr.width, sr.height, s.r * m.a) * std::min(sr.width, sr.height) / 2;
        roundRectStroke(mesh_, sr, r, lw, kPlainCornerSegments, false, solidPaint(strokeColor()));
        return draw(mesh_);
      }
      default: break;
    }
  }
  for (const subPath& sp : tessellate(path, m)) {
    if (sp.size() < 2) continue;
    if (state.lineDash.empty()) {
      strokeSubPath(sp);
    } else {
      strokeDashed(sp);
    }
  }
}

void Context::strokeArc(const pathSegment& s) {
  const matrix3x2& m = state.transform;
  const float r = s.r * m.a, half = state.lineWidth / 2;
  // A line too wide for the radius closes the hole: r = 3 and width 10 give 0 to 8, not -2 to 8.
  const float inner = std::max(0.0f, r - half), outer = r + half;
  Point c = m.transformPoint(s.x, s.y);
  mesh_.clear();
  if (isFullCircle(s)) {
    ringShape(mesh_, c, inner, outer, 0, 360, kCircleRingSegments, strokeColor());
  } else {
    // The ring covers the arc the way the path runs, as its flattening does.
    float end = sweepEnd(s.x2, s.y2, s.anticlockwise);
    ringShape(mesh_, c, inner, outer, s.x2 * kRadToDeg, end * kRadToDeg, ringSegments(r), strokeColor());
  }
  draw(mesh_);
}

void Context::strokeSubPath(const subPath& pts) {
  mesh_.clear();
  if (pts.size() == 2) {
    lineShape(mesh_, pts[0], pts[1], state.lineWidth, strokeColor());
  } else {
    polylineShape(mesh_, pts, state.lineWidth, strokeColor());
  }
  draw(mesh_);
}

// Walks the subpath with the pattern's place (idx, drawing, remaining) carried from one segment to
// the next, so a dash bends round a corner instead of starting afresh. With dash {6, 4} and a line
// of 16, it draws 0 to 6 and 10 to 16.
void Context::strokeDashed(const subPath& pts) {
  const std::vector<float>& dash = state.lineDash;
  auto length = [&](size_t i) { return dash[i] > 0 ? dash[i] : 0.0f; };  // negative or NaN: 0
  float total = 0;
  for (size_t i = 0; i < dash.size(); i++) total += length(i);
  // A pattern with no length would never use up the line and the loop below would not end, so the
  // line is drawn solid.
  if (!(total > 0) || !std::isfinite(total)) {
    mesh_.clear();
    polylineShape(mesh_, pts, state.lineWidth, strokeColor());
    return draw(mesh_);
  }
  const Color color = strokeColor();

  // Start the pattern the offset into it. An odd number of entries runs twice
  // per period, the second time with on and off swapped.
  const float period = dash.size() % 2 ? 2 * total : total;
  float off = std::isfinite(state.lineDashOff) ? std::fmod(state.lineDashOff, period) : 0;
  // fmod keeps the sign, so an offset of -3 in a period of 10 becomes 7.
  if (off < 0) off += period;
  size_t idx = 0;
  bool drawing = true;
  // With dash {6, 4} and offset 8 this takes off 6, moves to the gap and leaves 2 of its 4. The
  // guard bounds the walk at two runs of the list, should rounding leave a remainder.
  for (size_t guard = 0; guard < 2 * dash.size() && off > 0 && off >= length(idx); guard++) {
    off -= length(idx);
    idx = (idx + 1) % dash.size();
    drawing = !drawing;
  }
  float remaining = length(idx) - off;

  Point pen = pts[0];
  for (size_t i = 0; i + 1 < pts.size(); i++) {
    const Point a = pts[i], b = pts[i + 1];
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) continue;
    float done = 0;
    while (done < len) {
      // Each used-up entry flips on and off, which is what swaps them on the second run of an odd
      // list. Entries of length 0 pass through here without drawing.
      if (remaining <= 0) {
        idx = (idx + 1) % dash.size();
        drawing = !drawing;
        remaining = length(idx);
        continue;
      }
      float step;
      if (len - done <= remaining) {
        step = len - done;
        // Set to len exactly, so that the loop ends and next is b itself, free of rounding.
        done = len;
      } else {
        step = remaining;
        done += step;
      }
      Point next = done >= len ? b : Point{a.x + (b.x - a.x) * done / len, a.y + (b.y - a.y) * done / len};
      if (drawing) {
        mesh_.clear();
        lineShape(mesh_, pen, next, state.lineWidth, color);
        draw(mesh_);
      }
      remaining -= step;
      // Moves through gaps too, so the next dash starts where the gap ends.
      pen = next;
    }
  }
}

}  // namespace canvas
