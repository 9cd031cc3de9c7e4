// kovui::Checkbox and kovui::RadioGroup: a labelled box that toggles, and a
// list of labelled options of which one is chosen.
#pragma once

#include <string>
#include <vector>

#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

struct Checkbox {
  std::string Label;
  bool Checked = false;
  bool Disabled = false;
  int mouseX = 0, mouseY = 0;  // pointer seen by the last Update

  [[nodiscard]] static constexpr int Height(int lh) { return lh + lh / 2; }
  // A press on the box or its label flips Checked (not when disabled); area.H
  // is not used.
  Changed<bool> Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in);
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
};

struct RadioGroup {
  std::vector<std::string> Options;
  int Selected = 0;
  bool Horizontal = false;  // options side by side, wrapping; else one per row
  bool Disabled = false;
  int mouseX = 0, mouseY = 0;

  struct Laid {
    std::vector<Rect> rects;  // one per option
    int height = 0;           // 0 without options
  };
  // The options' rectangles from area's top-left; area.H is not used.
  [[nodiscard]] Laid Layout(Rect area, int lh, const TextWidthFn& textWidth) const;
  // A press on an option other than the selected one selects it.
  Changed<int> Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in);
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
};

// The label of a check box or radio option: clipped to rect, right of a mark
// markSize wide, centred on the row.
void drawControlLabel(Renderer& r, Rect rect, int markSize, std::string_view label, int lh, int scale, Colour c);

}  // namespace kovui
