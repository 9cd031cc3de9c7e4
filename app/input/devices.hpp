// The host's gamepads and mouse on the machine's joystick and mouse
// interfaces, once per displayed frame (called through the machine's input
// hooks, before the keyboard).
//
//   InputStatePads pads(window.Input());
//   handleJoystickInput(m, pads);
//   handleTS2068JoystickInput(m, pads);
//   handleMouseInput(m, window.Input());
//
// Runs on the window thread, under the machine's lock.
#pragma once

#include "app/machine/machine.hpp"
#include "gfx/input.hpp"

namespace tarvo {

// The gamepads as the joystick code reads them (SDL's standard layout).
class PadSource {
 public:
  virtual ~PadSource() = default;
  [[nodiscard]] virtual int GamepadCount() const = 0;
  [[nodiscard]] virtual bool IsGamepadButtonDown(int pad, SDL_GameControllerButton b) const = 0;
  // Whether the button went down since the last frame, even when it was let
  // go again before it.
  [[nodiscard]] virtual bool IsGamepadButtonPressed(int pad, SDL_GameControllerButton b) const = 0;
  // -1 .. 1.
  [[nodiscard]] virtual float GamepadAxis(int pad, SDL_GameControllerAxis a) const = 0;
};

// The window's gamepads.
class InputStatePads final : public PadSource {
 public:
  explicit InputStatePads(const gfx::InputState& in) : in_(in) {}
  int GamepadCount() const override { return in_.GamepadCount(); }
  bool IsGamepadButtonDown(int pad, SDL_GameControllerButton b) const override {
    return in_.IsGamepadButtonDown(pad, b);
  }
  bool IsGamepadButtonPressed(int pad, SDL_GameControllerButton b) const override {
    return in_.IsGamepadButtonPressed(pad, b);
  }
  float GamepadAxis(int pad, SDL_GameControllerAxis a) const override { return in_.GamepadAxis(pad, a); }

 private:
  const gfx::InputState& in_;
};

// One pad's switches: the d-pad or the left stick beyond half way, the
// bottom, right and left face buttons (Fire, Fire2, A) and Start, a button
// counting as down for the frame after it was tapped (pressed and let go
// between two frames). All released for a pad that is not there.
[[nodiscard]] JoystickState readGamepadState(const PadSource& pads, int pad);

// The pads onto the machine's joystick mode (nothing in mode none).
void handleJoystickInput(Tarvo& m, const PadSource& pads);
// On a TS2068, pads 0 and 1 onto its own joystick ports, whatever the mode.
void handleTS2068JoystickInput(Tarvo& m, const PadSource& pads);
// The mouse's movement (divided by the picture's zoom), buttons and wheel
// onto the machine's mouse (nothing in mode none).
void handleMouseInput(Tarvo& m, const gfx::InputState& in);

}  // namespace tarvo
