// The text-width function that placed widgets take in Update: the pixel
// width of a string at the drawing scale, as the renderer measures it.
#pragma once

#include <functional>
#include <string_view>

#include "kovui/renderer.hpp"

namespace kovui {

using TextWidthFn = std::function<int(std::string_view)>;

// r.TextWidth at scale; r must outlive the function.
[[nodiscard]] inline TextWidthFn WidthAt(Renderer& r, int scale) {
  return [&r, scale](std::string_view s) { return r.TextWidth(s, scale); };
}

}  // namespace kovui
