// What fits on the screen: the one rule by which the window's size is chosen
// when it opens, when a zoom key or the View menu asks for a zoom, and when a
// tiled layout is planned or a tiled window resized by hand is snapped.
//
// The window's inside goes in the room the window system leaves it: the part
// of its monitor left to windows (without panels and docks) less the frame
// the window manager draws round it. Above the picture, or the tile area, lies
// the strip a fixed menu bar reserves; its height follows the area's size (a
// wider area gets a larger bar), so the strip is worked out for each size
// tried, never taken from the size the window had before.
//
//   const gfx::RectI room = WindowRoom(win);
//   const i64 zoom = LargestZoomThatFits(room, strip, {320, 256}, 1, 5);
//   const AreaInRoom a = FitAreaInRoom(room, strip, 2000, 800, 2.5);  // a.w, a.h, a.strip
#pragma once

#include <functional>

#include "base/types.hpp"
#include "gfx/types.hpp"

namespace gfx {
class Window;
}

namespace tarvo {

// The strip a fixed menu bar reserves above an area of w x h (0: none).
using StripFor = std::function<int(int w, int h)>;

// Where the window's inside may go: the room the window system leaves it
// (gfx::Window::Room), else the whole monitor; zero sized when neither is
// known.
[[nodiscard]] gfx::RectI WindowRoom(const gfx::Window& win);

// The height of the strip above an area of w x h; 0 without a strip.
[[nodiscard]] i64 StripOver(const StripFor& strip, i64 w, i64 h);

// Whether an area of w x h, with the strip it gets above it, fits the room;
// a room of unknown size holds anything.
[[nodiscard]] bool FitsRoom(const gfx::RectI& room, const StripFor& strip, i64 w, i64 h);

// The size of an area at zoom 1 and the least height it is given.
struct AreaAtOne {
  i64 w = 0, h = 0;
  i64 minH = 0;
};

// The largest zoom from hi down to lo at which the area, at least minH high,
// fits the room; lo when none does.
[[nodiscard]] i64 LargestZoomThatFits(const gfx::RectI& room, const StripFor& strip, AreaAtOne area, i64 lo, i64 hi);

// An area and the strip above it.
struct AreaInRoom {
  i64 w = 0, h = 0, strip = 0;
  bool operator==(const AreaInRoom&) const = default;
};

// An area of w x h of proportion aspect (width over height) brought within
// the room below the strip it gets: as wide as the room at most, then as high
// as it leaves. An area that fits, or a room of unknown size, leaves it as it
// is. The strip is the one the area it gives gets.
[[nodiscard]] AreaInRoom FitAreaInRoom(const gfx::RectI& room, const StripFor& strip, i64 w, i64 h, double aspect);

}  // namespace tarvo
