#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/companions.hpp"
#include "app/machine/display.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/machine/tape.hpp"

namespace tarvo {
namespace {
// Frames of a ROM that loops on JP 0 (10 T-states): the interrupt phase ends
// at 40 and the frame at the first multiple of 10 past its length; the next
// frame counts from zero again. The 128K class runs 311 lines of 228
// T-states; the 128K ULA holds the interrupt for 36 of them.
TEST(Frame, LengthPerModelAndCountersWithoutCarriedOvershoot) {
  RomFolder roms;
  struct Case {
    const char* model;
    i64 length;
    i64 stepped;  // T-states each frame actually runs
    i64 interrupt;
  };
  const Case cases[] = {
      {"48k", 69888, 69890, 32},   {"128k", 70908, 70910, 36},   {"plus2a", 70908, 70910, 32},
      {"plus3", 70908, 70910, 32}, {"ts2068", 58688, 58690, 32}, {"next", 70908, 70910, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    const u64 start = m->cpu.Cycles;
    RunFrames(*m, 3);
    EXPECT_EQ(m->cyclesPerFrame, c.length);
    EXPECT_EQ(m->interruptLength, c.interrupt);
    EXPECT_EQ(m->frameCount, 3);
    EXPECT_EQ(m->cycleCount, 3 * c.stepped);
    EXPECT_EQ(static_cast<i64>(m->cpu.Cycles - start), m->cycleCount);
    EXPECT_EQ(m->frameOrigin, start + 2 * static_cast<u64>(c.stepped));
  }
}

// The end of a frame hands the display its border changes and where the
// model's beam was: the line length and the line of the picture's first row.
TEST(Frame, DisplayGetsTheBorderChangesAndTheModelsBeam) {
  RomFolder roms;
  const struct {
    const char* model;
    BeamTiming beam;
  } cases[] = {
      {"48k", {224, 64}},   {"128k", {228, 63}},   {"plus2a", {228, 63}},
      {"plus3", {228, 63}}, {"ts2068", {224, 40}}, {"next", {228, 63}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    nullDisplay d(&m->screen);
    m->SetDisplay(&d);
    m->io.borderColor = 3;
    m->RunFrame();
    EXPECT_EQ(d.beam, c.beam);
    EXPECT_EQ(d.frameOrigin, m->frameOrigin);
    EXPECT_EQ(d.cyclesPerFrame, m->cyclesPerFrame);
    ASSERT_EQ(d.borderChanges.size(), 1u);  // the colour the frame started in
    EXPECT_EQ(d.borderChanges[0].Cycle, m->frameOrigin);
    EXPECT_EQ(d.borderChanges[0].Color, 3);
    m->SetDisplay(nullptr);
  }
}

TEST(Frame, LengthFollowsLiveModelSwitches) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  const std::pair<const char*, i64> steps[] = {{"48k", 69888},  {"ts2068", 58688}, {"48k", 69888},
                                               {"next", 70908}, {"128k", 70908},   {"48k", 69888}};
  for (auto [model, length] : steps) {
    SCOPED_TRACE(model);
    ASSERT_TRUE(loadModelROMs(*m, model, roms.path).loaded);
    m->RunFrame();
    EXPECT_EQ(m->cyclesPerFrame, length);
    EXPECT_EQ(m->memory.isNext(), std::string_view(model) == "next");
    EXPECT_EQ(m->cpu.Z80N, std::string_view(model) == "next");
  }
}

TEST(Frame, PausedOrHeldMachineIsUntouched) {
  RomFolder roms;
  for (bool paused : {true, false}) {
    auto m = ModelMachine(roms, "48k");
    m->paused = paused;
    m->debugHeld = !paused;
    m->RunFrame();
    EXPECT_EQ(m->frameCount, 0);
    EXPECT_EQ(m->cycleCount, 0);
    EXPECT_EQ(m->cpu.Cycles, 0u);
    EXPECT_TRUE(m->io.borderHistory.changes.empty());
  }
}

// IM 2 with I = 0x39 jumps through the word at 0x39FF (the bus floats 0xFF),
// also when the stack is in contended memory and the acknowledge takes longer.
TEST(Frame, IM2JumpsThroughTheWordAtI39FF) {
  for (u16 sp : {u16{0x6000}, u16{0xC000}}) {
    SCOPED_TRACE(sp);
    auto m = NewTarvo(kAudioBackendSilent);
    std::vector<u8> rom(16384, 0);
    rom[0x39FF] = 0x00, rom[0x3A00] = 0x90;  // target 0x9000
    ASSERT_TRUE(m->LoadROMBytes(rom).has_value());
    const u8 loop[] = {0x18, 0xFE};  // JR $
    m->memory.Load(0x8000, loop);
    m->memory.Load(0x9000, loop);
    m->cpu.PC = 0x8000, m->cpu.SP = sp, m->cpu.I = 0x39, m->cpu.IM = 2;
    m->cpu.IFF1 = m->cpu.IFF2 = true;
    m->RunFrame();
    EXPECT_EQ(m->cpu.PC, 0x9000);
    EXPECT_EQ(m->cpu.SP, sp - 2);
    EXPECT_EQ(m->memory.Read(sp - 2) | m->memory.Read(sp - 1) << 8, 0x8000);
  }
}

TEST(Frame, FloatingBusByModel) {
  RomFolder roms;
  struct Case {
    const char* model;
    bool floats;
    i64 firstFetchOfLine1;  // each class on its own lines
  };
  for (Case c : {Case{"48k", true, 14336 + 224}, Case{"128k", true, 14362 + 228}, Case{"plus2a", false, 14362 + 228},
                 Case{"ts2068", false, 14336 + 224}}) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    m->screen.bitmap[256] = 0x5A;
    m->frameOrigin = 1000;
    m->cpu.Cycles = 1000 + static_cast<u64>(c.firstFetchOfLine1);
    EXPECT_EQ(m->floatingBusByte(), c.floats ? 0x5A : 0xFF);
    EXPECT_EQ(m->io.In(0x00FB), c.floats ? 0x5A : 0xFF);
  }
}

// What the frame and the reset ask of the companions, in order, and the
// answers the companions give. The gate's questions around every
// instruction are counted apart.
struct Journal {
  std::vector<std::string> calls;
  bool armed = false, replay = false;
  int stopAfter = -1;  // instructions before a GateBefore stop; -1 never
  int before = 0, after = 0;
  int typing = 0;  // frames the typist still types
  int count(const std::string& call) const { return int(std::ranges::count(calls, call)); }
};

struct FakeGate final : DebugGate {
  explicit FakeGate(Journal& j) : j(j) {}
  bool Armed() override { return j.calls.push_back("gate"), j.armed; }
  std::optional<debug::StopReason> GateBefore(u16 pc) override {
    if (j.before++ == j.stopAfter) return debug::StopBreakpoint{pc};
    return std::nullopt;
  }
  std::optional<debug::StopReason> GateAfter(u16) override { return j.after++, std::nullopt; }
  Journal& j;
};
struct FakeAutorun final : AutorunCompanion {
  explicit FakeAutorun(Journal& j) : j(j) {}
  void Step() override { j.calls.push_back("autorun"); }
  Journal& j;
};
struct FakeNEXRunner final : NEXRunnerCompanion {
  explicit FakeNEXRunner(Journal& j) : j(j) {}
  void Step() override { j.calls.push_back("nex"); }
  Journal& j;
};
struct FakeNextReset final : NextResetCompanion {
  explicit FakeNextReset(Journal& j) : j(j) {}
  void Service() override { j.calls.push_back("next reset"); }
  Journal& j;
};
struct FakeRZX final : RZXCompanion {
  explicit FakeRZX(Journal& j) : j(j) {}
  bool Frame() override { return j.calls.push_back("rzx"), j.replay; }
  void Stop() override { j.calls.push_back("rzx stop"); }
  Journal& j;
};
struct FakeTypist final : TypistCompanion {
  explicit FakeTypist(Journal& j) : j(j) {}
  bool Typing() const override { return j.typing > 0; }
  void Frame() override {
    j.calls.push_back("typist");
    j.typing--;
  }
  void Stop() override { j.calls.push_back("typist stop"); }
  Journal& j;
};
struct FakeShots final : ScreenshotCompanion {
  explicit FakeShots(Journal& j) : j(j) {}
  void Frame() override { j.calls.push_back("shots"); }
  Journal& j;
};

// Fills one companion slot by its call's name.
void install(Tarvo& m, Journal& j, const std::string& which) {
  if (which == "gate") m.gate = std::make_unique<FakeGate>(j);
  if (which == "autorun") m.autorun = std::make_unique<FakeAutorun>(j);
  if (which == "nex") m.nexRun = std::make_unique<FakeNEXRunner>(j);
  if (which == "next reset") m.nextReset = std::make_unique<FakeNextReset>(j);
  if (which == "rzx") m.rzx = std::make_unique<FakeRZX>(j);
  if (which == "typist") m.typist = std::make_unique<FakeTypist>(j);
  if (which == "shots") m.shots = std::make_unique<FakeShots>(j);
}

// Whatever the order they were installed in, the companions are called in
// the frame's order; a slot left empty is skipped and the frame still runs.
TEST(Frame, CompanionsRunInTheFramesOrderWhateverTheInstallOrder) {
  RomFolder roms;
  struct Case {
    const char* name;
    std::vector<std::string> installed;  // in install order
    std::vector<std::string> calls;      // what one frame calls
  };
  const std::vector<std::string> all{"gate", "autorun", "nex", "next reset", "rzx", "typist", "shots"};
  const Case cases[] = {
      {"every one", all, all},
      {"every one, backwards", {all.rbegin(), all.rend()}, all},
      {"typist, then recorder", {"typist", "shots"}, {"typist", "shots"}},
      {"recorder, then typist", {"shots", "typist"}, {"typist", "shots"}},
      {"NEX runner, then autorun", {"nex", "autorun"}, {"autorun", "nex"}},
      {"replay, then gate", {"rzx", "gate"}, {"gate", "rzx"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ModelMachine(roms, "48k");
    Journal j;
    j.typing = 1;
    for (const std::string& which : c.installed) install(*m, j, which);
    m->RunFrame();
    EXPECT_EQ(j.calls, c.calls);
    EXPECT_EQ(m->frameCount, 1);
    EXPECT_EQ(m->cycleCount, 69890);
  }
}

// The loading frame services a Next reset first and ends like a counted frame.
TEST(Frame, LoadingFrameCallsTheNextResetTypistAndRecorder) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Journal j;
  j.typing = 1;
  for (const char* which : {"shots", "typist", "rzx", "next reset", "autorun", "nex", "gate"}) install(*m, j, which);
  m->loadingFrame();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"next reset", "typist", "shots"}));
  EXPECT_EQ(m->frameCount, 1);
}

// Reset stops the replay and the typist and services the Next's reset.
TEST(Frame, ResetReachesTheCompanions) {
  RomFolder roms;
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"all",
       {"shots", "typist", "rzx", "next reset", "autorun", "nex", "gate"},
       {"rzx stop", "typist stop", "next reset"}},
      {"typist alone", {"typist"}, {"typist stop"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ModelMachine(roms, "48k");
    Journal j;
    for (const std::string& which : c.installed) install(*m, j, which);
    m->Reset();
    EXPECT_EQ(j.calls, c.calls);
  }
}

TEST(Frame, GateStopHoldsTheMachineAndLeavesTheFrameUncounted) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Journal j;
  install(*m, j, "gate");
  install(*m, j, "shots");
  j.armed = true;
  j.stopAfter = 2;  // in the interrupt phase (JP 0 takes 10 T-states)
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  EXPECT_EQ(debug::StopString(m->debugStop), "breakpoint @0000");
  EXPECT_TRUE(m->cpu.INT);
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->cycleCount, 20);
  EXPECT_EQ(j.count("shots"), 0);
  m->RunFrame();  // held: nothing happens
  EXPECT_EQ(m->cycleCount, 20);

  // Released, the frame goes on from the stop, its interrupt ending where
  // it would have: one frame of 6,989 JP 0 in all, counted once.
  m->debugHeld = false;
  j.stopAfter = -1;
  const u64 origin = m->frameOrigin;
  m->RunFrame();
  EXPECT_EQ(m->frameOrigin, origin);
  EXPECT_EQ(m->frameCount, 1);
  EXPECT_EQ(m->cycleCount, 69890);
  EXPECT_EQ(j.after, 6989);
  EXPECT_FALSE(m->cpu.INT);
  EXPECT_EQ(j.count("shots"), 1);

  j.armed = false;
  m->RunFrame();
  EXPECT_EQ(m->frameOrigin, origin + 69890);
  EXPECT_EQ(j.after, 6989);  // ungated
  EXPECT_EQ(j.count("shots"), 2);
}

TEST(Frame, ReplayedFrameIsNotCountedHere) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Journal j;
  j.replay = true;
  j.typing = 1;
  for (const char* which : {"rzx", "typist", "shots"}) install(*m, j, which);
  m->RunFrame();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"rzx"}));
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->cycleCount, 0);
}

TEST(Frame, AMXRequestRaisesTheInterruptWithItsVector) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  m->io.mouseMode = MouseMode::AMX;
  m->io.amxIntQueue.push_back({0x21, 0x05});
  m->RunFrame();
  EXPECT_TRUE(m->io.amxVectorPending);  // interrupts are off: not yet taken
  EXPECT_EQ(m->io.amxPendingVector, 0x21);
  EXPECT_EQ(m->io.amxPortValue, 0x05);
  EXPECT_TRUE(m->cpu.INT);
  EXPECT_TRUE(m->io.amxIntQueue.empty());
}

// A mode 2 program takes the AMX interrupt in the main phase: the line falls
// at the acknowledge, so a 1-pixel move right gives exactly one interrupt
// through vector 0xD2, and the next frame's interrupt comes through 0xFF.
TEST(Frame, AMXInterruptEndsAtItsAcknowledge) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  auto poke = [&](u16 at, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) m->memory.Write(at++, b);
  };
  poke(0x8000, {0xF3,                // di
                0x3E, 0x90,          // ld a,0x90
                0xED, 0x47,          // ld i,a
                0xED, 0x5E,          // im 2
                0x06, 0x10,          // ld b,16
                0x10, 0xFE,          // djnz $   (past the interrupt phase)
                0xFB,                // ei
                0x18, 0xFE});        // jr $
  poke(0x90D2, {0x00, 0xA0});        // vector 0xD2 -> 0xA000
  poke(0x90FF, {0x10, 0xA0});        // vector 0xFF -> 0xA010
  poke(0xA000, {0x21, 0x00, 0xB0,    // ld hl,0xB000
                0x34, 0xFB, 0xC9});  // inc (hl); ei; ret
  poke(0xA010, {0x21, 0x01, 0xB0,    // ld hl,0xB001
                0x34, 0xFB, 0xC9});  // inc (hl); ei; ret
  poke(0xB000, {0, 0});
  m->cpu.PC = 0x8000;
  m->cpu.SP = 0xC000;
  m->io.mouseMode = MouseMode::AMX;
  m->io.SetMouseState(false, false, false, 1, 0, 0);
  m->RunFrame();
  EXPECT_EQ(m->memory.Read(0xB000), 1);  // the AMX handler ran once
  EXPECT_EQ(m->memory.Read(0xB001), 0);  // nothing through 0xFF in the rest of the frame
  EXPECT_FALSE(m->cpu.INT);
  m->RunFrame();
  EXPECT_EQ(m->memory.Read(0xB000), 1);
  EXPECT_EQ(m->memory.Read(0xB001), 1);  // the frame interrupt
}

// The typist's extra frames: up to typistRunAhead more while it types.
TEST(Frame, TurboAwareFrameRunsTheTypistsExtraFrames) {
  RomFolder roms;
  const std::pair<int, int> cases[] = {{0, 1}, {3, 3}, {10, 6}};  // frames left to type, frames run
  for (auto [typing, want] : cases) {
    auto m = ModelMachine(roms, "48k");
    Journal j;
    j.typing = typing;
    install(*m, j, "typist");
    m->typistRunAhead = 5;
    m->RunTurboAwareFrame(false);
    EXPECT_EQ(m->frameCount, want) << typing;
  }
}

// A tape that sums the T-states it is ticked by.
struct CountingTape final : Tape {
  i64 ticked = 0;
  bool playing = true;
  void Tick(int t) override { ticked += t; }
  bool Playing() const override { return playing; }
  void Stop() override { playing = false; }
  bool Moved() const override { return false; }
  std::string firstProgramName() const override { return ""; }
};

TEST(Frame, TapeIsTickedByEveryInstructionAndStoppedByReset) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  auto tape = std::make_unique<CountingTape>();
  CountingTape* t = tape.get();
  m->tape = std::move(tape);
  EXPECT_TRUE(m->tapePlaying());
  RunFrames(*m, 2);
  m->loadingFrame();
  EXPECT_EQ(t->ticked, m->cycleCount);
  EXPECT_EQ(m->frameCount, 3);
  m->Reset();
  EXPECT_FALSE(m->tapePlaying());
}

// A tape of pulses of one length that flips the EAR input at each edge and
// tells its slack as the tape player does.
struct PulseTape final : Tape {
  explicit PulseTape(Tarvo& m, int length) : m(m), length(length) {}
  Tarvo& m;
  int length;
  int offset = 0;
  i64 ticked = 0;
  void Tick(int t) override {
    ticked += t;
    for (offset += t; offset >= length; offset -= length) m.io.tapeEar = !m.io.tapeEar;
  }
  int Slack() const override { return std::max(0, length - offset - 1); }
  bool Playing() const override { return true; }
  void Stop() override {}
  bool Moved() const override { return true; }
  std::string firstProgramName() const override { return ""; }
};

// A debugger gate that looks at every step and never stops.
struct PassingGate final : DebugGate {
  int before = 0;
  bool Armed() override { return true; }
  std::optional<debug::StopReason> GateBefore(u16) override { return before++, std::nullopt; }
  std::optional<debug::StopReason> GateAfter(u16) override { return std::nullopt; }
};

// Frames that run their steps in one go (nothing watches every step) run
// exactly the steps of frames stepped one by one (a debugger gate armed): a
// program that samples the EAR input of a playing tape into memory sees the
// same edges at the same instructions.
TEST(Frame, RunsOfStepsMatchStepByStep) {
  RomFolder roms;
  const std::vector<u8> program = {0xDB, 0xFE,   // 8000 loop: IN A,(0xFE)
                                   0x77,         // 8002       LD (HL),A
                                   0x2C,         // 8003       INC L
                                   0x18, 0xF9};  // 8004       JR loop
  for (const char* model : {"48k", "128k", "plus3"}) {
    for (const int pulse : {855, 2168, 30}) {
      SCOPED_TRACE(std::string(model) + " pulse " + std::to_string(pulse));
      std::unique_ptr<Tarvo> m[2];
      PulseTape* tapes[2];
      for (int i = 0; i < 2; i++) {
        m[i] = ModelMachine(roms, model);
        for (size_t b = 0; b < program.size(); b++) m[i]->memory.Write(u16(0x8000 + b), program[b]);
        m[i]->cpu.PC = 0x8000;
        m[i]->cpu.SetHL(0x9000);
        auto tape = std::make_unique<PulseTape>(*m[i], pulse);
        tapes[i] = tape.get();
        m[i]->tape = std::move(tape);
      }
      auto gate = std::make_unique<PassingGate>();
      PassingGate* g = gate.get();
      m[1]->gate = std::move(gate);
      RunFrames(*m[0], 3);
      RunFrames(*m[1], 3);
      EXPECT_GT(g->before, 3 * 60000 / 30);  // the gate saw every step
      EXPECT_EQ(m[0]->cpu.Cycles, m[1]->cpu.Cycles);
      EXPECT_EQ(m[0]->cpu.PC, m[1]->cpu.PC);
      EXPECT_EQ(m[0]->cpu.HL(), m[1]->cpu.HL());
      EXPECT_EQ(tapes[0]->ticked, tapes[1]->ticked);
      EXPECT_EQ(tapes[0]->ticked, m[0]->cycleCount);
      EXPECT_EQ(tapes[0]->offset, tapes[1]->offset);
      int differ = 0;
      for (u16 a = 0x9000; a < 0x9100; a++) differ += m[0]->memory.Read(a) != m[1]->memory.Read(a);
      EXPECT_EQ(differ, 0);
      int edges = 0;
      for (u16 a = 0x9001; a < 0x9100; a++) edges += (m[0]->memory.Read(a) ^ m[0]->memory.Read(a - 1)) & 0x40 ? 1 : 0;
      EXPECT_GT(edges, 0);
    }
  }
}

}  // namespace
}  // namespace tarvo
