// What a frame of the menu bar allocates and draws when nothing changes: a
// fixed bar over a machine, the pointer on the picture, frame after frame,
// drawn into a hidden window on SDL's software renderer. The bar's menus are
// not made again, and its strip is one copy from its texture.
#include <chrono>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "tests/frame_alloc/alloc_count.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

class SteadyBar : public test::BarFixture {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 960, .height = 720, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    BarFixture::SetUp();
    bar->renderer = std::make_unique<kovuisdl::Renderer>(bar->text.get());
  }
  void TearDown() override { bar->Unload(); }
  // One frame as the frame loop runs it: the clock moves, the pointer is at
  // (x, y), the bar takes its turn and draws.
  void windowFrame(int x, int y) {
    clock.Advance(20ms);
    in.MouseX = x, in.MouseY = y;
    win->BeginFrame();
    bar->Update(*m);
    bar->Draw(W, H);
  }
  static inline std::unique_ptr<gfx::Window> win;
};

TEST_F(SteadyBar, AFrameWhereNothingChangedAllocatesNothingAndCopiesTheStrip) {
  for (const char* theme : {"Spectrum", "Dark"}) {
    SCOPED_TRACE(theme);
    bar->fixed = true;
    bar->themeName = theme;
    bar->theme = kovui::LoadTheme(theme);
    for (int i = 0; i < 40; ++i) windowFrame(300, 500);
    ASSERT_EQ(bar->state, kBarShown);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      clock.Advance(20ms);
      in.MouseX = 300, in.MouseY = 500;
      win->BeginFrame();
      const gfx::RenderCounts before = win->Counts();
      test::AllocationCount count;
      bar->Update(*m);
      bar->Draw(W, H);
      EXPECT_EQ(count.made(), 0u);
      EXPECT_EQ(win->Counts().targetSwitches, before.targetSwitches);
      EXPECT_EQ(win->Counts().textures, before.textures);
    }
  }
}

}  // namespace
}  // namespace tarvo
