// The pictures the display writes itself, row by row into its frame.
#include "app/display/gpu_picture.hpp"

#include <cstring>

#include "app/machine/video.hpp"

namespace tarvo {

namespace {

// Row y's 32 cells: the bitmap byte and the colour byte of each.
template <class ColourOf>
void fillRows(const SpectrumScreen& screen, u8* out, size_t stride, ColourOf colourOf) {
  for (int y = 0; y < 192; y++) {
    u8* p = out + size_t(y) * stride;
    for (int column = 0; column < 32; column++) {
      const u8 bits = screen.bitmap[screenBitmapOffset(y, column)];
      const u8 colour = colourOf(y, column);
      const RGBA ink = spectrumPalette[pixelColourIndex(colour, true, screen)];
      const RGBA paper = spectrumPalette[pixelColourIndex(colour, false, screen)];
      for (int i = 0; i < 8; i++, p += 4) {
        const RGBA c = (bits >> (7 - i)) & 1 ? ink : paper;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    }
  }
}

}  // namespace

void fillStandardPicture(SpectrumMemory&, const SpectrumScreen& screen, u8* out, size_t stride) {
  fillRows(screen, out, stride, [&](int y, int column) { return screen.attributes[screenAttributeOffset(y, column)]; });
}

// The colours come from 0x2000 past each bitmap byte in the screen bank shown,
// as the renderer of the same name reads them.
void fillHicolourPicture(SpectrumMemory& memory, const SpectrumScreen& screen, u8* out, size_t stride) {
  const MemoryPage16k& shown = memory.ram[memory.screenBank() & 7];
  fillRows(screen, out, stride,
           [&](int y, int column) { return shown[static_cast<size_t>(0x2000 + screenBitmapOffset(y, column))]; });
}

PictureFill gpuPictureFor(std::string_view rendererName) {
  if (rendererName.empty()) return fillStandardPicture;
  if (rendererName == "mode-timex-001-hicolour") return fillHicolourPicture;
  return nullptr;
}

}  // namespace tarvo
