// kovui::ButtonBar: a row of text or icon buttons that wraps onto further
// rows, with a tool tip under a hovered icon button.
#pragma once

#include <string>
#include <vector>

#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

struct BarButton {
  std::string ID;     // returned when pressed
  std::string Label;  // the text, and the tool tip of an icon button
  char32_t Icon = 0;  // glyph code point; 0 = none
  bool On = false;    // drawn as selected
  bool Disabled = false;
};

struct ButtonBar {
  std::vector<BarButton> Buttons;
  bool Centred = false;       // centre each row
  Renderer* Icons = nullptr;  // draws the icon glyphs; may be null; must outlive the bar's use
  bool UseIcons = false;
  int mouseX = 0, mouseY = 0;  // pointer seen by the last Update

  struct Laid {
    std::vector<Rect> rects;  // one per button
    int height = 0;           // total height, 0 without buttons
  };
  struct Pressed {
    std::string id;
    bool pressed = false;
  };

  // Whether b is drawn as an icon (UseIcons, an Icons renderer and a glyph).
  [[nodiscard]] bool isIcon(const BarButton& b) const { return UseIcons && Icons != nullptr && b.Icon != 0; }
  // Rows of buttons from area's top-left, wrapping at area.W; area.H is not
  // used. A button wider than the area stands alone on its row.
  [[nodiscard]] Laid Layout(Rect area, int lh, const TextWidthFn& textWidth) const;
  // The ID of the first enabled button pressed in this frame, else ("", false).
  Pressed Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in);
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
};

}  // namespace kovui
