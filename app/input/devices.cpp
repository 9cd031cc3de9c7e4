/*
 * Samples the host's pads and mouse and writes the result into the machine's io object. Both
 * joystick handlers build their states with readGamepadState, which checks the pad index itself,
 * so they can ask for pads 0 and 1 whatever is plugged in. No state is kept here between calls.
 */
#include "app/input/devices.hpp"

#include <algorithm>

namespace tarvo {

JoystickState readGamepadState(const PadSource& pads, int pad) {
  JoystickState s;
  if (pad < 0 || pad >= pads.GamepadCount()) return s;
  auto button = [&](SDL_GameControllerButton b) {
    return pads.IsGamepadButtonDown(pad, b) || pads.IsGamepadButtonPressed(pad, b);
  };
  // The stick must go past half: 0.5 counts as centred, 0.51 as pushed. SDL's Y axis grows
  // downwards, so a negative y means Up.
  const float x = pads.GamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  const float y = pads.GamepadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  s.Up = button(SDL_CONTROLLER_BUTTON_DPAD_UP) || y < -0.5f;
  s.Down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y > 0.5f;
  s.Left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -0.5f;
  s.Right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > 0.5f;
  s.Fire = button(SDL_CONTROLLER_BUTTON_A);
  s.Fire2 = button(SDL_CONTROLLER_BUTTON_B);
  s.A = button(SDL_CONTROLLER_BUTTON_X);
  s.Start = button(SDL_CONTROLLER_BUTTON_START);
  return s;
}

void handleJoystickInput(Tarvo& m, const PadSource& pads) {
  switch (JoystickMode(m.io.joystickMode)) {
    case JoystickMode::None: return;
    case JoystickMode::KempstonBoth:
    case JoystickMode::SinclairBoth:
    case JoystickMode::Next: m.io.applyJoystick(readGamepadState(pads, 0), readGamepadState(pads, 1)); return;
    default: m.io.SetJoystickState(readGamepadState(pads, 0));
  }
}

void handleTS2068JoystickInput(Tarvo& m, const PadSource& pads) {
  if (!m.memory.isTS2068()) return;
  m.io.ts2068Joy1 = readGamepadState(pads, 0);
  m.io.ts2068Joy2 = readGamepadState(pads, 1);
}

void handleMouseInput(Tarvo& m, const gfx::InputState& in) {
  if (m.io.mouseMode == MouseMode::None) return;
  // A multiplier of 0 would divide by zero below, so 1 is the floor. At zoom 2, 6 window pixels
  // become 3.
  const float zoom = float(std::max<i64>(m.screen.multiplier, 1));
  m.io.SetMouseState(in.IsMouseButtonDown(gfx::MouseButton::Left), in.IsMouseButtonDown(gfx::MouseButton::Right),
                     in.IsMouseButtonDown(gfx::MouseButton::Middle), float(in.MouseDeltaX()) / zoom,
                     float(in.MouseDeltaY()) / zoom, in.MouseWheel());
}

}  // namespace tarvo
