// The debugger's script verbs run by a scheduler against a 48K machine with
// a small program in RAM; both text streams compared whole.
#include <utility>

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/scripts/scheduler.hpp"
#include "pkg/debugcmd/exec.hpp"

namespace tarvo {
namespace {

// Both of the script's streams, each read by what was written since the
// last read.
struct Stream final : Writer {
  std::string text;
  void Write(std::string_view t) override { text += t; }
  std::string take() { return std::exchange(text, {}); }
};

// 8000  3E 01  LD A,0x01
// 8002  3C     INC A
// 8003  00     NOP
// 8004  18 FC  JR 0x8002
const std::vector<u8> kLoop{0x3E, 0x01, 0x3C, 0x00, 0x18, 0xFC};

struct Rig {
  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  Rig() {
    m->memory.Load(0x8000, kLoop);
    m->cpu.PC = 0x8000;
    // With both interrupt flip-flops clear no maskable interrupt is accepted, so a frame stays in
    // the loop and its cycle count is that of the loop's instructions alone.
    m->cpu.IFF1 = m->cpu.IFF2 = false;
  }
  std::string regs() { return debugcmd::RenderRegs(DebugView{m.get()}.Regs()); }
};

Action act(i64 frame, std::string verb, std::vector<std::string> args, i64 line) {
  return Action{frame, std::move(verb), std::move(args), line};
}

// The scheduler of the actions, writing to the two streams of s.
struct Streams {
  Stream out, err;
  std::string Out() { return out.take(); }
  std::string Err() { return err.take(); }
};

// The scheduler keeps plain pointers into s, so s must outlive it: declare Streams before the
// scheduler, which is then destroyed first.
std::unique_ptr<Scheduler> scheduler(std::vector<Action> acts, bool quiet, Streams& s) {
  auto sc = NewScheduler(Script{std::move(acts)}, ".", "tarvo", "48k");
  sc->cfg.Quiet = quiet;
  sc->out = &s.out;
  sc->err = &s.err;
  return sc;
}

// doDebug returns on a refusal before it reaches holdForDebug, so registers and hold stay as they
// were. The second action, due at frame 1, shows that the script goes on past a refused line.
TEST(DebugVerb, RefusedLinesWarnAndChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string warning;
  };
  const Case cases[] = {
      {{}, "usage: debug <debugger command line>"},
      {{"frobnicate"}, "debug frobnicate: unknown command \"frobnicate\" (try 'help')"},
      {{"reset"}, "debug reset: reset: handled by the surface, not the engine"},
      {{"set", "qq", "1"}, "debug set qq 1: set: unknown register \"QQ\""},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(c.warning + (quiet ? " (quiet)" : ""));
      Rig r;
      const std::string before = r.regs();
      Streams s;
      auto sc = scheduler({act(0, "debug", c.args, 3), act(1, "debug", {"break", "8000"}, 4)}, quiet, s);
      sc->Tick(*r.m);
      sc->Tick(*r.m);
      EXPECT_EQ(s.Err(), quiet ? "" : "script warning: line 3: debug: " + c.warning + "\n");
      EXPECT_EQ(s.Out(), quiet ? "" : "script: debug break 8000\n breakpoint @8000\n");
      EXPECT_EQ(r.regs(), before);
      EXPECT_FALSE(r.m->debugHeld);
      EXPECT_EQ(sc->next, 2u);
    }
  }
}

// printsResult accepts the kinds of step and regs, so they print in a quiet script too, without an
// echo. "run to" is parsed to a kind other than Run: it is neither printed when quiet nor held,
// though it does stop at 8003.
TEST(DebugVerb, WhatPrintsAndWhatHolds) {
  struct Case {
    std::vector<std::string> args;
    bool quiet;
    bool shows;  // the command's result, printed whatever the quiet setting
    std::string echo;
    bool held;
  };
  const Case cases[] = {
      {{"break", "8000"}, false, false, "script: debug break 8000\n breakpoint @8000\n", false},
      {{"break", "8000"}, true, false, "", false},
      {{"quit"}, false, false, "script: debug quit\n", false},
      {{"regs"}, true, true, "", false},
      {{"step", "3"}, true, true, "", true},
      {{"step", "3"}, false, true, "", true},
      {{"run", "to", "8003"}, true, false, "", false},
      {{"run", "to", "8003"}, false, false, "script: debug run to 8003\n", false},
  };
  for (const Case& c : cases) {
    Rig r;
    SCOPED_TRACE(c.args[0] + (c.quiet ? " (quiet)" : ""));
    Streams s;
    auto sc = scheduler({act(0, "debug", c.args, 1)}, c.quiet, s);
    sc->Tick(*r.m);
    EXPECT_EQ(s.Err(), "");
    const std::string regs = r.regs();
    std::string want = c.echo;
    // doDebug strips the trailing newlines of a result and writes one back.
    if (c.args[0] == "regs") want = regs + "\n";
    if (c.args[0] == "step") want = " stopped: stepped 3\n" + regs + "\n";
    if (c.args[0] == "run" && !c.quiet) want += " stopped: breakpoint @8003\n" + regs + "\n";
    EXPECT_EQ(s.Out(), want);
    EXPECT_EQ(r.m->debugHeld, c.held);
    if (c.held) {
      EXPECT_EQ(debug::StopString(r.m->debugStop), "stepped 3");
    }
  }
}

// doDebug sets the target from the machine before it parses each command, so the Z80N put in by
// hand must be Z80 again when info reports it.
TEST(DebugVerb, EngineTargetFollowsTheMachine) {
  Rig r;
  Engine(*r.m).SetTarget(disasm::TargetZ80N);
  Streams s;
  auto sc = scheduler({act(0, "debug", {"info"}, 1)}, true, s);
  sc->Tick(*r.m);
  EXPECT_TRUE(s.Out().starts_with(" target=Z80  PC=8000"));
}

// The first tick's text, the step's own result, is thrown away. What is compared comes wholly from
// the second tick: the wait begins there, at frame 1, and its first check finds the reason the
// step left.
TEST(WaitStop, EndsAtTheStopOfAStep) {
  for (bool quiet : {false, true}) {
    Rig r;
    Streams s;
    auto sc = scheduler({act(0, "debug", {"step", "3"}, 1), act(0, "wait-stop", {}, 2)}, quiet, s);
    sc->Tick(*r.m);
    r.m->RunFrame();  // held: nothing runs
    (void)s.Out();
    sc->Tick(*r.m);
    EXPECT_EQ(s.Out(), std::string(quiet ? "" : "script: waiting for a stop (timeout 250 frames)\n") +
                           "script: stopped: stepped 3 at frame 1\n" + r.regs() + "\n");
    EXPECT_FALSE(sc->waitStopActive);
    EXPECT_EQ(sc->rebase, 1);
    EXPECT_EQ(sc->next, 2u);
    // The hold stays; only its reason was taken.
    EXPECT_TRUE(r.m->debugHeld);
    EXPECT_FALSE(r.m->debugStop);
    // Three steps from 8000: LD A ends at 8002, INC A at 8003 and NOP at 8004.
    EXPECT_EQ(r.m->cpu.PC, 0x8004);
  }
}

// The breakpoint at 8002 must be set after the run to 8003, or that run would already stop at
// 8002. From 8003 the frame runs NOP and JR, then meets 8002 before INC A.
TEST(WaitStop, SeesAStopMetByTheRunningMachine) {
  Rig r;
  Streams s;
  // Run to 8003 leaves the machine free; its frame then meets the breakpoint.
  auto sc = scheduler(
      {act(0, "debug", {"run", "to", "8003"}, 1), act(0, "debug", {"break", "8002"}, 2), act(0, "wait-stop", {"5"}, 3)},
      true, s);
  sc->Tick(*r.m);
  EXPECT_FALSE(r.m->debugHeld);
  EXPECT_EQ(r.m->cpu.PC, 0x8003);
  sc->Tick(*r.m);  // begins the wait: no stop yet
  EXPECT_TRUE(sc->waitStopActive);
  r.m->RunFrame();
  EXPECT_TRUE(r.m->debugHeld);
  (void)s.Out();
  sc->Tick(*r.m);
  EXPECT_EQ(s.Out(), "script: stopped: breakpoint @8002 at frame 2\n" + r.regs() + "\n");
  EXPECT_EQ(r.m->cpu.PC, 0x8002);
}

// Only the first word is read. Its "timeout=" prefix is optional but lower case, so TIMEOUT=2 goes
// whole to parseOffset and is refused. 2s comes to 100 frames, at 50 a second.
TEST(WaitStop, TimeoutsAndRefusedWords) {
  struct Case {
    std::vector<std::string> args;
    i64 frames;  // -1: refused
    std::string refusal;
  };
  const Case cases[] = {
      {{}, 250, ""},
      {{"timeout=2s"}, 100, ""},
      {{"20f"}, 20, ""},
      {{"timeout=0"}, 0, ""},
      {{"timeout=1", "ignored"}, 1, ""},
      {{"timeout=abc"}, -1, "invalid timeout \"abc\": invalid offset \"abc\""},
      {{"TIMEOUT=2"}, -1, "invalid timeout \"TIMEOUT=2\": invalid offset \"TIMEOUT=2\""},
      {{"-3"}, -1, "invalid timeout \"-3\": negative offset \"-3\""},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.args) + (quiet ? " (quiet)" : ""));
      Rig r;
      Streams s;
      auto sc = scheduler({act(0, "wait-stop", c.args, 7), act(0, "debug", {"break", "8000"}, 8)}, quiet, s);
      // A refused wait never becomes a barrier, so the break due at the same frame runs in this
      // very tick.
      if (c.frames < 0) {
        sc->Tick(*r.m);
        EXPECT_EQ(s.Err(), quiet ? "" : "script warning: line 7: wait-stop: " + c.refusal + "\n");
        EXPECT_FALSE(sc->waitStopActive);
        // Skipped without rebasing; the tick carries on with the due actions.
        EXPECT_EQ(sc->rebase, 0);
        EXPECT_EQ(sc->next, 2u);
        EXPECT_EQ(Engine(*r.m).Breaks().size(), 1u);
        continue;
      }
      // The tick that begins a wait also makes its first check, and pollWaitStop counts before it
      // compares. A timeout of 0 thus ends at the first check (1 >= 0), just as 1 does, and 250
      // ends in the 250th tick, frame 249.
      const i64 checks = std::max<i64>(c.frames, 1);
      for (i64 i = 1; i < checks; i++) sc->Tick(*r.m);
      // With a single check the loop above runs no tick, so the wait has not begun yet.
      EXPECT_TRUE(sc->waitStopActive || checks == 1);
      EXPECT_EQ(s.Err(), "");
      sc->Tick(*r.m);
      EXPECT_FALSE(sc->waitStopActive);
      // A timeout counts as a failed expectation even when a quiet script prints no warning.
      EXPECT_EQ(sc->expectFailures, 1);
      EXPECT_EQ(sc->rebase, checks - 1);
      EXPECT_EQ(sc->next, 1u);
      EXPECT_EQ(s.Out(), quiet ? ""
                               : fmt::format("script: waiting for a stop (timeout {} {})\n", c.frames,
                                             c.frames == 1 ? "frame" : "frames"));
      EXPECT_EQ(s.Err(), quiet ? ""
                               : fmt::format("script warning: line 7: wait-stop TIMED OUT after {} {}\n", c.frames,
                                             c.frames == 1 ? "frame" : "frames"));
      // The action after the barrier runs in the next tick.
      sc->Tick(*r.m);
      EXPECT_EQ(sc->next, 2u);
    }
  }
}

// The first block resumes a machine without a debugger engine: the verb must still report, and
// must not create one. The rest checks that resume lets a held machine leave the breakpoint it
// stands on.
TEST(ResumeVerb, ReleasesTheHoldAndPassesTheBreakpointOnce) {
  {
    Rig r;
    Streams s;
    auto sc = scheduler({act(2, "resume", {}, 1)}, false, s);
    for (int i = 0; i < 3; i++) sc->Tick(*r.m);
    EXPECT_EQ(s.Out(), "script: frame 2 -> resume\n");
    EXPECT_FALSE(r.m->engine) << "resume made an engine";
  }
  Rig r;
  Streams s;
  auto sc =
      scheduler({act(0, "debug", {"break", "8002"}, 1), act(0, "debug", {"run"}, 2), act(1, "resume", {}, 3)}, true, s);
  // Both actions of frame 0 run here: the run passes LD A and stops at 8002 before INC A. The
  // resume, due at frame 1, is left for the next tick.
  sc->Tick(*r.m);
  ASSERT_TRUE(r.m->debugHeld);
  ASSERT_EQ(r.m->cpu.PC, 0x8002);
  const u64 before = r.m->cpu.Cycles;
  r.m->RunFrame();  // held: nothing runs
  EXPECT_EQ(r.m->cpu.Cycles, before);
  sc->Tick(*r.m);
  EXPECT_FALSE(r.m->debugHeld);
  r.m->RunFrame();
  // Round the loop once (INC, NOP, JR) and held at the breakpoint again.
  EXPECT_TRUE(r.m->debugHeld);
  EXPECT_EQ(debug::StopString(r.m->debugStop), "breakpoint @8002");
  // One round adds 20 cycles, the JR being taken. Had the breakpoint stopped the machine again at
  // once, the count would not have moved.
  EXPECT_EQ(r.m->cpu.Cycles, before + 4 + 4 + 12);
}

}  // namespace
}  // namespace tarvo
