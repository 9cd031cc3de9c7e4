// A window's picture as the X server holds it (what shows on the screen
// where the window lies), and where the window lies.
#pragma once

#include <optional>
#include <string>

#include "tests/picture.hpp"

namespace tarvo::e2e {

// The picture of window (an X window id) on display; none when the display
// cannot be reached or the window is not shown.
[[nodiscard]] std::optional<picture> windowPicture(const std::string& display, unsigned long window);

// Where a window's inside lies on the screen, its size, and the frame a
// window manager draws round it (its _NET_FRAME_EXTENTS; none without one).
struct windowPlace {
  int x = 0, y = 0, w = 0, h = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
};
// The place of window on display; none when the display cannot be reached
// or the window is gone.
[[nodiscard]] std::optional<windowPlace> windowPlaceOf(const std::string& display, unsigned long window);
// Whether a window manager manages the display's windows (it has set the
// root window's _NET_SUPPORTING_WM_CHECK).
[[nodiscard]] bool windowManaged(const std::string& display);

}  // namespace tarvo::e2e
