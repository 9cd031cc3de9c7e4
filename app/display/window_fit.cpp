// What fits on the screen: the room, the strip and the zoom or area that fits.
#include "app/display/window_fit.hpp"

#include <algorithm>

#include "gfx/window.hpp"

namespace tarvo {

namespace {

bool known(const gfx::RectI& room) { return room.w > 0 && room.h > 0; }

// Rounding as the tiles' snap does it: add a half and truncate.
i64 roundHalfUp(double v) { return static_cast<i64>(v + 0.5); }

}  // namespace

gfx::RectI WindowRoom(const gfx::Window& win) {
  if (const gfx::RectI r = win.Room(); known(r)) return r;
  const gfx::Vec2i at = win.MonitorPosition();
  return {at.x, at.y, win.MonitorWidth(), win.MonitorHeight()};
}

i64 StripOver(const StripFor& strip, i64 w, i64 h) { return strip ? strip(int(w), int(h)) : 0; }

bool FitsRoom(const gfx::RectI& room, const StripFor& strip, i64 w, i64 h) {
  if (!known(room)) return true;
  return w <= room.w && StripOver(strip, w, h) + h <= room.h;
}

i64 LargestZoomThatFits(const gfx::RectI& room, const StripFor& strip, AreaAtOne area, i64 lo, i64 hi) {
  for (i64 k = hi; k > lo; k--)
    if (FitsRoom(room, strip, area.w * k, std::max(area.h * k, area.minH))) return k;
  return lo;
}

AreaInRoom FitAreaInRoom(const gfx::RectI& room, const StripFor& strip, i64 w, i64 h, double aspect) {
  if (known(room) && aspect > 0) {
    // The strip only grows with the area: below the strip of the larger
    // area, the smaller one fits with its own.
    if (w > room.w) {
      w = room.w;
      h = roundHalfUp(double(w) / aspect);
    }
    if (const i64 top = StripOver(strip, w, h); top + h > room.h) {
      h = std::max<i64>(1, room.h - top);
      w = roundHalfUp(double(h) * aspect);
    }
  }
  return {w, h, StripOver(strip, w, h)};
}

}  // namespace tarvo
