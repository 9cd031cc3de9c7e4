// Building the kit's per-frame input record from the window's keyboard,
// mouse and clipboard, with the kit's key and shortcut rules.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>

#include "kovui/types.hpp"

namespace kovuisdl {

// One row of the key table: a host key, the kit key it gives, and whether
// the system's auto-repeat of the held key gives it again.
struct KeyRow {
  SDL_Keycode host;
  kovui::Key key;
  bool repeats;
};

// The key table, in the order Keys lists simultaneous strokes.
inline constexpr std::array<KeyRow, 14> kKeyTable = {{
    {SDLK_RETURN, kovui::Key::Enter, false},
    {SDLK_KP_ENTER, kovui::Key::Enter, false},
    {SDLK_ESCAPE, kovui::Key::Escape, false},
    {SDLK_BACKSPACE, kovui::Key::Backspace, true},
    {SDLK_DELETE, kovui::Key::Delete, true},
    {SDLK_UP, kovui::Key::Up, true},
    {SDLK_DOWN, kovui::Key::Down, true},
    {SDLK_LEFT, kovui::Key::Left, true},
    {SDLK_RIGHT, kovui::Key::Right, true},
    {SDLK_PAGEUP, kovui::Key::PageUp, true},
    {SDLK_PAGEDOWN, kovui::Key::PageDown, true},
    {SDLK_TAB, kovui::Key::Tab, false},
    {SDLK_HOME, kovui::Key::Home, true},
    {SDLK_END, kovui::Key::End, true},
}};

// The keyboard source the translation reads.
struct keyboard {
  std::function<bool(SDL_Keycode)> isKeyDown;
  std::function<bool(SDL_Keycode)> isKeyPressed;
  std::function<bool(SDL_Keycode)> isKeyPressedRepeat;  // may be empty: held keys then give their first press only
  std::function<int(SDL_Keycode)> pressCount;  // presses this frame; may be empty: a pressed key then counts once
  std::vector<char32_t> chars;                 // code points typed this frame
  std::function<std::string()> clipboard;      // may be empty: Paste then stays empty

  // Whether key was struck this frame, or (allowRepeat) repeated by the system.
  [[nodiscard]] bool stroke(SDL_Keycode key, bool allowRepeat) const;
  // How many strokes of key this frame: its presses (two quick taps between
  // frames are two), or one for a system repeat when allowRepeat.
  [[nodiscard]] int strokes(SDL_Keycode key, bool allowRepeat) const;
  // Fills in the record's keyboard fields (everything but the mouse and Dt)
  // from this source: modifiers, Chars, Keys by the key table (a key as many
  // times as it was struck), Shortcuts,
  // Paste, and SetClipboard = setClipboard.
  void translate(kovui::Input& in, std::function<void(std::string_view)> setClipboard) const;
};

// This frame's input record of the open window (an empty record without
// one). The pointer is at kovui::MouseAway while it is not over the window
// and no button is held or let go this frame. Drains the typed characters: a second call in one frame has none.
// Without text the record has no typed characters and leaves them for the
// next reader.
[[nodiscard]] kovui::Input Input(bool text = true);
// The same record with only the key events from `from` to before `until` of
// this frame's (gfx::InputState::KeyEvents) and the text typed with them (a
// span from the frame's start takes the text that came before any key
// event): the keys of a part of the window that had the keyboard for those.
// A held key's
// system repeats count when the span runs to the frame's end. A span that is
// not empty marks the frame's text read: Input(true) after it has none.
[[nodiscard]] kovui::Input Input(std::size_t from, std::size_t until);

}  // namespace kovuisdl
