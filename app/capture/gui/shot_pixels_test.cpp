// The screenshots window and its preview on SDL's software renderer.
#include <gtest/gtest.h>

#include "app/capture/capture.hpp"
#include "app/capture/gui/screenshots_window.hpp"
#include "base/temp_dir_testing.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

constexpr int kW = 800, kH = 600;

class ShotPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = kW, .height = kH, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override { ASSERT_NE(win, nullptr) << "no window on this video driver"; }

  static u32 rgb(int x, int y) {
    auto p = win->ReadPixels(x, y, 1, 1);
    return p.size() == 4 ? u32(p[0]) << 16 | u32(p[1]) << 8 | p[2] : 0xDEADBEEF;
  }
  // One frame of the window drawn; gives nothing, the pixels are read after.
  void draw(screenshotsWindow& w, kovuisdl::Renderer& r, kovui::Input in = {}) {
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
    in.Dt = 0.02f;
    ASSERT_EQ(w.Update(r, kW, kH, in), 0);
    w.Draw(r, kW, kH, kovui::DarkTheme());
  }

  static inline std::unique_ptr<gfx::Window> win;
};

RGBAImage flat(int w, int h, u8 red, u8 green, u8 blue) {
  RGBAImage p(w, h);
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = red;
    p.pixels[i + 1] = green;
    p.pixels[i + 2] = blue;
    p.pixels[i + 3] = 0;  // transparent in the file, opaque on screen
  }
  return p;
}

TEST_F(ShotPixels, ThumbnailsAndThePreviewShowThePicture) {
  test::TempDir dir{"shot-pixels"};
  dir.Write("red.png", *shotPNG(flat(32, 24, 200, 0, 0)));
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  auto textures = shotTexturesGPU();
  auto w = newScreenshotsWindow(dir.Path(), textures.get());
  draw(*w, r);
  const kovui::List::Geom g = w->list.geom(w->listArea, w->lineH);
  const kovui::Rect cell = w->list.ItemRect(0, w->listArea, w->lineH);
  ASSERT_GT(g.thumb, 8);
  // The thumbnail square is filled by the picture, enlarged, at its middle.
  EXPECT_EQ(rgb(cell.X + cell.W / 2, cell.Y + g.thumb / 2), 0xC80000u);

  w->openPreview(0);
  draw(*w, r);
  EXPECT_EQ(rgb(kW / 2, kH / 2 - 40), 0xC80000u);
  EXPECT_EQ(w->view->filter, kFilterPoint);
  w->close();
}

}  // namespace
}  // namespace tarvo
