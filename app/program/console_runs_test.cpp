// The debugger console's run over machines the deck's factory makes: a run
// stops at a HALT while run to waits for the interrupt that ends it, steps and
// runs from a stop meet the interrupts where the frames give them, and a
// tape load the console runs through goes on with the tape.
#include <algorithm>
#include <filesystem>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/factory.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/boot_detector.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/debugcmd/exec.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// A machine from the factory over the ROM folder, and the console open on it.
struct Console {
  machineHooks hooks;
  std::unique_ptr<Tarvo> m;
  kovui::RecordingRenderer r{8, 8};
  std::unique_ptr<debugHUD> hud;

  Console(std::string_view model, const std::string& romDir) {
    machineFactoryConfig fc;
    fc.hooks = &hooks;
    fc.romDir = [romDir] { return romDir; };
    fc.noaudio = true;
    m = makeMachineFactory(fc)(model);
  }
  // Alt+D: the console opens on the machine, which its frames no longer run.
  void open() {
    hud = newDebugHUDOn(r, 8, 8, m.get());
    hud->open();
  }
  // The transcript's lines from the last command's echo on.
  std::vector<std::string> said(const std::string& command) {
    hud->run(command);
    const std::vector<std::string>& all = hud->cur->scroll;
    const auto at = std::find(all.rbegin(), all.rend(), "> " + command);
    return {at.base() - 1, all.end()};
  }
};

// 8000  ED 5E     IM 2           (vectors from the table at 0x9000: 0x9292)
// 8002  3E 90     LD A,0x90
// 8004  ED 47     LD I,A
// 8006  FB        EI             (or F3: DI)
// 8007  76        HALT
// 8008  18 FC     JR 0x8006
// 9292  21 00 A0  LD HL,0xA000   the interrupt counts at 0xA000
// 9295  34        INC (HL)
// 9296  FB        EI
// 9297  ED 4D     RETI
void idleLoop(Tarvo& m, bool interrupts) {
  m.memory.Load(0x8000,
                std::vector<u8>{0xED, 0x5E, 0x3E, 0x90, 0xED, 0x47, u8(interrupts ? 0xFB : 0xF3), 0x76, 0x18, 0xFC});
  m.memory.Load(0x9000, std::vector<u8>(257, 0x92));
  m.memory.Load(0x9292, std::vector<u8>{0x21, 0x00, 0xA0, 0x34, 0xFB, 0xED, 0x4D});
  m.memory.Write(0xA000, 0);
  m.cpu.PC = 0x8000;
  m.cpu.SP = 0xF000;
}

// run (the play button sends the same) runs until a breakpoint, a watch or
// a HALT: it stops at the HALT it meets, and on a processor already halted
// it answers at once, interrupts on or off. The console's close lets the
// machine's frames run it on, the interrupt waking it; run to goes on
// through the HALT to its address as the frames would.
TEST(ConsoleRun, RunStopsAtAHalt) {
  RomFolder roms;
  for (const bool interrupts : {true, false}) {
    SCOPED_TRACE(interrupts ? "EI" : "DI");
    Console c("48k", roms.path);
    Tarvo& m = *c.m;
    idleLoop(m, interrupts);
    c.open();
    u64 cycles = m.cpu.Cycles;
    std::vector<std::string> lines = c.said("run");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], " stopped: halted");
    EXPECT_TRUE(m.cpu.Halted);
    EXPECT_EQ(m.cpu.PC, 0x8008) << "PC after the HALT";
    EXPECT_EQ(m.cpu.Cycles - cycles, 8u + 7 + 9 + 4 + 4) << "IM 2, LD A, LD I, EI, HALT";
    EXPECT_EQ(m.memory.Read(0xA000), 0) << "no interrupt taken";
    // Already halted: at once, whatever the button.
    cycles = m.cpu.Cycles;
    for (const std::string& command : {std::string("run"), std::string(hudButtons[0].command), std::string("c")}) {
      lines = c.said(command);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1], " stopped: halted") << command;
    }
    EXPECT_EQ(m.cpu.Cycles, cycles);
    if (!interrupts) continue;
    // run to passes the HALT, woken by the next frame's interrupt.
    lines = c.said("run to 8008");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], " stopped: breakpoint @8008");
    EXPECT_EQ(m.memory.Read(0xA000), 1);
    // The frames run it once the console has closed.
    c.hud->Close();
    for (int i = 0; i < 3; i++) m.RunFrame();
    EXPECT_EQ(m.memory.Read(0xA000), 3) << "the open frame's end, then two frames' interrupts";
  }
}

// at    F3        DI             (0x8000, or 0x6000 in contended memory)
//       31 00 C0  LD SP,0xC000
//       3E 90     LD A,0x90
//       ED 47     LD I,A
//       ED 5E     IM 2           (vectors from the table at 0x9000: 0x9292)
//       ...       the devices' set-up
//       FB        EI
// loop: 13        INC DE
//       76        HALT           (when it halts)
//       18 FC/FD  JR loop
// 9292  2A 00 A0  LD HL,(0xA000) the interrupts count in the word at 0xA000
// 9295  23        INC HL
// 9296  22 00 A0  LD (0xA000),HL
// 9299  FB        EI
// 929A  ED 4D     RETI
void countingLoop(Tarvo& m, u16 at, std::span<const u8> devices, bool halts) {
  std::vector<u8> code{0xF3, 0x31, 0x00, 0xC0, 0x3E, 0x90, 0xED, 0x47, 0xED, 0x5E};
  code.insert(code.end(), devices.begin(), devices.end());
  code.insert(code.end(), {0xFB, 0x13});
  if (halts) code.push_back(0x76);
  code.insert(code.end(), {0x18, u8(halts ? 0xFC : 0xFD)});
  m.memory.Load(at, code);
  m.memory.Load(0x9000, std::vector<u8>(257, 0x92));
  m.memory.Load(0x9292, std::vector<u8>{0x2A, 0x00, 0xA0, 0x23, 0x22, 0x00, 0xA0, 0xFB, 0xED, 0x4D});
  m.memory.Load(0xA000, std::vector<u8>{0, 0});
  m.cpu.PC = at;
}

// Two machines alike: one runs eight frames; the other stops at its first
// interrupt, the console steps it and runs it to the next one, and its
// frames then run it to the end of its eighth. The interrupts come at the
// same T-states whoever runs the machine, so the two end alike, on every
// model's frame and with the AMX mouse's, the Next's line and CTC
// interrupts.
TEST(ConsoleRun, StepsAndRunsFromAStopTakeTheInterruptsTheFramesGive) {
  RomFolder roms;
  struct Case {
    const char* name;
    const char* model;
    std::vector<u8> devices;
    bool halts = false, amx = false;
    u16 at = 0x8000;
  };
  const Case cases[] = {
      {"48K", "48k", {}},
      {"48K halting", "48k", {}, true},
      {"48K halting in contended memory", "48k", {}, true, false, 0x6000},
      {"48K with an AMX mouse moved", "48k", {}, false, true},
      {"128K", "128k", {}},
      {"+3", "plus3", {}},
      {"TS2068", "ts2068", {}},
      {"Next", "next", {}},
      // NEXTREG 0x22,2 and 0x23,100: the line interrupt at line 100 too.
      {"Next with a line interrupt", "next", {0xED, 0x91, 0x22, 0x02, 0xED, 0x91, 0x23, 100}},
      // Hardware IM 2 (NEXTREG 0xC0,1) with CTC channel 0's interrupt on
      // (0xC5,1): prescaler 256, time constant 200 (LD BC,0x183B; OUT 0x25;
      // OUT 200).
      {"Next with a CTC timer",
       "next",
       {0xED, 0x91, 0xC0, 0x01, 0xED, 0x91, 0xC5, 0x01, 0x01, 0x3B, 0x18, 0x3E, 0x25, 0xED, 0x79, 0x3E, 200, 0xED,
        0x79}},
  };
  constexpr int kFrames = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console framed(c.model, roms.path), stepped(c.model, roms.path);
    for (Tarvo* m : {framed.m.get(), stepped.m.get()}) {
      countingLoop(*m, c.at, c.devices, c.halts);
      if (c.amx) {
        m->io.mouseMode = MouseMode::AMX;
        m->io.SetMouseState(false, false, false, 1, 0, 0);
      }
    }
    for (int i = 0; i < kFrames; i++) framed.m->RunFrame();

    Tarvo& m = *stepped.m;
    stepped.open();
    (void)stepped.said("break 9292");
    stepped.hud->Close();
    for (int i = 0; i < kFrames && !m.debugHeld; i++) m.RunFrame();
    ASSERT_TRUE(stepped.hud->PollGateStop());
    ASSERT_EQ(m.cpu.PC, 0x9292);
    openForFront(*stepped.hud, {});
    (void)stepped.said("break -9292");
    (void)stepped.said("step 20000");
    EXPECT_EQ(stepped.said("run to 9292")[1], " stopped: breakpoint @9292");
    stepped.hud->Close();
    while (m.frameCount < kFrames) m.RunFrame();

    EXPECT_GE(framed.m->memory.Read(0xA000), 4) << "interrupts taken";
    EXPECT_EQ(debugcmd::RenderRegs(DebugView{&m}.Regs()), debugcmd::RenderRegs(DebugView{framed.m.get()}.Regs()));
    EXPECT_EQ(m.memory.Read(0xA000), framed.m->memory.Read(0xA000));
    EXPECT_EQ(m.memory.Read(0xA001), framed.m->memory.Read(0xA001));
    EXPECT_EQ(m.cycleCount, framed.m->cycleCount);
  }
}

// A 48K at its BASIC prompt, held by a breakpoint at the ROM's interrupt
// (0x0038) or at the first instruction of a program put at 0x8000 between
// two frames: the console's steps and runs from there take the frames'
// interrupts and no more, read back from FRAMES (0x5C78, which the ROM's
// interrupt counts) and from what the program stores.
TEST(ConsoleRun, AfterABreakpointTheFramesInterruptComesOnce) {
  const std::string romDir = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(romDir + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << romDir;
  // 8000  21 00 90  LD HL,0x9000
  // 8003  36 2A     LD (HL),0x2A
  // 8005  23        INC HL
  // 8006  36 2B     LD (HL),0x2B
  // 8008  00        NOP
  // 8009  18 FE     JR $
  const std::vector<u8> program{0x21, 0x00, 0x90, 0x36, 0x2A, 0x23, 0x36, 0x2B, 0x00, 0x18, 0xFE};
  struct Case {
    const char* name;
    u16 stop;                           // the breakpoint the frames meet
    std::vector<const char*> commands;  // then, in the console
    const char* said;                   // the last command's stop
    u16 pc;
    int frames;      // FRAMES moved by
    u16 stored = 0;  // the word at 0x9000
  };
  const Case cases[] = {
      {"a step in the ROM's interrupt", 0x0038, {"step 2000"}, " stopped: stepped 2000", 0, 1},
      // The next frame's interrupt, a frame's length later.
      {"a run to the next interrupt", 0x0038, {"run to 38"}, " stopped: breakpoint @0038", 0x0038, 1},
      // The frame's first T-state, where its interrupt is due: the step takes
      // it, as the frame would; the program runs once it returns.
      {"a step and a run to the program's end",
       0x8000,
       {"step", "run to 8009"},
       " stopped: breakpoint @8009",
       0x8009,
       1,
       0x2B2A},
      {"a run to a watch", 0x8000, {"watch 9000", "run"}, " stopped: watch @9000 00->2A (by PC 8003)", 0x8005, 1, 0x2A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console con("48k", romDir);
    Tarvo& m = *con.m;
    const auto word = [&](u16 at) { return m.memory.Read(at) | m.memory.Read(u16(at + 1)) << 8; };
    BootDetector boot;
    for (int i = 0; i < 500 && !boot.ready; i++) {
      m.RunFrame();
      boot.Update(m);
    }
    ASSERT_TRUE(boot.ready) << "the ROM has started";
    con.open();
    (void)con.said(fmt::format("break {:04X}", c.stop));
    con.hud->Close();
    m.RunFrame();
    if (c.stop == 0x8000) {
      // Put there between two frames, as a script's bin does.
      ASSERT_FALSE(m.debugHeld);
      m.memory.Load(0x8000, program);
      m.cpu.PC = 0x8000;
      m.RunFrame();
    }
    ASSERT_TRUE(con.hud->PollGateStop());
    ASSERT_EQ(m.cpu.PC, c.stop);
    openForFront(*con.hud, {});
    (void)con.said(fmt::format("break -{:04X}", c.stop));
    const int frames = word(0x5C78);
    const u64 cycles = m.cpu.Cycles;
    std::vector<std::string> said;
    for (const char* command : c.commands) said = con.said(command);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[1], c.said);
    if (c.pc != 0) {
      EXPECT_EQ(m.cpu.PC, c.pc);
    }
    EXPECT_EQ(word(0x5C78) - frames, c.frames);
    if (c.stop == 0x8000) {
      EXPECT_EQ(word(0x9000), c.stored);
    }
    if (c.pc == 0x0038) {
      // Held at the same point of the next frame's interrupt, give or take
      // the instruction under way when the frame began.
      EXPECT_NEAR(double(m.cpu.Cycles - cycles), double(kFrame48K), 24.0);
    }
  }
}

// A machine loading from tape in the accurate mode, stopped by the console
// and run on from it: the tape plays on with the processor, and the load
// ends well, as it would have without the console.
TEST(ConsoleRun, ATapeLoadGoesOnThroughTheConsole) {
  const std::string romDir = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(romDir + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << romDir;
  Console c("48k", romDir);
  Tarvo& m = *c.m;
  TapePlayer* tape = tapeOf(m);
  ASSERT_NE(tape, nullptr);
  std::vector<u8> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = u8(i * 13 + 1);
  ASSERT_TRUE(tape->loadTAP(tap::dataBlock(data)));
  tape->st.Loaded = true;
  tape->SetMode(kTapeAccurate);
  // The ROM's LD-BYTES for a data block of 200 bytes at 0x8000, returning to
  // a loop at 0x9000.
  m.memory.Load(0x9000, std::vector<u8>{0x18, 0xFE});
  m.cpu.IFF1 = m.cpu.IFF2 = false;
  m.memory.Write(0xEFFE, 0x00);
  m.memory.Write(0xEFFF, 0x90);
  m.cpu.SP = 0xEFFE;
  m.cpu.A = 0xFF;
  m.cpu.F = 0x01;  // carry: load, not verify
  m.cpu.SetDE(u16(data.size()));
  m.cpu.IXH = 0x80, m.cpu.IXL = 0x00;
  m.cpu.PC = 0x0556;
  tape->Play();
  for (int i = 0; i < 30; i++) m.RunFrame();  // into the pilot tone
  ASSERT_TRUE(tape->st.Playing);
  const int at = tape->st.Position;
  ASSERT_GT(at, 0);

  c.open();
  (void)c.said("break 9000");
  const std::vector<std::string> lines = c.said("run");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], " stopped: breakpoint @9000");
  EXPECT_EQ(m.cpu.F & 0x01, 1) << "LD-BYTES reports a good load";
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(m.memory.Read(u16(0x8000 + i)), data[i]) << i;
  EXPECT_GT(tape->st.Position, at) << "the tape moved on";
}

}  // namespace
}  // namespace tarvo
