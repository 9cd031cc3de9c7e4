/*
 * Drives the port decoder's joystick and mouse side without a full machine. Pads wires a screen,
 * memory and SpectrumIO together, and for a Next adds a fake register file. Each test sets a mode,
 * feeds in pad or mouse state and reads the resulting port bytes, key rows or AMX queue from the
 * public fields, in one case through ReadPort. The mouse tests send several updates to one object,
 * so their steps depend on the fractions and counters left by the steps before.
 */
#include <gtest/gtest.h>

#include "app/machine/machine.hpp"

namespace tarvo {
namespace {

// The Next's register file as the port decoder reaches it: only the
// register select and read matter here.
class FakeNextRegisters final : public NextPortHooks {
 public:
  std::optional<u8> readPortEarly(u16) override { return std::nullopt; }
  bool writePortEarly(u16, u8) override { return false; }
  u8 nextRegSelected() override { return selected; }
  void nextRegSelect(u8 reg) override { selected = reg; }
  u8 nextRegReadSelected() override { return regs[selected]; }
  void nextRegWriteDirect(u8 reg, u8 value) override { regs[reg] = value; }
  void rasterBeforePortWrite(u16, u8) override {}
  void rasterFrameStart() override {}
  void nextLineIntFrameStart() override {}
  std::optional<u8> interruptVector() override { return std::nullopt; }
  std::array<u8, 256> regs{};
  // Starts on a register that the code under test does not select, so a register read that fails
  // to put the selection back shows up.
  u8 selected = 0x7F;
};

// The members are built in the order they are declared, and each later one refers to an earlier
// one: memory to screen, io to memory. Keep that order. The fake registers are attached only for a
// Next; without io.next the Next joystick mode gives both pads no kind.
struct Pads {
  SpectrumScreen screen;
  SpectrumMemory memory{screen};
  SpectrumIO io{&memory, nullptr};
  FakeNextRegisters next;
  explicit Pads(bool onNext = false) {
    if (onNext) {
      memory.SetNext(true);
      io.next = &next;
    }
  }
};

// Builds a pad state from one letter per control, in any order: "F2AS" holds Fire, Fire2, A and
// Start. Other characters are ignored, and an empty string is a pad at rest.
JoystickState pressing(std::string_view what) {
  JoystickState s;
  for (char c : what) {
    switch (c) {
      case 'U': s.Up = true; break;
      case 'D': s.Down = true; break;
      case 'L': s.Left = true; break;
      case 'R': s.Right = true; break;
      case 'F': s.Fire = true; break;
      case '2': s.Fire2 = true; break;
      case 'A': s.A = true; break;
      case 'S': s.Start = true; break;
    }
  }
  return s;
}

using Rows = std::array<u8, 8>;

TEST(Joystick, KempstonBitsAndKeys) {
  struct Case {
    JoystickMode mode;
    std::string_view pad0, pad1;
    u8 port1, port2;
    Rows keys;  // joyPressed
  };
  // The key rows are indexed by half-row, with a set bit for a pressed key. In the sinclair-both
  // row, pad 0's left is digit 6, bit 10 - 6 = 4 of half-row 4 (0x10), and pad 1's left is digit
  // 1, bit 0 of half-row 3 (0x01).
  const Case cases[] = {
      {JoystickMode::Kempston, "R", "", 0x01, 0, {}},
      {JoystickMode::Kempston, "L", "", 0x02, 0, {}},
      {JoystickMode::Kempston, "D", "", 0x04, 0, {}},
      {JoystickMode::Kempston, "U", "", 0x08, 0, {}},
      {JoystickMode::Kempston, "F2AS", "", 0x10, 0, {}},  // Fire2, A and Start need a Next or a Mega Drive pad
      {JoystickMode::Kempston, "", "UDLRF", 0, 0, {}},    // one port: pad 1 does nothing
      {JoystickMode::Kempston2, "UF", "", 0, 0x18, {}},
      {JoystickMode::KempstonBoth, "R", "L", 0x01, 0x02, {}},
      // sinclair-both: pad 0 left is 6, pad 1 left is 1, both at once.
      {JoystickMode::SinclairBoth, "L", "L", 0, 0, {0, 0, 0, 0x01, 0x10, 0, 0, 0}},
      // Sinclair 1: 6 7 8 9 0 are bits 4-0 of half-row 4.
      {JoystickMode::Sinclair1, "LRDUF", "", 0, 0, {0, 0, 0, 0, 0x1F, 0, 0, 0}},
      {JoystickMode::Sinclair2, "LRDUF", "", 0, 0, {0, 0, 0, 0x1F, 0, 0, 0, 0}},
      // Cursor: left 5 (half-row 3 bit 4), down 6, up 7, right 8, fire 0.
      {JoystickMode::Cursor, "LF", "", 0, 0, {0, 0, 0, 0x10, 0x01, 0, 0, 0}},
      {JoystickMode::Cursor, "RDU", "", 0, 0, {0, 0, 0, 0, 0x1C, 0, 0, 0}},
      {JoystickMode::None, "UDLRF", "UDLRF", 0, 0, {}},
  };
  for (const Case& c : cases) {
    Pads p;
    p.io.joystickMode = int(c.mode);
    // Stale bits in the ports and keys would survive if applyJoystick only added to them, and the
    // comparisons below would then fail.
    p.io.kempstonState = p.io.kempston2State = 0xEE;  // rebuilt from nothing
    p.io.joyPressed.fill(0xFF);
    p.io.applyJoystick(pressing(c.pad0), pressing(c.pad1));
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.pad0 << "/" << c.pad1);
    EXPECT_EQ(p.io.kempstonState, c.port1);
    EXPECT_EQ(p.io.kempston2State, c.port2);
    EXPECT_EQ(p.io.joyPressed, c.keys);
  }
}

TEST(Joystick, SinclairKeysReachTheKeyboardPort) {
  Pads p;
  // Keyboard bits are low for a held key, so 0x1F in each half-row means nothing is pressed and
  // only the joystick can clear a bit.
  p.io.keyboard.fill(0x1F);
  p.io.joystickMode = int(JoystickMode::Sinclair1);
  p.io.SetJoystickState(pressing("F"));
  // The zero bit in the high address byte picks the half-row: 0xEF selects row 4 and 0xF7 row 3.
  // Sinclair 1 fire is digit 0, bit 0 of row 4, so only the first read changes.
  EXPECT_EQ(p.io.ReadPort(0xEFFE) & 0x1F, 0x1E);  // 0 held
  EXPECT_EQ(p.io.ReadPort(0xF7FE) & 0x1F, 0x1F);
}

TEST(Joystick, NextKindsFollowRegister5) {
  using K = JoystickKind;
  struct Case {
    u8 reg5;
    K pad0, pad1;
    std::string_view press;
    u8 port1, port2;
  };
  // Take 0x08 | 0x40 | 0x02 = 0x4A. Pad 0's mode is 4 from bit 3 plus 1 from bits 7-6, so 5, Mega
  // Drive 1; pad 1's is 4 from bit 1 plus 0 from bits 5-4, so 4, Kempston 2. Fire, A and Start
  // then give 0x10 + 0x40 + 0x80 = 0xD0.
  const Case cases[] = {
      // Pad 0's mode is bit 3 and bits 7-6; pad 1's is bit 1 and bits 5-4.
      {0x00, K::Sinclair2, K::Sinclair2, "", 0, 0},
      {0x40 | 0x10, K::Kempston1, K::Kempston1, "2", 0x20, 0},  // Fire2 in bit 5 on a Next
      {0x08 | 0x40 | 0x02, K::MegaDrive1, K::Kempston2, "FAS", 0xD0, 0},
      {0x08 | 0x80 | 0x02 | 0x20, K::MegaDrive2, K::MegaDrive2, "AS", 0, 0xC0},
      {0x08 | 0x02 | 0x30, K::Kempston2, K::None, "R", 0, 0x01},
      {0xC0 | 0x20, K::Sinclair1, K::Cursor, "", 0, 0},
  };
  for (const Case& c : cases) {
    Pads p(true);
    p.io.joystickMode = int(JoystickMode::Next);
    p.next.regs[0x05] = c.reg5;
    SCOPED_TRACE(int(c.reg5));
    EXPECT_EQ(p.io.joystickKinds(), std::make_pair(c.pad0, c.pad1));
    EXPECT_EQ(p.next.selected, 0x7F);  // the selected register is left alone
    p.io.applyJoystick(pressing(c.press), {});
    EXPECT_EQ(p.io.kempstonState, c.port1);
    EXPECT_EQ(p.io.kempston2State, c.port2);
  }
}

TEST(Mouse, KempstonCarriesFractionsAndLowersYGoingDown) {
  Pads p;
  p.io.mouseMode = MouseMode::Kempston;
  const u8 x0 = p.io.kempstonMouseX;
  p.io.SetMouseState(false, false, false, 0.4f, 0, 0);
  p.io.SetMouseState(false, false, false, 0.4f, 0, 0);
  // 0.4 + 0.4 = 0.8 has no whole part yet; the third 0.4 makes 1.2, which moves X by one and keeps
  // 0.2.
  EXPECT_EQ(p.io.kempstonMouseX, x0);
  p.io.SetMouseState(false, false, false, 0.4f, 0, 0);
  EXPECT_EQ(p.io.kempstonMouseX, u8(x0 + 1));
  p.io.SetMouseState(false, false, false, -3.5f, 2.5f, 0);
  EXPECT_EQ(p.io.kempstonMouseX, u8(x0 - 2));  // 0.2 - 3.5 = -3.3: three back
  // Y starts at 0 here; 2.5 downwards takes off 2, wrapping the byte to 0xFE, and leaves 0.5 for
  // the next update.
  EXPECT_EQ(p.io.kempstonMouseY, u8(-2));
  EXPECT_NEAR(p.io.mouseRemY, 0.5f, 1e-5);

  struct Case {
    bool left, right, middle;
    u8 want;
  };
  // Outside a Next the upper five bits stay set, and each held button clears its own: right bit 0,
  // left bit 1, middle bit 2.
  for (const Case& c : std::initializer_list<Case>{{false, false, false, 0xFF},
                                                   {true, false, false, 0xFD},
                                                   {false, true, false, 0xFE},
                                                   {true, true, true, 0xF8}}) {
    p.io.SetMouseState(c.left, c.right, c.middle, 0, 0, 0);
    EXPECT_EQ(p.io.kempstonMouseButtons, c.want);
  }
}

TEST(Mouse, NextWheelAndButtonSwap) {
  Pads p(true);
  p.io.mouseMode = MouseMode::Kempston;
  // 1.5 moves the wheel counter to 1 and keeps 0.5, which the next update's 0.5 completes to a
  // second step.
  p.io.SetMouseState(true, false, false, 0, 0, 1.5f);
  EXPECT_EQ(p.io.kempstonMouseButtons, 0x15);  // wheel 1, left down (bit 1 clear), bit 3 clear
  p.next.regs[0x0A] = 0x08;                    // buttons swapped
  p.io.SetMouseState(true, false, false, 0, 0, 0.5f);
  EXPECT_EQ(p.io.kempstonMouseButtons, 0x26);  // wheel 2; the left button clears bit 0
  // The counter goes from 2 to -1, whose low four bits are 15; with no button held the low three
  // bits are all set.
  p.io.SetMouseState(false, false, false, 0, 0, -3);
  EXPECT_EQ(p.io.kempstonMouseButtons, 0xF7);  // the counter wraps to 15
}

TEST(Mouse, AMXQueuesOneRequestPerPixelAndKeepsTheNewest64) {
  Pads p;
  p.io.mouseMode = MouseMode::AMX;
  // Left and middle give 0x80 + 0x20. Each axis has one whole step, so one request each, X queued
  // before Y; the sign goes into portValue, 0 for positive and 1 for negative.
  p.io.SetMouseState(true, false, true, 1.5f, -1.2f, 0);
  EXPECT_EQ(p.io.amxMouseButtons, 0xA0);
  ASSERT_EQ(p.io.amxIntQueue.size(), 2u);
  EXPECT_EQ(p.io.amxIntQueue[0].vector, 0xD2);
  EXPECT_EQ(p.io.amxIntQueue[0].portValue, 0);
  EXPECT_EQ(p.io.amxIntQueue[1].vector, 0xD0);
  EXPECT_EQ(p.io.amxIntQueue[1].portValue, 1);

  p.io.amxIntQueue.clear();
  // Drops the fractions left above, 0.5 and -0.2, so that the counts below start from whole
  // numbers.
  p.io.mouseRemX = p.io.mouseRemY = 0;
  // 100 steps exceed the queue, so the remainder is cut to 64 before queuing, and exactly a full
  // queue comes out.
  p.io.SetMouseState(false, false, false, 100, 0, 0);
  ASSERT_EQ(p.io.amxIntQueue.size(), kAMXQueueMax);
  p.io.SetMouseState(false, false, false, 0, 3, 0);  // the three newest are down moves
  ASSERT_EQ(p.io.amxIntQueue.size(), kAMXQueueMax);
  // Three Y requests pushed out the three oldest X ones, so X fills entries 0 to 60 and Y entries
  // 61 to 63.
  EXPECT_EQ(p.io.amxIntQueue[60].vector, 0xD2);
  EXPECT_EQ(p.io.amxIntQueue[61].vector, 0xD0);
  EXPECT_EQ(p.io.amxIntQueue[63].vector, 0xD0);
}

}  // namespace
}  // namespace tarvo
