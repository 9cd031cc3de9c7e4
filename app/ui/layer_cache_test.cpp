// The layer cache on SDL's software renderer: a layer drawn the same twice is
// drawn from its texture in one copy, with the pixels of drawing it directly.
#include "app/ui/layer_cache.hpp"

#include <gtest/gtest.h>

#include "gfx/window.hpp"
#include "kovui/kovuisdl/renderer.hpp"

namespace tarvo {
namespace {

constexpr int kCacheW = 120, kCacheH = 60;

class LayerCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w =
        gfx::Window::Open({.width = kCacheW, .height = kCacheH, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override { ASSERT_NE(win, nullptr) << "no window on this video driver"; }

  // A strip: an opaque gradient, a translucent fill, a multiplied gradient,
  // an outline and a line, all within (10, 5, 100, 30); extra draws one more
  // rectangle, and outside puts it below the strip.
  static void strip(kovui::Renderer& r, bool extra = false, bool outside = false) {
    r.FillRectGradientV({10, 5, 100, 30}, {102, 102, 102, 255}, {0, 0, 0, 255});
    r.FillRect({14, 8, 30, 10}, {255, 255, 255, 70});
    r.FillRectGradientHMultiply({50, 5, 60, 30}, {255, 255, 255, 255}, {40, 80, 120, 255});
    r.StrokeRect({60, 10, 20, 12}, {0, 255, 0, 170}, 2);
    r.DrawLine(20, 30, 90, 20, 1, {255, 0, 0, 255});
    if (extra) r.FillRect({90, outside ? 40 : 12, 8, 8}, {0, 0, 255, 255});
  }
  // The window's pixels after drawing through draw over a grey background.
  template <class Draw>
  std::vector<u8> frame(Draw draw) {
    win->BeginFrame();
    win->Clear({30, 60, 90, 255});
    draw();
    return win->ReadPixels(0, 0, kCacheW, kCacheH);
  }

  static inline std::unique_ptr<gfx::Window> win;
  kovuisdl::Renderer direct;
  layerCache cache;
};

TEST_F(LayerCache, AnUnchangedLayerIsOneCopyOfTheSamePixels) {
  const auto want = frame([&] { strip(direct); });
  const auto first = frame([&] {
    strip(cache.begin(direct, {10, 5, 100, 30}));
    cache.end();
  });
  EXPECT_FALSE(cache.reused());
  EXPECT_EQ(first, want);
  const gfx::RenderCounts before = win->Counts();
  const auto second = frame([&] {
    strip(cache.begin(direct, {10, 5, 100, 30}));
    cache.end();
  });
  const gfx::RenderCounts& after = win->Counts();
  EXPECT_TRUE(cache.reused());
  EXPECT_EQ(second, want);
  EXPECT_EQ(after.draws - before.draws, 2u) << "the clear and one copy";
  EXPECT_EQ(after.targetSwitches, before.targetSwitches);
  EXPECT_EQ(after.textures, before.textures);
  cache.unload();
}

TEST_F(LayerCache, AChangedCallDrawsTheLayerAgain) {
  strip(cache.begin(direct, {10, 5, 100, 30}));
  cache.end();
  const auto want = frame([&] { strip(direct, true); });
  const auto got = frame([&] {
    strip(cache.begin(direct, {10, 5, 100, 30}), true);
    cache.end();
  });
  EXPECT_FALSE(cache.reused());
  EXPECT_EQ(got, want);
  cache.unload();
}

// A layer that holds still is copied into a plain texture once, and drawn
// from it with the same pixels; a change draws it from the target again at
// once, until it holds still anew.
TEST_F(LayerCache, ALayerThatHoldsStillIsDrawnFromAPlainCopy) {
  const auto want = frame([&] { strip(direct); });
  const auto wantExtra = frame([&] { strip(direct, true); });
  const auto cached = [&](bool extra) {
    return frame([&] {
      strip(cache.begin(direct, {10, 5, 100, 30}), extra);
      cache.end();
    });
  };
  for (const bool extra : {false, true, false}) {
    SCOPED_TRACE(extra);
    EXPECT_EQ(cached(extra), extra ? wantExtra : want);
    EXPECT_FALSE(cache.kept());
    for (int i = 1; i <= layerCache::kStillFrames; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(cached(extra), extra ? wantExtra : want);
      EXPECT_EQ(cache.kept(), i == layerCache::kStillFrames);
    }
    for (int i = 0; i < 3; i++) {
      const gfx::RenderCounts before = win->Counts();
      EXPECT_EQ(cached(extra), extra ? wantExtra : want);
      const gfx::RenderCounts& after = win->Counts();
      EXPECT_TRUE(cache.kept());
      EXPECT_EQ(after.draws - before.draws, 2u) << "the clear and one copy";
      EXPECT_EQ(after.targetSwitches, before.targetSwitches);
      EXPECT_EQ(after.textures, before.textures);
      EXPECT_EQ(after.uploads, before.uploads);
    }
  }
  cache.unload();
  EXPECT_FALSE(cache.kept());
}

// A draw outside the area, or a first call that lets the window show
// through, sends the layer straight to the window every frame.
TEST_F(LayerCache, ALayerThatIsNotSelfContainedIsDrawnDirectly) {
  const struct {
    const char* name;
    kovui::Rect area;
    bool outside;
  } cases[] = {
      {"a draw below the area", {10, 5, 100, 30}, true},
      {"an area the first fill does not cover", {0, 0, kCacheW, 40}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto want = frame([&] { strip(direct, true, c.outside); });
    for (int i = 0; i < 2; i++) {
      const gfx::RenderCounts before = win->Counts();
      const auto got = frame([&] {
        strip(cache.begin(direct, c.area), true, c.outside);
        cache.end();
      });
      EXPECT_FALSE(cache.reused());
      EXPECT_EQ(got, want);
      EXPECT_EQ(win->Counts().targetSwitches, before.targetSwitches);
    }
  }
  cache.unload();
}

// A strip whose only change from frame to frame is the colour of opaque
// fills (a logo fading) is the texture with those fills over it, and an
// outline drawn after them is drawn over them again; once it holds still for
// a frame the texture is made again, and then copied alone. With a
// translucent draw over the fills the texture is made again at every change.
TEST_F(LayerCache, FadingFillsAreDrawnOverTheTextureUntilTheyHoldStill) {
  const auto logo = [](kovui::Renderer& r, u8 shade, bool glaze) {
    r.FillRectGradientV({10, 5, 100, 30}, {102, 102, 102, 255}, {0, 0, 0, 255});
    r.DrawText("File", 14, 10, 1, {255, 255, 255, 255});
    r.FillRect({70, 8, 6, 27}, {shade, 40, 40, 255});
    r.FillRect({76, 8, 6, 27}, {40, shade, 40, 255});
    if (glaze) r.FillRect({72, 20, 20, 4}, {255, 255, 255, 90});
    r.StrokeRect({10, 34, 100, 1}, {90, 90, 120, 255}, 1);
  };
  const struct {
    const char* name;
    u8 shade;
    bool glaze;
    bool patched, reused;
    u64 targetSwitches;  // 2 when the texture is drawn again, 4 when it is made
  } frames[] = {
      {"the first frame", 10, false, false, false, 4},
      {"the fade moves", 60, false, true, false, 0},
      {"the fade moves on", 110, false, true, false, 0},
      {"the fade holds", 110, false, false, false, 2},
      {"nothing changes", 110, false, false, true, 0},
      {"a translucent fill over them", 110, true, false, false, 2},
      {"the fade moves under it", 160, true, false, false, 2},
      {"and on", 210, true, false, false, 2},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    const auto want = frame([&] { logo(direct, f.shade, f.glaze); });
    const gfx::RenderCounts before = win->Counts();
    const auto got = frame([&] {
      logo(cache.begin(direct, {10, 5, 100, 30}), f.shade, f.glaze);
      cache.end();
    });
    const gfx::RenderCounts& after = win->Counts();
    EXPECT_EQ(got, want);
    EXPECT_EQ(cache.patched(), f.patched);
    EXPECT_EQ(cache.reused(), f.reused);
    EXPECT_EQ(after.targetSwitches - before.targetSwitches, f.targetSwitches);
    if (f.patched) {
      // The clear, the copy, and the two fills and the outline over them.
      const u64 copy = after.draws - before.draws;
      const u64 start = win->Counts().draws;
      direct.FillRect({70, 8, 6, 27}, {0, 0, 0, 255});
      direct.FillRect({76, 8, 6, 27}, {0, 0, 0, 255});
      direct.StrokeRect({10, 34, 100, 1}, {0, 0, 0, 255}, 1);
      EXPECT_EQ(copy, 2 + win->Counts().draws - start);
    }
  }
  cache.unload();
}

}  // namespace
}  // namespace tarvo
