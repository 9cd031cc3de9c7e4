// The panel of a question with two buttons side by side, over the dimmed
// window: its place, its frame and its buttons.
#pragma once

#include <string_view>

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

struct choicePlace {
  kovui::Rect panel, left, right;
};

// The panel three fifths of the window wide (320 at least, a line short of
// the window's edges), centred; the buttons two lines high on the text line
// buttonRow below the heading, the panel ending two lines below them.
[[nodiscard]] choicePlace placeChoice(kovui::Renderer& r, int w, int h, int buttonRow);

// The window dimmed, the panel and its border.
void paintChoiceFrame(kovui::Renderer& r, int w, int h, const kovui::Rect& panel, const kovui::Theme& th);

// A button, lit while the mouse is over it, its label centred.
void paintChoiceButton(kovui::Renderer& r, const kovui::Rect& b, std::string_view label, int mouseX, int mouseY,
                       const kovui::Theme& th);

}  // namespace tarvo
