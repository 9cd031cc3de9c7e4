#include "app/machine/video.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/machine/ula_picture.hpp"
#include "base/quote.hpp"

namespace tarvo {

namespace {

// Pixel row y of the picture: the bitmap byte of each 8-pixel column, and the
// colour byte that goes with it, given by colourOf(y, column).
template <class ColourOf>
void decodeRows(RGBAImage& img, const SpectrumScreen& screen, ColourOf colourOf) {
  for (int y = 0; y < 192; y++) {
    for (int column = 0; column < 32; column++) {
      const u8 bits = screen.bitmap[screenBitmapOffset(y, column)];
      const u8 colour = colourOf(y, column);
      for (int i = 0; i < 8; i++) {
        const bool set = (bits >> (7 - i)) & 1;
        img.Set(column * 8 + i, y, spectrumPalette[pixelColourIndex(colour, set, screen)]);
      }
    }
  }
}

// The ULA's own picture: one attribute per 8x8 cell.
class standardVideoRenderer final : public VideoRenderer {
 public:
  Margins BorderMargins() const override { return {32, 32, 24, 32}; }
  RGBAImage Decode(SpectrumMemory&, const SpectrumScreen& screen) const override {
    RGBAImage img;
    DecodeULAInto(screen, img);
    return img;
  }
  PictureSize Dimensions() const override { return {256, 192}; }
  std::string_view Name() const override { return ""; }
};

// Timex video mode 2: each 8-pixel row of a cell takes its colours from the
// byte 0x2000 past that row's bitmap byte in the screen bank shown (0x6000 on
// a 48K or a TS2068; bank 7 while a 128K shows its shadow screen), read as
// the ULA reads it, whatever the processor has paged in.
class hicolourVideoRenderer final : public VideoRenderer {
 public:
  Margins BorderMargins() const override { return {32, 32, 24, 32}; }
  RGBAImage Decode(SpectrumMemory& memory, const SpectrumScreen& screen) const override {
    RGBAImage img(256, 192);
    const MemoryPage16k& shown = memory.ram[memory.screenBank() & 7];
    decodeRows(img, screen,
               [&](int y, int column) { return shown[static_cast<size_t>(0x2000 + screenBitmapOffset(y, column))]; });
    return img;
  }
  PictureSize Dimensions() const override { return {256, 192}; }
  std::string_view Name() const override { return "mode-timex-001-hicolour"; }
};

struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, std::unique_ptr<VideoRenderer>> byName;
};

void add(Registry& reg, std::unique_ptr<VideoRenderer> renderer) {
  std::lock_guard lock(reg.mu);
  std::string name(renderer->Name());
  if (reg.byName.contains(name)) {
    std::fprintf(stderr, "RegisterVideoRenderer: %s already registered\n", Quote(name).c_str());
    std::abort();
  }
  reg.byName.emplace(std::move(name), std::move(renderer));
}

// The registry, holding the two built-in renderers from its first use on.
Registry& registry() {
  static Registry reg;
  static const bool builtIns = [] {
    add(reg, std::make_unique<standardVideoRenderer>());
    add(reg, std::make_unique<hicolourVideoRenderer>());
    return true;
  }();
  (void)builtIns;
  return reg;
}

}  // namespace

void DecodeULAInto(const SpectrumScreen& screen, RGBAImage& out) {
  if (out.width != 256 || out.height != 192 || out.pixels.size() != size_t(256) * 192 * 4) out = RGBAImage(256, 192);
  decodeRows(out, screen, [&](int y, int column) { return screen.attributes[screenAttributeOffset(y, column)]; });
}

void RegisterVideoRenderer(std::unique_ptr<VideoRenderer> renderer) { add(registry(), std::move(renderer)); }

Result<VideoRenderer*> LookupVideoRenderer(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  auto it = reg.byName.find(std::string(name));
  if (it == reg.byName.end()) return Failf("no video renderer is registered for {} yet", Quote(name));
  return it->second.get();
}

}  // namespace tarvo
