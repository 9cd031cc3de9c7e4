/*
 * Checks a whole machine without a window: what its screen shows after booting, what a reset keeps
 * and clears, how model switches and ROM images succeed or are refused, where contention delays
 * apply, and how a display is handed over. The boot test runs real ROM images and is skipped
 * without them, while the reset and model tests build small ROM files in a temporary folder.
 * Several tests go on using a machine after it refused something, because a refusal that changed
 * the machine is a failure too. No machine is shared between tests.
 */
#include "app/machine/machine.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/machine/contention.hpp"
#include "app/machine/display.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

const std::string kROMs = std::string(TARVO_SHARED_DIR) + "/roms";

// The whole screen as one string, with a line break before and after each row, so that a search
// for break, row, break matches a complete row and not a part of one.
std::string screenText(const Tarvo& m) {
  std::string all = "\n";
  for (int r = 0; r < 24; r++) all += ScreenTextRow(m, BasicROMBank(m), 0x3D00, r) + "\n";
  return all;
}

TEST(Boot, RealROMsReachTheirFirstScreen) {
  // The 48K image stands for the whole folder: once it is there, a model that cannot be made fails
  // the test instead of skipping it.
  if (!std::filesystem::exists(kROMs + "/48.rom")) GTEST_SKIP() << "no ROM images in " << kROMs;
  struct Case {
    const char* model;
    int frames;
    std::vector<std::string> rows;  // whole text rows of the screen
  };
  // The screen is read once, after the last frame, so the frame count must cover the model's
  // start-up. Rows are written at their full 32 columns, trailing blanks included, because they
  // are compared whole.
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

TEST(Reset, KeepsRegistersClearsControlStateAndUnlocksPaging) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  RunFrames(*m, 2);
  z80::Z80& c = m->cpu;
  // Each register gets a value of its own, so a register that was cleared or mixed up with another
  // shows in the checks below.
  c.SetAF(0x1234), c.SetBC(0x2345), c.SetDE(0x3456), c.SetHL(0x4567);
  c.SetIX(0x5678), c.SetIY(0x6789), c.SP = 0x789A, c.WZ = 0x89AB;
  c.PC = 0x1000, c.I = 0x3F, c.R = 0x55, c.IFF1 = c.IFF2 = true, c.IM = 2, c.Halted = true;
  m->io.Out(0x7FFD, 0x3F);  // bank 7 at the top, screen 7, ROM 1, locked
  m->io.Out(0xFFFD, 7);
  // Key lines are active low: 0x1E has bit 0 clear, which is one key held down. The reset has to
  // let it go, giving 0x1F.
  m->io.keyboard[3] = 0x1E;
  // The processor's cycle counter must run on through the reset, unlike the machine's cycleCount
  // and frameCount, which start again at 0.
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
  // Shows that the lock is really gone and not just reported so: SetPaging ignores a write while
  // paging is locked, and the top bank would stay at 0 instead of 3.
  m->io.Out(0x7FFD, 0x03);
  EXPECT_EQ(m->memory.ramBankTop(), 3);
}

TEST(Models, FailedSwitchLeavesThePreviousModelRunning) {
  RomFolder roms;
  // This folder starts out complete and then has one file per target model replaced by one of the
  // wrong size. The 128K and TS2068 pairs keep a good first file, so a loader that changes the
  // machine before checking both would be caught.
  RomFolder bad;
  bad.write("ts2068-1.rom", std::vector<u8>(16384, 0));  // the extension ROM is 8 KB
  bad.write("128-1.rom", std::vector<u8>(100, 0));
  bad.write("48.rom", std::vector<u8>(5, 0));
  for (const char* from : {"48k", "next"}) {
    for (const char* to : {"ts2068", "128k", "48k"}) {
      SCOPED_TRACE(std::string(from) + " to " + to);
      auto m = ModelMachine(roms, from);
      const u8 rom0 = m->memory.rom[0][0];
      const ModelLoad r = loadModelROMs(*m, to, bad.path);
      // The two results differ here: the model key is a valid one, but its ROMs did not go in.
      EXPECT_TRUE(r.known);
      EXPECT_FALSE(r.loaded);
      // The Next also counts as a 128K and a +3 class machine, so this one value is what the Next,
      // Z80N, +3 and 128K checks expect. Coming from the 48K, all of them are false.
      const bool next = std::string_view(from) == "next";
      EXPECT_EQ(m->memory.isNext(), next);
      EXPECT_EQ(m->cpu.Z80N, next);
      EXPECT_FALSE(m->memory.isTS2068());
      EXPECT_EQ(m->memory.isPlus3(), next);
      EXPECT_EQ(m->is128K, next);
      EXPECT_EQ(m->memory.rom[0][0], rom0);
      EXPECT_TRUE(static_cast<bool>(m->cpu.ContendedMemDelay));
    }
  }
}

TEST(Models, KeysLabelsAndLoaderErrors) {
  RomFolder roms;
  auto m = NewTarvo(kAudioBackendSilent);
  // Model keys are case-sensitive: "48k" is one, "48K" is not, and an unknown key gives an empty
  // label.
  const ModelLoad unknown = loadModelROMs(*m, "48K", roms.path);
  EXPECT_EQ(unknown.label, "");
  EXPECT_FALSE(unknown.known || unknown.loaded);
  EXPECT_EQ(loadModelROMs(*m, "plus2a", roms.path).label, "Spectrum +2A (+3 ROM, no floppy controller)");
  EXPECT_EQ(m->io.In(0x2FFD), 0xFF);  // no floppy controller

  const std::vector<u8> k16(16384), k8(8192), five(5);
  // Each refusal names the image at fault and the size it got. Where two images are passed, the
  // wrong one is first in one call and second in the other, so both checks are reached.
  EXPECT_EQ(m->LoadROMBytes(five).error().Message(), "ROM image must be 16384, 32768 or 65536 bytes, got 5");
  EXPECT_EQ(m->Load128KROMBytes(five, k16).error().Message(), "ROM 0 must be 16384 bytes, got 5");
  EXPECT_EQ(m->Load128KROMBytes(k16, k8).error().Message(), "ROM 1 must be 16384 bytes, got 8192");
  EXPECT_EQ(m->LoadTS2068ROMBytes(k8, k8).error().Message(), "TS2068 Home ROM must be 16384 bytes, got 8192");
  EXPECT_EQ(m->LoadTS2068ROMBytes(k16, k16).error().Message(), "TS2068 Extension ROM must be 8192 bytes, got 16384");
  EXPECT_TRUE(m->isPlus3);  // still the +2A

  // +3 banks are cut at or padded to 16 KB.
  std::vector<u8> longer(20000, 0x11), shorter(10000, 0x22);
  // The bytes tested sit at the edges: 20,000 bytes are cut so that offset 16383 is still the
  // image's, and 10,000 bytes fill offsets 0 to 9999, with zeros from 10000 on.
  ASSERT_TRUE(m->LoadPlus3ROMBytes(longer, shorter, k16, k16).has_value());
  EXPECT_EQ(m->memory.rom[0][16383], 0x11);
  EXPECT_EQ(m->memory.rom[1][9999], 0x22);
  EXPECT_EQ(m->memory.rom[1][10000], 0x00);
}

TEST(Models, ROMOverrides) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  const std::vector<u8> k16(16384, 0x77), k8(8192, 0x66);
  // A 128K has ROM banks 0 and 1, so 2 is the first number past the range.
  EXPECT_EQ(m->OverrideROMBankBytes(2, k16).error().Message(),
            "rom bank 2 not valid for this model (valid range: 0-1)");
  // The range error comes back although "x" names no image, so the bank is checked before the
  // file.
  EXPECT_EQ(m->OverrideROMBank(-1, "x").error().Message(), "rom bank -1 not valid for this model (valid range: 0-1)");
  EXPECT_EQ(m->OverrideROMBank(0, "/nonexistent/rom").error().Message(),
            "error reading ROM bank 0 override /nonexistent/rom: open /nonexistent/rom: no such file or directory");
  // Reading this device would never come to an end, so it has to be refused by its type and not by
  // its size.
  EXPECT_EQ(m->OverrideROMBank(0, "/dev/zero").error().Message(),
            "error reading ROM bank 0 override /dev/zero: open /dev/zero: is a device, not a regular file");
  EXPECT_FALSE(m->customROM);
  ASSERT_TRUE(m->OverrideROMBankBytes(1, k16).has_value());
  EXPECT_EQ(m->memory.rom[1][0], 0x77);

  ASSERT_TRUE(loadModelROMs(*m, "ts2068", roms.path).loaded);
  // Cleared by hand, so that the checks below show what the refused and the accepted override each
  // do to the flag.
  m->customROM = false;
  EXPECT_EQ(m->OverrideROMBankBytes(1, k16).error().Message(),
            "TS2068 Extension ROM (bank 1) must be 8192 bytes, got 16384");
  EXPECT_FALSE(m->customROM) << "a refused image leaves the machine as it was";
  // On the TS2068 bank 1 means the 8 KB extension ROM, so the bytes land in ts2068ExtROM and not
  // in rom[1].
  ASSERT_TRUE(m->OverrideROMBankBytes(1, k8).has_value());
  EXPECT_TRUE(m->customROM);
  EXPECT_EQ(m->memory.ts2068ExtROM[0], 0x66);
}

TEST(Names, EscapeModeAndMicrodigitalLanguage) {
  // Empty text means off. Matching is exact, so "On" is refused and comes back as mode 0 with
  // false.
  const std::tuple<const char*, int, bool> escapes[] = {{"", 0, true},      {"off", 0, true}, {"close", 1, true},
                                                        {"query", 2, true}, {"on", 3, true},  {"On", 0, false}};
  for (auto [text, mode, ok] : escapes) {
    const auto [m, good] = parseEscapeMode(text);
    EXPECT_EQ(m.value, mode) << text;
    EXPECT_EQ(good, ok) << text;
  }
  // A value outside the known modes prints as "off".
  EXPECT_EQ(escapeMode{7}.String(), "off");
  EXPECT_EQ(escapeMode{2}.String(), "query");
  // Here blanks around the word and its case do not matter. Refused text gives 0, the same number
  // as Spanish, so only the flag tells them apart.
  const std::tuple<const char*, int, bool> langs[] = {
      {" PT ", 1, true}, {"portuguese", 1, true}, {"es", 0, true}, {"Spanish", 0, true}, {"pt-br", 0, false}};
  for (auto [text, lang, ok] : langs) EXPECT_EQ(parseMicrodigitalLanguage(text), std::pair(lang, ok)) << text;
}

// The installed hooks answer what the contention functions say, at every
// T-state of two frames after the frame's origin (the second covers the
// overshoot of a frame's last instruction), for the three timings, on the
// 48K memory map (0x4000-0x7FFF contended). A port hook answers the delay at
// the T-state asked, whatever the port: the processor picks the T-states.
TEST(Contention, InstalledHooksMatchTheTiming) {
  auto m = NewTarvo(kAudioBackendSilent);
  // An origin other than 0 makes a hook fail if it takes the processor's cycle count for the
  // T-state within the frame.
  m->frameOrigin = 123456;
  struct Case {
    const char* name;
    void (Tarvo::*setup)();
    int (*delay)(i64);
    bool ports;
  };
  const Case cases[] = {
      {"48K", &Tarvo::setupContention48, contentionDelay48, true},
      {"128K", &Tarvo::setupContention128, contentionDelay128, true},
      {"+3", &Tarvo::setupContentionPlus3, contentionDelayPlus3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ((*m).*k.setup)();
    // The +3 timing delays memory accesses alone, so it must leave no port hook installed and
    // internal cycles uncharged, even though the 128K setup ran just before on the same machine.
    EXPECT_EQ(bool(m->cpu.ContendedIODelay), k.ports);
    EXPECT_EQ(m->cpu.ContendInternalCycles, k.ports);
    for (i64 t = 0; t < 2 * 70908; t++) {
      const u64 c = m->frameOrigin + static_cast<u64>(t);
      // Both ends of the contended 16 KB, the first address above it, and the starts of the ROM
      // and of the top slot. 0x7FFF & 0xC000 is 0x4000, so it is delayed; 0x8000 keeps its own top
      // bits and is not.
      for (u16 a : {u16{0x4000}, u16{0x7FFF}, u16{0x8000}, u16{0x0000}, u16{0xC000}}) {
        const int want = (a & 0xC000) == 0x4000 ? k.delay(t) : 0;
        ASSERT_EQ(m->cpu.ContendedMemDelay(a, c), want) << " t=" << t << " a=" << a;
      }
      if (k.ports) {
        ASSERT_EQ(m->cpu.ContendedIODelay(0x00FF, c), k.delay(t)) << " t=" << t;
      }
    }
  }
}

// A display that records what the machine hands it.
struct RecordingDisplay final : Display, BlankRenderer {
  VideoRenderer* renderer = nullptr;
  // Normal and blank pictures are counted apart, so a test can tell which of the two the machine
  // asked for.
  int renders = 0, blanks = 0, sizeUpdates = 0;
  SpectrumIO* io = nullptr;
  void Render(bool, SpectrumMemory&, SpectrumScreen&, SpectrumIO&) override { renders++; }
  void RenderBlank() override { blanks++; }
  void SetAudioManager(AudioWrapper*) override {}
  void SetBorderChanges(std::span<const BorderChange>, u64, i64, BeamTiming) override {}
  void SetSpectrumIO(SpectrumIO* p) override { io = p; }
  void SetVideoRenderer(VideoRenderer* r) override { renderer = r; }
  void UpdateWindowSize() override { sizeUpdates++; }
};

TEST(Display, RendererSelectionAndHandOver) {
  auto m = NewTarvo(kAudioBackendSilent);
  RecordingDisplay d;
  m->SetDisplay(&d);
  EXPECT_EQ(d.io, &m->io);
  EXPECT_EQ(d.renderer, nullptr);  // no renderer chosen by name yet
  // An unknown name is refused and the renderer in use stays, still without a name and not marked
  // as selected.
  EXPECT_FALSE(m->SelectVideoRenderer("mode-tarvo-01").has_value());
  EXPECT_EQ(m->videoRenderer->Name(), "");
  EXPECT_FALSE(m->rendererSelected);
  // A choice made while a display is attached reaches that display at once.
  ASSERT_TRUE(m->SelectVideoRenderer("mode-timex-001-hicolour").has_value());
  EXPECT_EQ(d.renderer->Name(), "mode-timex-001-hicolour");

  RecordingDisplay second;
  m->SetDisplay(&second);
  EXPECT_EQ(second.renderer, m->videoRenderer);  // chosen by name: passed on
  // The first call draws a running machine and the second a stopped one, which gives one normal
  // picture and one blank.
  m->Render();
  m->stopped = true;
  m->Render();
  EXPECT_EQ(second.renders, 1);
  EXPECT_EQ(second.blanks, 1);
  EXPECT_EQ(second.sizeUpdates, 2);
  EXPECT_EQ(m->DecodeDisplay().width, m->videoRenderer->Dimensions().width);  // a stopped machine still decodes
  // Without a display, Render has to return without touching one, and the display that was taken
  // off gets no further pictures.
  m->SetDisplay(nullptr);
  m->Render();
  EXPECT_EQ(second.renders, 1);
}

}  // namespace
}  // namespace tarvo
