// The ROM loader's edge loop in bulk (Tarvo::turboEdgeLoop): two machines
// alike in all but the switch, one running the loop's rounds in bulk and one
// stepping every instruction, must be alike after every frame: registers
// (R, WZ, Q and the flags among them), cycle counts, memory, ports, the
// turbo copies and the tape.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/tape/tape.hpp"
#include "app/tape/tape_diff_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

const std::string kRoms = std::string(TARVO_SHARED_DIR) + "/roms";

// Two machines of the model, the second stepping the edge loop one
// instruction at a time; empty when the ROMs are missing.
struct Pair {
  std::unique_ptr<Tarvo> bulk, plain;
  explicit operator bool() const { return bulk && plain; }
  template <class F>
  void each(F f) {
    f(*bulk);
    f(*plain);
  }
};

Pair makePair(std::string_view model) {
  Pair p;
  auto a = NewHeadlessMachine(model, kRoms);
  auto b = NewHeadlessMachine(model, kRoms);
  if (!a || !b) return p;
  p.bulk = std::move(*a);
  p.plain = std::move(*b);
  p.plain->turboEdgeLoopOn = false;
  return p;
}

// Runs frames on both, comparing after each; the first difference, with
// the frame it appeared after.
std::string runAlike(Pair& p, int frames) {
  for (int f = 0; f < frames; f++) {
    p.each([](Tarvo& m) { m.RunTurboAwareFrame(false); });
    if (const std::string d = test::TapeMachineDiff(*p.bulk, *p.plain); !d.empty())
      return "after frame " + std::to_string(f + 1) + ": " + d;
  }
  return "";
}

// Pulse lengths from 40 to 20,000 T-states: edges that come inside the
// loop's first round, at every place of a round, and after B has run out
// (255 rounds are 15,045 T-states).
std::vector<int> mixedPulses(int n, unsigned seed) {
  std::vector<int> out;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    const unsigned r = (seed >> 8) % 100;
    out.push_back(r < 10   ? 40 + int(seed >> 20) % 60
                  : r < 90 ? 60 + int(seed >> 16) % 3000
                           : 15000 + int(seed >> 18) % 5000);
  }
  return out;
}

// The tape plays the pulses in the turbo mode.
void playPulses(Tarvo& m, const std::vector<int>& pulses) {
  TapePlayer& tape = InstallTape(m);
  tape.st.Pulses = pulses;
  tape.st.Loaded = true;
  tape.SetMode(kTapeTurbo);
  tape.Rewind();  // a pulse list without blocks: the mode change put it at the end
  tape.Play();
}

// A caller of the edge loop in RAM: d NOPs, then at 0x8000
//   LD SP,0x9000 / LD B,0 / JP 0x05ED
// with 0x8000 on the stack, so that every way out of the loop (an edge, B
// run out, SPACE) comes back round. With interrupts, IM 2 through a table
// at 0xA000 to an EI / RET at 0xA2A2.
void enterLoopFromRAM(Tarvo& m, int d, bool interrupts, u8 port7FFD = 0x10) {
  if (m.memory.is128K()) m.memory.SetPaging(port7FFD);
  const std::vector<u8> caller = {0x31, 0x00, 0x90, 0x06, 0x00, 0xC3, 0xED, 0x05};
  for (int i = 0; i < d; i++) m.memory.Write(u16(0x8000 - d + i), 0x00);
  for (std::size_t i = 0; i < caller.size(); i++) m.memory.Write(u16(0x8000 + i), caller[i]);
  m.memory.Write(0x9000, 0x00);
  m.memory.Write(0x9001, 0x80);
  for (int i = 0; i <= 0x100; i++) m.memory.Write(u16(0xA000 + i), 0xA2);
  m.memory.Write(0xA2A2, 0xFB);  // EI
  m.memory.Write(0xA2A3, 0xC9);  // RET
  m.cpu.I = 0xA0;
  m.cpu.IM = 2;
  m.cpu.IFF1 = m.cpu.IFF2 = interrupts;
  m.cpu.SP = 0x9000;
  m.cpu.C = 0x00;  // waits for EAR high
  m.cpu.PC = u16(0x8000 - d);
}

// What lets a call run rounds in bulk, one condition at a time: the
// processor at the loop on the turbo path with nothing pending, room for a
// whole round, the edge not yet there and B short of wrapping.
TEST(EdgeLoop, RoundsRunOnlyWhereSteppingWouldGoRound) {
  struct Case {
    const char* name;
    void (*change)(Tarvo&);
    i64 room;
    int want;
  };
  const Case cases[] = {
      {"ten rounds of room", [](Tarvo&) {}, 10 * 59 + 58, 10 * 59},
      {"less than a round", [](Tarvo&) {}, 58, 0},
      {"B one short of wrapping", [](Tarvo& m) { m.cpu.B = 0xFE; }, 10 * 59, 59},
      {"B about to wrap", [](Tarvo& m) { m.cpu.B = 0xFF; }, 10 * 59, 0},
      {"the edge already there", [](Tarvo& m) { m.cpu.C = 0x20; }, 10 * 59, 0},
      {"SPACE down", [](Tarvo& m) { m.io.keyboard[7] = 0x1E; }, 10 * 59, 0},
      {"another place", [](Tarvo& m) { m.cpu.PC = 0x05EE; }, 10 * 59, 0},
      {"the interrupt line up", [](Tarvo& m) { m.cpu.INT = true; }, 10 * 59, 0},
      {"an NMI", [](Tarvo& m) { m.cpu.NMI = true; }, 10 * 59, 0},
      {"halted", [](Tarvo& m) { m.cpu.Halted = true; }, 10 * 59, 0},
      {"an EI pending", [](Tarvo& m) { m.cpu.pendingEI = true; }, 10 * 59, 0},
      {"a DI pending", [](Tarvo& m) { m.cpu.pendingDI = true; }, 10 * 59, 0},
      {"an IM 0 instruction", [](Tarvo& m) { m.cpu.mode0Buffer = {0xFF}; }, 10 * 59, 0},
      {"switched off", [](Tarvo& m) { m.turboEdgeLoopOn = false; }, 10 * 59, 0},
      {"turbo off", [](Tarvo& m) { m.turboActive = false; }, 10 * 59, 0},
      {"contention", [](Tarvo& m) { m.setupContention48(); }, 10 * 59, 0},
      {"an instruction hook",
       [](Tarvo& m) { m.cpu.M1Hook = z80::M1HookFn([](void*, u16, u8, std::string_view) {}, &m); }, 10 * 59, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = NewHeadlessMachine("48k", kRoms);
    if (!made) GTEST_SKIP() << "no ROM images in " << kRoms;
    Tarvo& m = **made;
    playPulses(m, {1'000'000});
    enterLoopFromRAM(m, 0, false);
    m.RunTurboAwareFrame(false);  // turbo on, the loop waiting for EAR high
    ASSERT_TRUE(m.turboActive);
    m.cpu.PC = 0x05ED;
    m.cpu.B = 0x10;
    m.cpu.C = 0x00;
    m.cpu.INT = false;
    c.change(m);
    EXPECT_EQ(m.turboEdgeLoop(c.room), c.want);
  }
}

// Frames end at every place of a round (the caller's d NOPs shift the
// loop against the frame by 4 T-states each, and 4 and 59 are coprime),
// with edges at every place of a round too, with and without an interrupt
// at each frame's start.
TEST(EdgeLoop, BulkRoundsLeaveTheMachineAsSteppingDoes) {
  const std::vector<int> pulses = mixedPulses(400, 7);
  for (const bool interrupts : {false, true}) {
    for (int d = 0; d < 59; d++) {
      SCOPED_TRACE(testing::Message() << "interrupts " << interrupts << ", " << d << " NOPs first");
      Pair p = makePair("48k");
      if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
      p.each([&](Tarvo& m) {
        playPulses(m, pulses);
        enterLoopFromRAM(m, d, interrupts);
      });
      ASSERT_EQ(runAlike(p, 3), "");
      EXPECT_GT(p.bulk->turboEdgeLoopRounds, 1000u);
      EXPECT_EQ(p.plain->turboEdgeLoopRounds, 0u);
    }
  }
}

// SPACE held leaves the loop in its first round (RET NC), and in bulk
// nothing runs while it is down.
TEST(EdgeLoop, SpaceHeldForSomeFrames) {
  Pair p = makePair("48k");
  if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
  p.each([&](Tarvo& m) {
    playPulses(m, mixedPulses(400, 11));
    enterLoopFromRAM(m, 0, false);
  });
  for (int f = 0; f < 6; f++) {
    const bool space = f % 3 == 1;
    p.each([&](Tarvo& m) { m.io.keyboard[7] = space ? 0x1E : 0x1F; });
    const u64 before = p.bulk->turboEdgeLoopRounds;
    ASSERT_EQ(runAlike(p, 1), "") << "frame " << f;
    if (space)
      EXPECT_EQ(p.bulk->turboEdgeLoopRounds, before) << "frame " << f;
    else
      EXPECT_GT(p.bulk->turboEdgeLoopRounds, before) << "frame " << f;
  }
}

// The 128K's 48 BASIC ROM (ROM 1) holds the same loop and runs it in bulk;
// its editor ROM (ROM 0) holds other code at 0x05ED, which is stepped.
TEST(EdgeLoop, The128KRunsTheLoopOfItsBASICROMOnly) {
  for (const u8 port : {u8(0x10), u8(0x00)}) {
    SCOPED_TRACE(testing::Message() << "port 0x7FFD = " << int(port));
    Pair p = makePair("128k");
    if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
    p.each([&](Tarvo& m) {
      playPulses(m, mixedPulses(400, 3));
      enterLoopFromRAM(m, 5, false, port);
    });
    ASSERT_EQ(runAlike(p, 3), "");
    if (port & 0x10)
      EXPECT_GT(p.bulk->turboEdgeLoopRounds, 1000u);
    else
      EXPECT_EQ(p.bulk->turboEdgeLoopRounds, 0u);
  }
}

// A ROM whose loop differs in one byte is stepped as it is.
TEST(EdgeLoop, ALoopThatDiffersInAnyByteIsStepped) {
  struct Case {
    const char* name;
    u16 at;
    u8 byte;
  };
  const Case cases[] = {
      {"XOR B for XOR C", 0x05F5, 0xA8},
      {"LD A,0xBF for LD A,0x7F", 0x05F0, 0xBF},
      {"AND 0x40 for AND 0x20", 0x05F7, 0x40},
      {"JR Z to 0x05EC", 0x05F9, 0xF2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p = makePair("48k");
    if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
    std::vector<u8> rom(p.bulk->memory.rom[0].begin(), p.bulk->memory.rom[0].end());
    rom[c.at] = c.byte;
    p.each([&](Tarvo& m) {
      ASSERT_TRUE(m.OverrideROMBankBytes(0, rom));
      playPulses(m, mixedPulses(400, 5));
      enterLoopFromRAM(m, 3, false);
    });
    ASSERT_EQ(runAlike(p, 3), "");
    EXPECT_EQ(p.bulk->turboEdgeLoopRounds, 0u);
  }
}

// A hook that watches every instruction (the DivMMC's automap, a trace)
// sees every round: nothing runs in bulk while one is installed.
TEST(EdgeLoop, AnInstructionHookSeesEveryRound) {
  Pair p = makePair("48k");
  if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
  struct Counter {
    u64 n = 0;
    void m1(u16, u8, std::string_view) { n++; }
  } seen[2];
  int i = 0;
  p.each([&](Tarvo& m) {
    playPulses(m, mixedPulses(400, 9));
    enterLoopFromRAM(m, 0, false);
    m.cpu.M1Hook = z80::M1HookFn::Member<&Counter::m1>(&seen[i++]);
  });
  ASSERT_EQ(runAlike(p, 3), "");
  EXPECT_EQ(p.bulk->turboEdgeLoopRounds, 0u);
  EXPECT_EQ(seen[0].n, seen[1].n);
  EXPECT_GT(seen[0].n, 9000u);
}

// Calls the ROM's LD-BYTES for a block of n bytes at `at` with the given
// flag; it returns to a JR $ at 0xF000.
void callLoadBytes(Tarvo& m, u8 flag, u16 at, u16 n) {
  m.memory.Write(0xF000, 0x18);
  m.memory.Write(0xF001, 0xFE);
  m.memory.Write(0xFEFE, 0x00);
  m.memory.Write(0xFEFF, 0xF0);
  m.cpu.SP = 0xFEFE;
  m.cpu.SetIX(at);
  m.cpu.SetDE(n);
  m.cpu.A = flag;
  m.cpu.F = 0x01;  // carry: load, not verify
  m.cpu.PC = 0x0556;
  m.cpu.IFF1 = m.cpu.IFF2 = false;
}

// A tape through the ROM's own loader, the block boundaries recorded as a
// TZX image records them: a header and the screen's attributes, both loaded
// by LD-BYTES, with the machines compared after every frame of the load.
TEST(EdgeLoop, TheROMLoaderLoadsATapeAlike) {
  for (const char* model : {"48k", "128k"}) {
    SCOPED_TRACE(model);
    Pair p = makePair(model);
    if (!p) GTEST_SKIP() << "no ROM images in " << kRoms;
    constexpr u16 kAttributes = 0x5800, kAttributeBytes = 768;
    std::vector<u8> attributes(kAttributeBytes);
    for (std::size_t i = 0; i < attributes.size(); i++) attributes[i] = u8(i * 37 ^ i >> 5);
    std::vector<u8> image = tap::headerBlock(3, tap::sinclairName("colours"), kAttributeBytes, kAttributes, 0x8000);
    const std::vector<u8> data = tap::dataBlock(attributes);
    image.insert(image.end(), data.begin(), data.end());
    p.each([&](Tarvo& m) {
      RunFrames(m, 100);
      TapePlayer& tape = InstallTape(m);
      ASSERT_TRUE(tape.loadTAP(image));
      tape.st.Loaded = true;
      for (const BlockPulses& b : tape.st.blockPulses) tape.st.BlockBoundaries.push_back(b.first);
      tape.SetMode(kTapeTurbo);
      tape.Play();
      if (m.memory.is128K()) m.memory.SetPaging(0x10);
      callLoadBytes(m, 0x00, 0xC000, 17);
    });
    int frames = 0;
    for (; frames < 1000 && p.bulk->cpu.PC != 0xF000; frames++) ASSERT_EQ(runAlike(p, 1), "") << "header";
    ASSERT_EQ(p.bulk->cpu.PC, 0xF000) << "the header did not load in " << frames << " frames";
    EXPECT_TRUE(p.bulk->cpu.F & 0x01) << "LD-BYTES failed on the header";
    p.each([&](Tarvo& m) { callLoadBytes(m, 0xFF, kAttributes, kAttributeBytes); });
    for (frames = 0; frames < 1000 && p.bulk->cpu.PC != 0xF000; frames++) ASSERT_EQ(runAlike(p, 1), "") << "data";
    ASSERT_EQ(p.bulk->cpu.PC, 0xF000) << "the data did not load in " << frames << " frames";
    EXPECT_TRUE(p.bulk->cpu.F & 0x01) << "LD-BYTES failed on the data";
    p.each([](Tarvo& m) { tapeOf(m)->Stop(); });
    ASSERT_EQ(runAlike(p, 1), "") << "turbo ended";
    for (std::size_t i = 0; i < attributes.size(); i++)
      ASSERT_EQ(p.bulk->memory.Read(u16(kAttributes + i)), attributes[i]) << "attribute byte " << i;
    EXPECT_GT(p.bulk->turboEdgeLoopRounds, 10000u);
    EXPECT_EQ(p.plain->turboEdgeLoopRounds, 0u);
  }
}

}  // namespace
}  // namespace tarvo
