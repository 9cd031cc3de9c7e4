// Soft shadows under rounded rectangles and the strokes of lone bezier curves:
// both rasterised once on the CPU, kept in the shared cache as textures, and
// drawn as textured rectangles.
#include <algorithm>
#include <cmath>

#include "canvas/context.hpp"
#include "canvas/raster.hpp"
#include "canvas/shapes.hpp"

namespace canvas {

namespace {

// Blurs beyond this many pixels are taken as this many; the picture would
// reach its size limit long before.
constexpr float kMaxBlur = 1024;

}  // namespace

bool Context::shadowActive() const {
  const canvasState& s = state;
  return s.shadowColor.a != 0 && (s.shadowBlur > 0 || s.shadowOffX != 0 || s.shadowOffY != 0);
}

void Context::drawShadowForRoundRect(float x, float y, float w, float h, float r) {
  if (!shadowActive()) return;
  const matrix3x2& m = state.transform;
  const float sw = w * m.a, sh = h * m.d, sr = r * m.a;
  const Point at = m.transformPoint(x, y);
  const Color c = state.shadowColor;
  drawShadowTexture(shadowCacheKey(c, state.shadowBlur, sw, sh, shadowCacheKey(c, sr, 0, 0, "rrect")), at.x, at.y, sw,
                    sh, sr);
}

void Context::drawShadowTexture(const std::string& key, float x, float y, float w, float h, float r) {
  // Whole pixels of blur, halves away from zero, at least 1.
  const float rounded = std::round(state.shadowBlur);
  const int b = rounded >= 1 ? int(std::min(rounded, kMaxBlur)) : 1;
  const int margin = 2 * b;

  Texture tex;
  if (auto hit = cache->lookupShadow(key)) {
    tex = *hit;
  } else {
    Picture pic = rasterRoundRect(pictureSide(w + 2 * float(margin)), pictureSide(h + 2 * float(margin)),
                                  {float(margin), float(margin), w, h}, r, state.shadowColor);
    blurPicture(pic, std::max(1, b / 2));
    tex = device_->LoadTexture(pic.width, pic.height, pic.rgba);
    if (tex.id == 0) return;
    cache->storeShadow(key, tex);
  }
  mesh_.clear();
  textureShape(
      mesh_, tex, {0, 0, float(tex.width), float(tex.height)},
      {x + state.shadowOffX - float(margin), y + state.shadowOffY - float(margin), float(tex.width), float(tex.height)},
      {255, 255, 255, 255});
  draw(mesh_, tex.id);
}

void Context::strokeBezier(Point start, const pathSegment& s) {
  const matrix3x2& m = state.transform;
  auto screen = [&m](float x, float y) { return Point{x * m.a + m.e, y * m.d + m.f}; };
  const Point p[4] = {screen(start.x, start.y), screen(s.x, s.y), screen(s.x2, s.y2), screen(s.x3, s.y3)};
  const float lw = state.lineWidth;
  const std::string key = bezierCacheKey(p[0], p[1], p[2], p[3], lw);

  const float pad = 2 + 2 * lw;
  float minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
  for (const Point& q : p) {
    minX = std::min(minX, q.x), minY = std::min(minY, q.y);
    maxX = std::max(maxX, q.x), maxY = std::max(maxY, q.y);
  }
  const Point origin{minX - pad, minY - pad};

  Texture tex;
  if (auto hit = cache->lookupShadow(key)) {
    tex = *hit;
  } else {
    // trunc(extent + 1) pixels each way.
    Picture pic = rasterBezier(pictureSide(maxX + pad - origin.x + 0.5f), pictureSide(maxY + pad - origin.y + 0.5f),
                               {-origin.x, -origin.y}, p[0], p[1], p[2], p[3], lw);
    tex = device_->LoadTexture(pic.width, pic.height, pic.rgba);
    if (tex.id == 0) return;
    device_->SetTextureFilter(tex.id, TextureFilter::Bilinear);
    cache->storeShadow(key, tex);
  }
  mesh_.clear();
  textureShape(mesh_, tex, {0, 0, float(tex.width), float(tex.height)},
               {origin.x, origin.y, float(tex.width), float(tex.height)}, strokeColor());
  draw(mesh_, tex.id);
}

}  // namespace canvas
