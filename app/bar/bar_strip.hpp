// The bar's scale and strip: the bar is drawn at a scale k of 1, 2 or 3
// chosen from the window size, its strip is S(k) high, with the toolbar
// toggle at its left end and the help button at its right; labels that do
// not fit before the help button are not drawn, and their mouse is masked
// (the help button's menu offers their menus instead).
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "app/ui/forward_renderer.hpp"
#include "kovui/renderer.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// The bar face's cell size at scale 1 and the bar's labels.
struct stripMetrics {
  int cellW = 8, cellH = 8;
  std::vector<std::string> labels;  // in order; measuring stops at the first empty one

  // S(k) = max(24, cellH k + 2 max(4, cellH k / 2)); k below 1 counts as 1.
  [[nodiscard]] int stripFor(int k) const;
  // The gap round the strip's buttons: max(4, S 4 / 24).
  [[nodiscard]] int gapFor(int k) const;
  // The kit bar's left inset: max(0, S + 2g - 14).
  [[nodiscard]] int leftInset(int k) const;
  // The room of the help button and its gaps: max(0, S + g + 3g/2 - 8).
  [[nodiscard]] int rightInset(int k) const;
  // (g, 0, S-2, S-2), y from the strip's top.
  [[nodiscard]] kovui::Rect toggleButton(int k) const;
  // (w - g - S, 1, S, S-2).
  [[nodiscard]] kovui::Rect helpButton(int k, int w) const;
  // The width the labels need at scale k.
  [[nodiscard]] int barScaleWidth(int k) const;
  // The scale for a w x h window: the last k of 1..3 with 4w >= 5 width(k)
  // and h >= 8 S(k); 1 when none.
  [[nodiscard]] int barScale(int w, int h) const;
  // Where the first label that does not fit before the help button begins;
  // the largest int when all fit.
  [[nodiscard]] int hiddenLabelsFrom(int k, int w) const;
  // The index of that label; the number of labels when all fit.
  [[nodiscard]] int firstHiddenLabel(int k, int w) const;
  // The input with the mouse taken off labels that are not drawn.
  [[nodiscard]] kovui::Input maskHiddenLabels(int k, int w, kovui::Input in) const;
};

// Where a masked mouse goes: where the kit's input puts a pointer that is not
// over the window.
inline constexpr int kMouseAway = kovui::MouseAway;

// Draws the bar's labels at scale k: while inBar a scale-1 text is measured
// and drawn at k, and a label ending within 8 pixels of limit (when above 0)
// is left out. The bar's bottom line (a one-pixel-high rectangle at x 0) ends
// the bar part, so the drop-down menu keeps its own scale.
class barScaleRenderer final : public forwardRenderer {
 public:
  barScaleRenderer(kovui::Renderer& inner, int k, int limit) : forwardRenderer(inner), k(k), limit(limit) {}

  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override;
  int LineHeight(int scale) override { return Inner.LineHeight(inBar && scale == 1 ? k : scale); }
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override;
  int TextWidth(std::string_view text, int scale) override {
    return Inner.TextWidth(text, inBar && scale == 1 ? k : scale);
  }

  int k = 1;
  bool inBar = true;
  int limit = 0;
};

}  // namespace tarvo
