// The kit's shared records: rectangle, colour, key and status codes, and the
// per-frame input record that the back end builds and every Update receives.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace kovui {

// An integer rectangle, (X, Y) its top-left corner.
struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;

  // X <= x < X + W and Y <= y < Y + H: half-open, so an empty or negative
  // rectangle contains no point. Every hit test of the kit uses this rule.
  [[nodiscard]] constexpr bool Contains(int x, int y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
  // The all-zero rectangle means "no anchor" where a configuration has one.
  [[nodiscard]] constexpr bool IsZero() const { return X == 0 && Y == 0 && W == 0 && H == 0; }
  bool operator==(const Rect&) const = default;
};

// An integer point.
struct Point {
  int X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};

// The pointer position of a frame in which the pointer is not over the
// window (it left, or the window system has not yet said where it is): far
// from every control, so that nothing is hovered.
inline constexpr int MouseAway = -1048576;

// An 8-bit RGBA colour, not premultiplied; A = 255 is opaque.
struct Colour {
  u8 R = 0, G = 0, B = 0, A = 0;
  bool operator==(const Colour&) const = default;
};

// Key event codes.
enum class Key : int {
  Enter = 1,  // the main Enter key and the keypad Enter
  Escape = 2,
  Backspace = 3,
  Up = 4,
  Down = 5,
  Left = 6,
  Right = 7,
  PageUp = 8,
  PageDown = 9,
  Tab = 10,
  Home = 11,
  End = 12,
  Delete = 13,
};

// Result of the widgets that behave like windows.
enum class Status : int {
  Open = 0,         // still open
  Accepted = 1,     // a button, an item or a file was chosen
  Cancelled = 2,    // cancelled or dismissed
  MenuToggled = 3,  // a toggle item of a menu flipped; the menu stays open
};

// The frame's input, built once per frame by the back end and passed by
// value to every Update.
struct Input {
  int MouseX = 0;  // pointer position in window pixels; MouseAway for both when it is not over the window
  int MouseY = 0;
  // Where the pointer went during the frame, in order: each position the
  // window system reported, the last one where the frame's position came
  // from; empty when it did not move. A move off a control and back between
  // two frames shows here, not in the frame's position.
  std::vector<Point> Path;
  bool LeftDown = false;            // left button held
  bool LeftPressed = false;         // left button went down in this frame
  bool RightPressed = false;        // right button went down in this frame
  bool RightDown = false;           // right button held
  float Wheel = 0;                  // notches this frame, positive turned away from the user
  float Dt = 0;                     // seconds since the previous frame
  std::vector<char32_t> Chars;      // characters typed this frame, in order
  std::vector<Key> Keys;            // key presses this frame, with auto-repeats of repeating keys
  bool Shift = false;               // a Shift key held
  bool Cmd = false;                 // Control or the system key held while no character was typed
  bool Alt = false;                 // an Alt key held (cleared when a character was typed with Cmd keys)
  std::vector<char32_t> Shortcuts;  // 'a'-'z' pressed with Cmd, 'x' for Shift+Delete, 'c' for Cmd+Insert
  std::string Paste;                // clipboard text when a paste was asked for, else empty
  std::function<void(std::string_view)> SetClipboard;  // puts text on the clipboard; may be empty

  // Whether k occurs in Keys.
  [[nodiscard]] bool pressed(Key k) const { return std::ranges::find(Keys, k) != Keys.end(); }
  // Whether the letter c occurs in Shortcuts.
  [[nodiscard]] bool ctrlChar(char32_t c) const { return std::ranges::find(Shortcuts, c) != Shortcuts.end(); }
};

}  // namespace kovui
