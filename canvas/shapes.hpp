// Solid shapes as triangles: the circles, rings, rectangles, thick lines and
// polylines, and textured rectangles that the canvas's fast paths and strokes
// are made of. Each appends to a Mesh (see mesh.hpp); none anti-aliases.
#pragma once

#include <span>

#include "canvas/mesh.hpp"

namespace canvas {

// Segments of a filled circle, whatever its size.
inline constexpr int kCircleSegments = 36;

// A filled circle as a fan of kCircleSegments triangles; nothing when r ≤ 0.
void circleShape(Mesh& mesh, Point centre, float r, Color color);

// A ring between two radii from startDeg to endDeg (degrees, growing
// clockwise on the screen) as segments quads of two triangles each.
void ringShape(Mesh& mesh, Point centre, float inner, float outer, float startDeg, float endDeg, int segments,
               Color color);

// A filled rectangle (two triangles); nothing when a side is not positive.
void rectShape(Mesh& mesh, Rect rect, Color color);

// The border of a rectangle drawn inside it, thick pixels wide (a thickness
// beyond half the smaller side fills it); nothing when a side or the
// thickness is not positive.
void rectLinesShape(Mesh& mesh, Rect rect, float thick, Color color);

// A line thick pixels wide with square-cut ends flush with a and b; nothing
// when a equals b or thick is not positive.
void lineShape(Mesh& mesh, Point a, Point b, float thick, Color color);

// A polyline thick pixels wide with mitred joins (the mitre is limited to
// twice the half-width); a polyline whose last point repeats its first is
// joined there too. Repeated points are skipped; nothing for fewer than two
// distinct points.
void polylineShape(Mesh& mesh, std::span<const Point> points, float thick, Color color);

// The source rectangle of texture (in texels) drawn into dest, tinted.
void textureShape(Mesh& mesh, const Texture& texture, Rect source, Rect dest, Color tint);

}  // namespace canvas
