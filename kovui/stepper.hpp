// kovui::Stepper: a number between Min and Max with "<" and ">" buttons
// either side, and "<<" and ">>" for big steps when Big > 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// One button of a stepper.
struct stepButton {
  std::string label;
  int delta = 0;
  Rect rect;
};

struct Stepper {
  int Value = 0, Min = 0, Max = 0;
  int Big = 0;                               // > 0 adds the big-step buttons
  std::function<std::string(int)> Format{};  // may be empty: decimal
  bool Disabled = false;
  int mouseX = 0, mouseY = 0;  // pointer seen by the last Update

  // Working cache of the widest formatted value from Min to Max, keyed on Min,
  // Max and lh (which stands for the text scale). It assumes Format keeps its
  // widths; a host that replaces Format resets it with `widths = {}`.
  struct widthCache {
    bool valid = false;
    int min = 0, max = 0, lh = 0, width = 0;
  } widths{};

  struct Laid {
    std::vector<stepButton> buttons;  // left buttons, then right buttons
    Rect value;                       // the value box
  };
  struct Found {
    Rect rect;
    bool found = false;
  };

  // Format(v), or v in decimal without Format.
  [[nodiscard]] std::string format(int v) const;
  // The buttons and the value box from area's top-left (area.W, area.H unused).
  [[nodiscard]] Laid layout(Rect area, int lh, const TextWidthFn& textWidth);
  // Whether b would move the value: not disabled and not at the end it moves to.
  [[nodiscard]] bool canStep(const stepButton& b) const;
  // A press on a button that can step moves Value by its delta, kept in
  // Min..Max; gives the value and whether it changed.
  Changed<int> Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in);
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
  // The rectangle of the button "<", ">", "<<" or ">>" (for tool tips); not
  // found for any other label or a big-step label when Big is 0.
  [[nodiscard]] Found ButtonRect(std::string_view label, Rect area, int lh, const TextWidthFn& textWidth);
};

}  // namespace kovui
