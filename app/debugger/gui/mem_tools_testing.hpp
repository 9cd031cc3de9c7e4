// Test helpers for the memory tools: one frame's synthetic input.
#pragma once

#include <string_view>

#include "kovui/types.hpp"

namespace tarvo::test {

inline kovui::Input typed(std::string_view s) {
  kovui::Input in;
  for (char c : s) in.Chars.push_back(static_cast<unsigned char>(c));
  return in;
}

inline kovui::Input keyed(kovui::Key k) {
  kovui::Input in;
  in.Keys.push_back(k);
  return in;
}

inline kovui::Input clickAt(int x, int y) {
  kovui::Input in;
  in.LeftPressed = in.LeftDown = true;
  in.MouseX = x, in.MouseY = y;
  return in;
}

// A click in the middle of r.
inline kovui::Input clickIn(kovui::Rect r) { return clickAt(r.X + r.W / 2, r.Y + r.H / 2); }

}  // namespace tarvo::test
