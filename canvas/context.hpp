// canvas::Context: a small vector drawing layer in the manner of the HTML
// canvas 2D context (colours, line width, global alpha, a 2 × 3 transform,
// paths, dashes and soft shadows) that draws at once through a Device.
//
// How to use it:
//   auto cache = canvas::NewSharedCache();                 // once per owner
//   auto ctx = canvas::NewContext(device, w, h, *cache);   // once per owner
//   ctx->SetAntialias(true);
//   ctx->SetFillColor({40, 40, 48, 255});
//   ctx->FillRoundRect(10, 10, 120, 40, 6);                // inside the frame's drawing
//   ctx->BeginPath(); ctx->MoveTo(0, 0); ctx->LineTo(50, 20); ctx->Stroke();
//
// Fill and Stroke consume the path: to fill and outline one shape, build the
// path twice. Nothing reports an error; empty or degenerate shapes draw
// nothing. A context is used on the drawing thread only and is not locked.
// The device and the cache must outlive the context; the owner releases the
// cache's textures with SharedCache::Unload.
#pragma once

#include <memory>
#include <vector>

#include "canvas/cache.hpp"
#include "canvas/device.hpp"
#include "canvas/geometry.hpp"
#include "canvas/mesh.hpp"
#include "canvas/path.hpp"

namespace canvas {

// The drawing state. Owners normally change it through the setters; the
// shadow fields are set directly.
struct canvasState {
  Color fillStyle{0, 0, 0, 255};
  Color strokeStyle{0, 0, 0, 255};
  float lineWidth = 1;          // never scaled by the transform
  float globalAlpha = 1;        // scales the alpha of every drawing colour (not of shadows)
  std::vector<float> lineDash;  // dash lengths, on and off alternately
  float lineDashOff = 0;        // how far into the pattern a subpath starts
  Color shadowColor{0, 0, 0, 0};
  float shadowBlur = 0, shadowOffX = 0, shadowOffY = 0;
  int lineCap = 0, lineJoin = 0;  // kept, not read: strokes end square and join mitred
  bool smoothing = true;          // images drawn bilinear (else nearest-point)
  matrix3x2 transform = identityMatrix;
};

inline const canvasState defaultState{};

class Context {
 public:
  Context(Device& device, i32 width, i32 height, SharedCache& cache);

  i32 width, height;  // the size given at creation
  canvasState state;
  pathBuffer path;
  bool antialias = false;

  void SetFillColor(Color c) { state.fillStyle = c; }
  void SetStrokeColor(Color c) { state.strokeStyle = c; }
  void SetLineWidth(float w) { state.lineWidth = w; }
  void SetLineCap(int cap) { state.lineCap = cap; }
  void SetAntialias(bool on) { antialias = on; }

  // Path building. MoveTo, LineTo, ArcTo and BezierCurveTo move the current
  // point to their end; Arc to centre + radius·(cos end, sin end); Rect to
  // (x, y); RoundRect leaves it.
  void BeginPath() { path.reset(); }
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  // Angles in radians from the x axis toward y (clockwise on the screen).
  void Arc(float x, float y, float radius, float start, float end, bool anticlockwise);
  // The corner from the current point through (x1, y1) toward (x2, y2),
  // rounded with the radius.
  void ArcTo(float x1, float y1, float x2, float y2, float radius);
  void BezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void Rect(float x, float y, float w, float h);
  void RoundRect(float x, float y, float w, float h, float radius);
  void ClosePath();

  // Fill or stroke the path with the current state, then empty it; nothing
  // without a path. Inner subpaths overdraw outer ones (no holes).
  void Fill();
  void Stroke();

  // Shapes built as one-segment paths. FillRoundRect and FillCircle draw the
  // shadow first when the state's shadow is active.
  void FillRoundRect(float x, float y, float w, float h, float r);
  void StrokeRoundRect(float x, float y, float w, float h, float r);
  void FillCircle(float cx, float cy, float r);
  void StrokeCircle(float cx, float cy, float r);

  // A rounded rectangle filled or outlined (with the line width) with a
  // vertical gradient from top to bottom over its height.
  void FillRoundRectGradient(Color top, Color bottom, float x, float y, float w, float h, float r);
  void StrokeRoundRectGradient(Color top, Color bottom, float x, float y, float w, float h, float r);

  // Part of a texture (source in texels; a negative height flips it) drawn into
  // a rectangle with rounded corners, filtered by the state's smoothing.
  void DrawImageRoundedCropped(const Texture& texture, float sx, float sy, float sw, float sh, float dx, float dy,
                               float dw, float dh, float r);

 private:
  // context.cpp
  Color fillColor() const;
  Color strokeColor() const;
  canvas::Rect screenRect(float x, float y, float w, float h) const;
  void draw(const Mesh& mesh, TextureId texture = 0);
  void fillPath();
  void strokePath();
  void strokeArc(const pathSegment& s);
  void strokeSubPath(const subPath& pts);
  void strokeDashed(const subPath& pts);
  // context_mesh.cpp
  void fillRoundMesh(float x, float y, float w, float h, float r, const meshPaint& paint);
  void strokeRoundMeshPaint(float x, float y, float w, float h, float r, float lw, const meshPaint& paint);
  void strokeRoundMesh(float x, float y, float w, float h, float r, float lw, Color c);
  void fillTriangles(std::span<const Triangle> triangles, const meshPaint& paint);
  meshPaint verticalPaint(Color top, Color bottom, float topY, float bottomY) const;
  Color imageTint() const;
  void imageFilter(const Texture& texture);
  // shadow.cpp
  bool shadowActive() const;
  void drawShadowForRoundRect(float x, float y, float w, float h, float r);
  void drawShadowTexture(const std::string& key, float x, float y, float w, float h, float r);
  void strokeBezier(Point p0, const pathSegment& s);

  Device* device_;
  SharedCache* cache;
  Mesh mesh_;  // scratch, reused between draws
};

// A context of the given size drawing through device, with the default state,
// an empty path and antialias off.
std::unique_ptr<Context> NewContext(Device& device, i32 width, i32 height, SharedCache& cache);

// The colour with its alpha scaled by globalAlpha (unchanged when it is 1 or more).
Color applyAlpha(Color c, float globalAlpha);

// 0 for a side of 0 or less, else min(1, 2·radius / smaller side).
float roundnessFromRadius(float w, float h, float radius);

// Ring segments of a stroked partial arc of screen radius r: trunc(π·r/4)
// limited to 16..128.
int ringSegments(float r);

}  // namespace canvas
