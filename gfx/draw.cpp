// Shapes as SDL draw calls and triangle geometry.
#include "gfx/draw.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace gfx {

namespace {

// Turns shape calls into SDL renderer work on the current window. Flat rectangles and plain lines
// go through prepare, which sets blend mode and colour on the renderer; other shapes collect
// coloured triangles with quad and fan, and geometry submits them in one call. Each path counts
// its draw and reads the blend mode stored in the window, so a mode change affects later draws
// only.
SDL_BlendMode sdlBlend(BlendMode m) {
  switch (m) {
    case BlendMode::Alpha: return SDL_BLENDMODE_BLEND;
    case BlendMode::Additive: return SDL_BLENDMODE_ADD;
    case BlendMode::Multiplied: return SDL_BLENDMODE_MUL;
    case BlendMode::None: return SDL_BLENDMODE_NONE;
  }
  return SDL_BLENDMODE_BLEND;
}

// The renderer, set up for a flat draw in colour c, or null without a window.
SDL_Renderer* prepare(Color c) {
  Window* w = Current();
  if (!w) return nullptr;
  w->Counts().draws++;
  // An opaque colour blended over anything gives itself: drawn without
  // blending, the pixels are the same and cost less to fill.
  const BlendMode m = c.a == 255 && w->Blend() == BlendMode::Alpha ? BlendMode::None : w->Blend();
  // The renderer keeps blend mode and colour between calls, so both are set again for each draw.
  SDL_SetRenderDrawBlendMode(w->Sdl(), sdlBlend(m));
  SDL_SetRenderDrawColor(w->Sdl(), c.r, c.g, c.b, c.a);
  return w->Sdl();
}

SDL_Vertex vtx(float x, float y, Color c) { return {{x, y}, {c.r, c.g, c.b, c.a}, {0, 0}}; }

// With no indices, SDL takes the vertices three at a time in order, which is how quad and fan
// append them. The window's blend mode is used unchanged, as each vertex carries its own alpha.
void geometry(const std::vector<SDL_Vertex>& v, const std::vector<int>& idx = {}) {
  Window* w = Current();
  if (!w || v.empty()) return;
  w->Counts().draws++;
  SDL_SetRenderDrawBlendMode(w->Sdl(), sdlBlend(w->Blend()));
  SDL_RenderGeometry(w->Sdl(), nullptr, v.data(), int(v.size()), idx.empty() ? nullptr : idx.data(), int(idx.size()));
}

// A quad as two triangles: a b c, a c d.
void quad(std::vector<SDL_Vertex>& v, SDL_Vertex a, SDL_Vertex b, SDL_Vertex c, SDL_Vertex d) {
  v.insert(v.end(), {a, b, c, a, c, d});
}

// A pie slice fan of a circle piece, appended as triangles.
void fan(std::vector<SDL_Vertex>& v, float cx, float cy, float r, float a0, float a1, int segments, Color c) {
  // Divides by segments, so callers must pass at least 1.
  const float step = (a1 - a0) / float(segments);
  for (int i = 0; i < segments; ++i) {
    // Each start angle is computed from a0 rather than summed, so rounding does not build up along
    // the arc.
    const float s = a0 + step * float(i), e = s + step;
    v.push_back(vtx(cx, cy, c));
    v.push_back(vtx(cx + r * std::cos(s), cy + r * std::sin(s), c));
    v.push_back(vtx(cx + r * std::cos(e), cy + r * std::sin(e), c));
  }
}

// More segments for larger circles, within 8 to 128: radius 2 gives 2 + 4 = 6, raised to 8; radius
// 20 gives 15 + 4 = 19.
int segmentsFor(float radius) { return std::clamp(int(std::ceil(radius * 0.75f)) + 4, 8, 128); }

}  // namespace

void DrawRectangle(int x, int y, int w, int h, Color c) {
  if (w <= 0 || h <= 0) return;
  if (SDL_Renderer* r = prepare(c)) {
    const SDL_Rect rc{x, y, w, h};
    SDL_RenderFillRect(r, &rc);
  }
}

void DrawRectangleRec(RectF rf, Color c) {
  if (rf.w <= 0 || rf.h <= 0) return;
  if (SDL_Renderer* r = prepare(c)) {
    const SDL_FRect rc{rf.x, rf.y, rf.w, rf.h};
    SDL_RenderFillRectF(r, &rc);
  }
}

void DrawRectangleLinesEx(RectF r, float t, Color c) {
  if (r.w <= 0 || r.h <= 0 || t <= 0) return;
  // At most half the shorter side: a 10 x 6 rectangle with t = 5 gets 3, so top and bottom fill it
  // and the zero-height sides are skipped by DrawRectangleRec.
  t = std::min({t, r.w / 2, r.h / 2});
  // Top and bottom full width, the sides between them, so no pixel is drawn twice.
  DrawRectangleRec({r.x, r.y, r.w, t}, c);
  DrawRectangleRec({r.x, r.y + r.h - t, r.w, t}, c);
  DrawRectangleRec({r.x, r.y + t, t, r.h - 2 * t}, c);
  DrawRectangleRec({r.x + r.w - t, r.y + t, t, r.h - 2 * t}, c);
}

void DrawRectangleGradientH(int x, int y, int w, int h, Color left, Color right) {
  if (w <= 0 || h <= 0) return;
  std::vector<SDL_Vertex> v;
  const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
  // Both left corners carry one colour and both right corners the other; SDL interpolates between
  // them.
  quad(v, vtx(x0, y0, left), vtx(x1, y0, right), vtx(x1, y1, right), vtx(x0, y1, left));
  geometry(v);
}

void DrawRectangleGradientV(int x, int y, int w, int h, Color top, Color bottom) {
  if (w <= 0 || h <= 0) return;
  std::vector<SDL_Vertex> v;
  const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
  quad(v, vtx(x0, y0, top), vtx(x1, y0, top), vtx(x1, y1, bottom), vtx(x0, y1, bottom));
  geometry(v);
}

void DrawRectangleRounded(RectF r, float roundness, int segments, Color c) {
  if (r.w <= 0 || r.h <= 0) return;
  // A 20 x 14 rectangle with roundness 1 gets radius 7, so its short sides become half circles.
  const float rad = std::clamp(roundness, 0.0f, 1.0f) * std::min(r.w, r.h) / 2;
  if (rad < 0.5f) return DrawRectangleRec(r, c);
  segments = std::max(segments, 1);
  std::vector<SDL_Vertex> v;
  const float l = r.x, t = r.y, rr = r.x + r.w, b = r.y + r.h;
  // The cross of three bands, then the four corner fans.
  quad(v, vtx(l + rad, t, c), vtx(rr - rad, t, c), vtx(rr - rad, b, c), vtx(l + rad, b, c));
  // The side bands stop at the corner squares and the middle band; overlapping areas would be
  // blended twice with a translucent colour.
  quad(v, vtx(l, t + rad, c), vtx(l + rad, t + rad, c), vtx(l + rad, b - rad, c), vtx(l, b - rad, c));
  quad(v, vtx(rr - rad, t + rad, c), vtx(rr, t + rad, c), vtx(rr, b - rad, c), vtx(rr - rad, b - rad, c));
  constexpr float pi = std::numbers::pi_v<float>;
  // With y growing downwards, angles run clockwise: pi points left and 1.5 pi up, which is the top
  // left corner.
  fan(v, l + rad, t + rad, rad, pi, 1.5f * pi, segments, c);
  fan(v, rr - rad, t + rad, rad, 1.5f * pi, 2 * pi, segments, c);
  fan(v, rr - rad, b - rad, rad, 0, 0.5f * pi, segments, c);
  fan(v, l + rad, b - rad, rad, 0.5f * pi, pi, segments, c);
  geometry(v);
}

void DrawLine(int x1, int y1, int x2, int y2, Color c) {
  if (SDL_Renderer* r = prepare(c)) SDL_RenderDrawLine(r, x1, y1, x2, y2);
}

void DrawLineEx(Vec2 a, Vec2 b, float thickness, Color c) {
  const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
  // A zero length must return here, before the division by len.
  if (len <= 0 || thickness <= 0) return;
  // The normal scaled to half the thickness: from (30, 40) to (60, 40) with thickness 4 it is (0,
  // 2), so the quad spans y 38 to 42.
  const float nx = -dy / len * thickness / 2, ny = dx / len * thickness / 2;
  std::vector<SDL_Vertex> v;
  quad(v, vtx(a.x + nx, a.y + ny, c), vtx(b.x + nx, b.y + ny, c), vtx(b.x - nx, b.y - ny, c),
       vtx(a.x - nx, a.y - ny, c));
  geometry(v);
}

void DrawCircle(Vec2 centre, float radius, Color c) {
  if (radius <= 0) return;
  std::vector<SDL_Vertex> v;
  fan(v, centre.x, centre.y, radius, 0, 2 * std::numbers::pi_v<float>, segmentsFor(radius), c);
  geometry(v);
}

void DrawRing(Vec2 centre, float inner, float outer, float startDeg, float endDeg, int segments, Color c) {
  if (outer <= 0 || inner >= outer || startDeg == endDeg) return;
  // Clamped after the test above, so inner stays below outer.
  inner = std::max(inner, 0.0f);
  segments = std::max(segments, 1);
  constexpr float rad = std::numbers::pi_v<float> / 180;
  // The step is negative when endDeg is below startDeg, and the ring is then walked backwards.
  // From 0 to 360 in 32 segments it is 11.25 degrees.
  const float a0 = startDeg * rad, step = (endDeg - startDeg) * rad / float(segments);
  std::vector<SDL_Vertex> v;
  for (int i = 0; i < segments; ++i) {
    const float s = a0 + step * float(i), e = s + step;
    const float cs = std::cos(s), ss = std::sin(s), ce = std::cos(e), se = std::sin(e);
    quad(v, vtx(centre.x + inner * cs, centre.y + inner * ss, c), vtx(centre.x + outer * cs, centre.y + outer * ss, c),
         vtx(centre.x + outer * ce, centre.y + outer * se, c), vtx(centre.x + inner * ce, centre.y + inner * se, c));
  }
  geometry(v);
}

void DrawTriangles(std::span<const Vertex> vertices, std::span<const int> indices, const Texture* tex) {
  Window* w = Current();
  if (!w || vertices.empty()) return;
  w->Counts().draws++;
  std::vector<SDL_Vertex> v;
  v.reserve(vertices.size());
  for (const Vertex& p : vertices)
    v.push_back({{p.pos.x, p.pos.y}, {p.color.r, p.color.g, p.color.b, p.color.a}, {p.uv.x, p.uv.y}});
  // A null or invalid texture falls back to plain vertex colours.
  SDL_Texture* t = tex && tex->Valid() ? tex->Sdl() : nullptr;
  if (t) {
    // Colour and alpha modulation stay on a texture between draws; resetting them leaves the
    // vertex colours as the only tint.
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    SDL_SetTextureBlendMode(t, sdlBlend(w->Blend()));
  } else {
    // Without a texture SDL blends geometry by the renderer's draw mode; with one, by the
    // texture's own.
    SDL_SetRenderDrawBlendMode(w->Sdl(), sdlBlend(w->Blend()));
  }
  SDL_RenderGeometry(w->Sdl(), t, v.data(), int(v.size()), indices.empty() ? nullptr : indices.data(),
                     int(indices.size()));
}

void BeginScissorMode(int x, int y, int w, int h) {
  if (Window* win = Current()) {
    const SDL_Rect r{x, y, std::max(w, 0), std::max(h, 0)};
    SDL_RenderSetClipRect(win->Sdl(), &r);
  }
}

void EndScissorMode() {
  // A null rectangle turns clipping off altogether.
  if (Window* win = Current()) SDL_RenderSetClipRect(win->Sdl(), nullptr);
}

void BeginBlendMode(BlendMode m) {
  if (Window* win = Current()) win->SetBlend(m);
}

// Sets alpha, not the mode in force before, so blend sections do not nest: ending an inner one
// ends the outer too.
void EndBlendMode() { BeginBlendMode(BlendMode::Alpha); }

}  // namespace gfx
