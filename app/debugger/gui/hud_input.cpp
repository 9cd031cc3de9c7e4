/*
 * Builds the console's input: hudInputFrom filters the typed input that hudInput fetches, while
 * pointerInput reads only the mouse and the frame time. Without a current window both give an
 * empty Input.
 */
#include <algorithm>

#include "app/debugger/gui/hud.hpp"
#include "gfx/input.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/input.hpp"

namespace tarvo {

kovui::Input hudInputFrom(kovui::Input in) {
  if (in.Alt) {
    in.Chars.clear();
    in.Keys.clear();
    return in;
  }
  // Enter still arrives through Keys, so dropping its character loses nothing: '\r', 127 and 'q'
  // leave just 'q'.
  std::erase_if(in.Chars, [](char32_t c) { return c < 32 || c == 127; });
  return in;
}

kovui::Input hudInput() {
  if (!gfx::Current()) return {};
  return hudInputFrom(kovuisdl::Input());
}

// Read straight from the window, so that the typed characters stay for the
// console's own input.
kovui::Input pointerInput() {
  kovui::Input p;
  gfx::Window* w = gfx::Current();
  if (!w) return p;
  gfx::InputState& s = w->Input();
  p.MouseX = s.MouseX();
  p.MouseY = s.MouseY();
  p.LeftDown = s.IsMouseButtonDown(gfx::MouseButton::Left);
  p.LeftPressed = s.IsMouseButtonPressed(gfx::MouseButton::Left);
  p.RightPressed = s.IsMouseButtonPressed(gfx::MouseButton::Right);
  p.RightDown = s.IsMouseButtonDown(gfx::MouseButton::Right);
  p.Wheel = s.MouseWheel();
  p.Dt = w->FrameTime();
  return p;
}

}  // namespace tarvo
