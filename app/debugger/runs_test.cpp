// The engine's runs, watches and gate over real machines, with small
// hand-assembled programs poked into RAM.
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/debugger/debugger_test_util.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

using debugtest::kIncLoop;
using debugtest::kPairStore;
using debugtest::withProgram;

// 8000  3E 01     LD A,0x01
// 8002  32 00 90  LD (0x9000),A
// 8005  3C        INC A
// 8006  18 FA     JR 0x8002
const std::vector<u8> kCounting{0x3E, 0x01, 0x32, 0x00, 0x90, 0x3C, 0x18, 0xFA};

TEST(EngineSteps, StepNStopsOnlyAtLaterBreakpoints) {
  RomFolder roms;
  struct Case {
    const char* name;
    int n;
    std::vector<u16> breaks;
    const char* want;
    u16 pc;
  };
  const Case cases[] = {
      {"none", 0, {0x8000}, "stepped 0", 0x8000},
      {"negative", -2, {}, "stepped 0", 0x8000},
      {"own breakpoint passed", 3, {0x8000}, "stepped 3", 0x8006},
      {"a later breakpoint", 3, {0x8000, 0x8005}, "breakpoint @8005", 0x8005},
      {"the loop comes back", 6, {0x8002}, "breakpoint @8002", 0x8002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = withProgram(roms, "48k", kCounting);
    debug::Engine& e = Engine(*m);
    for (u16 b : c.breaks) e.AddBreak(b);
    const u64 before = m->cpu.Cycles;
    EXPECT_EQ(debug::StopString(e.StepN(c.n)), c.want);
    EXPECT_EQ(debug::StopString(e.LastStop()), c.want);
    EXPECT_EQ(m->cpu.PC, c.pc);
    if (c.n <= 0) {
      EXPECT_EQ(m->cpu.Cycles, before);
    }
  }
}

TEST(EngineSteps, RunAndRunTo) {
  RomFolder roms;
  {
    auto m = withProgram(roms, "48k", {0x76});  // HALT
    m->cpu.Halted = true;
    const u64 before = m->cpu.Cycles;
    EXPECT_EQ(debug::StopString(Engine(*m).Run()), "halted");
    EXPECT_EQ(m->cpu.Cycles, before);
  }
  {
    // From 0x8002 round the loop once: LD, INC, JR.
    auto m = withProgram(roms, "48k", kCounting);
    m->cpu.PC = 0x8002;
    m->cpu.A = 7;
    EXPECT_EQ(debug::StopString(Engine(*m).RunTo(0x8002)), "breakpoint @8002");
    EXPECT_EQ(m->cpu.A, 8);
    EXPECT_EQ(m->memory.Read(0x9000), 7);
  }
  {
    // A breakpoint met before the target ends RunTo there.
    auto m = withProgram(roms, "48k", kCounting);
    Engine(*m).AddBreak(0x8005);
    EXPECT_EQ(debug::StopString(Engine(*m).RunTo(0x8006)), "breakpoint @8005");
  }
}

TEST(EngineSteps, RunBudget) {
  RomFolder roms;
  struct Case {
    i64 budget;
    bool runTo;
    const char* want;
    u16 pc;
  };
  const Case cases[] = {
      {1, false, "run budget reached (1 instrs) \u2014 no breakpoint hit", 0x8002},
      {3, true, "run budget reached (3 instrs) \u2014 no breakpoint hit", 0x8006},
      // 20,000,000 = 1 + 3 * 6,666,666 + 1: after the loop's first store.
      {0, false, "run budget reached (20000000 instrs) \u2014 no breakpoint hit", 0x8005},
      {-1, true, "run budget reached (20000000 instrs) \u2014 no breakpoint hit", 0x8005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    auto m = withProgram(roms, "48k", kCounting);
    debug::Engine& e = Engine(*m);
    e.SetRunBudget(c.budget);
    EXPECT_EQ(debug::StopString(c.runTo ? e.RunTo(0x7000) : e.Run()), c.want);
    EXPECT_EQ(m->cpu.PC, c.pc);
  }
}

TEST(EngineWatches, OneWriteIsReportedOnceForTheFirstWatchInListOrder) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kPairStore);
  debug::Engine& e = Engine(*m);
  e.AddWatchPaged(-1, 0x9001);
  e.AddWatchPaged(-1, 0x9000);
  EXPECT_EQ(debug::StopString(e.Run()), "watch @9001 00->12 (by PC 8003)");
  EXPECT_EQ(m->cpu.PC, 0x8006);  // the writing instruction has run
  EXPECT_EQ(debug::StopString(e.StepN(1)), "stepped 1");
  EXPECT_EQ(debug::StopString(e.StepN(1)), "stepped 1");
}

TEST(EngineWatches, ListsKeepOneWatchPerByte) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  debug::Engine& e = Engine(*m);
  ASSERT_TRUE(m->memory.PokePage(5, 0x10, std::vector<u8>{0x55}).has_value());
  e.AddWatchPaged(5, 0x10);
  ASSERT_TRUE(m->memory.PokePage(5, 0x10, std::vector<u8>{0x66}).has_value());
  e.AddWatchPaged(5, 0x10);  // the same byte: its value is taken again
  e.AddWatchPaged(-1, 0x9000);
  e.AddWatchPaged(0, 0x20);
  e.AddWatchPaged(-1, 0x4010);  // bank 5 through the processor: another watch
  const std::vector<debug::Watchpoint> want{
      {0x4010, false, 0, 0x66}, {0x9000, false, 0, 0}, {0x20, true, 0, 0}, {0x10, true, 5, 0x66}};
  EXPECT_EQ(e.WatchList(), want);
  EXPECT_EQ(e.Watches(), (std::vector<u16>{0x4010, 0x9000}));
  e.DelWatchPaged(5, 0x10);
  e.DelWatchPaged(-1, 0x20);  // no such watch: nothing goes
  EXPECT_EQ(e.WatchList().size(), 3u);
  EXPECT_EQ(e.WatchList().back().Where(), "0:0020");
}

TEST(EngineWatches, PagedWatchSeesTheBankThroughAnyMapping) {
  RomFolder roms;
  auto m = withProgram(roms, "128k", kPairStore);  // 0x9000 is bank 2 at 0x1000
  debug::Engine& e = Engine(*m);
  e.AddWatchPaged(2, 0x1000);
  EXPECT_EQ(debug::StopString(e.Run()), "watch @2:1000 00->34 (by PC 8003)");
}

// A machine's frame with the engine's gate: a counting gate wraps the
// engine's own.
struct CountingGate final : DebugGate {
  explicit CountingGate(std::unique_ptr<DebugGate> inner) : inner(std::move(inner)) {}
  bool Armed() override { return inner->Armed(); }
  std::optional<debug::StopReason> GateBefore(u16 pc) override { return calls++, inner->GateBefore(pc); }
  std::optional<debug::StopReason> GateAfter(u16 pc) override { return calls++, inner->GateAfter(pc); }
  std::unique_ptr<DebugGate> inner;
  int calls = 0;
};

TEST(EngineGate, BreakpointHoldsTheFrameBeforeTheInstruction) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  debug::Engine& e = Engine(*m);
  e.AddBreak(0x8003);
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  EXPECT_EQ(m->cpu.PC, 0x8003);
  EXPECT_EQ(m->memory.Read(0x9000), 0);  // INC (HL) not executed
  EXPECT_EQ(m->frameCount, 0);
  auto why = m->TakeDebugStop();
  EXPECT_EQ(debug::StopString(why), "breakpoint @8003");
  EXPECT_EQ(m->TakeDebugStop(), std::nullopt);  // taken once, still held
  EXPECT_TRUE(m->debugHeld);

  const i64 cycles = m->cycleCount;
  m->RunFrame();  // held: nothing runs
  EXPECT_EQ(m->cycleCount, cycles);

  m->ResumeDebug();  // passes the breakpoint once, stops on its next visit
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  EXPECT_EQ(m->cpu.PC, 0x8003);
  EXPECT_EQ(m->memory.Read(0x9000), 1);
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(debug::StopString(m->debugStop), "breakpoint @8003");
}

TEST(EngineGate, WatchHoldsAfterTheWritingInstruction) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  Engine(*m).AddWatchPaged(-1, 0x9000);
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  EXPECT_EQ(m->cpu.PC, 0x8004);
  EXPECT_EQ(m->memory.Read(0x9000), 1);
  EXPECT_EQ(debug::StopString(m->TakeDebugStop()), "watch @9000 00->01 (by PC 8003)");
  // A write made while the machine was held is not reported.
  m->memory.Write(0x9000, 0x40);
  m->ResumeDebug();
  m->RunFrame();
  EXPECT_EQ(debug::StopString(m->TakeDebugStop()), "watch @9000 40->41 (by PC 8003)");
}

TEST(EngineGate, UnarmedEngineMakesNoGateCall) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  debug::Engine& e = Engine(*m);
  auto counting = std::make_unique<CountingGate>(std::move(m->gate));
  CountingGate* gate = counting.get();
  m->gate = std::move(counting);
  m->RunFrame();
  EXPECT_EQ(gate->calls, 0);
  EXPECT_EQ(m->frameCount, 1);

  e.AddBreak(0x7000);  // never met: the frame runs whole, gated
  m->RunFrame();
  EXPECT_GT(gate->calls, 0);
  EXPECT_FALSE(m->debugHeld);
  EXPECT_EQ(m->frameCount, 2);

  e.DelBreak(0x7000);
  const int calls = gate->calls;
  m->RunFrame();
  EXPECT_EQ(gate->calls, calls);
}

TEST(EngineGate, RunDebugFrameReleasesAHeldMachineFirst) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  m->holdForDebug(debug::StopEnded{});
  auto [why, stopped] = m->RunDebugFrame();
  EXPECT_FALSE(stopped);
  EXPECT_EQ(debug::StopString(why), "frame end (69888 cycles) \u2014 no breakpoint hit");
  EXPECT_FALSE(m->debugHeld);
  EXPECT_EQ(m->frameCount, 1);

  Engine(*m).AddBreak(0x8003);
  std::tie(why, stopped) = m->RunDebugFrame();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(debug::StopString(why), "breakpoint @8003");
  EXPECT_TRUE(m->debugHeld);
  m->memory.Write(0x9000, 0);
  // Released without a continue, the breakpoint stops the frame at once;
  // with one, the run goes on past it and round the loop.
  std::tie(why, stopped) = m->RunDebugFrame();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(m->memory.Read(0x9000), 0);
  Engine(*m).ArmContinue();
  std::tie(why, stopped) = m->RunDebugFrame();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(m->memory.Read(0x9000), 1);
  EXPECT_EQ(m->frameCount, 1);
}

// A remote debugger's run task runs the machine frame by frame under its
// lock while the window thread reads only the driven flag and skips the
// machine (run under ThreadSanitizer: -DTARVO_TSAN=ON).
TEST(EngineGate, RunTaskDrivesTheMachineWhileTheWindowReadsTheFlag) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  Engine(*m).AddBreak(0x7000);  // armed, never met
  constexpr int kFrames = 20;
  m->SetDebugDriven(true);
  std::thread task([&] {
    for (int i = 0; i < kFrames; i++) {
      std::lock_guard lock(m->mu);
      if (m->RunDebugFrame().second) break;
    }
    m->SetDebugDriven(false);
  });
  while (m->DebugDriven()) std::this_thread::yield();  // the window loop skips the machine
  task.join();
  std::lock_guard lock(m->mu);
  EXPECT_EQ(m->frameCount, kFrames);
  EXPECT_FALSE(m->debugHeld);
}

}  // namespace
}  // namespace tarvo
