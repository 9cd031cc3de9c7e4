// Drawing on the current target: rectangles, gradients, lines, circles,
// rings and rounded rectangles (as triangle geometry), scissor clipping and
// blend modes. Coordinates are screen coordinates (float or integer pixels).
// Every call does nothing without an open window.
#pragma once

#include <span>

#include "gfx/texture.hpp"
#include "gfx/types.hpp"
#include "gfx/window.hpp"

namespace gfx {

// ---- rectangles ----
void DrawRectangle(int x, int y, int w, int h, Color c);
void DrawRectangleRec(RectF r, Color c);
// An outline of thickness pixels lying inside r.
void DrawRectangleLinesEx(RectF r, float thickness, Color c);
// Left-to-right and top-to-bottom colour gradients over the rectangle.
void DrawRectangleGradientH(int x, int y, int w, int h, Color left, Color right);
void DrawRectangleGradientV(int x, int y, int w, int h, Color top, Color bottom);
// A rectangle with round corners of radius roundness x min(w, h) / 2
// (roundness 0 to 1), each corner made of segments triangles (at least 1).
void DrawRectangleRounded(RectF r, float roundness, int segments, Color c);

// ---- lines and round shapes ----
// A one-pixel line through both end points.
void DrawLine(int x1, int y1, int x2, int y2, Color c);
// A line of the given thickness, as a quad centred on the segment.
void DrawLineEx(Vec2 a, Vec2 b, float thickness, Color c);
void DrawCircle(Vec2 centre, float radius, Color c);
// The part of the ring between the radii from startDeg to endDeg (degrees,
// clockwise from the positive x axis, y growing downwards).
void DrawRing(Vec2 centre, float inner, float outer, float startDeg, float endDeg, int segments, Color c);

// ---- raw geometry ----
struct Vertex {
  Vec2 pos;
  Color color;
  Vec2 uv;  // texture coordinates 0 .. 1; ignored without a texture
};
// Triangles of vertices (three per triangle, or by indices when given),
// optionally textured.
void DrawTriangles(std::span<const Vertex> vertices, std::span<const int> indices = {}, const Texture* tex = nullptr);

// ---- state ----
// Cuts drawing to the rectangle until EndScissorMode; a second call replaces it.
void BeginScissorMode(int x, int y, int w, int h);
void EndScissorMode();
void BeginBlendMode(BlendMode m);
// Back to alpha blending.
void EndBlendMode();

}  // namespace gfx
