// What fits on the screen: the zoom and the area that fit a room, below the
// strip each size gets.
#include "app/display/window_fit.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A fixed menu bar's strip as the bar's face gives it: 24 pixels above an
// area narrower than 960, 32 below 1280, 48 from 1280 on.
int barStrip(int w, int) { return w >= 1280 ? 48 : w >= 960 ? 32 : 24; }

// A 1920x1080 monitor under openbox, whose frame is 1 pixel at the sides,
// 20 above (the title bar) and 5 below; the same without a window manager.
constexpr gfx::RectI kFramed{1, 20, 1918, 1055}, kBare{0, 0, 1920, 1080};

TEST(WindowFit, TheLargestZoomThatFitsCountsTheStripOfTheSizeTried) {
  struct Case {
    std::string_view name;
    gfx::RectI room;
    AreaAtOne area;
    i64 lo, hi, want;
  };
  const Case cases[] = {
      // 1280x1024 below 48 is 1072 high.
      {"zoom 4 of one machine under a frame", kFramed, {320, 256}, 1, 4, 3},
      {"zoom 4 of one machine without a frame", kBare, {320, 256}, 1, 5, 4},
      // Below the 24 of a 640-wide window zoom 4 would be 1048 high.
      {"the strip of the zoom tried, not of the window's", {0, 0, 1920, 1060}, {320, 256}, 1, 5, 3},
      {"a room of unknown size holds the highest", {}, {320, 256}, 1, 5, 5},
      {"none fits: the lowest", {0, 0, 300, 200}, {320, 256}, 2, 5, 2},
      {"a grid of three under a frame", kFramed, {640, 512, 336}, 1, 3, 1},
      {"a grid of three without a frame", kBare, {640, 512, 336}, 1, 3, 2},
      // Two columns of 1920 are two pixels wider than the framed room.
      {"two columns under a frame", kFramed, {640, 256, 336}, 1, 3, 2},
      {"two columns without a frame", kBare, {640, 256, 336}, 1, 3, 3},
      // One row at scale 1 is raised to 336, and 336 below 24 needs 360.
      {"the least height counts", {0, 0, 1920, 359}, {320, 128, 336}, 1, 2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(LargestZoomThatFits(c.room, barStrip, c.area, c.lo, c.hi), c.want) << c.name;
}

TEST(WindowFit, AnAreaIsBroughtWithinTheRoomBelowItsOwnStrip) {
  struct Case {
    std::string_view name;
    gfx::RectI room;
    i64 w, h;
    double aspect;
    AreaInRoom want;
  };
  const Case cases[] = {
      {"one that fits stays", kFramed, 1280, 512, 2.5, {1280, 512, 48}},
      {"wider than the room", kBare, 2500, 1000, 2.5, {1920, 768, 48}},
      {"five machines stacked, taller than the room", kFramed, 320, 1280, 0.25, {258, 1031, 24}},
      // Below the 48 of its width it is 1007 high and 1259 wide, whose
      // strip is 32.
      {"the strip of the area it gives", kFramed, 1400, 1120, 1.25, {1259, 1007, 32}},
      {"a room of unknown size holds it", {}, 2500, 1000, 2.5, {2500, 1000, 48}},
  };
  for (const Case& c : cases) {
    const AreaInRoom a = FitAreaInRoom(c.room, barStrip, c.w, c.h, c.aspect);
    EXPECT_EQ(a, c.want) << c.name << ": " << a.w << "x" << a.h << " below " << a.strip;
    if (c.room.w > 0) {
      EXPECT_TRUE(FitsRoom(c.room, barStrip, a.w, a.h)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvo
