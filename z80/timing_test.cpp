// The reference timing tables and the timing self-check.
#include <gtest/gtest.h>

#include "z80/cpu.hpp"

namespace z80 {
namespace {

TEST(ReferenceTiming, Counts) {
  struct Case {
    u8 op, prefix;
    int taken, notTaken;
  };
  const Case cases[] = {
      {0x10, 0x00, 13, 8},                         // DJNZ
      {0x20, 0x00, 12, 7},                         // JR NZ
      {0xB0, 0xED, 21, 16},                        // LDIR
      {0x00, 0xED, 8, 8},                          // no entry after ED
      {0x57, 0xED, 9, 9},                          // LD A,I
      {0x46, 0xCB, 12, 12},                        // BIT 0,(HL)
      {0x86, 0xCB, 15, 15},                        // RES 0,(HL)
      {0x00, 0xCB, 8, 8},   {0x09, 0xDD, 15, 15},  // ADD IX,BC: entry + 4
      {0x34, 0xFD, 23, 23},                        // INC (IY+d)
      {0x7E, 0xDD, 19, 19},                        // LD A,(IX+d)
      {0xCB, 0xFD, 0, 0},   {0x11, 0x00, 4, 4},    // shape rule for x = 0
      {0x7E, 0x00, 7, 7},                          // LD A,(HL)
      {0xC0, 0x00, 11, 5},                         // RET NZ
      {0xC4, 0x00, 17, 10},                        // CALL NZ
      {0xCD, 0x00, 17, 17}, {0xC5, 0x00, 11, 11},  // PUSH BC
      {0xDB, 0x00, 11, 11},                        // IN A,(n)
      {0xFF, 0x00, 11, 11},                        // RST 38h
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.prefix) << " " << int(c.op));
    EXPECT_EQ(GetInstructionCycles(c.op, c.prefix, true), c.taken);
    EXPECT_EQ(GetInstructionCycles(c.op, c.prefix, false), c.notTaken);
  }
}

TEST(ReferenceTiming, Verify) {
  Z80 cpu;
  EXPECT_TRUE(cpu.VerifyInstructionTiming(0x20, 0, 7));
  EXPECT_TRUE(cpu.VerifyInstructionTiming(0x20, 0, 12));
  EXPECT_FALSE(cpu.VerifyInstructionTiming(0x20, 0, 8));
}

}  // namespace
}  // namespace z80
