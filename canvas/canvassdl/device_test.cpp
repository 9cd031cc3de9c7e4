// Pixels of the canvas on SDL's software renderer, against small golden
// pictures in testdata/. Run with CANVAS_WRITE_GOLDEN=1 to write the pictures
// afresh (then look at them before committing).
#include "canvas/canvassdl/device.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <cairo.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "canvas/context.hpp"

namespace canvassdl {
namespace {

// Three bytes a pixel (red, green, blue), rows from the top without padding, so pixel (x, y)
// starts at (y * width + x) * 3.
struct Picture {
  int width = 0, height = 0;
  std::vector<u8> rgb;
};

// Draws on an offscreen surface filled with bg and returns its pixels.
Picture render(int w, int h, canvas::Color bg, const std::function<void(canvas::Context&)>& draw) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  EXPECT_NE(renderer, nullptr) << SDL_GetError();
  Picture pic{w, h, {}};
  if (renderer == nullptr) return pic;
  SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(renderer);
  {
    // The inner block ends the device, whose destructor destroys its textures, before the renderer
    // they belong to is destroyed.
    Device device(renderer);
    auto cache = canvas::NewSharedCache();
    auto ctx = canvas::NewContext(device, w, h, *cache);
    ctx->SetAntialias(true);
    draw(*ctx);
    std::vector<u8> rgba(size_t(w) * size_t(h) * 4);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), w * 4), 0);
    for (size_t i = 0; i < rgba.size(); i += 4) pic.rgb.insert(pic.rgb.end(), &rgba[i], &rgba[i] + 3);
    cache->Unload(device);
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return pic;
}

std::string goldenPath(const std::string& name) { return fmt::format("{}/{}.png", TARVO_TESTDATA_DIR, name); }

void writePng(const std::string& path, const Picture& pic) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pic.width, pic.height);
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may work from stale data.
  cairo_surface_flush(s);
  u8* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < pic.height; y++) {
    for (int x = 0; x < pic.width; x++) {
      const u8* p = &pic.rgb[(size_t(y) * pic.width + x) * 3];
      // RGB24 keeps a pixel in a native-endian 32-bit word with red in bits 16 to 23: {40, 90,
      // 200} becomes 0xff285ac8. Rows are stride bytes apart, which may exceed width * 4.
      u32 word = 0xff000000u | u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
      std::memcpy(data + y * stride + x * 4, &word, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(s);
}

Picture readPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  Picture pic;
  // A picture that cannot be read stays 0 × 0, so expectGolden stops at the width check with the
  // path in its message.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    pic.width = cairo_image_surface_get_width(s);
    pic.height = cairo_image_surface_get_height(s);
    const u8* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < pic.height; y++) {
      for (int x = 0; x < pic.width; x++) {
        u32 word;
        std::memcpy(&word, data + y * stride + x * 4, 4);
        pic.rgb.insert(pic.rgb.end(), {u8(word >> 16), u8(word >> 8), u8(word)});
      }
    }
  }
  cairo_surface_destroy(s);
  return pic;
}

void expectGolden(const std::string& name, const Picture& got) {
  const std::string path = goldenPath(name);
  if (const char* w = std::getenv("CANVAS_WRITE_GOLDEN"); w != nullptr && *w != '\0') writePng(path, got);
  Picture want = readPng(path);
  // ASSERT leaves the function at once, which the loop needs: it indexes want by the size of got.
  ASSERT_EQ(want.width, got.width) << path;
  ASSERT_EQ(want.height, got.height) << path;
  int differ = 0;
  for (size_t i = 0; i < got.rgb.size(); i++) {
    // The count goes up only for a channel that differs; the first five are reported and the rest
    // just counted.
    if (got.rgb[i] != want.rgb[i] && differ++ < 5) {
      // In a picture 64 wide, i = 200 is pixel 66, thus (2, 1), and channel 2, blue.
      size_t px = i / 3;
      ADD_FAILURE() << name << ": pixel (" << px % got.width << ", " << px / got.width << ") channel " << i % 3
                    << " is " << int(got.rgb[i]) << ", want " << int(want.rgb[i]);
    }
  }
  EXPECT_EQ(differ, 0) << name << ": channels that differ";
}

// The sides lie at x = 8.5 and 55.5, halfway through a pixel, while top and bottom (6 and 34) lie
// on pixel borders, so both kinds of edge are covered.
TEST(Pixels, FilledRoundRect) {
  Picture pic = render(64, 40, {236, 236, 228, 255}, [](canvas::Context& ctx) {
    ctx.SetFillColor({40, 90, 200, 255});
    ctx.FillRoundRect(8.5f, 6, 47, 28, 9);
  });
  expectGolden("round_rect", pic);
}

// The shape leaves at least 14 pixels free on each side, where the shadow, moved 4 down, can be
// seen.
TEST(Pixels, SoftShadow) {
  Picture pic = render(80, 60, {236, 236, 228, 255}, [](canvas::Context& ctx) {
    ctx.state.shadowColor = {0, 0, 0, 200};
    ctx.state.shadowBlur = 8;
    ctx.state.shadowOffY = 4;
    ctx.SetFillColor({250, 250, 250, 255});
    ctx.FillRoundRect(16, 14, 48, 28, 6);
  });
  expectGolden("shadow", pic);
}

}  // namespace
}  // namespace canvassdl
