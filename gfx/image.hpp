// RGBA pictures in memory and the blur used for soft shadows.
#pragma once

#include <vector>

#include "base/types.hpp"

namespace gfx {

// An 8-bit RGBA picture, rows top first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<u8> pix;  // width * height * 4 bytes
};

// Blurs img in place with three passes of a box blur of the given radius in
// each direction (close to a Gaussian of that radius); the edges repeat
// their outer pixels. Colours are blurred weighted by alpha, so transparent
// pixels do not darken the edge of a shape. A radius below 1 does nothing.
void BlurImage(Image& img, int radius);

}  // namespace gfx
