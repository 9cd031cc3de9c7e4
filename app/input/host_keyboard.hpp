// The host's key presses and releases played onto the Spectrum's keyboard,
// one emulated frame at a time, so that every stroke reaches the machine.
//
// The window hands over the keys that went down and up since the last frame,
// and a quick tap (or a tool typing for the user) presses and lets go of a
// key between two frames. Taken as held keys, such a stroke would never be
// on the matrix when the ROM scans it at the frame's interrupt. The host
// keyboard keeps the events in order and plays them out:
//   - a key changes at most once per frame, so a key pressed and let go
//     between two frames stays down for one whole frame (across its
//     interrupt) and goes up in the next;
//   - at most one key goes down per frame, so a burst of taps lands in the
//     order typed;
//   - a key that went up goes down again only after kStrokeGap frames up, so
//     the ROM (which takes a key let go for fewer than five scans as still
//     held) sees two strokes;
//   - the ROM remembers two keys, each until it has been up for those five
//     scans, and ignores a third struck meanwhile: a key of a burst waits
//     while two others are remembered and one of them is already up (keys
//     that are all held do not hold it back);
//   - a key with a legend of its own (letters, digits, Space, Enter) pressed
//     while the left Alt key was held is a hot key and stays off the matrix;
//   - keys that went down while the machine did not have the keyboard (a
//     menu, a window, the dock, the console, a script held the keys) stay off
//     the matrix until they are let go.
//
//   HostKeyboard kb;          // one per machine, kept with it
//   kb.Step(window.Input());  // once per frame the machine has the keys
//   if (kb.OnMatrix(SDLK_a)) ...
//
// Runs on the window thread.
#pragma once

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/types.hpp"
#include "gfx/input.hpp"

namespace tarvo {

class HostKeyboard {
 public:
  // The frames a key stays up between two strokes of it.
  static constexpr int kStrokeGap = 5;

  // Takes this frame's key events (once: a second call in the same frame
  // takes nothing new) and moves the matrix keys on by one frame. When the
  // last call was not for the frame before, the keys of the frames between
  // went elsewhere: the keys still held then stay off the matrix until let
  // go, the keys let go meanwhile leave it, and strokes still waiting are
  // dropped.
  void Step(const gfx::InputState& in);
  // Whether the host key holds its Spectrum keys down in this frame.
  [[nodiscard]] bool OnMatrix(SDL_Keycode k) const { return on_.contains(k); }
  // Whether a key went onto the matrix in the last Step.
  [[nodiscard]] bool NewlyDown() const { return newlyDown_; }
  // Whether strokes are still waiting for a later frame.
  [[nodiscard]] bool Waiting() const { return !pending_.empty(); }

 private:
  void resync(const gfx::InputState& in);
  void take(const gfx::KeyEvent& e);
  void play();
  [[nodiscard]] bool recentlyUp(SDL_Keycode k) const;
  [[nodiscard]] bool romFull(SDL_Keycode k) const;

  bool stepped_ = false;
  u64 lastFrame_ = 0;                          // the input frame of the last Step
  i64 frame_ = 0;                              // the Steps taken
  std::unordered_set<SDL_Keycode> on_;         // keys on the matrix
  std::unordered_set<SDL_Keycode> offKeys_;    // held keys kept off the matrix until let go
  std::unordered_map<SDL_Keycode, i64> upAt_;  // the Step at which a key last left the matrix
  std::deque<gfx::KeyEvent> pending_;          // strokes not yet played
  bool newlyDown_ = false;
};

}  // namespace tarvo
