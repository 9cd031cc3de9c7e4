// The standard (ULA) picture decoded into a picture kept by the caller, for
// code that shows it every frame and would otherwise allocate a new one each
// time (the deck's thumbnails).
#pragma once

#include "app/machine/screen.hpp"
#include "app/machine/video.hpp"

namespace tarvo {

// The standard renderer's picture (one attribute per 8x8 cell) decoded into
// out, whose pixels are reused when it is already 256x192.
void DecodeULAInto(const SpectrumScreen& screen, RGBAImage& out);

}  // namespace tarvo
