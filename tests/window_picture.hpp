// A window's picture as the X server holds it (what shows on the screen
// where the window lies).
#pragma once

#include <optional>
#include <string>

#include "tests/picture.hpp"

namespace tarvo::e2e {

// The picture of window (an X window id) on display; none when the display
// cannot be reached or the window is not shown.
[[nodiscard]] std::optional<picture> windowPicture(const std::string& display, unsigned long window);

}  // namespace tarvo::e2e
