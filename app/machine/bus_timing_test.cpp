// The machine's contention as the processor meets it: single steps placed by
// T-state in the frame, on machines of each timing class, with the code in
// uncontended RAM at 0x8000.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

constexpr u16 kCode = 0x8000;

// Puts code at 0x8000 and sets the processor there, frameRelative T-states
// into a frame that starts at cycle 0, interrupts off.
void place(Tarvo& m, const std::vector<u8>& code, i64 frameRelative) {
  for (size_t i = 0; i < code.size(); i++) m.memory.Write(static_cast<u16>(kCode + i), code[i]);
  m.cpu.PC = kCode;
  m.cpu.IFF1 = m.cpu.IFF2 = false;
  m.cpu.INT = false;
  m.frameOrigin = 0;
  m.cpu.Cycles = static_cast<u64>(frameRelative);
}

// OUT (C),A with its port cycle starting at 14,335 on the 48K, where the ULA
// delays 6, 5, 4, 3, 2, 1, 0, 0 by position: the four patterns charge only the
// T-states they check.
TEST(BusTiming, FourPortPatterns) {
  RomFolder roms;
  struct Case {
    const char* name;
    u16 port;
    int tstates;
  };
  const Case cases[] = {
      {"0x40FE: C:1 C:3", 0x40FE, 12 + 6},              // 14335 (6), 14342 (0)
      {"0x40FF: C:1 C:1 C:1 C:1", 0x40FF, 12 + 6 + 6},  // 14335 (6), 14342 (0), 14343 (6), 14350 (0)
      {"0x00FE: N:1 C:3", 0x00FE, 12 + 5},              // 14336 (5)
      {"0x00FF: N:4", 0x00FF, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ModelMachine(roms, "48k");
    place(*m, {0xED, 0x79}, 14335 - 8);  // two opcode fetches before the port cycle
    m->cpu.SetBC(c.port);
    EXPECT_EQ(m->cpu.Step(), c.tstates);
  }
}

// IN A,(0xFF) reads the byte the ULA fetches at the port cycle's read, one
// T-state into the cycle, eight into the instruction: on each class's own
// lines.
TEST(BusTiming, FloatingBusAtThePortRead) {
  RomFolder roms;
  struct Case {
    const char* model;
    i64 read;  // frame-relative T-state of the read
    u8 want;
  };
  const Case cases[] = {
      {"48k", 14336, 0xA5},                                // bitmap 0x4000
      {"48k", 14337, 0x3C},                                // its attribute
      {"48k", 14336 + 224, 0x81},                          // line 1: 0x4100
      {"48k", 14335, 0xFF},                                // before the first fetch
      {"128k", 14362, 0xA5},                               // the 128K's first fetch
      {"128k", 14362 + 228, 0x81}, {"128k", 14336, 0xFF},  // the 48K's first fetch is border here
      {"plus2a", 14362, 0xFF},                             // no floating bus
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.read);
    auto m = ModelMachine(roms, c.model);
    m->memory.Write(0x4000, 0xA5);
    m->memory.Write(0x5800, 0x3C);
    m->memory.Write(0x4100, 0x81);
    place(*m, {0xDB, 0xFF}, c.read - 8);
    m->cpu.A = 0x00;  // port 0x00FF: no port contention
    m->cpu.Step();
    EXPECT_EQ(m->cpu.A, c.want);
  }
}

// The bank at 0xC000 is contended when the hardware contends it: odd banks
// on the 128K, banks 4-7 on the +2A/+3.
TEST(BusTiming, ContendedBanksAtC000) {
  RomFolder roms;
  struct Case {
    const char* model;
    u8 port7FFD;
    int delay;  // at 14,363: the ULA's 4, the gate array's 7
  };
  const Case cases[] = {
      {"128k", 0x00, 0},  {"128k", 0x01, 4},  {"128k", 0x03, 4},  {"128k", 0x04, 0},  {"128k", 0x07, 4},
      {"plus3", 0x03, 0}, {"plus3", 0x04, 7}, {"plus3", 0x05, 7}, {"plus3", 0x01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " bank " << int(c.port7FFD));
    auto m = ModelMachine(roms, c.model);
    m->memory.SetPaging(c.port7FFD);
    m->frameOrigin = 1000;
    EXPECT_EQ(m->cpu.ContendedMemDelay(0xC000, 1000 + 14363), c.delay);
    EXPECT_EQ(m->cpu.ContendedMemDelay(0x4000, 1000 + 14363), c.model == std::string("128k") ? 4 : 7);
    EXPECT_EQ(m->cpu.ContendedMemDelay(0x8000, 1000 + 14363), 0);
  }
}

// The +2A/+3 gate array delays memory cycles only: internal cycles at a
// contended address and port cycles run undelayed, where the 48K ULA holds
// them.
TEST(BusTiming, GateArrayDelaysMemoryCyclesOnly) {
  RomFolder roms;
  struct Case {
    const char* name;
    const char* model;
    std::vector<u8> code;
    i64 start;
    int tstates;
  };
  const Case cases[] = {
      // INC BC with I = 0x40: two internal T-states at IR (0x40xx) from 4 on.
      {"48K inc bc", "48k", {0x03}, 14335 - 4, 6 + 6},  // 14335 (6), 14342 (0)
      {"+3 inc bc", "plus3", {0x03}, 14361 - 4, 6},
      // OUT (C),A to 0x40FE: the port cycle from 8 on.
      {"48K out 0x40fe", "48k", {0xED, 0x79}, 14335 - 8, 12 + 6},
      {"+3 out 0x40fe", "plus3", {0xED, 0x79}, 14361 - 8, 12},
      // LD A,(0x4000): the read from 10 on, at the gate array's 7.
      {"+3 ld a,(0x4000)", "plus3", {0x3A, 0x00, 0x40}, 14363 - 10, 13 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ModelMachine(roms, c.model);
    place(*m, c.code, c.start);
    m->cpu.I = 0x40;
    m->cpu.SetBC(0x40FE);
    EXPECT_EQ(m->cpu.Step(), c.tstates);
  }
}

// An IM 2 interrupt whose stack writes wait is still recorded as accepted,
// and the machine follows the vector.
TEST(BusTiming, IM2WithTheStackContended) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  place(*m, {0x00}, 14335 - 7);  // the stack writes start at 7
  m->cpu.SP = 0x6000;
  m->cpu.IM = 2;
  m->cpu.I = 0x90;
  m->cpu.IFF1 = m->cpu.IFF2 = true;
  m->cpu.INT = true;
  m->io.intVector = 0xFE;
  m->memory.Write(0x90FE, 0x34);
  m->memory.Write(0x90FF, 0x12);
  EXPECT_EQ(m->cpu.Step(), 19 + 6 + 5);  // the writes at 14335 (6) and 14344 (5)
  EXPECT_TRUE(m->cpu.LastStep.IM2Accepted);
  EXPECT_EQ(m->cpu.PC, 0x1234);
}

}  // namespace
}  // namespace tarvo
