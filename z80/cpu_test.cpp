// Step, bus bookkeeping, contention queries, interrupts, HALT and the EI/DI
// delays.
#include <set>
#include <string>

#include <gtest/gtest.h>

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
      {"out (n),a", {0xD3, 0xFE}, {0, 7}, 17},  // memory callback only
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
      {{0xED, 0x45}, true, false, 14},   // RETN
      {{0xED, 0x7D}, true, false, 14},   // RETN (undocumented form)
      {{0xED, 0x4D}, false, true, 14},   // RETI
      {{0xC9}, false, false, 10},        // RET
      {{0xDD, 0xE1}, false, false, 14},  // POP IX: 14 T-states but no return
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

// No interrupt is accepted between an index prefix and its opcode: the line
// rises once the first prefix has run, and the response waits until the whole
// prefixed instruction has run, then pushes the address after it.
TEST(Interrupts, NoneBetweenAnIndexPrefixAndItsOpcode) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    bool nmi;
    u16 pushed;   // the return address the response pushes
    int tstates;  // the steps before the response
    u16 ix, iy;
  };
  const Case cases[] = {
      {"dd 21: ld ix,nn", {0xDD, 0x21, 0x34, 0x12}, false, 4, 14, 0x1234, 0},
      {"dd dd 21: ld ix,nn", {0xDD, 0xDD, 0x21, 0x34, 0x12}, false, 5, 18, 0x1234, 0},
      {"dd fd dd fd 21: ld iy,nn", {0xDD, 0xFD, 0xDD, 0xFD, 0x21, 0x34, 0x12}, false, 7, 26, 0, 0x1234},
      {"fd dd 09: add ix,bc", {0xFD, 0xDD, 0x09}, false, 3, 19, 0x0101, 0},
      {"dd fd cb 05 c6: set 0,(iy+5)", {0xDD, 0xFD, 0xCB, 0x05, 0xC6}, false, 5, 27, 0, 0},
      {"dd dd 21 with an NMI", {0xDD, 0xDD, 0x21, 0x34, 0x12}, true, 5, 18, 0x1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    rig.cpu.IM = 1;
    rig.cpu.IFF1 = rig.cpu.IFF2 = true;
    rig.cpu.SetBC(0x0101);
    int t = rig.cpu.Step();
    (c.nmi ? rig.cpu.NMI : rig.cpu.INT) = true;
    for (int i = 0; i < 10 && rig.cpu.SP == 0xFFF0; i++) {
      const int n = rig.cpu.Step();
      if (rig.cpu.SP == 0xFFF0) t += n;
    }
    ASSERT_EQ(rig.cpu.SP, 0xFFEE);
    EXPECT_EQ(rig.cpu.PC, c.nmi ? 0x0066 : 0x0038);
    EXPECT_EQ(rig.word(0xFFEE), c.pushed);
    EXPECT_EQ(t, c.tstates);
    EXPECT_EQ(rig.cpu.IX(), c.ix);
    EXPECT_EQ(rig.cpu.IY(), c.iy);
  }
}

// Memory full of DD: every step is a 4-T prefix, and the interrupt line
// stays unanswered for as long as the run lasts.
TEST(Interrupts, RunOfPrefixesHoldsTheInterruptOff) {
  Rig rig(std::vector<u8>(0x1000, 0xDD));
  rig.cpu.IM = 1;
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  EXPECT_EQ(rig.cpu.Step(), 4);
  rig.cpu.INT = true;
  for (int i = 1; i <= 500; i++) {
    ASSERT_EQ(rig.cpu.Step(), 4) << "step " << i;
    ASSERT_EQ(rig.cpu.PC, i + 1);
  }
  EXPECT_EQ(rig.cpu.SP, 0xFFF0);
  EXPECT_TRUE(rig.cpu.IFF1);
  EXPECT_EQ(rig.cpu.R, u8(501 & 0x7F));
}

// A prefix fetched ahead belongs to the byte at PC: once PC is moved (a
// debugger, a load) the step fetches afresh there.
TEST(Interrupts, PrefixFetchedAheadIsDroppedWhenPCMoves) {
  Rig rig({0xDD, 0xDD, 0x21, 0x34, 0x12});
  rig.at(0x100) = 0x21, rig.at(0x101) = 0x78, rig.at(0x102) = 0x56;  // LD HL,0x5678
  EXPECT_EQ(rig.cpu.Step(), 4);
  rig.cpu.PC = 0x100;
  EXPECT_EQ(rig.cpu.Step(), 10);
  EXPECT_EQ(rig.cpu.HL(), 0x5678);
  EXPECT_EQ(rig.cpu.IX(), 0);
  EXPECT_EQ(rig.cpu.prefixFetched, 0);
}

// LD A,I and LD A,R copy IFF2 into P/V. On the NMOS part a maskable
// interrupt accepted right after them clears it; the CMOS part keeps it, and
// so does an NMI (which leaves IFF2 set) or an interrupt one instruction later.
TEST(Interrupts, LdAIFlagWhenAnInterruptFollows) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    bool cmos, nmi;
    int stepsBefore;
    bool pv;
  };
  const Case cases[] = {
      {"nmos: ld a,i", {0xED, 0x57, 0x00}, false, false, 1, false},
      {"nmos: ld a,r", {0xED, 0x5F, 0x00}, false, false, 1, false},
      {"nmos: dd ld a,i", {0xDD, 0xED, 0x57, 0x00}, false, false, 1, false},
      {"cmos: ld a,i", {0xED, 0x57, 0x00}, true, false, 1, true},
      {"cmos: ld a,r", {0xED, 0x5F, 0x00}, true, false, 1, true},
      {"nmos: ld a,i, then an NMI", {0xED, 0x57, 0x00}, false, true, 1, true},
      {"nmos: ld a,i; nop, then the interrupt", {0xED, 0x57, 0x00}, false, false, 2, true},
      {"nmos: ld a,i; ld a,i", {0xED, 0x57, 0xED, 0x57}, false, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.code);
    rig.cpu.CMOS = c.cmos;
    rig.cpu.IM = 1;
    rig.cpu.IFF1 = rig.cpu.IFF2 = true;
    rig.cpu.I = 0x80;
    for (int i = 0; i < c.stepsBefore; i++) rig.cpu.Step();
    EXPECT_TRUE(rig.cpu.F & FlagPV);
    (c.nmi ? rig.cpu.NMI : rig.cpu.INT) = true;
    rig.cpu.Step();
    ASSERT_EQ(rig.cpu.SP, 0xFFEE);  // the response
    EXPECT_EQ(bool(rig.cpu.F & FlagPV), c.pv);
  }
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

// RunHalted gives in one go what halted steps give, up to its count (the
// last cycle may pass it), R's top bit kept as its low seven wrap; a
// processor that is not halted runs nothing.
TEST(Interrupts, RunHaltedRunsTheCyclesOfHaltedSteps) {
  const struct {
    int t;
    u8 r;
  } cases[] = {{1, 0x00}, {4, 0x10}, {5, 0x7E}, {400, 0xFE}, {69885, 0x85}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    Rig one({0x76}), bulk({0x76});  // HALT
    for (Rig* r : {&one, &bulk}) {
      r->cpu.Step();
      r->cpu.R = c.r;
      r->cpu.Q = 0x55;  // as after an instruction that wrote the flags
      r->cpu.lastCycles = 7;
    }
    const u64 start = one.cpu.Cycles;
    while (one.cpu.Cycles < start + u64(c.t)) one.cpu.Step();
    EXPECT_EQ(bulk.cpu.RunHalted(c.t), int(one.cpu.Cycles - start));
    EXPECT_EQ(bulk.cpu.Cycles, one.cpu.Cycles);
    EXPECT_EQ(bulk.cpu.R, one.cpu.R);
    EXPECT_EQ(bulk.cpu.Q, one.cpu.Q);
    EXPECT_EQ(bulk.cpu.lastCycles, one.cpu.lastCycles);
    EXPECT_EQ(bulk.cpu.PC, one.cpu.PC);
    EXPECT_TRUE(bulk.cpu.Halted);
  }
  Rig running({0x00});
  EXPECT_EQ(running.cpu.RunHalted(100), 0);
  EXPECT_EQ(running.cpu.Cycles, 0u);
  EXPECT_EQ(running.cpu.R, 0);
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

// The controller's instruction may take several bytes and several steps (a
// prefix is a step of its own): every byte comes from the controller, none
// from memory, and the ordinary fetch resumes at the same PC afterwards.
TEST(Interrupts, IM0InstructionOfSeveralBytes) {
  const struct {
    const char* name;
    std::vector<u8> code;
    int steps;
    u16 pc, pushed, ix;
  } cases[] = {
      {"call 0x9000", {0xCD, 0x00, 0x90}, 1, 0x9000, 0x0001, 0},
      {"dd 21: ld ix,0x1234", {0xDD, 0x21, 0x34, 0x12}, 1, 0x0001, 0, 0x1234},
      {"dd dd 21: ld ix,0x1234", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 2, 0x0001, 0, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({0x00, 0x3C});  // NOP; INC A
    rig.cpu.PC = 1;
    rig.cpu.IM = 0;
    rig.cpu.IFF1 = true;
    rig.ports.mode0 = c.code;
    rig.cpu.INT = true;
    EXPECT_EQ(rig.cpu.Step(), 0);
    rig.cpu.INT = false;
    for (int i = 0; i < c.steps; i++) rig.cpu.Step();
    EXPECT_TRUE(rig.cpu.mode0Buffer.empty());
    EXPECT_FALSE(rig.cpu.mode0Active);
    EXPECT_EQ(rig.cpu.PC, c.pc);
    EXPECT_EQ(rig.cpu.IX(), c.ix);
    if (c.pushed)
      EXPECT_EQ(rig.word(0xFFEE), c.pushed);
    else
      EXPECT_EQ(rig.cpu.SP, 0xFFF0);
    if (c.pc == 0x0001) {  // back to memory: INC A
      rig.cpu.Step();
      EXPECT_EQ(rig.cpu.A, 1);
    }
  }
}

// The step reads the eight conditions that take it off its ordinary path in
// one word: each of them is one byte inside it.
TEST(Step, ConditionsLieInOneWord) {
  Z80 cpu;
  const auto* word = reinterpret_cast<const unsigned char*>(&cpu) + cpu.conditionsOffset();
  const struct {
    const char* name;
    const void* field;
    size_t size;
  } fields[] = {{"NMI", &cpu.NMI, sizeof cpu.NMI},
                {"INT", &cpu.INT, sizeof cpu.INT},
                {"Halted", &cpu.Halted, sizeof cpu.Halted},
                {"pendingEI", &cpu.pendingEI, sizeof cpu.pendingEI},
                {"pendingDI", &cpu.pendingDI, sizeof cpu.pendingDI},
                {"ldAIRJustRan", &cpu.ldAIRJustRan, sizeof cpu.ldAIRJustRan},
                {"prefixFetched", &cpu.prefixFetched, sizeof cpu.prefixFetched},
                {"mode0Active", &cpu.mode0Active, sizeof cpu.mode0Active}};
  std::set<const void*> seen;
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    const auto* at = static_cast<const unsigned char*>(f.field);
    EXPECT_EQ(f.size, 1u);
    EXPECT_GE(at, word);
    EXPECT_LT(at, word + 8);
    EXPECT_TRUE(seen.insert(f.field).second);
  }
}

// StepForTyped runs the very steps Step runs, up to its budget (the last
// step may pass it), and stops early after an accepted mode 2 interrupt.
TEST(Step, StepForRunsTheStepsOfStep) {
  const std::vector<u8> code = {0x21, 0x00, 0x80,  // LD HL,0x8000
                                0x34,              // loop: INC (HL)
                                0xDD, 0x23,        // INC IX
                                0xFD, 0xDD, 0x2B,  // DEC IX after an FD
                                0x10, 0xF8,        // DJNZ loop
                                0x18, 0xF6};       // JR loop
  for (const int budget : {1, 4, 10, 11, 1000, 5001}) {
    SCOPED_TRACE(budget);
    Rig one(code), many(code);
    int steps = 0;
    for (; one.cpu.Cycles < u64(budget); steps++) one.cpu.Step();
    EXPECT_EQ(many.cpu.StepForTyped<FlatMemory>(budget), int(one.cpu.Cycles));
    EXPECT_EQ(many.cpu.Cycles, one.cpu.Cycles);
    EXPECT_EQ(many.cpu.PC, one.cpu.PC);
    EXPECT_EQ(many.cpu.R, one.cpu.R);
    EXPECT_EQ(many.cpu.BC(), one.cpu.BC());
    EXPECT_EQ(many.cpu.prefixFetched, one.cpu.prefixFetched);
    EXPECT_EQ(many.at(0x8000), one.at(0x8000));
    EXPECT_GT(steps, 0);
  }

  Rig rig(code);
  rig.cpu.IM = 2;
  rig.cpu.IFF1 = rig.cpu.IFF2 = true;
  rig.cpu.I = 0x90;
  rig.at(0x90FE) = 0x00, rig.at(0x90FF) = 0x00;              // the routine at 0: the loop again
  EXPECT_EQ(rig.cpu.StepForTyped<FlatMemory>(20), 10 + 11);  // LD HL,nn; INC (HL)
  rig.cpu.INT = true;
  EXPECT_EQ(rig.cpu.StepForTyped<FlatMemory>(1000), 19);
  EXPECT_TRUE(rig.cpu.LastStep.IM2Accepted);
  EXPECT_EQ(rig.cpu.PC, 0);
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
           0xCB, 0x00,              // RLC B
           0xDD, 0xFD, 0x23});      // INC IY after a DD: each byte fetched once, in two steps
  rig.cpu.M1Hook = M1HookFn::Of(&hook);
  for (int i = 0; i < 5; i++) rig.cpu.Step();
  EXPECT_EQ(hook.seen,
            (std::vector<std::string>{"normal@0:221", "post-DD@1:203", "normal@4:237", "post-ED@5:68", "normal@6:203",
                                      "post-CB@7:0", "normal@8:221", "post-DD@9:253", "post-FD@10:35"}));
  EXPECT_EQ(rig.cpu.IY(), 1);
}

}  // namespace
}  // namespace z80
