// The engine over a small fake machine: 64K of RAM, a processor whose every
// instruction is one byte long and takes a set number of T-states, and
// whose instruction 0x76 halts. Behaviour on real machines is tested with
// the machine's view (app/debugger).
#include "pkg/debug/engine.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace debug {
namespace {

struct FakeMachine final : MachineView {
  std::vector<u8> ram = std::vector<u8>(0x10000, 0);
  u16 pc = 0;
  bool halted = false;
  int tstates = 4;
  int steps = 0;

  bool Halted() override { return halted; }
  u16 PC() override { return pc; }
  void ReadMem(u16 addr, std::span<u8> out) override {
    for (size_t i = 0; i < out.size(); i++) out[i] = ram[static_cast<u16>(addr + i)];
  }
  debug::Regs Regs() override { return debug::Regs{.PC = pc, .Halted = halted}; }
  void SetPC(u16 addr) override { pc = addr; }
  bool SetReg(std::string_view, u16) override { return false; }
  int Step() override {
    steps++;
    if (!halted && ram[pc] == 0x76) halted = true;
    if (!halted) pc++;
    return tstates;
  }
  void WriteMem(u16 addr, std::span<const u8> bytes) override {
    for (size_t i = 0; i < bytes.size(); i++) ram[static_cast<u16>(addr + i)] = bytes[i];
  }
};

struct Rig {
  FakeMachine* m;
  Engine e;
  Rig() : Rig(std::make_unique<FakeMachine>()) {}
  explicit Rig(std::unique_ptr<FakeMachine> f) : m(f.get()), e(std::move(f), nullptr, disasm::TargetZ80) {}
};

// A step that reports no T-states still counts 4, so the frame ends; the
// result is the T-states run, not the ones asked for.
TEST(EngineRunFrame, CountsWhatRanAndEndsOnZeroTStateSteps) {
  const std::tuple<int, i64, i64, int> cases[] = {
      // T-states a step reports, cycles asked, cycles reported, steps
      {0, 10, 12, 3},
      {-3, 8, 8, 2},
      {7, 20, 21, 3},
      {4, 0, 0, 0},
  };
  for (const auto& [t, ask, want, steps] : cases) {
    Rig r;
    r.m->tstates = t;
    const auto [why, stopped] = r.e.RunFrame(ask);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(why, StopReason(StopFrameEnd{want})) << t;
    EXPECT_EQ(r.m->steps, steps) << t;
    EXPECT_EQ(r.e.LastStop(), std::optional<StopReason>(StopFrameEnd{want}));
  }
}

// A halted processor goes on with HALT cycles; a breakpoint under it does
// not stop the frame; ArmContinue passes one breakpoint once.
TEST(EngineRunFrame, HaltIsNoStopAndContinuePassesOneBreakpoint) {
  Rig r;
  r.m->ram[0] = 0x76;
  r.e.AddBreak(0);
  r.m->halted = true;
  EXPECT_EQ(r.e.RunFrame(40).second, false);
  EXPECT_EQ(r.m->steps, 10);

  Rig b;
  b.e.AddBreak(0);
  b.e.AddBreak(2);
  EXPECT_EQ(b.e.RunFrame(100), std::pair(StopReason(StopBreakpoint{0}), true));
  b.e.ArmContinue();
  EXPECT_EQ(b.e.RunFrame(100), std::pair(StopReason(StopBreakpoint{2}), true));
  EXPECT_EQ(b.m->steps, 2);
}

// A machine view that is no pager: pages read as zeros, are refused by
// name, list nothing, and a watch on one never fires.
TEST(EngineWithoutPager, PagesReadAsZerosAndAreRefused) {
  Rig r;
  r.m->ram[0x10] = 0x99;
  EXPECT_EQ(r.e.Pager(), nullptr);
  EXPECT_EQ(r.e.ReadPaged(2, 0x10, 3), (std::vector<u8>{0, 0, 0}));
  EXPECT_EQ(r.e.ReadPaged(-1, 0xFFFF, 2), (std::vector<u8>{0, 0}));
  EXPECT_EQ(r.e.ReadPaged(-1, 0x10, 1), (std::vector<u8>{0x99}));
  EXPECT_EQ(r.e.ReadPagedRuns(2, 0x10, 2), (std::vector<PageRun>{{-1, 0x10, {0, 0}}}));
  EXPECT_EQ(r.e.PagedOperand("2:10").error().Message(), "this machine has no paged memory");
  EXPECT_EQ(r.e.WritePaged(2, 0x10, std::vector<u8>{1}).error().Message(), "this machine has no paged memory");
  EXPECT_EQ(r.e.PageSize(), 0);
  EXPECT_EQ(r.e.PageWord(), "");
  EXPECT_TRUE(r.e.DisasmPaged(2, 0, 4).empty());
  r.e.AddWatchPaged(2, 0x10);
  EXPECT_TRUE(r.e.Armed());
  EXPECT_EQ(r.e.StepN(5), StopReason(StopStepsDone{5}));
}

TEST(StopString, EveryVariant) {
  const std::pair<std::optional<StopReason>, const char*> cases[] = {
      {std::nullopt, "stopped"},
      {StopHalted{}, "halted"},
      {StopEnded{}, "ended"},
      {StopBreakpoint{0x00AB}, "breakpoint @00AB"},
      {StopStepsDone{0}, "stepped 0"},
      {StopBudget{1}, "run budget reached (1 instrs) \u2014 no breakpoint hit"},
      {StopFrameEnd{69888}, "frame end (69888 cycles) \u2014 no breakpoint hit"},
      {StopWatch{0x1234, true, 5, 0x00, 0xFF, 0x8000}, "watch @5:1234 00->FF (by PC 8000)"},
      {StopWatch{0x5C08, false, 0, 0x0A, 0x0B, 0x10}, "watch @5C08 0A->0B (by PC 0010)"},
      {StopCondition{"lives", "== 0", "0", 0x8003, true}, "lives == 0, it is 0 (by PC 8003)"},
      {StopCondition{"lives", "== 0", "0", 0, false}, "lives == 0, it is 0 (while running)"},
  };
  for (const auto& [why, want] : cases) EXPECT_EQ(StopString(why), want);
}

TEST(Regs, FlagStringAndPairs) {
  const std::pair<u8, const char*> cases[] = {
      {0xFF, "[SZ5H3PNC]"}, {0x41, "[.Z.....C]"}, {0x00, "[........]"}, {0x80, "[S.......]"}};
  for (const auto& [f, want] : cases) EXPECT_EQ(Regs{.F = f}.FlagString(), want);
  const Regs r{.A = 0x12, .F = 0x34, .Hp = 0x56, .Lp = 0x78, .IXH = 0xAB, .IXL = 0xCD, .I = 0x3F, .R = 0x01};
  EXPECT_EQ(r.AF(), 0x1234);
  EXPECT_EQ(r.HLp(), 0x5678);
  EXPECT_EQ(r.IX(), 0xABCD);
  EXPECT_EQ(r.IR(), 0x3F01);
}

symfile::Table tableOf(std::vector<symfile::Symbol> symbols) {
  symfile::Table t = symfile::NewTable();
  t.Add(symbols);
  return t;
}

TEST(Symbols, LookupsByNameAndVersions) {
  auto syms = NewSymbols(tableOf({
      {.Name = "dup", .Value = 0x1111, .Kind = symfile::Kind::Constant},
      {.Name = "dup", .Value = 0x2222, .Kind = symfile::Kind::Address},
      {.Name = "main", .Value = 0x8000, .Kind = symfile::Kind::Address},
      {.Name = "LASTK", .Value = 0x5C08, .Kind = symfile::Kind::Constant},
  }));
  EXPECT_EQ(syms->Version(), 0u);
  EXPECT_EQ(syms->Resolve("main"), std::nullopt);  // not indexed yet
  syms->reindex();
  EXPECT_EQ(syms->Version(), 1u);
  EXPECT_EQ(syms->Len(), 4);
  const std::pair<const char*, std::optional<u16>> cases[] = {
      {"dup", 0x2222}, {"main", 0x8000}, {"MAIN", 0x8000}, {"lastk", 0x5C08}, {"none", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(syms->Resolve(name), want) << name;
  EXPECT_EQ(syms->Name(0x5C08), "LASTK");
  EXPECT_EQ(syms->Label(0x5C08), std::nullopt);

  std::istringstream file("extra EQU 09000H\n");
  EXPECT_EQ(syms->AddFile(file).value(), 1);
  EXPECT_EQ(syms->Resolve("extra"), 0x9000);
  EXPECT_EQ(syms->Version(), 2u);
  std::istringstream bad("this is no symbol file\n");
  EXPECT_FALSE(syms->AddFile(bad).has_value());
  EXPECT_EQ(syms->Version(), 2u);
  syms->Forget();
  EXPECT_EQ(syms->Len(), 0);
  EXPECT_EQ(syms->Resolve("main"), std::nullopt);
  EXPECT_EQ(syms->Version(), 3u);
}

// The engine shares the machine's symbols: a table it is given replaces
// theirs in place.
TEST(Symbols, EngineSharesAndReplacesTheMachinesSymbols) {
  auto syms = NewSymbols(symfile::NewTable());
  Engine e(std::make_unique<FakeMachine>(), syms, disasm::TargetZ80);
  e.SetSymbols(tableOf({{.Name = "main", .Value = 0x8000, .Kind = symfile::Kind::Address}}));
  EXPECT_EQ(syms->Resolve("main"), 0x8000);
  EXPECT_EQ(e.SymbolCount(), 1);
  EXPECT_EQ(e.Label(0x8000), "main");
  EXPECT_EQ(e.SyncSymbols(), std::pair(0, 0));
  e.SetSymbols(std::nullopt);
  EXPECT_EQ(syms->Len(), 0);
  EXPECT_EQ(&e.Symbols(), syms.get());
}

}  // namespace
}  // namespace debug
