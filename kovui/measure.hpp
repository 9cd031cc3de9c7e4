// What the placed widgets share: the text-width function they take in Update
// (the pixel width of a string at the drawing scale, as the renderer measures
// it) and the value-and-changed result of their Update.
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

// A value widget's Update result: the value and whether this frame changed it.
template <class T>
struct Changed {
  T value{};
  bool changed = false;
};

}  // namespace kovui
