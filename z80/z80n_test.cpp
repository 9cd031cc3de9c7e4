// The Z80N extension opcodes (decoded only with Z80N set).
#include <functional>

#include <gtest/gtest.h>

#include "z80/rig_test.hpp"

namespace z80 {
namespace {

// Runs single extension opcodes on a fresh Rig and compares the T-states and the resulting state.
// A case holds the bytes after ED, the expected count and two callbacks, one to prepare the
// processor and one to inspect it. One test walks a table of such cases, another sends a register
// write to a callback instead of the ports, and the last repeats some opcodes with the extension
// off.
struct Z80NCase {
  const char* name;
  std::vector<u8> code;  // after ED
  int tstates;
  std::function<void(Rig&)> setup;
  std::function<void(Rig&)> check;
};

// Puts ED and the case's bytes at 0x8000 and executes exactly one step. The setup runs after the
// Rig has set PC and SP, so it can override them, and it may be null. The check is called without
// a test, so every case has to supply one.
void run(const Z80NCase& c, bool z80n = true) {
  SCOPED_TRACE(c.name);
  std::vector<u8> code{0xED};
  code.insert(code.end(), c.code.begin(), c.code.end());
  Rig rig(code, 0x8000);
  rig.cpu.Z80N = z80n;
  if (c.setup) c.setup(rig);
  EXPECT_EQ(rig.cpu.Step(), c.tstates);
  c.check(rig);
}

TEST(Z80N, Instructions) {
  const Z80NCase cases[] = {
      {"swapnib", {0x23}, 8, [](Rig& r) { r.cpu.A = 0x12; }, [](Rig& r) { EXPECT_EQ(r.cpu.A, 0x21); }},
      {"mirror a", {0x24}, 8, [](Rig& r) { r.cpu.A = 0x01; }, [](Rig& r) { EXPECT_EQ(r.cpu.A, 0x80); }},
      {"test n",
       {0x27, 0x0F},
       11,
       [](Rig& r) { r.cpu.A = 0xF0, r.cpu.F = 0xFF; },
       [](Rig& r) {
         EXPECT_EQ(r.cpu.A, 0xF0);
         // 0xF0 & 0x0F is 0, which sets Z and, by even parity, PV. H is always set, bits 5 and 3
         // survive from the old F of 0xFF, and S, N and C end up clear.
         EXPECT_EQ(r.cpu.F, FlagZ | FlagPV | FlagH | Flag5 | Flag3);
       }},
      {"bsla b=16",
       {0x28},
       8,
       [](Rig& r) { r.cpu.SetDE(0x1234), r.cpu.B = 16; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0); }},
      {"bsla b=4",
       {0x28},
       8,
       [](Rig& r) { r.cpu.SetDE(0x1234), r.cpu.B = 0x24; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0x2340); }},
      {"bsra b=20",
       {0x29},
       8,
       [](Rig& r) { r.cpu.SetDE(0x8000), r.cpu.B = 20; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0xFFFF); }},
      {"bsra b=4",
       {0x29},
       8,
       [](Rig& r) { r.cpu.SetDE(0x8010), r.cpu.B = 4; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0xF801); }},
      {"bsrl",
       {0x2A},
       8,
       [](Rig& r) { r.cpu.SetDE(0x8010), r.cpu.B = 4; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0x0801); }},
      {"bsrf",
       {0x2B},
       8,
       [](Rig& r) { r.cpu.SetDE(0x0010), r.cpu.B = 4; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0xF001); }},
      {"brlc b=16",
       {0x2C},
       8,
       [](Rig& r) { r.cpu.SetDE(0x1234), r.cpu.B = 16; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0x1234); }},
      {"brlc b=4",
       {0x2C},
       8,
       [](Rig& r) { r.cpu.SetDE(0x1234), r.cpu.B = 4; },
       [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0x2341); }},
      {"mul", {0x30}, 8, [](Rig& r) { r.cpu.SetDE(0xFFFF); }, [](Rig& r) { EXPECT_EQ(r.cpu.DE(), 0xFE01); }},
      {"add hl,a",
       {0x31},
       8,
       [](Rig& r) { r.cpu.SetHL(0xFFFF), r.cpu.A = 0x80; },
       [](Rig& r) { EXPECT_EQ(r.cpu.HL(), 0x007F); }},
      {"add bc,nn",
       {0x36, 0x34, 0x12},
       16,
       [](Rig& r) { r.cpu.SetBC(1); },
       [](Rig& r) { EXPECT_EQ(r.cpu.BC(), 0x1235); }},
      {"push nn",
       {0x8A, 0x12, 0x34},
       23,
       nullptr,
       [](Rig& r) {
         // The operand is stored high byte first, so 12 34 pushes 0x1234. From SP = 0xFFF0 the low
         // byte lands at 0xFFEE and the high byte at 0xFFEF; reading the operand low byte first
         // would swap them.
         EXPECT_EQ(r.at(0xFFEE), 0x34);
         EXPECT_EQ(r.at(0xFFEF), 0x12);
       }},
      {"pixeldn 47e0", {0x93}, 8, [](Rig& r) { r.cpu.SetHL(0x47E0); }, [](Rig& r) { EXPECT_EQ(r.cpu.HL(), 0x4800); }},
      {"pixeldn 4700", {0x93}, 8, [](Rig& r) { r.cpu.SetHL(0x4700); }, [](Rig& r) { EXPECT_EQ(r.cpu.HL(), 0x4020); }},
      {"pixeldn 4000", {0x93}, 8, [](Rig& r) { r.cpu.SetHL(0x4000); }, [](Rig& r) { EXPECT_EQ(r.cpu.HL(), 0x4100); }},
      {"pixelad", {0x94}, 8, [](Rig& r) { r.cpu.SetDE(0xBFFF); }, [](Rig& r) { EXPECT_EQ(r.cpu.HL(), 0x57FF); }},
      {"setae", {0x95}, 8, [](Rig& r) { r.cpu.E = 3; }, [](Rig& r) { EXPECT_EQ(r.cpu.A, 0x10); }},
      {"jp (c)", {0x98}, 13, [](Rig& r) { r.ports.inValue = 0x01; }, [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x8040); }},
      {"ldix equal to a",
       {0xA4},
       16,
       [](Rig& r) { r.cpu.A = 0x55, r.cpu.SetHL(0x4000), r.cpu.SetDE(0x5000), r.cpu.SetBC(2), r.at(0x4000) = 0x55; },
       [](Rig& r) {
         // The source byte equals A, so the write is skipped and the target keeps its zero, yet
         // the pointers and the counter still move.
         EXPECT_EQ(r.at(0x5000), 0x00);
         EXPECT_EQ(r.cpu.HL(), 0x4001);
         EXPECT_EQ(r.cpu.DE(), 0x5001);
         EXPECT_EQ(r.cpu.BC(), 1);
       }},
      {"lddx",
       {0xAC},
       16,
       [](Rig& r) { r.cpu.SetHL(0x4000), r.cpu.SetDE(0x5000), r.at(0x4000) = 0x66; },
       [](Rig& r) {
         EXPECT_EQ(r.at(0x5000), 0x66);
         // Only HL runs downwards here; DE goes up just as in the LDIX case.
         EXPECT_EQ(r.cpu.HL(), 0x3FFF);
         EXPECT_EQ(r.cpu.DE(), 0x5001);
       }},
      {"ldws",
       {0xA5},
       14,
       [](Rig& r) { r.cpu.SetHL(0x40FF), r.cpu.SetDE(0x7F00), r.at(0x40FF) = 0x77; },
       [](Rig& r) {
         EXPECT_EQ(r.at(0x7F00), 0x77);
         // Only L is incremented, so 0xFF wraps to 0x00 with no carry into H.
         EXPECT_EQ(r.cpu.HL(), 0x4000);
         // DE advances by 256 because D alone is incremented. Going from 0x7F to 0x80 is a signed
         // overflow, which is what sets PV below.
         EXPECT_EQ(r.cpu.D, 0x80);
         EXPECT_TRUE(r.cpu.F & FlagPV);
       }},
      {"ldirx repeats",
       {0xB4},
       21,
       [](Rig& r) { r.cpu.SetBC(2), r.cpu.SetHL(0x4000), r.cpu.SetDE(0x5000); },
       [](Rig& r) {
         // BC drops from 2 to 1, so the instruction has to run again: PC is moved back by 2 from
         // 0x8002 onto the ED byte, and the step costs 21 instead of 16.
         EXPECT_EQ(r.cpu.PC, 0x8000);
         EXPECT_EQ(r.cpu.WZ, 0);
       }},
      {"ldpirx",
       {0xB7},
       16,
       [](Rig& r) { r.cpu.SetBC(1), r.cpu.SetHL(0x4005), r.cpu.SetDE(0x5003), r.at(0x4003) = 0x42; },
       [](Rig& r) {
         // The source address takes its low three bits from E, not L: (0x4005 & 0xFFF8) + (0x5003
         // & 7) = 0x4003. BC reaches 0, so the step ends at 16 without repeating.
         EXPECT_EQ(r.at(0x5003), 0x42);
         // HL only selects the 8-byte pattern and stays put; DE and BC are the registers that
         // move.
         EXPECT_EQ(r.cpu.HL(), 0x4005);
       }},
      {"outinb",
       {0x90},
       16,
       [](Rig& r) { r.cpu.SetBC(0x12FE), r.cpu.SetHL(0x4000), r.at(0x4000) = 9; },
       [](Rig& r) {
         // The port is the whole of BC, with B not decremented before or after the output.
         EXPECT_EQ(r.ports.writes, (std::vector<std::pair<u16, u8>>{{0x12FE, 9}}));
         EXPECT_EQ(r.cpu.B, 0x12);
         EXPECT_EQ(r.cpu.HL(), 0x4001);
       }},
      {"nextreg through ports",
       {0x91, 0x07, 0x03},
       20,
       nullptr,
       [](Rig& r) {
         // No callback is set in this Rig, so the write becomes two port outputs, and the register
         // number must go out before its value.
         EXPECT_EQ(r.ports.writes, (std::vector<std::pair<u16, u8>>{{0x243B, 7}, {0x253B, 3}}));
       }},
  };
  for (const Z80NCase& c : cases) run(c);
}

TEST(Z80N, NextregCallback) {
  struct Sink {
    std::vector<std::pair<u8, u8>> got;
    void operator()(u8 reg, u8 v) { got.emplace_back(reg, v); }
  } sink;
  Rig rig({0xED, 0x92, 0x15}, 0x8000);  // NEXTREG 0x15,A
  rig.cpu.Z80N = true;
  rig.cpu.A = 0x81;
  // With a callback set, executeZ80N takes that branch instead of the port outputs, which is why
  // the port log must stay empty.
  rig.cpu.NextregWrite = NextregWriteFn::Of(&sink);
  EXPECT_EQ(rig.cpu.Step(), 17);
  // The register number comes from the operand byte and the value from A.
  EXPECT_EQ(sink.got, (std::vector<std::pair<u8, u8>>{{0x15, 0x81}}));
  EXPECT_TRUE(rig.ports.writes.empty());
}

// The starting values make a wrongly decoded opcode show up: 0x30 would turn DE into 0xFE01, 0x8A
// would lower SP, and 0xB4 would count BC down and move PC back to 0x8000.
TEST(Z80N, OpcodesAreNoOpsWithoutTheExtension) {
  for (u8 op : {0x23, 0x30, 0x8A, 0x91, 0xA4, 0xB4}) {
    const Z80NCase c{"off",
                     {op, 0x12, 0x34},
                     8,
                     [](Rig& r) { r.cpu.SetDE(0xFFFF), r.cpu.SetBC(5); },
                     [](Rig& r) {
                       EXPECT_EQ(r.cpu.DE(), 0xFFFF);
                       EXPECT_EQ(r.cpu.BC(), 5);
                       // Just ED and the opcode are consumed; the two bytes after them are not
                       // fetched as operands.
                       EXPECT_EQ(r.cpu.PC, 0x8002);
                       EXPECT_EQ(r.cpu.SP, 0xFFF0);
                     }};
    run(c, false);
  }
}

}  // namespace
}  // namespace z80
