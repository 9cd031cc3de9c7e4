// The fading ghost as pixels on SDL's OpenGL renderer, whose separate blend
// factors keep the ghost premultiplied (the software renderer has none). Run
// under xvfb-run; skipped where no OpenGL renderer can be made.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/ui/dialog_fade.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 600, kH = 400;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// dst = src * t / 255 + dst * (1 - t / 255), rounded: an opaque source drawn at
// tint t.
Rgb mix(Rgb src, Rgb dst, int t) {
  auto one = [t](int s, int d) { return int(double(s) * t / 255 + double(d) * (255 - t) / 255 + 0.5); };
  return {one(src.r, dst.r), one(src.g, dst.g), one(src.b, dst.b)};
}

TEST(GhostPixels, HalfWayThroughTheFadeAndAfterIt) {
#if defined(__SANITIZE_ADDRESS__)
  // The display and OpenGL libraries keep memory to the end of the process.
  __lsan::ScopedDisabler keptBySystem;
#endif
  // The X display whatever driver the other tests run on; put back after.
  const char* was = std::getenv("SDL_VIDEODRIVER");
  const std::string driver = was ? was : "";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  auto opened = gfx::Window::Open({.width = kW, .height = kH, .title = "ghost", .resizable = false});
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  if (was)
    setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  if (!opened) GTEST_SKIP() << "no X display for an OpenGL window: " << opened.error().Message();
  std::unique_ptr<gfx::Window> win = std::move(*opened);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(win->Sdl(), &info);
  if (std::string(info.name) != "opengl") {
    GTEST_SKIP() << "SDL's OpenGL renderer cannot be made on this display (got \"" << info.name
                 << "\"); the ghost's blending is not checked";
  }
  ASSERT_EQ(win->ScaleDPI(), 1.0f);

  const Rgb screen{200, 100, 50};  // what the bar drew under the window
  const kovui::Colour dim{0, 0, 0, 204}, panel{40, 200, 120, 255}, mark{250, 250, 250, 255};
  auto clear = [&] { win->Clear({u8(screen.r), u8(screen.g), u8(screen.b), 255}); };
  auto pixels = [&] {
    const auto pix = win->ReadPixels(0, 0, kW, kH);
    EXPECT_EQ(pix.size(), std::size_t(kW) * kH * 4);
    return pix;
  };
  auto at = [](const std::vector<u8>& pix, int x, int y) {
    const u8* p = &pix[(std::size_t(y) * kW + std::size_t(x)) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  auto near = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
  };

  auto ghost = newTextureGhost();
  dialogFader fade;
  dialogFader::time_point t{};
  fade.ghost = ghost.get();
  fade.now = [&t] { return t; };
  kovuisdl::Renderer r;

  // A window with an 80 % backdrop and a panel whose edges are 100 pixels
  // from the centre in y and 200 in x, so that at 97 % they land on whole
  // pixels; a mark in the panel's top left corner shows which way up it is.
  fade.watch([&](kovui::Renderer& into) {
    into.FillRect({0, 0, kW, kH}, dim);
    into.FillRect({100, 100, 400, 200}, panel);
    into.FillRect({100, 100, 100, 100}, mark);
  });
  clear();
  fade.capture(r, kW, kH);  // the window has closed
  ASSERT_TRUE(fade.have);

  t += 80ms;
  clear();
  fade.paint(r);
  auto pix = pixels();
  if (HasFailure()) return;
  // The backdrop at half its alpha (204 -> 102) over the screen; the panel
  // at tint 128 over that.
  const Rgb backdrop = mix({0, 0, 0}, screen, 102);
  const Rgb ghostMiddle = mix({panel.R, panel.G, panel.B}, backdrop, 128);
  EXPECT_PRED2(near, at(pix, kW / 2, kH / 2), ghostMiddle);
  EXPECT_PRED2(near, at(pix, 2, 2), backdrop);
  EXPECT_PRED2(near, at(pix, 150, 130), mix({mark.R, mark.G, mark.B}, backdrop, 128));
  EXPECT_PRED2(near, at(pix, 150, 270), ghostMiddle);
  // The panel at 97 % about the centre: x 106 to 494, y 103 to 297.
  struct Probe {
    int x, y;
    bool inside;
  };
  const Probe edges[] = {
      {106, 250, true}, {105, 250, false}, {493, 250, true}, {494, 250, false},
      {300, 103, true}, {300, 102, false}, {300, 296, true}, {300, 297, false},
  };
  for (const Probe& e : edges) {
    EXPECT_PRED2(near, at(pix, e.x, e.y), e.inside ? ghostMiddle : backdrop) << e.x << ", " << e.y;
  }

  t += 80ms;
  clear();
  fade.paint(r);
  EXPECT_FALSE(fade.have);
  pix = pixels();
  if (HasFailure()) return;
  for (const Probe& e : edges) EXPECT_EQ(at(pix, e.x, e.y), screen) << e.x << ", " << e.y;
  EXPECT_EQ(at(pix, kW / 2, kH / 2), screen);
  EXPECT_EQ(at(pix, 2, 2), screen);
}

}  // namespace
}  // namespace tarvo
