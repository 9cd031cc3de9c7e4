// Triangle meshes of the canvas: the paint that colours them, rounded-rectangle
// outlines with the fan and band meshes built on them (the one-pixel feathered
// edge that anti-aliases without a shader), and ear-clipping triangulation.
//
// Every function here is pure: it appends vertices to a Mesh, which the
// context then hands to its Device in one DrawTriangles call.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "canvas/device.hpp"
#include "canvas/geometry.hpp"

namespace canvas {

// A list of triangles, three vertices each.
using Mesh = std::vector<Vertex>;

// How a mesh is coloured and textured. A solid paint sets only colour; a
// gradient runs from colour at row topY to bottom at row bottomY; an image
// paint sets colour to the tint, textured, texture and the two rectangles.
struct meshPaint {
  Color colour;
  bool textured = false;
  Texture texture;
  Rect source;       // in texels; a negative height shows the source upside down
  Rect destination;  // in screen pixels
  bool gradient = false;
  Color bottom;
  float topY = 0, bottomY = 0;

  // The colour at screen row y: each channel rounded from the straight blend of
  // the two colours, y limited to the gradient's rows.
  Color colourAt(float y) const;
  // Texture coordinates of screen point (x, y) when textured, else (0, 0).
  Point uv(float x, float y) const;
  // The vertex at (x, y), its alpha scaled by alphaScale and rounded.
  Vertex vertex(float x, float y, float alphaScale) const;
  // The texture a mesh with this paint is drawn with (0 when untextured).
  TextureId textureId() const { return textured ? texture.id : 0; }
};

// Segments per rounded corner for a radius: ceil(π·r/4), limited to 4..32.
int cornerSegments(float radius);

// The border of a rounded rectangle moved outward by offset (inward when
// negative) about the same corner centres: 4 × (n + 1) points running clockwise
// on the screen from the top-left corner.
std::vector<Point> roundRectOutline(int n, float x, float y, float w, float h, float r, float offset);

// One triangle (centre, point i + 1, point i) per point, wrapping at the end.
void meshFan(Mesh& mesh, std::span<const Point> points, float cx, float cy, float alphaScale, const meshPaint& paint);

// Triangles between two outlines of equal length; closed joins the last points
// to the first. Inner vertices take innerAlpha, outer ones outerAlpha.
void meshBand(Mesh& mesh, std::span<const Point> inner, std::span<const Point> outer, bool closed, float innerAlpha,
              float outerAlpha, const meshPaint& paint);

// A filled rounded rectangle in screen pixels; nothing when w or h is not
// positive. The radius is lowered to half the smaller side. segments per corner
// is cornerSegments(r) when 0. With antialias the edge fades out over one pixel
// centred on the border.
void roundRectFill(Mesh& mesh, Rect rect, float r, int segments, bool antialias, const meshPaint& paint);

// A rounded-rectangle outline of width lw centred on the border; nothing when w,
// h or lw is not positive. segments per corner is cornerSegments(r + lw/2) when
// 0. With antialias both edges fade over one pixel, and a line thinner than a
// pixel becomes a two-pixel ridge whose peak alpha is scaled by lw.
void roundRectStroke(Mesh& mesh, Rect rect, float r, float lw, int segments, bool antialias, const meshPaint& paint);

using Triangle = std::array<Point, 3>;

// Ear clipping of one closed polygon (a repeated closing point is ignored).
// Returns no triangles for fewer than three distinct points or a signed area
// of 0 (a bow-tie, collinear points), at most points - 2 otherwise; each
// triangle turns the same way whichever way the polygon runs.
std::vector<Triangle> triangulate(std::span<const Point> points);

// Each triangle (p0, p1, p2) as the vertices p0, p2, p1 with the paint.
void meshTriangles(Mesh& mesh, std::span<const Triangle> triangles, const meshPaint& paint);

}  // namespace canvas
