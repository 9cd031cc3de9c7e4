// The GPU picture: one atlas of the 256 bit patterns and 16 colours, and the
// two renderers' pictures as one batch of textured quads each frame.
#include "app/display/gpu_picture.hpp"

#include "app/display/display_manager.hpp"
#include "app/machine/video.hpp"

namespace tarvo {

namespace {

constexpr gfx::Color toColor(RGBA c) { return {c.r, c.g, c.b, c.a}; }

// Collects the quads of one picture and draws them in one call.
class QuadBatch {
 public:
  explicit QuadBatch(GpuPictureTextures& t) : t_(t) {
    t_.vertices.clear();
    t_.indices.clear();
  }
  // The atlas row stretched over (x, y, w, h), tinted.
  void add(float x, float y, float w, float h, int row, gfx::Color tint) {
    const int base = int(t_.vertices.size());
    const float v0 = float(row) / kAtlasHeight, v1 = float(row + 1) / kAtlasHeight;
    t_.vertices.push_back({{x, y}, tint, {0, v0}});
    t_.vertices.push_back({{x + w, y}, tint, {1, v0}});
    t_.vertices.push_back({{x + w, y + h}, tint, {1, v1}});
    t_.vertices.push_back({{x, y + h}, tint, {0, v1}});
    for (int i : {0, 1, 2, 0, 2, 3}) t_.indices.push_back(base + i);
  }
  void draw() { gfx::DrawTriangles(t_.vertices, t_.indices, &t_.atlas); }

 private:
  GpuPictureTextures& t_;
};

// Ink and paper palette indices of a colour byte, with the flash swap.
struct InkPaper {
  int ink, paper;
};
InkPaper coloursOf(u8 a, const SpectrumScreen& screen) {
  return {pixelColourIndex(a, true, screen), pixelColourIndex(a, false, screen)};
}

}  // namespace

std::vector<u8> gpuAtlasPixels() {
  std::vector<u8> pix(size_t(8) * kAtlasHeight * 4);
  for (int n = 0; n < kPatternRows; n++) {
    for (int i = 0; i < 8; i++) {
      const u8 v = ((n >> (7 - i)) & 1) ? 255 : 0;
      u8* p = &pix[(size_t(n) * 8 + i) * 4];
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  for (int c = 0; c < kColourRows; c++) {
    for (int i = 0; i < 8; i++) {
      u8* p = &pix[(size_t(kPatternRows + c) * 8 + i) * 4];
      const RGBA col = spectrumPalette[c];
      p[0] = col.r, p[1] = col.g, p[2] = col.b, p[3] = col.a;
    }
  }
  return pix;
}

void DisplayManager::generateGPUTextures() {
  const auto pix = gpuAtlasPixels();
  auto t = gfx::Texture::FromRGBA(8, kAtlasHeight, pix);
  if (!t) return;
  gpu.atlas = std::move(*t);
  gpu.atlas.SetFilter(gfx::Filter::Point);
  gpuTexturesReady = true;
}

void drawStandardGPU(DisplayManager& display, const SpectrumScreen& screen, i64 zoom, float x, float y) {
  if (!display.gpuTexturesReady) return;
  const float m = float(zoom);
  QuadBatch batch(display.gpu);
  // Paper: one square per cell.
  for (int r = 0; r < 24; r++) {
    for (int c = 0; c < 32; c++) {
      const auto col = coloursOf(screen.attributes[32 * r + c], screen);
      batch.add(x + 8 * c * m, y + 8 * r * m, 8 * m, 8 * m, kPatternRows + col.paper, gfx::kWhite);
    }
  }
  // Ink: the set bits of each pattern row over the paper; an empty row draws nothing.
  for (int r = 0; r < 24; r++) {
    for (int c = 0; c < 32; c++) {
      const gfx::Color ink = toColor(spectrumPalette[coloursOf(screen.attributes[32 * r + c], screen).ink]);
      for (int k = 0; k < 8; k++) {
        const u8 bits = screen.bitmap[screenBitmapOffset(8 * r + k, c)];
        if (bits) batch.add(x + 8 * c * m, y + (8 * r + k) * m, 8 * m, m, bits, ink);
      }
    }
  }
  batch.draw();
}

void drawHicolourGPU(DisplayManager& display, SpectrumMemory& memory, const SpectrumScreen& screen, i64 zoom, float x,
                     float y) {
  if (!display.gpuTexturesReady) return;
  const float m = float(zoom);
  QuadBatch batch(display.gpu);
  // Every band's paper lies under its own pattern only, so bands and patterns
  // may be drawn band by band in one batch.
  for (int r = 0; r < 24; r++) {
    for (int c = 0; c < 32; c++) {
      for (int k = 0; k < 8; k++) {
        const int row = 8 * r + k;
        const int offset = screenBitmapOffset(row, c);
        const auto col = coloursOf(memory.Read(static_cast<u16>(0x6000 + offset)), screen);
        const float bx = x + 8 * c * m, by = y + row * m;
        batch.add(bx, by, 8 * m, m, kPatternRows + col.paper, gfx::kWhite);
        if (const u8 bits = screen.bitmap[offset]) {
          batch.add(bx, by, 8 * m, m, bits, toColor(spectrumPalette[col.ink]));
        }
      }
    }
  }
  batch.draw();
}

GPUPictureDraw gpuPictureFor(std::string_view rendererName) {
  if (rendererName.empty())
    return [](DisplayManager& d, SpectrumMemory&, const SpectrumScreen& s, i64 zoom, float x, float y) {
      drawStandardGPU(d, s, zoom, x, y);
    };
  if (rendererName == "mode-timex-001-hicolour") return drawHicolourGPU;
  return nullptr;
}

}  // namespace tarvo
