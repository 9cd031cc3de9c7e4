// The context's anti-aliased rounded meshes, gradients, rounded images and
// filled triangles.
#include <cmath>

#include "canvas/context.hpp"

namespace canvas {

// The mesh builders append, so mesh_, a buffer shared by the mesh methods here, must be emptied
// first or the previous shape is drawn again. Coordinates are already screen pixels. The 0 lets
// roundRectFill pick the corner segments from the radius.
void Context::fillRoundMesh(float x, float y, float w, float h, float r, const meshPaint& paint) {
  mesh_.clear();
  roundRectFill(mesh_, {x, y, w, h}, r, 0, antialias, paint);
  draw(mesh_, paint.textureId());
}

void Context::strokeRoundMeshPaint(float x, float y, float w, float h, float r, float lw, const meshPaint& paint) {
  mesh_.clear();
  roundRectStroke(mesh_, {x, y, w, h}, r, lw, 0, antialias, paint);
  draw(mesh_, paint.textureId());
}

// A default paint has gradient and textured off, so colourAt gives c at every row and textureId
// gives 0.
void Context::strokeRoundMesh(float x, float y, float w, float h, float r, float lw, Color c) {
  meshPaint paint;
  paint.colour = c;
  strokeRoundMeshPaint(x, y, w, h, r, lw, paint);
}

void Context::fillTriangles(std::span<const Triangle> triangles, const meshPaint& paint) {
  mesh_.clear();
  meshTriangles(mesh_, triangles, paint);
  draw(mesh_, paint.textureId());
}

meshPaint Context::verticalPaint(Color top, Color bottom, float topY, float bottomY) const {
  meshPaint p;
  p.colour = top;
  p.bottom = bottom;
  p.gradient = true;
  p.topY = topY;
  p.bottomY = bottomY;
  return p;
}

// The device multiplies texel by vertex colour, so white keeps the image's own colours and only
// alpha carries globalAlpha.
Color Context::imageTint() const { return applyAlpha({255, 255, 255, 255}, state.globalAlpha); }

void Context::imageFilter(const Texture& texture) {
  device_->SetTextureFilter(texture.id, state.smoothing ? TextureFilter::Bilinear : TextureFilter::Point);
}

void Context::FillRoundRectGradient(Color top, Color bottom, float x, float y, float w, float h, float r) {
  top = applyAlpha(top, state.globalAlpha);
  bottom = applyAlpha(bottom, state.globalAlpha);
  canvas::Rect sr = screenRect(x, y, w, h);
  // The gradient rows come from the screen rectangle because colourAt is asked about screen rows,
  // after the transform.
  fillRoundMesh(sr.x, sr.y, sr.width, sr.height, r * state.transform.a,
                verticalPaint(top, bottom, sr.y, sr.y + sr.height));
}

void Context::StrokeRoundRectGradient(Color top, Color bottom, float x, float y, float w, float h, float r) {
  top = applyAlpha(top, state.globalAlpha);
  bottom = applyAlpha(bottom, state.globalAlpha);
  canvas::Rect sr = screenRect(x, y, w, h);
  // The line width goes in unscaled, unlike the radius. The half of the stroke outside the
  // rectangle takes the nearest end colour, as colourAt limits y.
  strokeRoundMeshPaint(sr.x, sr.y, sr.width, sr.height, r * state.transform.a, state.lineWidth,
                       verticalPaint(top, bottom, sr.y, sr.y + sr.height));
}

void Context::DrawImageRoundedCropped(const Texture& texture, float sx, float sy, float sw, float sh, float dx,
                                      float dy, float dw, float dh, float r) {
  imageFilter(texture);
  meshPaint paint;
  paint.colour = imageTint();
  paint.textured = true;
  paint.texture = texture;
  paint.source = {sx, sy, sw, sh};
  // uv maps this same rectangle onto the source, so it must match the mesh's rectangle for the
  // image to fill the shape exactly.
  paint.destination = screenRect(dx, dy, dw, dh);
  const canvas::Rect& d = paint.destination;
  fillRoundMesh(d.x, d.y, d.width, d.height, r * state.transform.a, paint);
}

}  // namespace canvas
