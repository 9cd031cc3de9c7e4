#include "app/machine/contention.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Contention, MemoryDelays) {
  struct Case {
    const char* name;
    int (*fn)(u16, i64);
    u16 address;
    i64 t;
    int delay;
  };
  const Case cases[] = {
      {"48K first contended", contendedMemDelay48, 0x4000, 14335, 6},
      {"48K one earlier", contendedMemDelay48, 0x4000, 14334, 0},
      {"48K position 1", contendedMemDelay48, 0x7FFF, 14336, 5},
      {"48K position 6", contendedMemDelay48, 0x4000, 14341, 0},
      {"48K next group", contendedMemDelay48, 0x4000, 14343, 6},
      {"48K position 128", contendedMemDelay48, 0x4000, 14463, 0},
      {"48K next line", contendedMemDelay48, 0x4000, 14559, 6},
      {"48K last line last group", contendedMemDelay48, 0x4000, 14335 + 191 * 224 + 120, 6},
      {"48K line 192", contendedMemDelay48, 0x4000, 14335 + 192 * 224, 0},
      {"48K next frame wraps", contendedMemDelay48, 0x4000, 69888 + 14335, 6},
      {"48K negative wraps", contendedMemDelay48, 0x4000, 14335 - 69888, 6},
      {"48K 0x3FFF", contendedMemDelay48, 0x3FFF, 14335, 0},
      {"48K 0x8000", contendedMemDelay48, 0x8000, 14335, 0},
      {"48K 0xC000", contendedMemDelay48, 0xC000, 14335, 0},
      {"128K before first", contendedMemDelay128, 0x4000, 14360, 0},
      {"128K first", contendedMemDelay128, 0x4000, 14361, 6},
      {"128K next line", contendedMemDelay128, 0x4000, 14361 + 228, 6},
      {"128K 224 later is still line 0", contendedMemDelay128, 0x4000, 14361 + 224, 0},
      {"128K 0xC000", contendedMemDelay128, 0xC000, 14361, 0},
      {"128K wraps at 70908", contendedMemDelay128, 0x4000, 70908 + 14361, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.address, c.t), c.delay) << c.name;
}

TEST(Contention, PortDelays) {
  struct Case {
    const char* name;
    int (*fn)(u16, i64);
    u16 port;
    i64 t;
    int delay;
  };
  const Case cases[] = {
      // Rounds at 14335 (6), 14342 (0), 14343 (6), 14350 (0).
      {"0x40FE four rounds", contendedIODelay48, 0x40FE, 14335, 12},
      {"0x40FF odd, same rounds", contendedIODelay48, 0x40FF, 14335, 12},
      {"0x7FFE outside the screen", contendedIODelay48, 0x7FFE, 100, 0},
      {"0x00FF never", contendedIODelay48, 0x00FF, 14335, 0},
      {"0x00FE from the next T-state", contendedIODelay48, 0x00FE, 14334, 6},
      {"0x00FE at position 0", contendedIODelay48, 0x00FE, 14335, 5},
      {"0x80FE above 0x7F", contendedIODelay48, 0x80FE, 14334, 6},
      {"0x3FFF below 0x40", contendedIODelay48, 0x3FFF, 14335, 0},
      {"128K 0x40FE", contendedIODelay128, 0x40FE, 14361, 12},
      {"128K 0x00FE", contendedIODelay128, 0x00FE, 14360, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.port, c.t), c.delay) << c.name;
}

TEST(Contention, FloatingBus) {
  SpectrumScreen screen;
  for (int i = 0; i < kScreenBitmapSize; i++) screen.bitmap[i] = static_cast<u8>(i * 7 + 1);
  for (int i = 0; i < kScreenAttributeSize; i++) screen.attributes[i] = static_cast<u8>(0x80 | (i * 3));
  struct Case {
    i64 t;
    int expected;
  };
  const Case cases[] = {
      {14335, 0xFF},
      {14336, screen.bitmap[0]},
      {14337, screen.attributes[0]},
      {14338, screen.bitmap[1]},
      {14339, screen.attributes[1]},
      {14340, 0xFF},
      {14343, 0xFF},
      {14344, screen.bitmap[2]},
      {14336 + 224, screen.bitmap[256]},                  // line 1
      {14336 + 8 * 224 + 1, screen.attributes[32]},       // line 8, cell row 1
      {14336 + 64 * 224, screen.bitmap[2048]},            // line 64, second third
      {14336 + 191 * 224 + 123, screen.attributes[767]},  // last fetch of the frame
      {14336 + 128, 0xFF},                                // right border
      {14336 + 192 * 224, 0xFF},                          // bottom border
  };
  for (const Case& c : cases) EXPECT_EQ(floatingBusAt(&screen, c.t), c.expected) << c.t;
  EXPECT_EQ(floatingBusAt(nullptr, 14336), 0xFF);
}

}  // namespace
}  // namespace tarvo
