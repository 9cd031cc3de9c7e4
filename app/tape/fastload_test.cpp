#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"
#include "pkg/tzx/tzx_testing.hpp"

namespace tarvo {
namespace {

constexpr u16 kDest = 0x8000, kStack = 0xFF00, kReturn = 0x1234;

// A block as stored on tape: flag, payload, checksum (XOR of both, or bad).
std::vector<u8> stored(u8 flag, std::vector<u8> payload, bool goodSum = true) {
  std::vector<u8> b(payload.size() + 2);
  b[0] = flag;
  std::copy(payload.begin(), payload.end(), b.begin() + 1);
  u8 x = flag;
  for (u8 c : payload) x ^= c;
  b.back() = goodSum ? x : static_cast<u8>(x ^ 0x40);
  return b;
}

// A machine of the model with a tape of the given blocks playing in the fast
// mode, the processor standing at pc inside the ROM loader with the loader's
// registers: A' the flag, carry of F' for LOAD, IX the destination, DE the
// length, SPACE held, the return address on the stack.
struct Trap {
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  TapePlayer* tape = nullptr;

  Trap(std::string_view model, std::vector<std::vector<u8>> blocks) : m(ModelMachine(roms, model)) {
    tape = &InstallTape(*m);
    for (auto& b : blocks) tape->st.Blocks.push_back(TapeBlock{.Data = std::move(b)});
    tape->st.Loaded = true;
    tape->Play();
  }
  void ask(u8 flag, bool load, u16 length, u16 pc = 0x056C) {
    z80::Z80& c = m->cpu;
    c.A_ = flag;
    c.F_ = load ? z80::FlagC : 0;
    c.F = 0;
    c.SetIX(kDest);
    c.SetDE(length);
    c.SetBC(0x1234);
    c.SP = kStack;
    m->memory.Write(kStack, kReturn & 0xFF);
    m->memory.Write(kStack + 1, kReturn >> 8);
    m->io.keyboard[7] = 0x1E;  // SPACE down
    c.PC = pc;
  }
  bool carry() const { return (m->cpu.F & z80::FlagC) != 0; }
  std::vector<u8> at(u16 addr, std::size_t n) const {
    std::vector<u8> out;
    for (std::size_t i = 0; i < n; i++) out.push_back(m->memory.Read(static_cast<u16>(addr + i)));
    return out;
  }
  void fill(u16 addr, const std::vector<u8>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i++) m->memory.Write(static_cast<u16>(addr + i), bytes[i]);
  }
};

TEST(FastLoad, LoadsAHeaderAndItsProgram) {
  const std::vector<u8> program{0x00, 0x0A, 0x05, 0x00, 0xF4, 0x31, 0x0D};
  const tap::Decoded d = tap::Decode(tap::EncodeProgram("hello", program, 10));
  std::vector<std::vector<u8>> blocks;
  for (const auto& b : d.blocks) {
    std::vector<u8> s(b.Data.size() + 2);
    s[0] = b.Flag;
    std::copy(b.Data.begin(), b.Data.end(), s.begin() + 1);
    s.back() = b.Checksum;
    blocks.push_back(s);
  }
  Trap t("48k", blocks);
  struct Step {
    u8 flag;
    u16 length;
    std::vector<u8> want;
  } steps[] = {{0x00, 17, d.blocks[0].Data}, {0xFF, 7, program}};
  for (const auto& s : steps) {
    SCOPED_TRACE(int(s.flag));
    t.ask(s.flag, true, s.length);
    t.m->tape->Tick(4);
    EXPECT_TRUE(t.carry());
    EXPECT_EQ(t.at(kDest, s.length), s.want);
    const z80::Z80& c = t.m->cpu;
    EXPECT_EQ(c.IX(), kDest + s.length);
    EXPECT_EQ(c.DE(), 0);
    EXPECT_EQ(c.H, 0);
    EXPECT_EQ(c.B, 0xB0);
    EXPECT_EQ(c.C, 0x34 ^ 0x03);
    EXPECT_EQ(c.PC, kReturn);
    EXPECT_EQ(c.SP, kStack + 2);
    EXPECT_EQ(t.m->io.keyboard[7], 0x1F);  // SPACE released
  }
  EXPECT_EQ(t.tape->st.Position, 2);
  EXPECT_FALSE(t.tape->st.Playing);

  // Played again after its last block, the tape never traps.
  t.tape->Play();
  t.ask(0xFF, true, 7);
  t.m->tape->Tick(4);
  EXPECT_EQ(t.m->cpu.PC, 0x056C);
  EXPECT_EQ(t.tape->st.Position, 2);
}

TEST(FastLoad, FailuresClearCarryAndConsumeTheBlock) {
  const std::vector<u8> payload{10, 20, 30, 40};
  struct Case {
    std::string_view name;
    std::vector<u8> block;
    u8 flag;
    bool load;
    u16 length;
    std::vector<u8> before;  // memory at the destination before the trap
    bool carry;
    u16 ix, de;
    std::vector<u8> after;  // memory at the destination after
    bool parityZero;
  } cases[] = {
      {"a header asked, data next",
       stored(0xFF, payload),
       0x00,
       true,
       4,
       {0, 0, 0, 0},
       false,
       kDest,
       4,
       {0, 0, 0, 0},
       true},
      {"wrong checksum",
       stored(0xFF, payload, false),
       0xFF,
       true,
       4,
       {0, 0, 0, 0},
       false,
       kDest + 4,
       0,
       payload,
       false},
      {"short block", stored(0xFF, {10, 20}), 0xFF, true, 4, {0, 0, 0, 0}, false, kDest + 2, 2, {10, 20, 0, 0}, false},
      {"longer than asked",
       stored(0xFF, payload),
       0xFF,
       true,
       2,
       {0, 0, 0, 0},
       false,
       kDest + 2,
       0,
       {10, 20, 0, 0},
       false},
      {"verify, matching", stored(0xFF, payload), 0xFF, false, 4, payload, true, kDest + 4, 0, payload, true},
      {"verify, differing",
       stored(0xFF, payload),
       0xFF,
       false,
       4,
       {10, 20, 99, 40},
       false,
       kDest + 2,
       2,
       {10, 20, 99, 40},
       false},
      {"two bytes, checksum = flag", {0x55, 0x55}, 0x55, true, 0, {0, 0, 0, 0}, true, kDest, 0, {0, 0, 0, 0}, true},
      {"two bytes, checksum != flag", {0x55, 0x54}, 0x55, true, 0, {0, 0, 0, 0}, false, kDest, 0, {0, 0, 0, 0}, false},
      {"an empty block", {}, 0xFF, true, 4, {0, 0, 0, 0}, false, kDest, 4, {0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trap t("48k", {c.block, stored(0xFF, {1})});
    t.fill(kDest, c.before);
    t.ask(c.flag, c.load, c.length);
    const u8 h = t.m->cpu.H;
    t.m->tape->Tick(4);
    EXPECT_EQ(t.carry(), c.carry);
    EXPECT_EQ(t.at(kDest, 4), c.after);
    EXPECT_EQ(t.m->cpu.PC, kReturn);
    EXPECT_EQ(t.tape->st.Position, 1);
    EXPECT_TRUE(t.tape->st.Playing);
    EXPECT_EQ(t.m->io.keyboard[7], c.carry ? 0x1F : 0x1E);
    const bool wrongFlag = c.block.empty() || c.block[0] != c.flag;
    if (wrongFlag) {
      EXPECT_EQ(t.m->cpu.H, h);  // registers other than F and PC, SP untouched
      EXPECT_EQ(t.m->cpu.B, 0x12);
      continue;
    }
    EXPECT_EQ(t.m->cpu.IX(), c.ix);
    EXPECT_EQ(t.m->cpu.DE(), c.de);
    EXPECT_EQ(t.m->cpu.H == 0, c.parityZero);
  }
}

TEST(FastLoad, OnlyTheLoaderOfThePagedBASICROMTraps) {
  struct Case {
    std::string_view name, model;
    u16 pc;
    u8 port7FFD, port1FFD;
    bool extROM;  // TS2068: extension ROM over chunk 0
    bool traps;
  } cases[] = {
      {"48K loader", "48k", 0x056C, 0, 0, false, true},
      {"48K saver", "48k", 0x04C2, 0, 0, false, false},
      {"48K elsewhere", "48k", 0x056B, 0, 0, false, false},
      {"128K editor ROM", "128k", 0x056C, 0x00, 0, false, false},
      {"128K BASIC ROM", "128k", 0x056C, 0x10, 0, false, true},
      {"+3 ROM 1", "plus3", 0x056C, 0x10, 0x00, false, false},
      {"+3 ROM 3", "plus3", 0x056C, 0x10, 0x04, false, true},
      {"TS2068 home ROM", "ts2068", 0x0112, 0, 0, false, false},
      {"TS2068 extension ROM", "ts2068", 0x0112, 0, 0, true, true},
      {"TS2068 extension ROM, saver", "ts2068", 0x0068, 0, 0, true, false},
      {"TS2068 at the 48K address", "ts2068", 0x056C, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trap t(c.model, {stored(0xFF, {1, 2})});
    t.m->memory.SetPaging(c.port7FFD);
    t.m->memory.SetPlus3Paging(c.port1FFD);
    t.m->memory.SetTS2068HSRChunk0(c.extROM);
    t.m->memory.SetTS2068ExRomSelect(c.extROM);
    t.ask(0xFF, true, 2, c.pc);
    t.m->tape->Tick(4);
    EXPECT_EQ(t.tape->st.Position, c.traps ? 1 : 0);
    EXPECT_EQ(t.m->cpu.PC, c.traps ? kReturn : c.pc);
  }
}

TEST(FastLoad, NothingWhenDisabledOrNotPlaying) {
  for (int variant = 0; variant < 3; variant++) {
    Trap t("48k", {stored(0xFF, {1, 2})});
    if (variant == 0) t.tape->fl.Enabled = false;
    if (variant == 1) t.tape->Stop();
    if (variant == 2) t.tape->SetMode(kTapeAccurate);
    t.ask(0xFF, true, 2);
    t.m->tape->Tick(4);
    EXPECT_EQ(t.m->cpu.PC, 0x056C) << variant;
    EXPECT_EQ(t.at(kDest, 2), (std::vector<u8>{0, 0})) << variant;
  }
}

// A loader of the program's own. In the fast mode the trap takes the
// standard blocks; code in RAM sampling the EAR input while a block the
// trap cannot take lies ahead makes the tape play its pulses from where it
// stands; the ROM loader's trap takes the next standard block back whole.
struct OwnLoader {
  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  TapePlayer& tape = InstallTape(*m);
  const std::vector<u8> first = stored(0xFF, {1, 2, 3}), turbo = stored(0xFF, {4, 5, 6, 7}),
                        last = stored(0xFF, {8, 9});

  // The tape: [standard, turbo, standard], or [standard, standard, standard].
  explicit OwnLoader(bool withTurbo) {
    using namespace tzx::testing;
    const TurboTimings fast{.pilot = 1700, .sync1 = 450, .sync2 = 450, .zero = 200, .one = 400, .pilotLength = 2000};
    const std::vector<u8> middle = withTurbo ? Turbo(fast, 100, turbo) : Standard(100, turbo);
    EXPECT_TRUE(tape.loadTZX(Image({Standard(100, first), middle, Standard(100, last)})));
    tape.st.Loaded = true;
    tape.Play();
  }
  // The ROM loader at its trap point for a block of n payload bytes.
  void romLoads(u16 n) {
    z80::Z80& c = m->cpu;
    c.A_ = 0xFF;
    c.F_ = z80::FlagC;
    c.SetIX(kDest);
    c.SetDE(n);
    c.SP = kStack;
    m->memory.Write(kStack, kReturn & 0xFF);
    m->memory.Write(kStack + 1, kReturn >> 8);
    c.PC = 0x056C;
    tape.Tick(4);
  }
  // Code in RAM at 0x6000 that reads port 0xFE: in a tight loop, or once
  // after a count of 2,600 (about once a frame, as a program reads its keys).
  void runsFromRAM(bool tight) {
    const std::vector<u8> loop{0xDB, 0xFE, 0x18, 0xFC};  // IN A,(0xFE) / JR back
    const std::vector<u8> slow{0x01, 0x28, 0x0A, 0x0B, 0x78, 0xB1, 0x20, 0xFB, 0xDB, 0xFE, 0x18, 0xF4};
    const std::vector<u8>& code = tight ? loop : slow;
    for (std::size_t i = 0; i < code.size(); i++) m->memory.Write(u16(0x6000 + i), code[i]);
    m->cpu.PC = 0x6000;
    m->cpu.IFF1 = m->cpu.IFF2 = false;
  }
  std::vector<u8> at(u16 addr, std::size_t n) const {
    std::vector<u8> out;
    for (std::size_t i = 0; i < n; i++) out.push_back(m->memory.Read(static_cast<u16>(addr + i)));
    return out;
  }
};

TEST(FastLoad, ALoaderOfItsOwnGetsThePulsesAndTheTrapTakesStandardBlocksBack) {
  OwnLoader t(true);
  t.romLoads(3);
  ASSERT_EQ(t.at(kDest, 3), (std::vector<u8>{1, 2, 3})) << "the first standard block loads whole";
  ASSERT_EQ(t.tape.st.Position, 1);

  // Keys read once a frame are no loader: the tape keeps its place.
  t.runsFromRAM(false);
  for (int i = 0; i < 10; i++) t.m->RunFrame();
  EXPECT_FALSE(t.tape.st.Pulsing);
  EXPECT_EQ(t.tape.st.Position, 1);

  // A tight loop samples EAR: the turbo block plays, from its start.
  t.runsFromRAM(true);
  t.m->RunFrame();
  const BlockPulses turbo = t.tape.st.blockPulses[1];
  ASSERT_TRUE(t.tape.st.Pulsing);
  EXPECT_GT(t.tape.st.Position, turbo.first);
  EXPECT_LT(t.tape.st.Position, turbo.end);
  EXPECT_NE(t.tape.GetStatus().find("[Fast, Playing, "), std::string::npos) << "still the fast mode to the user";
  std::set<bool> levels;
  for (int i = 0; i < 200 && t.tape.st.Position < turbo.end; i++) {
    t.m->RunFrame();
    levels.insert((t.m->io.ReadPort(0x7FFE) & 0x40) != 0);
  }
  EXPECT_GE(t.tape.st.Position, turbo.end) << "the turbo block played out";
  EXPECT_EQ(levels.size(), 2u) << "the EAR input followed the pulses";

  // The ROM loader finds the last block ahead, before its data: it loads whole.
  t.romLoads(2);
  EXPECT_EQ(t.at(kDest, 2), (std::vector<u8>{8, 9}));
  EXPECT_TRUE((t.m->cpu.F & z80::FlagC) != 0);
  EXPECT_EQ(t.m->cpu.PC, kReturn);
  EXPECT_FALSE(t.tape.st.Pulsing);
  EXPECT_EQ(t.tape.st.Position, 3);
  EXPECT_FALSE(t.tape.st.Playing);
}

TEST(FastLoad, StandardBlocksWaitForTheROMLoader) {
  // Nothing the trap cannot take: a loop in RAM leaves the tape where it is.
  OwnLoader plain(false);
  plain.romLoads(3);
  plain.runsFromRAM(true);
  for (int i = 0; i < 10; i++) plain.m->RunFrame();
  EXPECT_FALSE(plain.tape.st.Pulsing);
  EXPECT_EQ(plain.tape.st.Position, 1);
  plain.romLoads(4);
  EXPECT_EQ(plain.at(kDest, 4), (std::vector<u8>{4, 5, 6, 7}));

  // The ROM loader itself finding the turbo block next: its pulses play to
  // it from where the tape stands, nothing is stored by the trap.
  OwnLoader turbo(true);
  turbo.romLoads(3);
  turbo.romLoads(4);
  EXPECT_TRUE(turbo.tape.st.Pulsing);
  EXPECT_EQ(turbo.tape.st.Position, turbo.tape.st.blockPulses[1].first);
  EXPECT_EQ(turbo.m->cpu.PC, 0x056C);
  EXPECT_EQ(turbo.at(kDest, 4), (std::vector<u8>{1, 2, 3, 0}));
  // Rewinding counts blocks again from the start.
  turbo.tape.Rewind();
  EXPECT_FALSE(turbo.tape.st.Pulsing);
  EXPECT_TRUE(turbo.tape.st.countsBlocks());
}

}  // namespace
}  // namespace tarvo
