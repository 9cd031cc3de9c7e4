/*
 * Computes the bar's geometry from the face's cell size, the scale and the window width, and
 * applies the scale while the bar is drawn. The gap, insets and buttons all derive from stripFor,
 * so a change there moves them together. The hidden label's index, its position and the mouse mask
 * rest on one walk over the labels, findFirstHidden, and so agree with each other.
 */
#include "app/bar/bar_strip.hpp"

#include <algorithm>

#include "kovui/text.hpp"

namespace tarvo {

int stripMetrics::stripFor(int k) const {
  // For 8-pixel cells, scale 3 gives c = 24 and 24 + 2 * 12 = 48; scale 1 gives 8 + 2 * 4 = 16,
  // which is raised to 24.
  const int c = cellH * std::max(1, k);
  return std::max(24, c + 2 * std::max(4, c / 2));
}

// Multiplying before dividing keeps the fraction: 32 * 4 / 24 is 5, where 32 / 24 * 4 would be 4.
int stripMetrics::gapFor(int k) const { return std::max(4, stripFor(k) * 4 / 24); }

int stripMetrics::leftInset(int k) const { return std::max(0, stripFor(k) + 2 * gapFor(k) - 14); }

int stripMetrics::rightInset(int k) const {
  const int g = gapFor(k);
  return std::max(0, stripFor(k) + g + (3 * g) / 2 - 8);
}

kovui::Rect stripMetrics::toggleButton(int k) const {
  const int s = stripFor(k);
  return {gapFor(k), 0, s - 2, s - 2};
}

kovui::Rect stripMetrics::helpButton(int k, int w) const {
  const int s = stripFor(k);
  return {w - gapFor(k) - s, 1, s, s - 2};
}

int stripMetrics::barScaleWidth(int k) const {
  int sum = 0;
  for (const std::string& l : labels) {
    if (l.empty()) break;
    sum += k * cellW * (kovui::RuneCount(l) + 1);
  }
  return leftInset(k) + sum;
}

int stripMetrics::barScale(int w, int h) const {
  int best = 1;
  for (int k = 1; k <= 3; ++k) {
    // The labels may take at most four fifths of the width, and the strip an eighth of the height.
    if (4 * w >= 5 * barScaleWidth(k) && h >= 8 * stripFor(k)) best = k;
  }
  return best;
}

namespace {

// The first label that does not end before the help button's gap, and where it begins.
struct firstHidden {
  int index = 0, x = 0;
};
firstHidden findFirstHidden(const stripMetrics& s, int k, int w) {
  k = std::max(1, k);
  const int end = s.helpButton(k, w).X - 2;
  int x = 12 + s.leftInset(k), i = 0;
  for (const std::string& l : s.labels) {
    const int width = k * kovui::RuneCount(l) * s.cellW + 16;
    // A label that ends exactly at end still fits.
    if (x + width > end) return {i, x};
    x += width, ++i;
  }
  return {i, std::numeric_limits<int>::max()};
}

}  // namespace

int stripMetrics::hiddenLabelsFrom(int k, int w) const { return findFirstHidden(*this, k, w).x; }

int stripMetrics::firstHiddenLabel(int k, int w) const { return findFirstHidden(*this, k, w).index; }

kovui::Input stripMetrics::maskHiddenLabels(int k, int w, kovui::Input in) const {
  // When all labels fit, the bound is the largest int, so the input passes unchanged.
  if (in.MouseY < stripFor(k) && in.MouseX >= hiddenLabelsFrom(k, w)) {
    in.MouseX = in.MouseY = kMouseAway;
    in.LeftDown = in.LeftPressed = in.RightPressed = in.RightDown = false;
  }
  return in;
}

void barScaleRenderer::DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) {
  if (inBar && scale == 1) {
    if (limit > 0 && limit < x + Inner.TextWidth(text, k) + 8) return;
    Inner.DrawText(text, x, y, k, c);
    return;
  }
  Inner.DrawText(text, x, y, scale, c);
}

void barScaleRenderer::StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) {
  // Nothing here sets inBar again, so one renderer serves one pass, with the bar drawn before its
  // menu.
  if (r.X == 0 && r.H == 1) inBar = false;
  Inner.StrokeRect(r, c, thickness);
}

}  // namespace tarvo
