#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {
// Frames of a ROM that loops on JP 0 (10 T-states): the interrupt phase ends
// at 40 and the frame at the first multiple of 10 past its length; the next
// frame counts from zero again.
TEST(Frame, LengthPerModelAndCountersWithoutCarriedOvershoot) {
  RomFolder roms;
  struct Case {
    const char* model;
    i64 length;
    i64 stepped;  // T-states each frame actually runs
  };
  const Case cases[] = {
      {"48k", 69888, 69890}, {"128k", 69888, 69890}, {"plus2a", 69888, 69890},
      {"ts2068", 58688, 58690}, {"next", 70908, 70910},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    const u64 start = m->cpu.Cycles;
    RunFrames(*m, 3);
    EXPECT_EQ(m->cyclesPerFrame, c.length);
    EXPECT_EQ(m->frameCount, 3);
    EXPECT_EQ(m->cycleCount, 3 * c.stepped);
    EXPECT_EQ(static_cast<i64>(m->cpu.Cycles - start), m->cycleCount);
    EXPECT_EQ(m->frameOrigin, start + 2 * static_cast<u64>(c.stepped));
  }
}

TEST(Frame, LengthFollowsLiveModelSwitches) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  const std::pair<const char*, i64> steps[] = {
      {"48k", 69888}, {"ts2068", 58688}, {"48k", 69888}, {"next", 70908}, {"128k", 69888}};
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
  };
  for (Case c : {Case{"48k", true}, Case{"128k", true}, Case{"plus2a", false}, Case{"ts2068", false}}) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    m->screen.bitmap[256] = 0x5A;
    m->frameOrigin = 1000;
    m->cpu.Cycles = 1000 + 14336 + 224;  // line 1, first fetch
    EXPECT_EQ(m->floatingBusByte(), c.floats ? 0x5A : 0xFF);
    EXPECT_EQ(m->io.In(0x00FB), c.floats ? 0x5A : 0xFF);
  }
}

// Companions that count what the frame asks of them and stop the gate at a
// chosen instruction.
struct Recorder final : FrameHooks {
  bool armed = false, replay = false;
  int stopAfter = -1;  // instructions before a gateBefore stop; -1 never
  int before = 0, after = 0, rzx = 0, frames = 0;
  int typing = 0;  // frames the typist still types
  bool rzxFrame() override { return rzx++, replay; }
  void afterFrame() override {
    frames++;
    if (typing > 0) typing--;
  }
  bool typistTyping() override { return typing > 0; }
  bool gateArmed() override { return armed; }
  bool gateBefore(u16, std::string& why) override {
    if (before++ == stopAfter) return why = "breakpoint", true;
    return false;
  }
  bool gateAfter(u16, std::string&) override { return after++, false; }
};

TEST(Frame, GateStopHoldsTheMachineAndLeavesTheFrameUncounted) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Recorder rec;
  m->hooks = &rec;
  rec.armed = true;
  rec.stopAfter = 2;  // in the interrupt phase (JP 0 takes 10 T-states)
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  EXPECT_EQ(m->debugStop, "breakpoint");
  EXPECT_TRUE(m->cpu.INT);
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->cycleCount, 20);
  EXPECT_EQ(rec.frames, 0);
  m->RunFrame();  // held: nothing happens
  EXPECT_EQ(m->cycleCount, 20);

  m->debugHeld = false;
  rec.stopAfter = -1;
  const u64 origin = m->cpu.Cycles;
  m->RunFrame();
  EXPECT_EQ(m->frameOrigin, origin);
  EXPECT_EQ(m->frameCount, 1);
  EXPECT_EQ(m->cycleCount, 20 + 69890);
  EXPECT_EQ(rec.after, 2 + 6989);
  EXPECT_FALSE(m->cpu.INT);

  rec.armed = false;
  m->RunFrame();
  EXPECT_EQ(rec.after, 2 + 6989);  // ungated
  EXPECT_EQ(rec.frames, 2);
}

TEST(Frame, ReplayedFrameIsNotCountedHere) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Recorder rec;
  rec.replay = true;
  m->hooks = &rec;
  m->RunFrame();
  EXPECT_EQ(rec.rzx, 1);
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(rec.frames, 0);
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

// The typist's extra frames: up to typistRunAhead more while it types.
TEST(Frame, TurboAwareFrameRunsTheTypistsExtraFrames) {
  RomFolder roms;
  const std::pair<int, int> cases[] = {{0, 1}, {3, 3}, {10, 6}};  // frames left to type, frames run
  for (auto [typing, want] : cases) {
    auto m = ModelMachine(roms, "48k");
    Recorder rec;
    rec.typing = typing;
    m->hooks = &rec;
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

}  // namespace
}  // namespace tarvo
