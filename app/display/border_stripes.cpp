// The border texture: each row painted in the colour the beam drew its line
// in, from the frame's colour changes and the model's line timing.
#include "app/display/border_stripes.hpp"

#include <algorithm>
#include <cmath>

#include "app/display/display_manager.hpp"

namespace tarvo {

// Two ratios are multiplied here: beam lines per picture row (192 / screenH) and picture rows per
// texture row (borderedH / textureH). Row 0 lies pictureTop rows above the first screen line, so
// 64 - 24 = 40. A height of zero or less makes its ratio 1 instead of dividing by it.
BorderRows borderRows(const BeamTiming& beam, double pictureTop, double screenH, double borderedH, int textureH) {
  const double linesPerPictureRow = screenH > 0 ? 192 / screenH : 1;
  const double picturePerTexture = textureH > 0 ? borderedH / textureH : 1;
  return {double(beam.firstScreenLine) - pictureTop * linesPerPictureRow, picturePerTexture * linesPerPictureRow};
}

// One pass serves all rows: next is not reset between them, which works because t never falls from
// row to row while linesPerRow is not negative.
void borderRowColours(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame, i64 lineLength,
                      const BorderRows& rows, u8 start, std::span<u8> out) {
  const u64 T = cyclesPerFrame > 0 ? u64(cyclesPerFrame) : 70000;
  u8 colour = start;
  size_t next = 0;
  for (size_t y = 0; y < out.size(); y++) {
    const i64 line = i64(std::floor(rows.firstLine + double(y) * rows.linesPerRow));
    const u64 t = u64(std::max<i64>(0, line * lineLength));
    for (; next < changes.size(); next++) {
      // A change stamped before the origin wraps to a huge difference.
      const u64 d = changes[next].Cycle - origin;
      if (d >= T) continue;
      // A change exactly at t still counts for this row; a later one stays at next for the rows
      // below.
      if (d > t) break;
      colour = changes[next].Color;
    }
    out[y] = colour & 7;
  }
}

std::vector<BorderBand> borderBands(std::span<const BorderChange> changes, u64 origin, i64 cyclesPerFrame,
                                    i64 lineLength, const BorderRows& rows, u8 start, int H) {
  std::vector<u8> colours(size_t(std::max(H, 0)));
  borderRowColours(changes, origin, cyclesPerFrame, lineLength, rows, start, colours);
  std::vector<BorderBand> bands;
  for (int y = 0; y < H; y++) {
    const u8 c = colours[size_t(y)];
    if (!bands.empty() && bands.back().colour == c)
      bands.back().rows++;
    else
      bands.push_back({y, 1, c});
  }
  return bands;
}

void DisplayManager::borderRowsOfFrame(std::span<const BorderChange> changes, u64 origin, u8 colour,
                                       std::span<u8> out) const {
  if (!borderStripesEnabled || changes.empty()) {
    std::fill(out.begin(), out.end(), u8(colour & 7));
    return;
  }
  const auto [bw, bh] = borderedSize();
  // The standard renderer's picture starts 8 rows below borderTop, inside the fixed 256 rows of
  // borderedSize().
  const double pictureTop = double(isStandardRenderer() ? borderTop + 8 : borderTop);
  const BorderRows rows = borderRows(beam, pictureTop, double(screenH), double(bh), int(out.size()));
  borderRowColours(changes, origin, cyclesPerFrame, beam.lineLength, rows, colour, out);
}

}  // namespace tarvo
