// The border texture: cleared to the border colour, then painted with the
// frame's colour changes as stripes, the frame time mapped onto the texture's
// height and the pattern repeated from the top until the texture is full.
#include "app/display/border_stripes.hpp"

#include "app/display/display_manager.hpp"

namespace tarvo {

std::vector<BorderStripe> borderStripes(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame,
                                        u8 start, double& lastFraction) {
  const u64 T = cyclesPerFrame > 0 ? u64(cyclesPerFrame) : 70000;
  std::vector<BorderStripe> stripes;
  u8 colour = start;
  double f = 0;
  for (const BorderChange& ch : changes) {
    // A change stamped before the origin wraps to a huge difference.
    const u64 d = ch.Cycle - origin;
    if (d >= T) continue;
    const double h = double(d) / double(T);
    if (h > f) stripes.push_back({h - f, colour});
    colour = ch.Color;
    f = h;
  }
  lastFraction = f;
  return stripes;
}

std::vector<BorderBand> borderBands(std::span<const BorderStripe> stripes, double lastFraction, int H) {
  std::vector<BorderBand> bands;
  if (stripes.empty() || lastFraction <= 0) return bands;
  const i64 passes = i64(1 / lastFraction) + 1;
  int y = 0;
  for (i64 pass = 0; pass < passes && y < H; pass++) {
    for (const BorderStripe& s : stripes) {
      const int rows = std::min(int(H * s.fraction), H - y);
      if (rows > 0) bands.push_back({y, rows, u8(s.colour & 7)});
      y += rows;
      if (y >= H) break;
    }
  }
  return bands;
}

void DisplayManager::renderBorderStripes(std::span<const BorderChange> changes, u64 origin, u8 colour) {
  if (!borderTextureReady) return;
  gfx::Window* win = gfx::Current();
  if (!win) return;
  gfx::BeginTextureMode(borderTexture);
  const RGBA base = spectrumPalette[colour & 7];
  win->Clear({base.r, base.g, base.b, base.a});
  if (borderStripesEnabled && !changes.empty()) {
    double last = 0;
    const auto stripes = borderStripes(changes, origin, cyclesPerFrame, colour, last);
    const int W = borderTexture.Width();
    for (const BorderBand& b : borderBands(stripes, last, borderTexture.Height())) {
      const RGBA c = spectrumPalette[b.colour];
      gfx::DrawRectangle(0, b.y, W, b.rows, {c.r, c.g, c.b, c.a});
    }
  }
  gfx::EndTextureMode();
}

}  // namespace tarvo
