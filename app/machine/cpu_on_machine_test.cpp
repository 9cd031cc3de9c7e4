// The processor as programs meet it on each model: small programs run
// through the machine's own step (the one compiled for its paged memory, with
// its contention), on machines whose models load as start-up loads them.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

constexpr u16 kCodeStart = 0x8000;
constexpr u16 kISR = 0x9191;     // every byte of the vector table at 0x9000 is 0x91
constexpr u16 kResult = 0xA000;  // where the programs leave what they saw

void poke(Tarvo& m, u16 at, const std::vector<u8>& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) m.memory.Write(static_cast<u16>(at + i), bytes[i]);
}

u16 peekWord(Tarvo& m, u16 at) { return static_cast<u16>(m.memory.Read(at) | m.memory.Read(at + 1) << 8); }

// IM 2 through the table at 0x9000 (whatever vector the bus gives) into the
// routine isr, interrupts on, PC at code.
void setupIM2(Tarvo& m, const std::vector<u8>& code, const std::vector<u8>& isr) {
  poke(m, 0x9000, std::vector<u8>(257, 0x91));
  poke(m, kISR, isr);
  poke(m, kCodeStart, code);
  poke(m, kResult, {0, 0, 0});
  m.cpu.I = 0x90;
  m.cpu.IM = 2;
  m.cpu.IFF1 = m.cpu.IFF2 = true;
  m.cpu.PC = kCodeStart;
}

std::unique_ptr<Tarvo> machineOf(RomFolder& roms, const std::string& model) {
  if (model == "plus2") {
    roms.write("plus2-0.rom", std::vector<u8>(16384, 0));
    roms.write("plus2-1.rom", std::vector<u8>(16384, 0));
  }
  return ModelMachine(roms, model);
}

// The test for the NMOS erratum that test programs use: LD A,I in a loop
// with interrupts on, checking P/V after each. The routine counts the
// interrupts taken right after LD A,I (return address 0x800A), so a CMOS
// "correct" is known to have been put to the test.
TEST(CPUOnMachine, LdAIAndAnInterruptTellNMOSFromCMOS) {
  const std::vector<u8> program = {
      0xED, 0x57,        // 8000 loop: LD A,I        (P/V = IFF2)
      0xE2, 0x08, 0x80,  // 8002       JP PO,bug
      0xC3, 0x00, 0x80,  // 8005       JP loop
      0x3E, 0x01,        // 8008 bug:  LD A,1
      0x32, 0x00, 0xA0,  // 800A       LD (0xA000),A  "CPU bug"
      0x18, 0xFE,        // 800D       JR $
  };
  // The routine also waits a little longer every time (a DJNZ loop), so
  // that the interrupt lands on every point of the loop in turn.
  const std::vector<u8> isr = {
      0xF5,              // PUSH AF
      0xE5,              // PUSH HL
      0xC5,              // PUSH BC
      0x21, 0x06, 0x00,  // LD HL,6
      0x39,              // ADD HL,SP        (the return address)
      0x7E,              // LD A,(HL)
      0xFE, 0x02,        // CP 0x02          (low byte of 0x8002: right after LD A,I)
      0x20, 0x04,        // JR NZ,+4
      0x21, 0x01, 0xA0,  // LD HL,0xA001
      0x34,              // INC (HL)
      0x21, 0x02, 0xA0,  // LD HL,0xA002
      0x34,              // INC (HL)
      0x46,              // LD B,(HL)
      0x10, 0xFE,        // DJNZ $
      0xC1,              // POP BC
      0xE1,              // POP HL
      0xF1,              // POP AF
      0xFB,              // EI
      0xED, 0x4D,        // RETI
  };
  const struct {
    const char* model;
    bool bug;
  } cases[] = {{"48k", true},   {"128k", true},   {"plus2", true}, {"plus2a", true},
               {"plus3", true}, {"ts2068", true}, {"next", false}};
  RomFolder roms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = machineOf(roms, c.model);
    setupIM2(*m, program, isr);
    for (int f = 0; f < 200 && m->memory.Read(kResult + 1) == 0; f++) m->RunFrame();
    for (int f = 0; f < 2; f++) m->RunFrame();
    EXPECT_GE(m->memory.Read(kResult + 1), 1) << "no interrupt came right after LD A,I";
    EXPECT_EQ(m->memory.Read(kResult), c.bug ? 1 : 0);
  }
}

// A run of 40 index prefixes (160 T-states) under way when the frame starts
// outlasts the frame's interrupt (32 or 36 T-states): that frame's interrupt
// is lost, and the next one is taken in the loop after the run.
TEST(CPUOnMachine, RunOfPrefixesAcrossTheInterruptLosesIt) {
  std::vector<u8> program(40, 0xDD);
  program.push_back(0x00);  // 8028: the prefixed NOP
  program.push_back(0x18);  // 8029: JR $
  program.push_back(0xFE);
  const std::vector<u8> isr = {
      0xE3,              // EX (SP),HL
      0x22, 0x00, 0xA0,  // LD (0xA000),HL   (the return address)
      0xE3,              // EX (SP),HL
      0xFB,              // EI
      0xED, 0x4D,        // RETI
  };
  RomFolder roms;
  for (const char* model : {"48k", "128k", "plus3", "ts2068", "next"}) {
    SCOPED_TRACE(model);
    auto m = machineOf(roms, model);
    setupIM2(*m, program, isr);
    m->cpu.INT = false;
    m->stepCPU();  // the first prefix, before the frame starts
    m->RunFrame();
    EXPECT_EQ(peekWord(*m, kResult), 0) << "interrupted inside the run";
    EXPECT_TRUE(m->cpu.IFF1);
    m->RunFrame();
    EXPECT_EQ(peekWord(*m, kResult), 0x8029);
  }
}

// Every byte of an instruction is read once: a memory that sees every read
// (the DivMMC's read hook, over the ROM area where the code runs) records
// each address in order.
TEST(CPUOnMachine, EveryInstructionByteIsReadOnce) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    u16 ix, iy;
    int steps;
    std::vector<u16> reads;
  };
  const Case cases[] = {
      {"dd 21: ld ix,nn", {0xDD, 0x21, 0x34, 0x12}, 0, 0, 1, {0x1000, 0x1001, 0x1002, 0x1003}},
      {"fd 7e 05: ld a,(iy+5)", {0xFD, 0x7E, 0x05}, 0, 0x2000, 1, {0x1000, 0x1001, 0x1002, 0x2005}},
      {"dd cb 05 46: bit 0,(ix+5)", {0xDD, 0xCB, 0x05, 0x46}, 0x2000, 0, 1, {0x1000, 0x1001, 0x1002, 0x1003, 0x2005}},
      {"dd fd 21: ld iy,nn", {0xDD, 0xFD, 0x21, 0x78, 0x56}, 0, 0, 2, {0x1000, 0x1001, 0x1002, 0x1003, 0x1004}},
      {"fd dd fd e9: jp (iy)", {0xFD, 0xDD, 0xFD, 0xE9}, 0, 0x3000, 3, {0x1000, 0x1001, 0x1002, 0x1003}},
      {"dd ed 57: ld a,i", {0xDD, 0xED, 0x57}, 0, 0, 1, {0x1000, 0x1001, 0x1002}},
  };
  struct Reads {
    std::vector<u16> seen;
    std::optional<u8> operator()(u16 address) {
      seen.push_back(address);
      return std::nullopt;  // the ROM's own byte
    }
  };
  RomFolder roms;
  for (const char* model : {"48k", "plus3"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(model) + ": " + c.name);
      auto m = machineOf(roms, model);
      std::copy(c.code.begin(), c.code.end(), m->memory.rom[0].begin() + 0x1000);
      Reads reads;
      m->memory.SetDivMMCHooks(Callback<std::optional<u8>(u16)>::Of(&reads), {});
      m->cpu.PC = 0x1000;
      m->cpu.SetIX(c.ix), m->cpu.SetIY(c.iy);
      ASSERT_EQ(m->cpu.Memory, &m->memory);
      for (int s = 0; s < c.steps; s++) m->stepCPU();
      EXPECT_EQ(reads.seen, c.reads);
      EXPECT_EQ(m->cpu.prefixFetched, 0);
    }
  }
}

}  // namespace
}  // namespace tarvo
