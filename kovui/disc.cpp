/*
 * Turns a circle into one inset per pixel row and paints it as rectangles one pixel high.
 * discSpans does the geometry without drawing; fillDisc paints its rows directly, and strokeCircle
 * combines an outer and an inner set into a ring.
 */
#include "kovui/disc.hpp"

#include <cmath>

namespace kovui {

std::vector<int> discSpans(int size, double radius) {
  std::vector<int> out;
  if (size <= 0) return out;
  out.reserve(std::size_t(size));
  const double c = size * 0.5;
  for (int i = 0; i < size; ++i) {
    // Rows are measured at their pixel centres. For size 4 and radius 2 the insets come out as 1,
    // 0, 0, 1.
    const double dy = i + 0.5 - c;
    if (dy * dy >= radius * radius) {
      out.push_back(-1);
      continue;
    }
    const int inset = std::max(0, static_cast<int>(std::floor(c - std::sqrt(radius * radius - dy * dy) + 0.5)));
    out.push_back(2 * inset >= size ? -1 : inset);
  }
  return out;
}

void fillDisc(Renderer& r, Rect rect, double radius, Colour c) {
  const std::vector<int> spans = discSpans(rect.W, radius);
  for (int i = 0; i < int(spans.size()); ++i) {
    const int in = spans[std::size_t(i)];
    if (in >= 0) r.FillRect({rect.X + in, rect.Y + i, rect.W - 2 * in, 1}, c);
  }
}

void strokeCircle(Renderer& r, Rect rect, int thickness, Colour c) {
  const int s = rect.W;
  const std::vector<int> outer = discSpans(s, s * 0.5), inner = discSpans(s, s * 0.5 - thickness);
  for (int i = 0; i < int(outer.size()); ++i) {
    const int o = outer[std::size_t(i)], n = inner[std::size_t(i)];
    if (o < 0) continue;
    // Where the hole misses this row or leaves no width beside it, the row is filled right across.
    if (n < 0 || o >= n) {
      r.FillRect({rect.X + o, rect.Y + i, s - 2 * o, 1}, c);
    } else {
      r.FillRect({rect.X + o, rect.Y + i, n - o, 1}, c);
      r.FillRect({rect.X + s - n, rect.Y + i, n - o, 1}, c);
    }
  }
}

}  // namespace kovui
