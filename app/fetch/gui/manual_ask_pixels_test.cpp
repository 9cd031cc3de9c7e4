// The manual question on SDL's software renderer. With TARVO_SHOT_DIR set,
// the picture is also written there as a PPM file.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/fetch/gui/manual_ask.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

constexpr int kW = 800, kH = 600;

TEST(ManualAskPixels, TheHoveredButtonIsHotAndTheOtherPlain) {
  auto win = gfx::Window::Open({.width = kW, .height = kH, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(win) << "no window on this video driver";
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  const kovui::Theme th = kovui::DefaultTheme();

  manualAsk ask;
  ask.open("Debugging with Tarvo", "debugging");
  // Gives the buttons their places, which the pointer below is computed from; the empty update
  // after it uses up the frame in which input is ignored.
  ask.layout(r, kW, kH);
  (void)ask.Update({});
  kovui::Input in;
  in.MouseX = ask.yesBtn.X + 2;
  in.MouseY = ask.yesBtn.Y + 2;
  ASSERT_EQ(ask.Update(in), kManualAskOpen);

  (*win)->BeginFrame();
  (*win)->Clear({0, 0, 0, 255});
  ask.paint(r, kW, kH, th);
  const auto px = (*win)->ReadPixels(0, 0, kW, kH);
  ASSERT_EQ(px.size(), size_t(kW * kH * 4));
  if (const char* dir = std::getenv("TARVO_SHOT_DIR")) {
    std::ofstream f(std::string(dir) + "/manual-ask.ppm", std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    // A P6 picture holds three bytes a pixel, so the fourth byte of each pixel read back is left
    // out.
    for (size_t i = 0; i + 3 < px.size(); i += 4) f.write(reinterpret_cast<const char*>(&px[i]), 3);
  }
  const auto rgb = [&](int x, int y) {
    // Four bytes a pixel, row after row: the point (2, 2) starts at byte (2 * 800 + 2) * 4 = 6408.
    const size_t i = (size_t(y) * kW + size_t(x)) * 4;
    return kovui::Colour{px[i], px[i + 1], px[i + 2], 255};
  };
  // rgb() reports every pixel with alpha 255, so the theme's colour gets the same before the two
  // are compared.
  const auto opaque = [](kovui::Colour c) { return kovui::Colour{c.R, c.G, c.B, 255}; };
  // Two pixels in from the corner is past the one-pixel border and clear of the centred label.
  EXPECT_EQ(rgb(ask.yesBtn.X + 2, ask.yesBtn.Y + 2), opaque(th.ButtonHot));
  EXPECT_EQ(rgb(ask.noBtn.X + 2, ask.noBtn.Y + 2), opaque(th.Button));
  EXPECT_EQ(rgb(ask.panel.X, ask.panel.Y + ask.panel.H / 2), opaque(th.Border));
  // The backdrop darkens what lies outside the panel; inside, the panel shows.
  EXPECT_NE(rgb(ask.panel.X + 3, ask.panel.Y + ask.panel.H - 3), rgb(2, 2));
}

}  // namespace
}  // namespace tarvo
