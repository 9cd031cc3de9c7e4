/*
 * Drives a TS2068 through its I/O ports and checks what the ports, the memory map and the chosen
 * renderer show afterwards. A write goes through io.Out and ends in ts2068WritePort, whose effects
 * are then read back. The last test moves one live machine between models, since these ports and
 * the missing contention belong to the TS2068 only.
 */
#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

TEST(TS2068, JoysticksThroughAYRegister14) {
  RomFolder roms;
  auto m = ModelMachine(roms, "ts2068", kAudioBackendStream);
  m->io.ts2068Joy1.Up = m->io.ts2068Joy1.Fire = true;
  m->io.ts2068Joy2.Left = true;
  // Register 14 must be selected first, or 0xF6 reads an ordinary AY register. Address bit 8 then
  // picks joystick 1 and bit 9 joystick 2, with bit 8 tested first, so 0x03F6 gives joystick 1. Up
  // and Fire clear bits 0 and 7: 0xFF becomes 0x7E.
  m->io.Out(0x00F5, 0x0E);
  const std::pair<u16, u8> reads[] = {{0x01F6, 0x7E}, {0x02F6, 0xFB}, {0x03F6, 0x7E}, {0x00F6, 0xFF}};
  for (auto [port, want] : reads) EXPECT_EQ(m->io.In(port), want) << std::hex << port;
  m->io.Out(0x00F5, 0x13);  // register 3: the select keeps four bits
  m->io.Out(0x00F6, 0x0A);
  EXPECT_EQ(m->io.ayRegister, 3);
  EXPECT_EQ(m->io.ayRegisters[3], 0x0A);
  EXPECT_EQ(m->io.In(0x00F6), 0x0A);
  m->io.Out(0x00F4, 0x5D);
  EXPECT_EQ(m->io.In(0x00F4), 0x5D);
}

TEST(TS2068, ExtensionROMPagingAndVideoModes) {
  RomFolder roms;
  auto m = ModelMachine(roms, "ts2068", kAudioBackendStream);
  EXPECT_EQ(m->memory.Read(0x0000), 0xC3);
  m->io.Out(0x00F4, 0x01);
  m->io.Out(0x00FF, 0x80);
  EXPECT_EQ(m->memory.Read(0x0000), 0xEE);  // extension ROM
  EXPECT_EQ(m->memory.Read(0x2000), 0x00);  // home ROM above 8 KB
  EXPECT_EQ(m->io.In(0x00FF), 0x80);
  m->io.Out(0x00FF, 0x00);
  EXPECT_EQ(m->memory.Read(0x0000), 0xC3);

  // The order matters: mode 6 names no renderer and leaves the current one, so it shows hi-colour
  // only because mode 2 came before.
  const std::pair<u8, std::string_view> modes[] = {{0x02, "mode-timex-001-hicolour"},
                                                   {0x06, "mode-timex-001-hicolour"},
                                                   {0x00, ""},
                                                   {0x02, "mode-timex-001-hicolour"}};
  for (auto [value, name] : modes) {
    m->io.Out(0x00FF, value);
    EXPECT_EQ(m->videoRenderer->Name(), name) << int(value);
  }
  m->Reset();
  EXPECT_EQ(m->videoRenderer->Name(), "");
  EXPECT_EQ(m->io.In(0x00FF), 0x00);
  EXPECT_EQ(m->io.In(0x00F4), 0x00);
}

TEST(TS2068, SwitchedFrom128KIsUncontendedAndNot128K) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  ASSERT_TRUE(static_cast<bool>(m->cpu.ContendedMemDelay));
  ASSERT_TRUE(loadModelROMs(*m, "ts2068", roms.path).loaded);
  EXPECT_FALSE(m->is128K || m->isPlus3 || m->memory.is128K());
  EXPECT_FALSE(static_cast<bool>(m->cpu.ContendedMemDelay) || static_cast<bool>(m->cpu.ContendedIODelay));
  m->io.Out(0xFFFD, 7);  // not an AY select on the TS2068
  EXPECT_EQ(m->io.ayRegister, 0);
  // The ports answer only on a TS2068.
  ASSERT_TRUE(loadModelROMs(*m, "48k", roms.path).loaded);
  EXPECT_FALSE(m->ts2068ReadPort(0x00F4).has_value());
  EXPECT_FALSE(m->ts2068WritePort(0x00F4, 1));
}

}  // namespace
}  // namespace tarvo
