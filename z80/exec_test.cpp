// Instruction behaviour the per-instruction suite does not pin down: block
// repeats and R, prefix chains, WZ after port instructions and the IND flags.
#include <functional>

#include <gtest/gtest.h>

#include "z80/rig_test.hpp"

namespace z80 {
namespace {

// Pins down processor behaviour by running short byte sequences and comparing registers, memory,
// port traffic and T-states with fixed values. Each test builds a Rig from the opcode bytes, sets
// up the state the instruction depends on, then calls Step and reads the results back from the
// same rig. The table-driven tests build a fresh Rig for each case, so nothing carries over from
// one row to the next.
TEST(Block, LdirRepeatsAdvanceRByTwo) {
  Rig rig({0xED, 0xB0}, 0x8000);  // LDIR
  rig.cpu.SetBC(3), rig.cpu.SetHL(0x1000), rig.cpu.SetDE(0x2000);
  rig.at(0x1000) = 1, rig.at(0x1001) = 2, rig.at(0x1002) = 3;
  // BC counts 3, 2, 1, 0: a pass that leaves BC nonzero takes 21 T-states and moves PC back to the
  // ED prefix, and the last takes 16 and falls through.
  const int want[] = {21, 21, 16};
  for (int t : want) {
    const u8 r = rig.cpu.R;
    EXPECT_EQ(rig.cpu.Step(), t);
    EXPECT_EQ(rig.cpu.R, r + 2);
    if (t == 21) {
      EXPECT_EQ(rig.cpu.PC, 0x8000);
      EXPECT_EQ(rig.cpu.WZ, 0x8001);
    }
  }
  EXPECT_EQ(rig.cpu.PC, 0x8002);
  EXPECT_EQ(rig.cpu.BC(), 0);
  // Packs the three copied bytes into one number, 1 + 2 * 10 + 3 * 100 = 321, so a reversed copy
  // would give 123.
  EXPECT_EQ(rig.at(0x2000) + rig.at(0x2001) * 10 + rig.at(0x2002) * 100, 321);
}

TEST(Block, RIncrementKeepsBit7) {
  Rig rig({0x00});
  // Only the low seven bits count: 0x7F wraps to 0 while bit 7 stays set, giving 0x80 and not
  // 0x00.
  rig.cpu.R = 0xFF;
  rig.cpu.Step();
  EXPECT_EQ(rig.cpu.R, 0x80);
}

// Each prefix of a run is a 4-T step of its own; only the last one applies.
TEST(Prefix, RunOfIndexPrefixesIsOneStepEach) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    u16 ix, iy;
  };
  const Case cases[] = {
      {"dd dd 21: ld ix,nn", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 0x1234, 0},
      {"dd fd 21: ld iy,nn", {0xDD, 0xFD, 0x21, 0x34, 0x12}, 0, 0x1234},
      {"fd dd 21: ld ix,nn", {0xFD, 0xDD, 0x21, 0x34, 0x12}, 0x1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    EXPECT_EQ(rig.cpu.Step(), 4);
    EXPECT_EQ(rig.cpu.PC, 1);
    EXPECT_EQ(rig.cpu.R, 1);
    // The second prefix (4) and the load (10) run as one step. R goes from 1 to 3 because prefix
    // and opcode fetches count, while the two operand bytes do not.
    EXPECT_EQ(rig.cpu.Step(), 14);
    EXPECT_EQ(rig.cpu.PC, 5);
    EXPECT_EQ(rig.cpu.R, 3);
    EXPECT_EQ(rig.cpu.IX(), c.ix);
    EXPECT_EQ(rig.cpu.IY(), c.iy);
    // A lost prefix would turn 21 into LD HL,nn and show up here.
    EXPECT_EQ(rig.cpu.HL(), 0);
  }
}

TEST(Prefix, ChainsAndIndexForms) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    int tstates;
    std::function<void(Rig&)> setup;
    std::function<void(Rig&)> check;
  };
  // Displacements are signed, so 0x80 from 0x4000 reaches 0x3F80. In the BIT case the byte read is
  // 0, yet flag bits 5 and 3 are expected set: they come from the high byte of the address 0x2800,
  // 0x28. The mask 0xE8 keeps S, Z and those two bits.
  const Case cases[] = {
      {"dd eb: ex de,hl on hl",
       {0xDD, 0xEB},
       8,
       [](Rig& r) { r.cpu.SetHL(1), r.cpu.SetDE(2); },
       [](Rig& r) {
         EXPECT_EQ(r.cpu.HL(), 2);
         EXPECT_EQ(r.cpu.IX(), 0);
       }},
      {"dd 66: ld h,(ix+5)",
       {0xDD, 0x66, 0x05},
       19,
       [](Rig& r) { r.cpu.SetIX(0x4000), r.at(0x4005) = 0x99; },
       [](Rig& r) {
         // With a memory operand the prefix changes only the address, so the target is the real H
         // and not the high half of IX.
         EXPECT_EQ(r.cpu.H, 0x99);
         EXPECT_EQ(r.cpu.IX(), 0x4000);
         EXPECT_EQ(r.cpu.WZ, 0x4005);
       }},
      {"dd 7e 80: ld a,(ix-128)",
       {0xDD, 0x7E, 0x80},
       19,
       [](Rig& r) { r.cpu.SetIX(0x4000), r.at(0x3F80) = 7; },
       [](Rig& r) { EXPECT_EQ(r.cpu.A, 7); }},
      {"dd cb 02 00: rlc (ix+2),b",
       {0xDD, 0xCB, 0x02, 0x00},
       23,
       [](Rig& r) { r.cpu.SetIX(0x4000), r.at(0x4002) = 0x81; },
       [](Rig& r) {
         EXPECT_EQ(r.at(0x4002), 0x03);
         // The rotated byte, 0x81 to 0x03, goes to memory and also to the register named by the
         // low three opcode bits, here 0 for B.
         EXPECT_EQ(r.cpu.B, 0x03);
         EXPECT_EQ(r.cpu.R, 2);
       }},
      {"dd cb 02 47: bit 0,(ix+2)",
       {0xDD, 0xCB, 0x02, 0x47},
       20,
       [](Rig& r) { r.cpu.SetIX(0x27FE), r.at(0x2800) = 0x00; },
       [](Rig& r) { EXPECT_EQ(r.cpu.F & 0xE8, FlagZ | Flag5 | Flag3); }},
      {"dd d9: exx, ix untouched",
       {0xDD, 0xD9},
       8,
       [](Rig& r) { r.cpu.SetIX(0x1111), r.cpu.SetHL(0x2222), r.cpu.H_ = 0x33, r.cpu.L_ = 0x44; },
       [](Rig& r) {
         EXPECT_EQ(r.cpu.IX(), 0x1111);
         EXPECT_EQ(r.cpu.HL(), 0x3344);
         EXPECT_EQ(r.cpu.H_, 0x22);
       }},
      {"dd 76: halt", {0xDD, 0x76}, 8, nullptr, [](Rig& r) { EXPECT_TRUE(r.cpu.Halted); }},
      {"ed 77: no-op", {0xED, 0x77}, 8, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.PC, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    // A nullptr entry becomes an empty std::function, which would throw if called. Only setup may
    // be empty, as check is called without a test.
    if (c.setup) c.setup(rig);
    EXPECT_EQ(rig.cpu.Step(), c.tstates);
    c.check(rig);
  }
}

// WZ after the port instructions, as the Zilog Z80 leaves it.
TEST(InternalAddress, PortInstructions) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    u16 bc;
    u8 a;
    u16 wz;
  };
  const Case cases[] = {
      {"out (n),a", {0xD3, 0xFF}, 0x0000, 0x12, 0x1200},  // (n + 1) AND 0xFF, A high
      {"out (n),a low", {0xD3, 0x10}, 0x0000, 0x12, 0x1211},
      {"in a,(n)", {0xDB, 0xFF}, 0x0000, 0x12, 0x1300},
      {"ini", {0xED, 0xA2}, 0x0510, 0, 0x0511},  // BC + 1 before B is decremented
      {"ind", {0xED, 0xAA}, 0x0510, 0, 0x050F},
      {"outi", {0xED, 0xA3}, 0x0510, 0, 0x0411},  // BC + 1 after
      {"outd", {0xED, 0xAB}, 0x0510, 0, 0x040F},
      {"in r,(c)", {0xED, 0x78}, 0x0510, 0, 0x0511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    rig.cpu.SetBC(c.bc);
    rig.cpu.A = c.a;
    // Keeps the byte stored by INI and IND away from the code, which starts at address 0.
    rig.cpu.SetHL(0x4000);
    rig.cpu.Step();
    EXPECT_EQ(rig.cpu.WZ, c.wz);
  }
}

// INI/IND flags: k is the byte plus C + 1 (INI) or C - 1 (IND); H and C are
// set when k exceeds 255.
TEST(Block, InputFlags) {
  struct Case {
    const char* name;
    u8 op;
    u8 c;
    u8 in;
    u8 f;
  };
  // C + 1 and C - 1 wrap to eight bits before the sum. PV is the parity of (k AND 7) XOR the
  // decremented B: k = 0x100 gives 0, which is even, so PV is set, while k = 0xFF gives 7, three
  // bits, so it is clear. N copies bit 7 of the input byte, hence 0x81 in the last row.
  const Case cases[] = {
      {"ini c=ff", 0xA2, 0xFF, 0x01, FlagZ},                                   // k = 1 + 0x00
      {"ini c=fe", 0xA2, 0xFE, 0x01, FlagZ | FlagH | FlagC | FlagPV},          // k = 1 + 0xFF
      {"ind c=ff", 0xAA, 0xFF, 0x01, FlagZ},                                   // k = 1 + 0xFE = 0xFF
      {"ind c=00", 0xAA, 0x00, 0x81, FlagZ | FlagN | FlagH | FlagC | FlagPV},  // k = 0x81 + 0xFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({0xED, c.op});
    // B = 1 drops to 0, which accounts for FlagZ in every row.
    rig.cpu.SetBC(u16(0x0100 | c.c));
    rig.cpu.SetHL(0x4000);
    rig.ports.inValue = c.in;
    EXPECT_EQ(rig.cpu.Step(), 16);
    EXPECT_EQ(rig.cpu.F, c.f);
    EXPECT_EQ(rig.at(0x4000), c.in);
  }
}

TEST(Block, OtirWritesOncePerPass) {
  Rig rig({0xED, 0xB3});
  // B = 1 makes this the final pass, so it takes 16 T-states without repeating.
  rig.cpu.SetBC(0x01FE);
  rig.cpu.SetHL(0x4000);
  rig.at(0x4000) = 0xAB;
  EXPECT_EQ(rig.cpu.Step(), 16);
  // Must stop the test on failure, since the next line indexes writes[0].
  ASSERT_EQ(rig.ports.writes.size(), 1u);
  // The port's high byte is B after the decrement: 0x01FE goes out as 0x00FE.
  EXPECT_EQ(rig.ports.writes[0], (std::pair<u16, u8>{0x00FE, 0xAB}));
}

}  // namespace
}  // namespace z80
