#include "kovui/rainbow.hpp"

#include <algorithm>

namespace kovui {

void drawRainbow(Renderer& r, int minX, int y, int right, int height) {
  const int w = RainbowStripeWidth;
  const int rows = std::min(height, RainbowRows);
  const int start = right - w * 4;
  // The lowest row reaches rows + 7 pixels further left than the first
  // stripe's start; the band keeps clear of the labels or is not drawn.
  if (minX > start - rows - 7) return;
  for (int i = 0; i < rows; ++i) {
    for (int k = 0; k < 4; ++k) r.FillRect({start + k * w - i - 8, y + i, w, 1}, rainbowColours[std::size_t(k)]);
  }
}

}  // namespace kovui
