#include "app/display/picture_fit.hpp"

#include <gtest/gtest.h>

#include "app/display/display_manager.hpp"
#include "base/log.hpp"

namespace tarvo {
namespace {

TEST(PictureFit, CentrePicture) {
  const struct {
    float w, h, top, pw, ph;
    PlacedPicture want;
  } cases[] = {
      {800, 600, 24, 640, 512, {80, 56, 640, 512, 1}},
      {500, 400, 0, 640, 512, {0, 0, 500, 400, 0.78125f}},
      {1000, 800, 0, 960, 768, {20, 16, 960, 768, 1}},
      {641, 513, 0, 320, 256, {160, 128, 320, 256, 1}},  // whole pixels at full size
      {640, 20, 24, 320, 256, {320, 22, 0, 0, 0}},       // no room below the strip
  };
  for (const auto& c : cases) {
    const auto got = centrePicture(c.w, c.h, c.top, c.pw, c.ph);
    EXPECT_EQ(got, c.want) << c.w << "x" << c.h << " top " << c.top << " picture " << c.pw << "x" << c.ph << ": got ("
                           << got.x << ", " << got.y << ", " << got.width << ", " << got.height << ", " << got.scale
                           << ")";
  }
}

// A window dragged to 1000x800 at zoom 2 with the border: the size must hold
// for three frames, then the zoom becomes 3 and the picture is fitted.
TEST(PictureFit, FreeResizeChoosesTheZoom) {
  auto win = gfx::Window::Open({.width = 640, .height = 512, .title = "test", .hidden = true, .software = true});
  ASSERT_TRUE(win.has_value()) << "no window on this video driver";
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  SpectrumScreen screen;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(*LookupVideoRenderer(""));
  dm->currentWidth = 640, dm->currentHeight = 512;
  dm->isAnimating = false;

  EXPECT_FALSE(dm->pictureCanvasWanted()) << "the window has the picture's size";
  (*win)->SetSize(1000, 800);
  ASSERT_EQ(drawableSize(), (std::pair<i64, i64>{1000, 800}));
  EXPECT_FALSE(dm->pictureCanvasWanted());
  EXPECT_FALSE(dm->pictureCanvasWanted());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(dm->pictureCanvasWanted());
  EXPECT_TRUE(dm->windowKept);
  EXPECT_EQ(screen.multiplier, 3);
  EXPECT_EQ(lines, std::vector<std::string>{"Scale: 3x (the window is 1000x800)"});
  EXPECT_EQ(dm->currentWidth, 960);
  EXPECT_EQ(dm->currentHeight, 768);
  EXPECT_EQ(dm->inWindow(0, 0, 320, 256).x, 20);
  EXPECT_EQ(dm->inWindow(0, 0, 320, 256).y, 16);

  // Back to exactly the current size: the fit ends.
  (*win)->SetSize(960, 768);
  EXPECT_FALSE(dm->pictureCanvasWanted());
  EXPECT_FALSE(dm->windowKept);
  SetLogSink(nullptr);
  dm->CleanupTextures();
}

// Full screen is entered once however often it is asked for, and leaving it
// restores the zoom and size in use before, even when the fit changed the zoom.
TEST(PictureFit, FullScreenRestoresTheWindowedZoom) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  SpectrumScreen screen;
  auto dm = NewDisplayManager(&screen);
  dm->SetVideoRenderer(*LookupVideoRenderer(""));
  dm->currentWidth = 640, dm->currentHeight = 512;
  dm->SetFullscreen(true);
  dm->SetFullscreen(true);
  EXPECT_TRUE(dm->fullscreen);
  EXPECT_FALSE(dm->isAnimating);
  EXPECT_FALSE(dm->SetScale(3)) << "no zoom entries in full screen";
  screen.multiplier = 4;  // as the fit chooses it
  dm->SetFullscreen(false);
  EXPECT_EQ(lines, (std::vector<std::string>{"Full screen: on", "Full screen: off"}));
  EXPECT_EQ(screen.multiplier, 2);
  EXPECT_EQ(dm->currentWidth, 640);
  EXPECT_EQ(dm->currentHeight, 512);
  EXPECT_EQ(dm->targetWidth, 640);
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace tarvo
