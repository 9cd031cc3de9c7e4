// Text fitted to a width in pixels: cut at the end or at the start with ".."
// marking the cut, and wrapped into lines. Measured through the renderer at
// the given scale, one code point at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovui/renderer.hpp"

namespace tarvo {

// The text, or its start followed by ".." cut until it fits; "" when nothing fits.
[[nodiscard]] std::string fitHead(kovui::Renderer& r, std::string_view text, int width, int scale);
// The text, or ".." followed by its end cut until it fits; "" when nothing fits.
[[nodiscard]] std::string fitTail(kovui::Renderer& r, std::string_view text, int width, int scale);
// Words joined while they fit, a word wider than width broken between
// characters; the whole text when it fits or width is 0 or less.
[[nodiscard]] std::vector<std::string> wrapToWidth(kovui::Renderer& r, std::string_view text, int width, int scale);

}  // namespace tarvo
