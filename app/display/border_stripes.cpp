// The border texture: each row painted in the colour the beam drew its line
// in, from the frame's colour changes and the model's line timing.
#include "app/display/border_stripes.hpp"

#include <algorithm>
#include <cmath>

#include "app/display/display_manager.hpp"

namespace tarvo {

BorderRows borderRows(const BeamTiming& beam, double pictureTop, double screenH, double borderedH, int textureH) {
  const double linesPerPictureRow = screenH > 0 ? 192 / screenH : 1;
  const double picturePerTexture = textureH > 0 ? borderedH / textureH : 1;
  return {double(beam.firstScreenLine) - pictureTop * linesPerPictureRow, picturePerTexture * linesPerPictureRow};
}

std::vector<BorderBand> borderBands(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame,
                                    i64 lineLength, const BorderRows& rows, u8 start, int H) {
  const u64 T = cyclesPerFrame > 0 ? u64(cyclesPerFrame) : 70000;
  std::vector<BorderBand> bands;
  u8 colour = start;
  size_t next = 0;
  for (int y = 0; y < H; y++) {
    const i64 line = i64(std::floor(rows.firstLine + y * rows.linesPerRow));
    const u64 t = u64(std::max<i64>(0, line * lineLength));
    for (; next < changes.size(); next++) {
      // A change stamped before the origin wraps to a huge difference.
      const u64 d = changes[next].Cycle - origin;
      if (d >= T) continue;
      if (d > t) break;
      colour = changes[next].Color;
    }
    const u8 c = colour & 7;
    if (!bands.empty() && bands.back().colour == c)
      bands.back().rows++;
    else
      bands.push_back({y, 1, c});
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
    const auto [bw, bh] = borderedSize();
    const double pictureTop = double(isStandardRenderer() ? borderTop + 8 : borderTop);
    const int H = borderTexture.Height();
    const BorderRows rows = borderRows(beam, pictureTop, double(screenH), double(bh), H);
    const int W = borderTexture.Width();
    for (const BorderBand& b : borderBands(changes, origin, cyclesPerFrame, beam.lineLength, rows, colour, H)) {
      if (b.colour == (colour & 7)) continue;  // the clear colour already
      const RGBA c = spectrumPalette[b.colour];
      gfx::DrawRectangle(0, b.y, W, b.rows, {c.r, c.g, c.b, c.a});
    }
  }
  gfx::EndTextureMode();
}

}  // namespace tarvo
