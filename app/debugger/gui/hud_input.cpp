#include "app/debugger/gui/hud.hpp"

#include <algorithm>
#include "gfx/input.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/input.hpp"

namespace tarvo {

std::vector<char32_t> pressedChars(bool shift, const std::function<bool(int)>& keyPressed) {
  std::vector<char32_t> out;
  for (int k = SDLK_a; k <= SDLK_z; k++)
    if (keyPressed(k)) out.push_back(char32_t(k));
  static constexpr char32_t shifted[10] = {U')', U'!', U'2', U'#', U'$', U'%', U'6', U'7', U'8', U'('};
  for (int d = 0; d <= 9; d++)
    if (keyPressed(SDLK_0 + d)) out.push_back(shift ? shifted[d] : char32_t(U'0' + d));
  if (keyPressed(SDLK_SPACE)) out.push_back(U' ');
  if (keyPressed(SDLK_PERIOD)) out.push_back(U'.');
  if (keyPressed(SDLK_MINUS)) out.push_back(shift ? U'_' : U'-');
  return out;
}

kovui::Input hudInputFrom(kovui::Input in, const std::function<bool(int)>& keyPressed, hudTyping& typing) {
  if (in.Alt) {
    in.Chars.clear();
    in.Keys.clear();
    typing.echo.clear();
    return in;
  }
  std::erase_if(in.Chars, [](char32_t c) { return c < 32 || c == 127; });
  if (!in.Chars.empty()) {
    typing.typedSeen = true;
    const std::size_t n = typing.echo.size();
    if (n > 0 && in.Chars.size() >= n && std::equal(typing.echo.begin(), typing.echo.end(), in.Chars.begin()))
      in.Chars.erase(in.Chars.begin(), in.Chars.begin() + static_cast<std::ptrdiff_t>(n));
    typing.echo.clear();
  } else if (!typing.typedSeen) {
    in.Chars = pressedChars(in.Shift, keyPressed);
    typing.echo = in.Chars;
  } else {
    typing.echo.clear();
  }
  return in;
}

kovui::Input hudInput(hudTyping& typing) {
  gfx::Window* w = gfx::Current();
  if (!w) return {};
  gfx::InputState& keys = w->Input();
  return hudInputFrom(
      kovuisdl::Input(), [&keys](int k) { return keys.IsKeyPressed(SDL_Keycode(k)); }, typing);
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
