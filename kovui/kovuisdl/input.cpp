// Key translation for the kit.
#include "kovui/kovuisdl/input.hpp"

#include <algorithm>

#include "gfx/window.hpp"

namespace kovuisdl {

// Turns one frame of window input into a kit record. Both Input overloads take the pointer part
// from pointerOf, hook a keyboard's callbacks to the window state and run translate, which reads
// keys through stroke and strokes. The first covers the whole frame, the second counts presses in
// a span of key events. The typed characters must be collected before translate runs, since they
// decide whether Control or Super makes a command.
bool keyboard::stroke(SDL_Keycode key, bool allowRepeat) const {
  if (isKeyPressed && isKeyPressed(key)) return true;
  return allowRepeat && isKeyPressedRepeat && isKeyPressedRepeat(key);
}

int keyboard::strokes(SDL_Keycode key, bool allowRepeat) const {
  if (!stroke(key, allowRepeat)) return 0;
  // A key struck only by system repeat can have a press count of 0; the floor of 1 keeps that
  // stroke.
  return pressCount ? std::max(pressCount(key), 1) : 1;
}

void keyboard::translate(kovui::Input& in, std::function<void(std::string_view)> setClipboard) const {
  const auto down = [&](SDL_Keycode k) { return isKeyDown && isKeyDown(k); };
  const bool ctrl = down(SDLK_LCTRL) || down(SDLK_RCTRL);
  const bool super = down(SDLK_LGUI) || down(SDLK_RGUI);
  in.Shift = down(SDLK_LSHIFT) || down(SDLK_RSHIFT);
  in.Alt = down(SDLK_LALT) || down(SDLK_RALT);
  in.Chars = chars;
  in.SetClipboard = std::move(setClipboard);
  const bool typed = !chars.empty();
  // A character composed with Control and Alt together counts as typing.
  if (typed && (ctrl || super)) in.Alt = false;
  // Typed text wins over the modifiers: Control+Alt+Q that types '@' leaves Cmd off, so the letter
  // loop below adds no 'q'.
  in.Cmd = (ctrl || super) && !typed;

  for (const KeyRow& row : kKeyTable) {
    const int n = strokes(row.host, row.repeats);
    if (n == 0) continue;
    kovui::Key k = row.key;
    // This tests the held modifiers rather than Cmd, so Super+Left gives Home even in a frame with
    // typed text.
    if (super && !ctrl) {
      if (k == kovui::Key::Left) k = kovui::Key::Home;
      if (k == kovui::Key::Right) k = kovui::Key::End;
    }
    for (int i = 0; i < n; i++) {
      if (k == kovui::Key::Delete && in.Shift && !in.Cmd && !in.Alt)
        in.Shortcuts.push_back('x');  // Shift+Delete cuts
      else
        in.Keys.push_back(k);
    }
  }

  if (in.Cmd) {
    // Select-all acts once per press; the others (undo and the like) repeat.
    for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k) {
      // The codes of the letter keys are their lowercase ASCII values, so the key itself serves as
      // the shortcut character. Two quick taps within a frame give one shortcut, as stroke does
      // not count.
      if (stroke(k, k != SDLK_a)) in.Shortcuts.push_back(char32_t(k));
    }
    if (stroke(SDLK_INSERT, false)) in.Shortcuts.push_back('c');
  }

  // Control+V leaves both a 'v' shortcut and the Paste text. Control+Shift+Insert does not paste,
  // because Cmd is on.
  const bool paste = (in.Cmd && stroke(SDLK_v, true)) || (!typed && in.Shift && !in.Cmd && stroke(SDLK_INSERT, true));
  if (paste && clipboard) in.Paste = clipboard();
}

namespace {

// The record's pointer and time of this frame.
kovui::Input pointerOf(gfx::Window& w) {
  kovui::Input in;
  gfx::InputState& s = w.Input();
  in.MouseX = s.MouseX();
  in.MouseY = s.MouseY();
  for (const gfx::Vec2i& p : s.MousePath()) in.Path.push_back({p.x, p.y});
  in.LeftDown = s.IsMouseButtonDown(gfx::MouseButton::Left);
  in.LeftPressed = s.IsMouseButtonPressed(gfx::MouseButton::Left);
  in.RightPressed = s.IsMouseButtonPressed(gfx::MouseButton::Right);
  in.RightDown = s.IsMouseButtonDown(gfx::MouseButton::Right);
  // A pointer outside the window hovers nothing; one that leaves as a drag
  // ends keeps its place for the frame of the release.
  const bool letGo =
      s.IsMouseButtonReleased(gfx::MouseButton::Left) || s.IsMouseButtonReleased(gfx::MouseButton::Right);
  // Needs the button fields set above. Path keeps its points even when the position becomes
  // MouseAway.
  if (!s.MouseInWindow() && !in.LeftDown && !in.RightDown && !letGo) in.MouseX = in.MouseY = kovui::MouseAway;
  in.Wheel = s.MouseWheel();
  in.Dt = w.FrameTime();
  return in;
}

}  // namespace

kovui::Input Input(bool text) {
  gfx::Window* w = gfx::Current();
  if (!w) return {};
  kovui::Input in = pointerOf(*w);
  gfx::InputState& s = w->Input();
  keyboard kb;
  if (text)
    for (char32_t c = s.GetCharPressed(); c != 0; c = s.GetCharPressed()) kb.chars.push_back(c);
  kb.isKeyDown = [&s](SDL_Keycode k) { return s.IsKeyDown(k); };
  kb.isKeyPressed = [&s](SDL_Keycode k) { return s.IsKeyPressed(k); };
  kb.isKeyPressedRepeat = [&s](SDL_Keycode k) { return s.IsKeyPressedRepeat(k); };
  kb.pressCount = [&s](SDL_Keycode k) { return s.PressCount(k); };
  kb.clipboard = [] { return gfx::GetClipboardText(); };
  kb.translate(in, [](std::string_view t) { gfx::SetClipboardText(t); });
  return in;
}

kovui::Input Input(std::size_t from, std::size_t until) {
  gfx::Window* w = gfx::Current();
  if (!w) return {};
  kovui::Input in = pointerOf(*w);
  gfx::InputState& s = w->Input();
  const std::vector<gfx::KeyEvent>& events = s.KeyEvents();
  const std::size_t end = std::min(until, events.size());
  const auto presses = [&events, from, end](SDL_Keycode k) {
    int n = 0;
    for (std::size_t i = from; i < end; i++) n += events[i].down && events[i].key == k;
    return n;
  };
  keyboard kb;
  // A character with event SIZE_MAX fails the first test even in an open-ended span, because until
  // is exclusive; only a span from 0 takes it.
  for (const gfx::InputState::TypedChar& t : s.Typed())
    if ((t.event >= from && t.event < until) || (t.event == SIZE_MAX && from == 0)) kb.chars.push_back(t.c);
  if (from < until) s.DrainChars();
  // Modifiers are asked of the window state without regard to the span.
  kb.isKeyDown = [&s](SDL_Keycode k) { return s.IsKeyDown(k); };
  kb.isKeyPressed = [&presses](SDL_Keycode k) { return presses(k) > 0; };
  if (until == SIZE_MAX) kb.isKeyPressedRepeat = [&s](SDL_Keycode k) { return s.IsKeyPressedRepeat(k); };
  kb.pressCount = presses;
  kb.clipboard = [] { return gfx::GetClipboardText(); };
  kb.translate(in, [](std::string_view t) { gfx::SetClipboardText(t); });
  return in;
}

}  // namespace kovuisdl
