// The console's panel on SDL's software renderer: while nothing in it
// changes it is one copy from its texture, with the pixels of drawing it.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "app/debugger/gui/hud.hpp"
#include "app/machine/machine_test_util.hpp"
#include "gfx/texture.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

constexpr int kConsoleW = 800, kConsoleH = 600;

TEST(ConsolePixels, AnUnchangedPanelIsOneCopyAndAChangeDrawsItAgain) {
  auto opened =
      gfx::Window::Open({.width = kConsoleW, .height = kConsoleH, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(opened) << "no window on this video driver";
  std::unique_ptr<gfx::Window> win = std::move(*opened);
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  // The console drawn on the window, and the same console drawn directly
  // into a texture (a layer under a render target is not cached) for the
  // pixels it must show.
  auto shown = newDebugHUDOn(r, 8, 8, m.get()), direct = newDebugHUDOn(r, 8, 8, m.get());
  const HudClock::time_point t0 = HudClock::time_point{} + std::chrono::hours(1);
  i64 ms = 0;
  for (debugHUD* h : {shown.get(), direct.get()}) {
    h->now = [t0] { return t0; };
    h->wallMillis = [&ms] { return ms; };
    h->open();
    h->now = [t0] { return t0 + std::chrono::seconds(1); };
    h->UpdateAnim();
  }
  auto target = gfx::Texture::Target(kConsoleW, kConsoleH);
  ASSERT_TRUE(target);
  const auto typeA = [&] {
    kovui::Input in;
    in.Chars.push_back(U'a');
    shown->HandleInput(in);
    direct->HandleInput(in);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool drawnAgain;
    u64 draws;  // when not drawn again: the dimming, one copy and the grip's glow
  } frames[] = {
      {"the first frame", [] {}, true, 0},
      {"nothing changed", [] {}, false, 2},
      {"a character typed", typeA, true, 0},
      {"nothing changed again", [] {}, false, 2},
      {"the cursor blinks", [&] { ms = 500; }, true, 0},
      {"and holds", [] {}, false, 2},
      {"the grip glows under the pointer", [&] { shown->gripGlow = direct->gripGlow = 1; }, false, 4},
  };
  // The colours only: a texture keeps an alpha of its own, the window none.
  const auto opaque = [](std::vector<u8> v) {
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
    return v;
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    f.change();
    gfx::BeginTextureMode(*target);
    win->Clear({40, 80, 120, 255});
    direct->Draw(kConsoleW, kConsoleH);
    const auto want = opaque(win->ReadPixels(0, 0, kConsoleW, kConsoleH));
    gfx::EndTextureMode();
    win->BeginFrame();
    win->Clear({40, 80, 120, 255});
    const gfx::RenderCounts before = win->Counts();
    shown->Draw(kConsoleW, kConsoleH);
    const gfx::RenderCounts& after = win->Counts();
    // Drawn again: 2 switches, and 2 more the first time, when the texture is made.
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, f.drawnAgain ? (&f == &frames[0] ? 4u : 2u) : 0u);
    if (!f.drawnAgain) {
      EXPECT_EQ(after.draws - before.draws, f.draws);
    }
    EXPECT_TRUE(opaque(win->ReadPixels(0, 0, kConsoleW, kConsoleH)) == want);
  }
  // The panel is opaque: the pixels are those of dimming the whole window
  // and drawing the panel over it.
  shown->gripGlow = direct->gripGlow = 0;
  gfx::BeginTextureMode(*target);
  win->Clear({40, 80, 120, 255});
  r.FillRect({0, 0, kConsoleW, kConsoleH}, {0, 0, 0, u8(int(90 * direct->anim))});
  direct->drawPanel(kConsoleW, kConsoleH, int(float(kConsoleH) * direct->heightFrac), direct->panelTopY(kConsoleH));
  const auto want = opaque(win->ReadPixels(0, 0, kConsoleW, kConsoleH));
  gfx::EndTextureMode();
  win->BeginFrame();
  win->Clear({40, 80, 120, 255});
  shown->Draw(kConsoleW, kConsoleH);
  EXPECT_TRUE(opaque(win->ReadPixels(0, 0, kConsoleW, kConsoleH)) == want);
  shown->panelCache.unload();
}

}  // namespace
}  // namespace tarvo
