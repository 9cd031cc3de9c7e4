// The dark backdrop of a window area the picture does not fill, and the soft
// drop shadow that a picture or a pop-up menu casts on it.
//
// The shadow is a Gaussian-blurred square, 145x145 pixels of black with an
// alpha of their own, drawn as a nine-patch whose borders are 72 pixels, so
// that only the middle row and column stretch.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "gfx/texture.hpp"
#include "gfx/types.hpp"

namespace tarvo {

// The display's shadow texture, made on first use.
struct frameShadow {
  gfx::Texture tex;
  bool ready = false;
};

inline constexpr int kShadowSize = 145;

// 4n + 1 values of the blurred edge: index i and 4n - i hold
// (1 + erf((i - n + 0.5) / (sqrt(2) sigma))) / 2 for i = 0 .. 2n.
[[nodiscard]] std::vector<double> shadowProfile(int n, double sigma);

// The 145 x 145 alpha bytes, row by row: int(p[x] * p[y] * 0.6 * 255 + 0.5)
// with p = shadowProfile(36, 10). 153 in the middle, 0 in the corners.
[[nodiscard]] std::vector<u8> shadowAlphas();

// Draws the shadow of the rectangle (x, y, w, h): 36 pixels out on every side
// and 6 lower, tinted with alpha (0-1); a nine-patch when w and h are both 72
// or more, else the whole texture stretched.
void drawBoxShadowAt(const gfx::Texture& tex, float x, float y, float w, float h, float alpha);

// Room kept from frame to frame for backdropGaps.
struct gapRoom {
  std::vector<gfx::RectF> inner;
  std::vector<float> ys;
  std::vector<std::pair<float, float>> spans;
};

// The parts of a w x h area that the rectangles in covered leave bare, as
// rectangles with whole-pixel edges, into out. Only what each rectangle
// surely fills (gfx::SurelyFilled) counts as covered: the parts given reach
// a little under the rectangles and never leave a pixel out. Parts one above
// the other with the same sides are joined.
void backdropGaps(i64 w, i64 h, std::span<const gfx::RectF> covered, gapRoom& room, std::vector<gfx::RectF>& out);

}  // namespace tarvo
