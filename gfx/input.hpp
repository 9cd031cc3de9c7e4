// Input of the window: keyboard by SDL key code, typed text, mouse, wheel,
// gamepads and dropped files, gathered from SDL's events once per frame by
// Window::BeginFrame; plus the clipboard and opening web addresses.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <SDL.h>

#include "base/error.hpp"
#include "base/types.hpp"
#include "gfx/types.hpp"

namespace gfx {

enum class MouseButton { Left = 0, Right = 1, Middle = 2 };

// One key going down or up, in the order the window system gave them. mods
// are the modifier keys (SDL's KMOD_LSHIFT, KMOD_RALT, ...) held when it
// happened, the key itself left out; ms is when, on SDL's millisecond clock.
struct KeyEvent {
  SDL_Keycode key = 0;
  bool down = false;
  u16 mods = 0;
  u32 ms = 0;
};

class InputState {
 public:
  // ---- keyboard (SDL_Keycode values such as SDLK_RETURN, SDLK_a) ----
  // Whether the key is held.
  [[nodiscard]] bool IsKeyDown(SDL_Keycode k) const { return down_.contains(k); }
  // Whether the key went down this frame (system auto-repeats excluded).
  [[nodiscard]] bool IsKeyPressed(SDL_Keycode k) const { return pressed_.contains(k); }
  // Whether the system repeated the held key this frame.
  [[nodiscard]] bool IsKeyPressedRepeat(SDL_Keycode k) const { return repeated_.contains(k); }
  // Pressed this frame while an Alt key was held, even when Alt was let go
  // again before the frame's end (a quick tap).
  [[nodiscard]] bool IsKeyPressedWithAlt(SDL_Keycode k) const { return altPressed_.contains(k); }
  // Pressed this frame while one of the modifiers in mods (KMOD_SHIFT,
  // KMOD_LALT, ...) was held, even when it was let go again before the
  // frame's end.
  [[nodiscard]] bool IsKeyPressedWith(SDL_Keycode k, u16 mods) const;
  // How many times the key went down this frame (auto-repeats excluded).
  [[nodiscard]] int PressCount(SDL_Keycode k) const;
  // Keys that went down this frame, in order, auto-repeats excluded.
  [[nodiscard]] const std::vector<SDL_Keycode>& KeysPressed() const { return pressedOrder_; }
  // This frame's presses and releases, in order, auto-repeats excluded; a
  // lost focus lets go of every held key here.
  [[nodiscard]] const std::vector<KeyEvent>& KeyEvents() const { return events_; }
  // The keys held when this frame began.
  [[nodiscard]] const std::unordered_set<SDL_Keycode>& KeysDownAtStart() const { return downAtStart_; }
  // The frames begun so far (BeginFrame calls): a reader that skipped one
  // has missed its key events.
  [[nodiscard]] u64 Frame() const { return frame_; }
  // The next code point typed this frame, 0 when none is left; drains the queue.
  char32_t GetCharPressed();
  // A code point typed this frame and the key event it came with (its place
  // in KeyEvents; SIZE_MAX when it came before any: a key's text an input
  // method handed over a frame late).
  struct TypedChar {
    char32_t c = 0;
    std::size_t event = 0;
  };
  // Every code point typed this frame, in order, with its key event; the
  // queue GetCharPressed drains leaves these alone.
  [[nodiscard]] const std::vector<TypedChar>& Typed() const { return typed_; }
  // Empties the queue GetCharPressed drains: the frame's text has been read.
  void DrainChars() { chars_.clear(); }

  // ---- mouse ----
  [[nodiscard]] int MouseX() const { return mouseX_; }
  [[nodiscard]] int MouseY() const { return mouseY_; }
  // The positions the pointer was reported at this frame, in order (a move
  // and back between two frames shows here, not in MouseX, MouseY); empty
  // when it did not move.
  [[nodiscard]] const std::vector<Vec2i>& MousePath() const { return path_; }
  // Whether the pointer is over the window: the window system has said where
  // it is and it has not left since. (The position stays where it was last
  // reported: the window's edge, or 0, 0 before any report.)
  [[nodiscard]] bool MouseInWindow() const { return mouseIn_; }
  // The mouse's movement this frame in window pixels.
  [[nodiscard]] int MouseDeltaX() const { return mouseDX_; }
  [[nodiscard]] int MouseDeltaY() const { return mouseDY_; }
  [[nodiscard]] bool IsMouseButtonDown(MouseButton b) const { return buttonsDown_ & (1u << int(b)); }
  [[nodiscard]] bool IsMouseButtonPressed(MouseButton b) const { return buttonsPressed_ & (1u << int(b)); }
  [[nodiscard]] bool IsMouseButtonReleased(MouseButton b) const { return buttonsReleased_ & (1u << int(b)); }
  // Wheel notches this frame, positive when turned away from the user.
  [[nodiscard]] float MouseWheel() const { return wheel_; }

  // ---- gamepads ----
  // The number of connected gamepads; index them 0 .. count - 1.
  [[nodiscard]] int GamepadCount() const { return int(pads_.size()); }
  [[nodiscard]] bool IsGamepadButtonDown(int pad, SDL_GameControllerButton b) const;
  // Whether the button went down this frame, even when it was let go before
  // the frame's end.
  [[nodiscard]] bool IsGamepadButtonPressed(int pad, SDL_GameControllerButton b) const;
  // An axis in -1 .. 1; 0 for a missing pad.
  [[nodiscard]] float GamepadAxis(int pad, SDL_GameControllerAxis a) const;

  // ---- dropped files ----
  // Paths dropped on the window since the last call; empties the list.
  std::vector<std::string> TakeDroppedFiles();

  // ---- window events seen this frame ----
  bool quit = false;         // the user asked to close the window
  bool sizeChanged = false;  // the window's size changed this frame
  // The sizes the window system gave the window this frame, in order (a
  // user's drag, or a size the program asked for arriving late).
  std::vector<Vec2i> resizedTo;
  bool focusLost = false;  // the window lost the keyboard focus this frame

  // Starts a new frame: clears the per-frame state.
  void BeginFrame();
  // Takes one SDL event into the state.
  void Handle(const SDL_Event& e);
  // Closes every gamepad.
  void CloseGamepads();

 private:
  [[nodiscard]] u16 modsHeld() const;
  void keyEvent(SDL_Keycode k, bool down, u32 ms);
  void pointerAt(int x, int y);

  std::unordered_set<SDL_Keycode> down_, downAtStart_, pressed_, repeated_, altPressed_;
  SDL_Keycode lastStruck_ = 0;  // the last key that went down
  std::vector<SDL_Keycode> pressedOrder_;
  std::vector<KeyEvent> events_;
  u64 frame_ = 0;
  // (pad index, button) pairs that went down this frame.
  std::vector<std::pair<int, int>> padPressed_;
  std::deque<char32_t> chars_;
  std::vector<TypedChar> typed_;
  int mouseX_ = 0, mouseY_ = 0, mouseDX_ = 0, mouseDY_ = 0;
  std::vector<Vec2i> path_;
  bool mouseIn_ = false;
  unsigned buttonsDown_ = 0, buttonsPressed_ = 0, buttonsReleased_ = 0;
  float wheel_ = 0;
  std::vector<SDL_GameController*> pads_;
  std::vector<std::string> dropped_;
};

// ---- clipboard ----
// The system clipboard's text; empty when it holds none.
[[nodiscard]] std::string GetClipboardText();
// Puts text on the system clipboard.
void SetClipboardText(std::string_view text);

// ---- web addresses ----
// Whether url is an http:// or https:// address without blanks or control
// characters: the only kind OpenURL opens.
[[nodiscard]] bool IsWebURL(std::string_view url);
// Opens an http or https address in the desktop's browser with xdg-open,
// started directly with an argument vector (no shell). Fails with
// "gfx: not a web address: \"<url>\"" (quoted) for anything else, or when the helper
// cannot be started.
[[nodiscard]] tarvo::Result<void> OpenURL(std::string_view url);
// Whether url is a file:// address of an absolute path without control
// characters.
[[nodiscard]] bool IsFileURL(std::string_view url);
// The file:// address of an absolute path: every byte but letters, digits,
// "-._~" and "/" written as %XX ("/tmp/a b.pdf" gives "file:///tmp/a%20b.pdf").
[[nodiscard]] std::string FileURL(std::string_view absolutePath);
// Opens a web address as OpenURL does, or a local file given as a file://
// address with the desktop's handler (xdg-open, no shell). Fails with
// "gfx: not a web or file address: \"<url>\"" for anything else.
[[nodiscard]] tarvo::Result<void> OpenLocation(std::string_view url);

}  // namespace gfx
