// Step, bus bookkeeping, contention queries, interrupts, HALT and the EI/DI
// delays.
#include <gtest/gtest.h>

#include <string>

#include "z80/rig_test.hpp"

namespace z80 {
namespace {

// A delay callback that returns a fixed count and records the cycles asked.
struct DelayRecorder {
  int delay = 0;
  std::vector<u64> asked;
  int operator()(u16, u64 cycle) {
    asked.push_back(cycle);
    return delay;
  }
};

TEST(Step, NopWithoutCallbacksTakesFour) {
  Rig rig({0x00});
  rig.cpu.Cycles = 100;
  EXPECT_EQ(rig.cpu.Step(), 4);
  EXPECT_EQ(rig.cpu.Cycles, 104u);
  EXPECT_EQ(rig.cpu.pendingContention, 0);
  EXPECT_EQ(rig.cpu.lastCycles, 4);
}

TEST(Step, ContentionQueriesAtAccessOffsets) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    std::vector<u64> offsets;
    int tstates;
  };
  const Case cases[] = {
      {"nop", {0x00}, {0}, 7},
      {"ld a,(nn)", {0x3A, 0x00, 0x80}, {0, 7, 13, 19}, 25},
      // prefix, opcode, displacement, five internal T-states at it, the write
      {"ld (ix+1),b", {0xDD, 0x70, 0x01}, {0, 7, 14, 20, 24, 28, 32, 36, 40}, 46},
      {"push bc", {0xC5}, {0, 7, 11, 17}, 23},  // one internal T-state at IR
      {"inc bc", {0x03}, {0, 7, 11}, 15},       // two at IR
      {"out (n),a", {0xD3, 0xFE}, {0, 7}, 17},                  // memory callback only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    rig.cpu.Cycles = 1000;
    DelayRecorder rec{3, {}};
    rig.cpu.ContendedMemDelay = DelayFn::Of(&rec);
    EXPECT_EQ(rig.cpu.Step(), c.tstates);
    std::vector<u64> want;
    for (u64 o : c.offsets) want.push_back(1000 + o);
    EXPECT_EQ(rec.asked, want);
    EXPECT_EQ(rig.cpu.pendingContention, 0);
  }
}

TEST(Step, PortDelayAddsToTheStep) {
  Rig rig({0xD3, 0xFE});  // OUT (0xFE),A
  DelayRecorder io{2, {}};
  rig.cpu.ContendedIODelay = DelayFn::Of(&io);
  EXPECT_EQ(rig.cpu.Step(), 13);
  // After the 4-T fetch, the 3-T operand read and the port cycle's first
  // T-state, which an even port with a high byte outside 0x40-0x7F does not
  // contend.
  EXPECT_EQ(io.asked, std::vector<u64>{8});
}

TEST(Interrupts, IM2IsRecordedWhateverTheCount) {
  Rig rig({0x00});
  rig.cpu.IM = 2;
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  rig.cpu.I = 0x80;
  rig.cpu.SP = 0x7FF0;
  rig.ports.vector = 0x21;  // bit 0 is ignored
  rig.at(0x8020) = 0x34, rig.at(0x8021) = 0x12;
  DelayRecorder rec{3, {}};
  rig.cpu.ContendedMemDelay = DelayFn::Of(&rec);
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.Step(), 19 + 4 * 3);
  EXPECT_TRUE(rig.cpu.LastStep.IM2Accepted);
  EXPECT_EQ(rig.cpu.PC, 0x1234);
  EXPECT_EQ(rig.cpu.WZ, 0x1234);
  EXPECT_EQ(rig.word(0x7FEE), 0x0000);
  EXPECT_FALSE(rig.cpu.IFF1);
  rig.cpu.INT = false;
  rig.cpu.Step();
  EXPECT_FALSE(rig.cpu.LastStep.IM2Accepted);
}

TEST(Interrupts, NineteenStateInstructionIsNotAnIM2) {
  Rig rig({0xF3, 0xE3});  // DI; EX (SP),HL (19 T) with INT high
  rig.cpu.IM = 2;
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  rig.cpu.Step();
  rig.cpu.INT = true;  // raised after DI was fetched
  EXPECT_EQ(rig.cpu.Step(), 19);
  EXPECT_FALSE(rig.cpu.LastStep.IM2Accepted);
  EXPECT_FALSE(rig.cpu.IFF1);
}

TEST(Interrupts, ReturnsAreRecorded) {
  struct Case {
    std::vector<u8> code;
    bool retn, reti;
    int tstates;
  };
  const Case cases[] = {
      {{0xED, 0x45}, true, false, 14},  // RETN
      {{0xED, 0x7D}, true, false, 14},  // RETN (undocumented form)
      {{0xED, 0x4D}, false, true, 14},  // RETI
      {{0xC9}, false, false, 10},       // RET
      {{0xDD, 0xE1}, false, false, 14}, // POP IX: 14 T-states but no return
  };
  for (const Case& c : cases) {
    Rig rig(c.code);
    rig.cpu.IFF2 = true;
    rig.at(0xFFF0) = 0x00, rig.at(0xFFF1) = 0x40;
    EXPECT_EQ(rig.cpu.Step(), c.tstates);
    EXPECT_EQ(rig.cpu.LastStep.RETNExecuted, c.retn);
    EXPECT_EQ(rig.cpu.LastStep.RETIExecuted, c.reti);
    EXPECT_EQ(rig.cpu.IFF1, c.retn || c.reti);
  }
}

TEST(Interrupts, EnableTakesEffectAfterTheNextInstruction) {
  Rig rig({0xFB, 0x00, 0x00});  // EI; NOP
  rig.cpu.IM = 1;
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.Step(), 4);  // EI
  EXPECT_EQ(rig.cpu.Step(), 4);  // NOP runs first
  EXPECT_EQ(rig.cpu.PC, 2);
  EXPECT_EQ(rig.cpu.Step(), 13);  // IM 1
  EXPECT_EQ(rig.cpu.PC, 0x0038);
  EXPECT_EQ(rig.word(0xFFEE), 0x0002);
}

TEST(Interrupts, HaltWaitsAndInterruptPushesAddressAfterIt) {
  Rig rig({0x76});
  rig.cpu.IM = 1;
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  rig.cpu.Step();
  for (int i = 0; i < 3; i++) EXPECT_EQ(rig.cpu.Step(), 4);
  EXPECT_TRUE(rig.cpu.Halted);
  EXPECT_EQ(rig.cpu.PC, 1);
  EXPECT_EQ(rig.cpu.R, 4);
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.Step(), 13);
  EXPECT_FALSE(rig.cpu.Halted);
  EXPECT_EQ(rig.word(0xFFEE), 0x0001);
}

TEST(Interrupts, NmiIsTakenOncePerRisingEdge) {
  Rig rig(std::vector<u8>(0x100, 0x00));
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  rig.cpu.NMI = true;
  EXPECT_EQ(rig.cpu.Step(), 11);
  EXPECT_EQ(rig.cpu.PC, 0x0066);
  EXPECT_FALSE(rig.cpu.IFF1);
  EXPECT_TRUE(rig.cpu.IFF2);
  EXPECT_EQ(rig.cpu.Step(), 4);  // still high: no second NMI
  rig.cpu.NMI = false;
  rig.cpu.Step();
  rig.cpu.NMI = true;
  EXPECT_EQ(rig.cpu.Step(), 11);
  EXPECT_EQ(rig.cpu.SP, 0xFFEC);
}

TEST(Interrupts, IM2WithoutControllerUsesVectorFF) {
  Rig rig({0x00});
  FlatPorts plain;
  rig.cpu.IO = &plain;
  rig.cpu.IM = 2;
  rig.cpu.IFF1 = true;
  rig.cpu.I = 0x90;
  rig.at(0x90FE) = 0x78, rig.at(0x90FF) = 0x56;
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.Step(), 19);
  EXPECT_EQ(rig.cpu.PC, 0x5678);
}

TEST(Interrupts, IM0RunsTheSuppliedInstruction) {
  Rig rig({0x00, 0x00});
  rig.cpu.PC = 1;
  rig.cpu.IM = 0;
  rig.cpu.IFF1 = true;
  rig.ports.mode0 = {0xFF};  // RST 38h
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.Step(), 0);
  rig.cpu.INT = false;
  EXPECT_EQ(rig.cpu.Step(), 11);
  EXPECT_EQ(rig.cpu.PC, 0x0038);
  EXPECT_EQ(rig.word(0xFFEE), 0x0001);
  EXPECT_TRUE(rig.cpu.mode0Buffer.empty());

  Rig fallback({0x00});
  fallback.cpu.IFF1 = true;
  fallback.cpu.INT = true;
  EXPECT_EQ(fallback.cpu.Step(), 13);
  EXPECT_EQ(fallback.cpu.PC, 0x0038);
}

TEST(Step, ResetKeepsRegistersAndCycles) {
  Rig rig({0x00});
  rig.cpu.SetAF(0xFFFF);
  rig.cpu.SP = 0x1234;
  rig.cpu.Cycles = 99;
  rig.cpu.PC = 0x4000, rig.cpu.I = 3, rig.cpu.R = 4, rig.cpu.IM = 2, rig.cpu.IFF1 = true, rig.cpu.Halted = true;
  rig.cpu.Reset();
  EXPECT_EQ(rig.cpu.AF(), 0xFFFF);
  EXPECT_EQ(rig.cpu.SP, 0x1234);
  EXPECT_EQ(rig.cpu.Cycles, 99u);
  EXPECT_EQ(rig.cpu.PC, 0);
  EXPECT_EQ(rig.cpu.I | rig.cpu.R | rig.cpu.IM, 0);
  EXPECT_FALSE(rig.cpu.IFF1 || rig.cpu.Halted);
}

TEST(Step, FlatArraysBypassTheInterfaces) {
  Rig rig;
  auto ram = std::make_unique<std::array<u8, 65536>>();
  auto ports = std::make_unique<std::array<u8, 65536>>();
  const std::vector<u8> code = {0x32, 0x00, 0x10,  // LD (0x1000),A: ROM, dropped
                                0x32, 0x00, 0x80,  // LD (0x8000),A
                                0xDB, 0xFE,        // IN A,(0xFE): the callback handles it
                                0xDB, 0x1F};       // IN A,(0x1F): unhandled, the array's byte
  std::copy(code.begin(), code.end(), ram->begin());
  (*ports)[0x7F1F] = 0x5A;
  rig.cpu.FastMem = ram.get();
  rig.cpu.FastPort = ports.get();
  struct Reader {
    PortByte operator()(u16 port) { return (port & 0xFF) == 0xFE ? PortByte{0x7F, true} : PortByte{0x00, false}; }
  } reader;
  rig.cpu.FastPortReadIn = PortReadFn::Of(&reader);
  rig.cpu.A = 0x42;
  for (int i = 0; i < 4; i++) rig.cpu.Step();
  EXPECT_EQ((*ram)[0x1000], 0x00);
  EXPECT_EQ((*ram)[0x8000], 0x42);
  EXPECT_EQ(rig.cpu.A, 0x5A);
  EXPECT_TRUE(rig.ports.reads.empty());
}

TEST(Step, M1HookSeesEveryOpcodeFetch) {
  struct Hook {
    std::vector<std::string> seen;
    void operator()(u16 a, u8 op, std::string_view kind) { seen.push_back(fmt(a, op, kind)); }
    static std::string fmt(u16 a, u8 op, std::string_view k) {
      return std::string(k) + "@" + std::to_string(a) + ":" + std::to_string(op);
    }
  } hook;
  Rig rig({0xDD, 0xCB, 0x01, 0x06,  // RLC (IX+1): no report for d and op
           0xED, 0x44,              // NEG
           0xCB, 0x00});            // RLC B
  rig.cpu.M1Hook = M1HookFn::Of(&hook);
  for (int i = 0; i < 3; i++) rig.cpu.Step();
  EXPECT_EQ(hook.seen, (std::vector<std::string>{"normal@0:221", "post-DD@1:203", "normal@4:237", "post-ED@5:68",
                                                 "normal@6:203", "post-CB@7:0"}));
}

}  // namespace
}  // namespace z80
