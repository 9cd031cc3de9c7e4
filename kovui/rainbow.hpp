// The rainbow: four slanted colour stripes at the right end of the menu bar.
#pragma once

#include <array>

#include "kovui/renderer.hpp"

namespace kovui {

// Kit-wide settings; the menu bar's host overwrites the two numbers before
// each frame from the bar's height (rows = height, width = max(1, h*16/24)).
inline int RainbowStripeWidth = 16;
inline int RainbowRows = 24;
// The stripe colours, left to right: red, yellow, green, cyan.
inline constexpr std::array<Colour, 4> rainbowColours = {Colour{255, 0, 0, 255}, Colour{255, 255, 0, 255},
                                                         Colour{0, 255, 0, 255}, Colour{0, 255, 255, 255}};

// Draws min(height, RainbowRows) one-pixel rows of the four stripes ending
// near right, each row one pixel left of the row above. Draws nothing when
// the band would reach minX (the end of the bar's labels).
void drawRainbow(Renderer& r, int minX, int y, int right, int height);

}  // namespace kovui
