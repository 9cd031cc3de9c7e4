/*
 * Runs whole machines and checks their state at frame boundaries, after a reset and after model or
 * ROM changes. The boot test needs real ROM images and compares screen text; the others use test
 * ROMs or set registers and memory directly. A typical test creates a machine, loads a model, runs
 * frames or changes state, then reads the public fields. Several keep one machine through a series
 * of loads, so that whatever a model leaves behind shows up under the next.
 */
#include "app/machine.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/headless.hpp"
#include "app/machine_test_util.hpp"

namespace tarvo {
namespace {

const std::string kROMs = std::string(TARVO_SHARED_DIR) + "/roms";

// The newline before the first row and after each row lets a search for "\n" + row + "\n" match
// complete rows only, the first and last included.
std::string screenText(const Tarvo& m) {
  std::string all = "\n";
  for (int r = 0; r < 24; r++) all += ScreenTextRow(m, BasicROMBank(m), 0x3D00, r) + "\n";
  return all;
}

TEST(Boot, RealROMsReachTheirFirstScreen) {
  // Only the 48K image decides whether to skip. If it is there and another model's images are not,
  // that model fails at the load below.
  if (!std::filesystem::exists(kROMs + "/48.rom")) GTEST_SKIP() << "no ROM images in " << kROMs;
  struct Case {
    const char* model;
    int frames;
    std::vector<std::string> rows;  // whole text rows of the screen
  };
  // Rows are padded with spaces to the full 32 columns, because the search matches whole rows. The
  // © fills one column, though it takes more than one byte in the string.
  const Case cases[] = {
      {"48k", 100, {"© 1982 Sinclair Research Ltd    "}},
      {"128k", 150, {"       ?128 BASIC   ?           ", "© 1986 Sinclair Research Ltd    "}},
      {"plus2", 150, {"       ?Tape Loader ?           ", "©1986, ©1982 Amstrad Consumer   "}},
      {"plus2a", 150, {"       ?+3 BASIC    ?           ", "©1982, 1986, 1987 Amstrad Plc.  "}},
      {"plus3", 150, {"       ?+3 BASIC    ?           ", "©1982, 1986, 1987 Amstrad Plc.  "}},
      {"ts2068", 150, {"© 1983 Timex Computer Corp      "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = NewHeadlessMachine(c.model, kROMs);
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    RunFrames(**m, c.frames);
    const std::string text = screenText(**m);
    for (const std::string& row : c.rows) EXPECT_NE(text.find("\n" + row + "\n"), std::string::npos) << text;
  }
}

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
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(loadModelROMs(*m, c.model, roms.path).loaded);
    const u64 start = m->cpu.Cycles;
    RunFrames(*m, 3);
    EXPECT_EQ(m->cyclesPerFrame, c.length);
    EXPECT_EQ(m->frameCount, 3);
    EXPECT_EQ(m->cycleCount, 3 * c.stepped);
    EXPECT_EQ(static_cast<i64>(m->cpu.Cycles - start), m->cycleCount);
    // The origin is the start of the last frame run, so after three frames it lies two frames past
    // start: 139,780 T-states on a 48K.
    EXPECT_EQ(m->frameOrigin, start + 2 * static_cast<u64>(c.stepped));
  }
}

TEST(Frame, LengthFollowsLiveModelSwitches) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  // The 48K comes back after the TS2068 to show that the shorter frame does not stick, and the
  // 128K follows the Next so that isNext and Z80N must be cleared again.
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
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(loadModelROMs(*m, "48k", roms.path).loaded);
    // Exactly one of the two flags is set in each pass, so either must stop the frame by itself.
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
    // The vector is stored low byte first: 0x00 at 0x39FF and 0x90 at 0x3A00 give 0x9000. It has
    // to be in the ROM image, since 0x39FF lies below 0x4000.
    rom[0x39FF] = 0x00, rom[0x3A00] = 0x90;  // target 0x9000
    ASSERT_TRUE(m->LoadROMBytes(rom).has_value());
    const u8 loop[] = {0x18, 0xFE};  // JR $
    m->memory.Load(0x8000, loop);
    // The same endless jump sits at the start and at the target, so PC tells whether the interrupt
    // was taken. The handler never enables interrupts again, so only one return address is pushed
    // and SP drops by exactly 2.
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
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(loadModelROMs(*m, c.model, roms.path).loaded);
    // Byte 256 is the first bitmap byte of picture row 1. The picture starts 64 lines of 224
    // T-states into the frame, at 14336, and one line more reaches that row. The nonzero origin
    // shows that the beam is placed relative to the frame's start, not by the raw cycle count.
    m->screen.bitmap[256] = 0x5A;
    m->frameOrigin = 1000;
    m->cpu.Cycles = 1000 + 14336 + 224;  // line 1, first fetch
    EXPECT_EQ(m->floatingBusByte(), c.floats ? 0x5A : 0xFF);
    EXPECT_EQ(m->io.In(0x00FB), c.floats ? 0x5A : 0xFF);
  }
}

TEST(Reset, KeepsRegistersClearsControlStateAndUnlocksPaging) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  ASSERT_TRUE(loadModelROMs(*m, "128k", roms.path).loaded);
  RunFrames(*m, 2);
  z80::Z80& c = m->cpu;
  c.SetAF(0x1234), c.SetBC(0x2345), c.SetDE(0x3456), c.SetHL(0x4567);
  c.SetIX(0x5678), c.SetIY(0x6789), c.SP = 0x789A, c.WZ = 0x89AB;
  c.PC = 0x1000, c.I = 0x3F, c.R = 0x55, c.IFF1 = c.IFF2 = true, c.IM = 2, c.Halted = true;
  m->io.Out(0x7FFD, 0x3F);  // bank 7 at the top, screen 7, ROM 1, locked
  m->io.Out(0xFFFD, 7);
  // Keyboard rows are active low: 0x1E holds the key of bit 0 down, and a released row reads 0x1F.
  m->io.keyboard[3] = 0x1E;
  // The processor's own count must run on through a reset, while the machine's cycleCount and
  // frameCount return to 0.
  const u64 cycles = c.Cycles;
  m->Reset();
  EXPECT_EQ(c.AF(), 0x1234);
  EXPECT_EQ(c.BC(), 0x2345);
  EXPECT_EQ(c.DE(), 0x3456);
  EXPECT_EQ(c.HL(), 0x4567);
  EXPECT_EQ(c.IX(), 0x5678);
  EXPECT_EQ(c.IY(), 0x6789);
  EXPECT_EQ(c.SP, 0x789A);
  EXPECT_EQ(c.WZ, 0x89AB);
  EXPECT_EQ(c.Cycles, cycles);
  EXPECT_EQ(c.PC, 0);
  EXPECT_EQ(c.I, 0);
  EXPECT_EQ(c.R, 0);
  EXPECT_FALSE(c.IFF1 || c.IFF2 || c.Halted);
  EXPECT_EQ(c.IM, 0);
  EXPECT_EQ(m->cycleCount, 0);
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->io.ayRegister, 0);
  EXPECT_EQ(m->io.keyboard[3], 0x1F);
  EXPECT_EQ(m->memory.romBank(), 0);
  EXPECT_EQ(m->memory.screenBank(), 5);
  EXPECT_FALSE(m->memory.pagingLocked());
  // A locked machine would ignore this write, so reaching bank 3 proves that the lock was really
  // lifted.
  m->io.Out(0x7FFD, 0x03);
  EXPECT_EQ(m->memory.ramBankTop(), 3);
}

TEST(Models, FailedSwitchLeavesThePreviousModelRunning) {
  RomFolder roms;
  RomFolder bad;
  bad.write("ts2068-1.rom", std::vector<u8>(16384, 0));  // the extension ROM is 8 KB
  bad.write("128-1.rom", std::vector<u8>(100, 0));
  bad.write("48.rom", std::vector<u8>(5, 0));
  for (const char* from : {"48k", "next"}) {
    for (const char* to : {"ts2068", "128k", "48k"}) {
      SCOPED_TRACE(std::string(from) + " to " + to);
      auto m = NewTarvo(kAudioBackendSilent);
      ASSERT_TRUE(loadModelROMs(*m, from, roms.path).loaded);
      // The first ROM byte shows whether a refused load has already overwritten anything.
      // LoadTS2068ROMBytes, for one, checks both sizes before it copies either image.
      const u8 rom0 = m->memory.rom[0][0];
      const ModelLoad r = loadModelROMs(*m, to, bad.path);
      EXPECT_TRUE(r.known);
      EXPECT_FALSE(r.loaded);
      // A Next also reports itself as a +3 and a 128K, so those flags are expected exactly when
      // the start model was the Next.
      const bool next = std::string_view(from) == "next";
      EXPECT_EQ(m->memory.isNext(), next);
      EXPECT_EQ(m->cpu.Z80N, next);
      EXPECT_FALSE(m->memory.isTS2068());
      EXPECT_EQ(m->memory.isPlus3(), next);
      EXPECT_EQ(m->is128K, next);
      EXPECT_EQ(m->memory.rom[0][0], rom0);
      // Loading a TS2068 clears contention, so a delay function still in place shows that the
      // failed switch stopped before that step.
      EXPECT_TRUE(static_cast<bool>(m->cpu.ContendedMemDelay));
    }
  }
}

TEST(Models, KeysLabelsAndLoaderErrors) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  // Model keys are case-sensitive: "48K" is unknown, which differs from a known model whose ROMs
  // fail to load.
  const ModelLoad unknown = loadModelROMs(*m, "48K", roms.path);
  EXPECT_EQ(unknown.label, "");
  EXPECT_FALSE(unknown.known || unknown.loaded);
  EXPECT_EQ(loadModelROMs(*m, "plus2a", roms.path).label, "Spectrum +2A (+3 ROM, no floppy controller)");
  EXPECT_EQ(m->io.In(0x2FFD), 0xFF);  // no floppy controller

  const std::vector<u8> k16(16384), k8(8192), five(5);
  EXPECT_EQ(m->LoadROMBytes(five).error().Message(), "ROM image must be 16384, 32768 or 65536 bytes, got 5");
  EXPECT_EQ(m->Load128KROMBytes(five, k16).error().Message(), "ROM 0 must be 16384 bytes, got 5");
  EXPECT_EQ(m->Load128KROMBytes(k16, k8).error().Message(), "ROM 1 must be 16384 bytes, got 8192");
  EXPECT_EQ(m->LoadTS2068ROMBytes(k8, k8).error().Message(), "TS2068 Home ROM must be 16384 bytes, got 8192");
  EXPECT_EQ(m->LoadTS2068ROMBytes(k16, k16).error().Message(), "TS2068 Extension ROM must be 8192 bytes, got 16384");
  EXPECT_TRUE(m->isPlus3);  // still the +2A

  // +3 banks are cut at or padded to 16 KB.
  std::vector<u8> longer(20000, 0x11), shorter(10000, 0x22);
  ASSERT_TRUE(m->LoadPlus3ROMBytes(longer, shorter, k16, k16).has_value());
  EXPECT_EQ(m->memory.rom[0][16383], 0x11);
  EXPECT_EQ(m->memory.rom[1][9999], 0x22);
  EXPECT_EQ(m->memory.rom[1][10000], 0x00);
}

TEST(Models, ROMOverrides) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  ASSERT_TRUE(loadModelROMs(*m, "128k", roms.path).loaded);
  const std::vector<u8> k16(16384, 0x77), k8(8192, 0x66);
  EXPECT_EQ(m->OverrideROMBankBytes(2, k16).error().Message(), "rom bank 2 not valid for this model (valid range: 0-1)");
  // The bank number is refused before the file matters: the error speaks of the range, not of the
  // file "x".
  EXPECT_EQ(m->OverrideROMBank(-1, "x").error().Message(), "rom bank -1 not valid for this model (valid range: 0-1)");
  EXPECT_FALSE(m->customROM);
  ASSERT_TRUE(m->OverrideROMBankBytes(1, k16).has_value());
  EXPECT_EQ(m->memory.rom[1][0], 0x77);

  ASSERT_TRUE(loadModelROMs(*m, "ts2068", roms.path).loaded);
  // Cleared by hand, so that the flag checked below can only come from the TS2068 override. A
  // wrong size for a valid bank sets customROM although the override fails, whereas a bank out of
  // range leaves it alone.
  m->customROM = false;
  EXPECT_EQ(m->OverrideROMBankBytes(1, k16).error().Message(),
            "TS2068 Extension ROM (bank 1) must be 8192 bytes, got 16384");
  EXPECT_TRUE(m->customROM);
  ASSERT_TRUE(m->OverrideROMBankBytes(1, k8).has_value());
  EXPECT_EQ(m->memory.ts2068ExtROM[0], 0x66);
}

TEST(Names, EscapeModeAndMicrodigitalLanguage) {
  // Escape names must match in case, so "On" is refused, while an empty text is accepted as off. A
  // refused name also gives 0, so callers must look at the flag to tell the two apart.
  const std::tuple<const char*, int, bool> escapes[] = {
      {"", 0, true}, {"off", 0, true}, {"close", 1, true}, {"query", 2, true}, {"on", 3, true}, {"On", 0, false}};
  for (auto [text, mode, ok] : escapes) {
    const auto [m, good] = parseEscapeMode(text);
    EXPECT_EQ(m.value, mode) << text;
    EXPECT_EQ(good, ok) << text;
  }
  // A value outside the known modes prints as "off".
  EXPECT_EQ(escapeMode{7}.String(), "off");
  EXPECT_EQ(escapeMode{2}.String(), "query");
  // Language names, unlike escape names, are trimmed and matched without regard to case, but only
  // as a whole: "pt-br" is refused despite starting with "pt".
  const std::tuple<const char*, int, bool> langs[] = {
      {" PT ", 1, true}, {"portuguese", 1, true}, {"es", 0, true}, {"Spanish", 0, true}, {"pt-br", 0, false}};
  for (auto [text, lang, ok] : langs) EXPECT_EQ(parseMicrodigitalLanguage(text), std::pair(lang, ok)) << text;
}

}  // namespace
}  // namespace tarvo
