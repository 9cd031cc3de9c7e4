/*
 * Checks how pads and mouse reach the machine's ports, at two depths. Most tests fill a FakePads
 * or an InputState by hand, call one handler and compare io fields or port reads with literal
 * bytes. The last test starts a stage earlier, with a virtual SDL controller whose events pass
 * through InputState and the installed input hooks. Table cases that need a machine build a new
 * one each time, so no case inherits bytes from the one before.
 */
#include "app/input/devices.hpp"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"

namespace tarvo {
namespace {

// Gamepads held as button sets and axis values.
class FakePads final : public PadSource {
 public:
  // The cases fill this by position (down, x, y, tapped), so reordering the fields changes what
  // they mean.
  struct Pad {
    std::vector<SDL_GameControllerButton> down;
    float x = 0, y = 0;
    std::vector<SDL_GameControllerButton> tapped;  // pressed and let go since the last frame
  };
  std::vector<Pad> pads;
  int GamepadCount() const override { return int(pads.size()); }
  bool IsGamepadButtonDown(int pad, SDL_GameControllerButton b) const override {
    // at() throws for a pad that is not in the list, so a reader that asks for buttons before
    // checking GamepadCount fails the test instead of reading stray memory.
    const auto& d = pads.at(std::size_t(pad)).down;
    return std::find(d.begin(), d.end(), b) != d.end();
  }
  bool IsGamepadButtonPressed(int pad, SDL_GameControllerButton b) const override {
    const auto& d = pads.at(std::size_t(pad)).tapped;
    return std::find(d.begin(), d.end(), b) != d.end();
  }
  float GamepadAxis(int pad, SDL_GameControllerAxis a) const override {
    const Pad& p = pads.at(std::size_t(pad));
    // Axes other than the left stick's read 0.9, which is past the threshold, so code that reads a
    // wrong axis shows up as an unexpected direction.
    return a == SDL_CONTROLLER_AXIS_LEFTX ? p.x : a == SDL_CONTROLLER_AXIS_LEFTY ? p.y : 0.9f;
  }
};

// Compares the eight switches that readGamepadState sets. A switch added to that function has to
// be added to both ties, or the tests will not notice it.
bool operator==(const JoystickState& a, const JoystickState& b) {
  return std::tie(a.Up, a.Down, a.Left, a.Right, a.Fire, a.Fire2, a.A, a.Start) ==
         std::tie(b.Up, b.Down, b.Left, b.Right, b.Fire, b.Fire2, b.A, b.Start);
}

TEST(Gamepads, ReadState) {
  using P = FakePads::Pad;
  struct Case {
    const char* name;
    P pad;
    JoystickState want;
  };
  // The stick cases sit close to the limit on purpose: -0.51 on y gives Up, while exactly 0.5 and
  // -0.5 give nothing. Y and Back are pressed to show that unmapped buttons leave the state empty.
  const Case cases[] = {
      {"d-pad", {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT}}, {.Up = true, .Left = true}},
      {"d-pad 2", {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}}, {.Down = true, .Right = true}},
      {"stick beyond half", {{}, 0.6f, -0.51f}, {.Up = true, .Right = true}},
      {"stick beyond half 2", {{}, -0.7f, 0.9f}, {.Down = true, .Left = true}},
      {"stick at half", {{}, 0.5f, -0.5f}, {}},
      {"faces",
       {{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_START}},
       {.Fire = true, .Fire2 = true, .A = true, .Start = true}},
      {"others", {{SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_BACK}}, {}},
      {"taps between frames",
       {{}, 0, 0, {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP}},
       {.Up = true, .Fire = true}},
  };
  for (const Case& c : cases) {
    FakePads pads;
    pads.pads = {c.pad};
    EXPECT_TRUE(readGamepadState(pads, 0) == c.want) << c.name;
    EXPECT_TRUE(readGamepadState(pads, 1) == JoystickState{}) << c.name;  // no such pad
  }
}

TEST(Gamepads, ModesReadOneOrTwoPads) {
  using P = FakePads::Pad;
  const P left{{SDL_CONTROLLER_BUTTON_DPAD_LEFT}};
  struct Case {
    JoystickMode mode;
    u8 port1F;
    u8 row3, row4;  // joyPressed
  };
  // Both pads hold left, so the bytes show which pads were read. In SinclairBoth, pad 0 presses
  // key 6, bit 4 of row 4 (0x10), and pad 1 presses key 1, bit 0 of row 3 (0x01). Sinclair2 puts
  // pad 0 on key 1 instead, and row 4 stays 0 because pad 1 is not read. Left on a Kempston port
  // is bit 1, hence 0x02.
  const Case cases[] = {
      {JoystickMode::SinclairBoth, 0, 0x01, 0x10},  // pad 0: 6; pad 1: 1
      {JoystickMode::Kempston, 0x02, 0, 0},         // only pad 0
      {JoystickMode::KempstonBoth, 0x02, 0, 0},     // pad 1 on the second port
      {JoystickMode::Sinclair2, 0, 0x01, 0},
  };
  for (const Case& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    m->io.joystickMode = int(c.mode);
    FakePads pads;
    pads.pads = {left, left};
    handleJoystickInput(*m, pads);
    EXPECT_EQ(m->io.kempstonState, c.port1F) << int(c.mode);
    EXPECT_EQ(m->io.joyPressed[3], c.row3) << int(c.mode);
    EXPECT_EQ(m->io.joyPressed[4], c.row4) << int(c.mode);
  }
  // In kempston mode a second pad alone does nothing.
  auto m = NewTarvo(kAudioBackendSilent);
  m->io.joystickMode = int(JoystickMode::Kempston);
  FakePads pads;
  // Pad 0 is present but idle, so a nonzero port would mean that pad 1 had been read as well.
  pads.pads = {P{}, left};
  handleJoystickInput(*m, pads);
  EXPECT_EQ(m->io.ReadPort(0x1F), 0);
  // Mode none keeps the last bytes.
  m->io.joystickMode = int(JoystickMode::None);
  // Seeds the fire bit while the pad holds left: a handler that went on in mode none would replace
  // 0x10 with another value.
  m->io.kempstonState = 0x10;
  pads.pads = {left};
  handleJoystickInput(*m, pads);
  EXPECT_EQ(m->io.kempstonState, 0x10);
}

TEST(Gamepads, TS2068PortsInAnyMode) {
  for (JoystickMode mode : {JoystickMode::None, JoystickMode::Kempston}) {
    auto m = NewTarvo(kAudioBackendSilent);
    std::vector<u8> home(16384), ext(8192);
    // The handler returns at once unless the memory is a TS2068's, so the ROMs go in first. Blank
    // images will do, since no code is run.
    ASSERT_TRUE(m->LoadTS2068ROMBytes(home, ext));
    m->io.joystickMode = int(mode);
    FakePads pads;
    pads.pads = {{{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A}}, {{SDL_CONTROLLER_BUTTON_DPAD_RIGHT}}};
    handleTS2068JoystickInput(*m, pads);
    // The sticks are read through AY register 14, with a pressed switch as a 0 bit. Up and fire
    // clear bits 0 and 7, giving 0x7E for pad 0; right clears bit 3, giving 0xF7 for pad 1.
    m->io.ayRegister = 14;
    EXPECT_EQ(m->io.ReadPort(0x01F6), 0x7E) << int(mode);
    EXPECT_EQ(m->io.ReadPort(0x02F6), 0xF7) << int(mode);
  }
  // Not a TS2068: its joystick states are left alone.
  auto m = NewTarvo(kAudioBackendSilent);
  FakePads pads;
  pads.pads = {{{SDL_CONTROLLER_BUTTON_DPAD_UP}}};
  handleTS2068JoystickInput(*m, pads);
  EXPECT_FALSE(m->io.ts2068Joy1.Up);
}

SDL_Event motion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}

TEST(Mouse, MovementDividedByTheZoom) {
  struct Case {
    MouseMode mode;
    i64 zoom;
    int dx, dy;
    u8 x, y;
  };
  // Movement is divided first and y then changes sign, as SDL counts downwards and the Kempston
  // mouse upwards: 4 / 2 = 2 becomes -2, stored in the byte as 254.
  const Case cases[] = {
      {MouseMode::Kempston, 2, 6, 4, 3, u8(-2)},
      {MouseMode::Kempston, 0, 6, 4, 6, u8(-4)},  // a zoom below 1 counts as 1
      {MouseMode::None, 1, 6, 4, 0, 0},
  };
  for (const Case& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    m->io.mouseMode = c.mode;
    m->screen.multiplier = c.zoom;
    gfx::InputState in;
    in.Handle(motion(c.dx, c.dy));
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_LEFT;
    in.Handle(b);
    handleMouseInput(*m, in);
    EXPECT_EQ(m->io.kempstonMouseX, c.x) << c.zoom;
    EXPECT_EQ(m->io.kempstonMouseY, c.y) << c.zoom;
    // Buttons are active low: the left one clears bit 1, so 0xFD. In mode none the press does not
    // arrive and the byte stays 0xFF.
    EXPECT_EQ(m->io.kempstonMouseButtons, c.mode == MouseMode::Kempston ? 0xFD : 0xFF);
  }
}

// A virtual game controller through SDL, the window's input state and the
// machine's input hooks, read on port 0x1F of a 48K in kempston mode.
TEST(Gamepads, VirtualControllerReachesTheKempstonPort) {
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr) << SDL_GetError();
  gfx::InputState in;
  // Stands in for one window frame. The new input frame begins before the events are handed over,
  // and the SDL updates come before polling so that values just set on the virtual joystick are
  // queued as events in this same round.
  auto pump = [&] {
    in.BeginFrame();
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    for (SDL_Event e; SDL_PollEvent(&e);) in.Handle(e);
  };
  // This first round delivers the controller's arrival; without it the input state would not know
  // the pad yet.
  pump();
  ASSERT_EQ(in.GamepadCount(), 1);

  auto m = NewTarvo(kAudioBackendSilent);
  m->io.joystickMode = int(JoystickMode::Kempston);
  test::NoMedia media;
  MachineInputState mi(media.files());
  installInputHandlers(*m, mi, in);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1), 0);
  pump();
  handleHostInput(*m, mi, nullptr, in);
  EXPECT_EQ(m->io.ReadPort(0x1F), 0x11);  // right and fire
  // A is left pressed, so the second read keeps fire (0x10), loses right (0x01) and gains up
  // (0x08): 0x18.
  ASSERT_EQ(SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32767), 0);
  pump();
  handleHostInput(*m, mi, nullptr, in);
  EXPECT_EQ(m->io.ReadPort(0x1F), 0x18);  // up by the stick, fire

  // Teardown runs from user to owner: the input state lets go of its controllers before the
  // joystick is closed, the device detached and the subsystem shut down.
  in.CloseGamepads();
  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
}  // namespace tarvo
