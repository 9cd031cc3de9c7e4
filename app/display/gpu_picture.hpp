// The machine's picture as the window shows it: the display writes the
// pictures of the renderers it knows (the standard picture and Timex
// hi-colour) straight into the frame it shows, the border rows around them,
// so that a frame is one texture upload (none when nothing changed) and one
// textured quad, the same pixels as the renderer's Decode.
#pragma once

#include <span>
#include <string_view>

#include "app/machine/memory.hpp"
#include "app/machine/screen.hpp"

namespace tarvo {

// Writes the 256x192 picture into RGBA rows of stride bytes starting at out.
using PictureFill = void (*)(SpectrumMemory& memory, const SpectrumScreen& screen, u8* out, size_t stride);

// The picture writer of the video renderer registered under rendererName: the
// standard picture ("") and Timex hi-colour ("mode-timex-001-hicolour");
// null for any other renderer, which the display draws from its Decode.
[[nodiscard]] PictureFill gpuPictureFor(std::string_view rendererName);

// The standard picture: one attribute per 8x8 cell.
void fillStandardPicture(SpectrumMemory& memory, const SpectrumScreen& screen, u8* out, size_t stride);
// Timex hi-colour: the colour byte of each 8-pixel row is read from 0x6000 +
// its bitmap offset, as the processor sees memory.
void fillHicolourPicture(SpectrumMemory& memory, const SpectrumScreen& screen, u8* out, size_t stride);

}  // namespace tarvo
