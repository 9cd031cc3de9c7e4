// The debugger console's run over machines the deck's factory makes: a
// processor idling in HALT is woken by the machine's interrupts, and a tape
// load the console runs through goes on with the tape.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/debugger/gui/hud.hpp"
#include "app/deck/factory.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "kovui/recording_renderer.hpp"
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

// A program idling in EI; HALT, opened in the console: run (the play button
// sends the same) goes on through the machine's next interrupt; only a HALT
// with interrupts off stops at once.
TEST(ConsoleRun, AHaltIsWokenByTheNextInterrupt) {
  RomFolder roms;
  {
    Console c("48k", roms.path);
    idleLoop(*c.m, true);
    for (int i = 0; i < 3; i++) c.m->RunFrame();
    ASSERT_TRUE(c.m->cpu.Halted);
    const u8 before = c.m->memory.Read(0xA000);
    EXPECT_GE(before, 1) << "the frames' interrupts wake it";
    c.open();
    (void)c.said("break 8008");
    const std::vector<std::string> lines = c.said("run");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], " stopped: breakpoint @8008");
    EXPECT_EQ(c.m->memory.Read(0xA000), before + 1) << "the interrupt ran";
    EXPECT_FALSE(c.m->cpu.Halted);
    // On to the next HALT and its interrupt: the loop goes round.
    EXPECT_EQ(c.said(std::string(hudButtons[0].command))[1], " stopped: breakpoint @8008");
    EXPECT_EQ(c.m->memory.Read(0xA000), before + 2);
  }
  {
    Console c("48k", roms.path);
    idleLoop(*c.m, false);
    for (int i = 0; i < 2; i++) c.m->RunFrame();
    ASSERT_TRUE(c.m->cpu.Halted);
    c.open();
    const std::vector<std::string> lines = c.said("run");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], " stopped: halted") << "nothing wakes DI; HALT";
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
