#include "app/machine/contention.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Contention, MemoryDelays) {
  struct Case {
    const char* name;
    // The model's timing is bound inside the function, so one table can mix 48K and 128K rows.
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

// The gate array of the +2A/+3: its own pattern on the 128K's lines.
TEST(Contention, GateArrayPattern) {
  const int pattern[8] = {1, 0, 7, 6, 5, 4, 3, 2};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(contentionDelayPlus3(14361 + i), pattern[i]) << i;
    EXPECT_EQ(contentionDelayPlus3(14361 + 228 + 120 + i), pattern[i]) << i;  // line 1, last group
  }
  EXPECT_EQ(contentionDelayPlus3(14360), 0);
  EXPECT_EQ(contentionDelayPlus3(14361 + 128), 0);
  EXPECT_EQ(contentionDelayPlus3(14361 + 192 * 228), 0);
}

TEST(Contention, FloatingBus) {
  SpectrumScreen screen;
  // Neighbouring bytes differ, so a fetch from the wrong column shows. Attributes have bit 7 set,
  // which keeps them apart from the small bitmap values expected below.
  for (int i = 0; i < kScreenBitmapSize; i++) screen.bitmap[i] = static_cast<u8>(i * 7 + 1);
  for (int i = 0; i < kScreenAttributeSize; i++) screen.attributes[i] = static_cast<u8>(0x80 | (i * 3));
  struct Case {
    i64 t;
    int expected;
  };
  // In the last fetch, position 123 is group 15, so column 30; 123 % 8 = 3 picks the attribute of
  // column 31, and row 23 * 32 + 31 = 767.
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
  // Unlike the delays, floatingBusAt does not wrap t, so every case stays within one frame.
  for (const Case& c : cases) EXPECT_EQ(floatingBusAt(kTiming48, &screen, c.t), c.expected) << c.t;
  // T-state 14336 does fetch, so this 0xFF comes from the null screen alone.
  EXPECT_EQ(floatingBusAt(kTiming48, nullptr, 14336), 0xFF);
  // The 128K fetches from its own first contended T-state, on lines of 228.
  const Case cases128[] = {
      {14336, 0xFF},
      {14361, 0xFF},
      {14362, screen.bitmap[0]},
      {14363, screen.attributes[0]},
      {14362 + 228, screen.bitmap[256]},
      {14362 + 224, 0xFF},  // still line 0, past its fetches
  };
  for (const Case& c : cases128) EXPECT_EQ(floatingBusAt(kTiming128, &screen, c.t), c.expected) << c.t;
}

}  // namespace
}  // namespace tarvo
