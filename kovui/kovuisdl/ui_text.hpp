// Interface text drawn outside the kit: the process-wide uiTextHook that
// gives the menu bar's current text face, drawUIText, and the frame-rate
// counter of the window display.
#pragma once

#include <string_view>
#include <utility>

#include "base/callback.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"

namespace kovuisdl {

// Gives the face to draw interface text with, or null for none.
using UITextHook = tarvo::Callback<BDFText*()>;

// Sets the process-wide hook; the start-up code sets it once, when the menu
// bar exists, to give the bar's current text face. Window thread only.
void SetUITextHook(UITextHook hook);
// The hook's face; null while the hook is unset or gives none.
[[nodiscard]] BDFText* UITextFace();

// Draws a line of text at (x, y) and whole-number zoom in colour through the
// hook's face; does nothing without one.
void drawUIText(std::string_view text, int x, int y, int scale, kovui::Colour colour);

// Where the counter text of n code points lies in a W x H window with cells
// of w x h at zoom 2: its right and bottom edges 10 pixels inside the corner.
[[nodiscard]] constexpr std::pair<int, int> FPSCounterPos(int n, int w, int h, int W, int H) {
  return {W - n * w * 2 - 10, H - h * 2 - 10};
}

// The drawing half of the display's frame-rate counter: draws "FPS: <fps>"
// in the bottom-right corner of the open window at zoom 2 in (230, 41, 55)
// through the hook's face; nothing without a face or a window. The display
// stores fps itself, whether or not anything is drawn.
void DrawFPS(int fps);

}  // namespace kovuisdl
