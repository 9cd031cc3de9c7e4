/*
 * Opens the screenshots window over a folder with one picture, draws a frame and leaves with
 * Escape, checking that the texture made for the picture is released again.
 */
#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/capture/capture.hpp"

namespace tarvo {
namespace {

using test::BarFixture;

// Counts the textures alive.
class CountingTextures final : public shotTextures {
 public:
  // Counts the texture and returns the second value, a fresh handle starting at 1.
  int make(int, int, std::span<const u8>) override { return ++alive, ++next; }
  void update(int, std::span<const u8>) override {}
  void setFilter(int, int) override {}
  void draw(int, float, float, float, float) override {}
  void unload(int) override { --alive; }
  int alive = 0, next = 0;
};

TEST_F(BarFixture, TheScreenshotsWindowOpensOverTheFolderAndFreesItsTextures) {
  test::TempDir dir{"bar-shots"};
  RGBAImage pic(4, 4);
  dir.Write("one.png", *shotPNG(pic));
  auto owned = std::make_unique<CountingTextures>();
  // Kept because ownership moves to the bar, while the count is still read below.
  CountingTextures* textures = owned.get();
  // Set before opening, so that openScreenshots does not create the GPU store.
  bar->shotTextureStore = std::move(owned);
  bar->screenshotsDir = dir.Path();
  bar->openScreenshots(*m);
  ASSERT_NE(bar->shots, nullptr);
  frame(300, 300);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "SCREENSHOTS"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Folder: " + dir.Path() + "/"), texts.end());
  EXPECT_EQ(textures->alive, 1);
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_EQ(bar->shots, nullptr);
  EXPECT_EQ(textures->alive, 0);
}

}  // namespace
}  // namespace tarvo
