// Video renderers: turning screen memory into a picture.
//
// Two renderers are registered before start-up: the standard ULA renderer
// (the empty name) and the Timex hi-colour renderer
// ("mode-timex-001-hicolour"). Decode gives a 256x192 RGBA image for pictures
// that leave the display (screenshots, GIFs, thumbnails, scripts); the window
// draws the pictures it knows by name on the GPU (app/display/gpu_picture.hpp)
// and the rest from Decode.
//
// HOWTO:
//   auto r = LookupVideoRenderer("");          // Result<VideoRenderer*>
//   RGBAImage pic = (*r)->Decode(memory, screen);
//
// Renderers have no state; the registry is filled before start-up and only read
// afterwards (registration and lookup are thread-safe). Registered renderers
// live until the process ends.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "app/machine/memory.hpp"
#include "app/machine/screen.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// Where the beam is in a model's frame, line by line: T-states per line and
// the frame line (line 0 starts with the frame) that shows the picture's first
// row. Within a line the beam's position is not modelled.
struct BeamTiming {
  i64 lineLength = 224;
  i64 firstScreenLine = 64;
  friend bool operator==(const BeamTiming&, const BeamTiming&) = default;
};

struct RGBA {
  u8 r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// The 16 display colours: 0-7 black, blue, red, magenta, green, cyan, yellow,
// white at level 200, and their bright forms 8-15 at level 255.
// clang-format off
inline constexpr std::array<RGBA, 16> spectrumPalette = {{
    {0, 0, 0, 255}, {0, 0, 200, 255}, {200, 0, 0, 255}, {200, 0, 200, 255},
    {0, 200, 0, 255}, {0, 200, 200, 255}, {200, 200, 0, 255}, {200, 200, 200, 255},
    {0, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 255, 255},
    {0, 255, 0, 255}, {0, 255, 255, 255}, {255, 255, 0, 255}, {255, 255, 255, 255},
}};
// clang-format on

// An RGBA picture, rows top to bottom, four bytes per pixel.
struct RGBAImage {
  int width = 0;
  int height = 0;
  std::vector<u8> pixels;  // width * height * 4 bytes

  RGBAImage() = default;
  RGBAImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
  RGBA At(int x, int y) const {
    const u8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, RGBA c) {
    u8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
};

// The palette index of a pixel: ink when bitSet, else paper, from an attribute
// (or hi-colour colour) byte: ink bits 0-2, paper bits 3-5, bright bit 6,
// flash bit 7. A flashing byte swaps ink and paper while the screen's flash is
// enabled and in its swapped phase.
constexpr int pixelColourIndex(u8 attribute, bool bitSet, const SpectrumScreen& screen) {
  int ink = attribute & 7;
  int paper = (attribute >> 3) & 7;
  if (screen.flashEnabled && (attribute & 0x80) && screen.flashTickTock) {
    const int t = ink;
    ink = paper;
    paper = t;
  }
  return (bitSet ? ink : paper) + ((attribute & 0x40) ? 8 : 0);
}

struct Margins {
  int left, right, top, bottom;
};

struct PictureSize {
  int width, height;
};

class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // Border widths around the picture, in picture pixels.
  virtual Margins BorderMargins() const = 0;
  // A new RGBA image of the picture.
  virtual RGBAImage Decode(SpectrumMemory& memory, const SpectrumScreen& screen) const = 0;
  virtual PictureSize Dimensions() const = 0;
  // The name it is registered under.
  virtual std::string_view Name() const = 0;
};

// Adds the renderer under its Name. A name already registered is a
// programming error: the program stops with
// "RegisterVideoRenderer: %q already registered".
void RegisterVideoRenderer(std::unique_ptr<VideoRenderer> renderer);

// The renderer registered under name; an error quoting the name when there is
// none.
[[nodiscard]] Result<VideoRenderer*> LookupVideoRenderer(std::string_view name);

}  // namespace tarvo
