// The Load Binary window's three tabs on SDL's software renderer.
#include <gtest/gtest.h>

#include "app/debugger/gui/binary_window.hpp"
#include "app/machine/machine_test_util.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

constexpr int kW = 1024, kH = 768;

TEST(BinaryPixels, EachTabDrawsItsPanel) {
  // Hidden and drawn in software, so the test shows nothing on the screen and needs no graphics
  // card.
  auto opened = gfx::Window::Open({.width = kW, .height = kH, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(opened) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*opened);
  auto face = fonts::Sinclair();
  auto monoFace = fonts::Spleen();
  ASSERT_TRUE(face && monoFace);
  // The renderers are given pointers to these text objects, which are declared first so that they
  // outlive them.
  kovuisdl::BDFText text(*face), monoText(*monoFace);
  kovuisdl::Renderer r(&text), mono(&monoText);

  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  const kovui::Theme th = kovui::DarkTheme();
  for (int tab = 0; tab < 3; tab++) {
    SCOPED_TRACE(tab);
    auto w = newBinaryWindow(*m, tab);
    w->mono = &mono;
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
    kovui::Input in;
    in.Dt = 0.02f;
    // Update comes before Draw, as in a running frame, and must return 0 before the drawing is
    // checked.
    ASSERT_EQ(w->Update(r, kW, kH, in), 0);
    w->Draw(r, kW, kH, th);
    // The pixels are read before EndFrame, while this frame is still open.
    const auto px = win->ReadPixels(0, 0, kW, kH);
    ASSERT_EQ(px.size(), static_cast<size_t>(kW * kH * 4));
    const auto at = [&](int x, int y) {
      // Four bytes a pixel, row by row: x=3, y=2 starts at (2 * 1024 + 3) * 4 = 8204. Alpha is set
      // to 255 on both sides, so only the colours are compared.
      const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
      return kovui::Colour{px[i], px[i + 1], px[i + 2], 255};
    };
    const kovui::Colour panel{th.Panel.R, th.Panel.G, th.Panel.B, 255};
    // Inside the panel, left of the title: the panel's colour.
    EXPECT_EQ(at(w->panel.X + 3, w->panel.Y + 3), panel);
    // The title and the note are written: some pixels of their rows differ.
    int inked = 0;
    for (int y = w->panel.Y; y < w->tabsArea.Y; y++)
      for (int x = w->panel.X; x < w->panel.X + w->panel.W / 2; x++) inked += at(x, y) != panel;
    EXPECT_GT(inked, 100);
    win->EndFrame();
  }
}

}  // namespace
}  // namespace tarvo
