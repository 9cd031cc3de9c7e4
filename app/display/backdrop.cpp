// The backdrop below the bar strip (a grey gradient crossed by five engraved
// lines) and the Gaussian drop shadow of a picture or a pop-up menu.
#include "app/display/backdrop.hpp"

#include <algorithm>
#include <cmath>

#include "app/display/display_manager.hpp"
#include "gfx/draw.hpp"

namespace tarvo {

std::vector<double> shadowProfile(int n, double sigma) {
  std::vector<double> p(size_t(4 * n + 1));
  for (int i = 0; i <= 2 * n; i++) {
    const double v = (1 + std::erf((i - n + 0.5) / (std::sqrt(2.0) * sigma))) / 2;
    p[size_t(i)] = v;
    p[size_t(4 * n - i)] = v;
  }
  return p;
}

std::vector<u8> shadowAlphas() {
  const auto p = shadowProfile(36, 10);
  std::vector<u8> a(size_t(kShadowSize) * kShadowSize);
  for (int y = 0; y < kShadowSize; y++) {
    for (int x = 0; x < kShadowSize; x++) a[size_t(y) * kShadowSize + x] = u8(int(p[x] * p[y] * 0.6 * 255 + 0.5));
  }
  return a;
}

void drawBoxShadowAt(const gfx::Texture& tex, float x, float y, float w, float h, float alpha) {
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  const gfx::Color tint{255, 255, 255, u8(int(a * 255 + 0.5f))};
  const gfx::RectF dest{x - 36, y - 36 + 6, w + 72, h + 72};
  if (w < 72 || h < 72) {
    gfx::DrawTexturePro(tex, {0, 0, float(kShadowSize), float(kShadowSize)}, dest, tint);
    return;
  }
  // Nine patches: corners 72x72 kept, the one-pixel middle row and column stretched.
  constexpr float b = 72;
  const float srcX[3] = {0, b, b + 1}, srcW[3] = {b, 1, b};
  const float dstX[3] = {dest.x, dest.x + b, dest.x + dest.w - b}, dstW[3] = {b, dest.w - 2 * b, b};
  const float dstY[3] = {dest.y, dest.y + b, dest.y + dest.h - b}, dstH[3] = {b, dest.h - 2 * b, b};
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) {
      gfx::DrawTexturePro(tex, {srcX[col], srcX[row], srcW[col], srcW[row]},
                          {dstX[col], dstY[row], dstW[col], dstH[row]}, tint);
    }
  }
}

void backdropGaps(i64 w, i64 h, std::span<const gfx::RectF> covered, gapRoom& room, std::vector<gfx::RectF>& out) {
  out.clear();
  if (w <= 0 || h <= 0) return;
  const float fw = float(w), fh = float(h);
  room.inner.clear();
  room.ys.clear();
  room.ys.push_back(0);
  room.ys.push_back(fh);
  for (const gfx::RectF& r : covered) {
    const gfx::RectF s = gfx::SurelyFilled(r);
    const float x0 = std::max(0.0f, s.x), y0 = std::max(0.0f, s.y);
    const float x1 = std::min(fw, s.x + s.w), y1 = std::min(fh, s.y + s.h);
    if (x1 <= x0 || y1 <= y0) continue;
    room.inner.push_back({x0, y0, x1 - x0, y1 - y0});
    room.ys.push_back(y0);
    room.ys.push_back(y1);
  }
  std::ranges::sort(room.ys);
  room.ys.erase(std::unique(room.ys.begin(), room.ys.end()), room.ys.end());
  for (size_t b = 0; b + 1 < room.ys.size(); b++) {
    const float ya = room.ys[b], yb = room.ys[b + 1];
    room.spans.clear();
    for (const gfx::RectF& r : room.inner)
      if (r.y <= ya && r.y + r.h >= yb) room.spans.emplace_back(r.x, r.x + r.w);
    std::ranges::sort(room.spans);
    // A bare part of this band grows the part above it with the same sides.
    const auto bare = [&](float x0, float x1) {
      for (gfx::RectF& o : out) {
        if (o.x == x0 && o.w == x1 - x0 && o.y + o.h == ya) {
          o.h = yb - o.y;
          return;
        }
      }
      out.push_back({x0, ya, x1 - x0, yb - ya});
    };
    float x = 0;
    for (const auto& [x0, x1] : room.spans) {
      if (x0 > x) bare(x, x0);
      x = std::max(x, x1);
    }
    if (x < fw) bare(x, fw);
  }
}

namespace {

// The grey gradient below the strip, its five engraved lines and the shadow
// of the picture rectangle (x, y, pw, ph) when it is large enough for one.
void paintFrame(const gfx::Texture& shadow, i64 top, i64 w, i64 h, float x, float y, float pw, float ph) {
  gfx::DrawRectangleGradientV(0, int(top), int(w), int(h - top), {51, 51, 51, 255}, {26, 26, 26, 255});
  if (h - top >= 13) {
    for (i64 k = 1; k <= 5; k++) {
      const int yk = int(top + (h - top) * k / 6);
      gfx::DrawRectangle(0, yk, int(w), 1, {0, 0, 0, 71});
      gfx::DrawRectangle(0, yk + 1, int(w), 1, {255, 255, 255, 46});
    }
  }
  if (pw >= 72 && ph >= 72) drawBoxShadowAt(shadow, x, y, pw, ph, 1);
}

}  // namespace

void DisplayManager::drawFrame(i64 top, i64 w, i64 h, float x, float y, float pw, float ph, float,
                               std::span<const gfx::RectF> covered) {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  if (top >= h || w <= 0) {
    win->Clear(gfx::kBlack);
    return;
  }
  // The backdrop changes only with the window's size, the strip and the
  // picture's place: it is painted into a texture of the window's size then,
  // and drawn from it in one copy. A high-DPI window, or a frame drawn into a
  // texture of its own, paints it directly (the pixels are the same).
  const gfx::Texture& shadow = shadowTexture();
  backdropCache& c = fit.backdrop;
  const backdropKey key{top, w, h, x, y, pw, ph};
  if (win->ScaleDPI() != 1.0f || SDL_GetRenderTarget(win->Sdl()) != nullptr) {
    win->Clear(gfx::kBlack);
    paintFrame(shadow, top, w, h, x, y, pw, ph);
    return;
  }
  if (!c.tex.Valid() || !(c.key == key)) {
    if (!c.tex.Valid() || c.tex.Width() != int(w) || c.tex.Height() != int(h)) {
      c.tex.Unload();
      auto t = gfx::Texture::Target(int(w), int(h));
      if (!t) {
        win->Clear(gfx::kBlack);
        paintFrame(shadow, top, w, h, x, y, pw, ph);
        return;
      }
      c.tex = std::move(*t);
      (void)c.tex.SetBlend(gfx::BlendMode::None);
    }
    gfx::BeginTextureMode(c.tex);
    win->Clear(gfx::kBlack);
    paintFrame(shadow, top, w, h, x, y, pw, ph);
    gfx::EndTextureMode();
    c.key = key;
    c.plain.Changed();
  } else {
    c.plain.Still(c.tex);
  }
  const gfx::Texture& from = c.plain.Of(c.tex);
  if (covered.empty()) {
    gfx::DrawTexturePro(from, {0, 0, float(w), float(h)}, {0, 0, float(w), float(h)}, gfx::kWhite);
    return;
  }
  // Only the parts left bare are copied, each from its own place.
  backdropGaps(w, h, covered, c.room, c.gaps);
  for (const gfx::RectF& g : c.gaps) gfx::DrawTexturePro(from, g, g, gfx::kWhite);
}

const gfx::Texture& DisplayManager::shadowTexture() {
  frameShadow& s = fit.shadow;
  if (!s.ready) {
    const auto alphas = shadowAlphas();
    std::vector<u8> pix(alphas.size() * 4, 0);
    for (size_t i = 0; i < alphas.size(); i++) pix[i * 4 + 3] = alphas[i];
    if (auto t = gfx::Texture::FromRGBA(kShadowSize, kShadowSize, pix)) {
      s.tex = std::move(*t);
      s.tex.SetFilter(gfx::Filter::Bilinear);
      s.ready = true;
    }
  }
  return s.tex;
}

void DisplayManager::unloadFrameShadow() {
  fit.backdrop.tex.Unload();
  fit.backdrop.plain.Unload();
  fit.tiles.tex.Unload();
  fit.tiles.ready = false;
  if (!fit.shadow.ready) return;
  fit.shadow.tex.Unload();
  fit.shadow.ready = false;
}

}  // namespace tarvo
