// The GPU picture: the window draws the machine's picture straight from
// textures made once, without decoding an image every frame.
//
// The 256 bit patterns (8x1, opaque white where a bit is set, bit 7 leftmost)
// and the 16 palette colours (8x1 of one colour) are the rows of one atlas
// texture, so that a whole picture is two batches of quads in a single
// geometry call: the paper squares first, then the pattern rows tinted with
// their ink colour. The pixels are those of one draw per cell and pattern row.
#pragma once

#include <string_view>
#include <vector>

#include "app/machine/memory.hpp"
#include "app/machine/screen.hpp"
#include "gfx/draw.hpp"
#include "gfx/texture.hpp"

namespace tarvo {

class DisplayManager;

// Draws a picture with its top-left corner at (x, y), every picture pixel a
// zoom x zoom square, using the display's GPU textures.
using GPUPictureDraw = void (*)(DisplayManager& display, SpectrumMemory& memory, const SpectrumScreen& screen, i64 zoom,
                                float x, float y);

// The GPU drawing of the video renderer registered under rendererName: the
// standard picture ("") and Timex hi-colour ("mode-timex-001-hicolour");
// null for any other renderer, which the display draws from its Decode.
[[nodiscard]] GPUPictureDraw gpuPictureFor(std::string_view rendererName);

inline constexpr int kPatternRows = 256;
inline constexpr int kColourRows = 16;
inline constexpr int kAtlasHeight = kPatternRows + kColourRows;

// The atlas: rows 0-255 the bit patterns, rows 256-271 the palette colours.
// The vertex and index buffers are kept between frames.
struct GpuPictureTextures {
  gfx::Texture atlas;
  std::vector<gfx::Vertex> vertices;
  std::vector<int> indices;
};

// The atlas picture, 8 x 272 RGBA.
[[nodiscard]] std::vector<u8> gpuAtlasPixels();

// The standard picture: one attribute per 8x8 cell. Draws nothing without the textures.
void drawStandardGPU(DisplayManager& display, const SpectrumScreen& screen, i64 zoom, float x, float y);
// Timex hi-colour: the colour byte of each 8-pixel row is read from 0x6000 +
// its bitmap offset, as the processor sees memory.
void drawHicolourGPU(DisplayManager& display, SpectrumMemory& memory, const SpectrumScreen& screen, i64 zoom, float x,
                     float y);

}  // namespace tarvo
