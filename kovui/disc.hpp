// A small disc rasteriser for the marks of radio options: discs and rings
// drawn as one-pixel rows of FillRect.
#pragma once

#include <vector>

#include "kovui/renderer.hpp"

namespace kovui {

// For each of size rows of a size x size square, the inset from the left of
// a centred disc of the given radius, or -1 for a row the disc leaves empty.
[[nodiscard]] std::vector<int> discSpans(int size, double radius);
// A disc of the radius centred in the square of side rect.W at rect's corner
// (rect.H is not used).
void fillDisc(Renderer& r, Rect rect, double radius, Colour c);
// A ring of the given thickness just inside the square of side rect.W.
void strokeCircle(Renderer& r, Rect rect, int thickness, Colour c);

}  // namespace kovui
