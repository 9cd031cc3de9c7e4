/*
 * Checks live model switching and the loading of one custom ROM against machines built from a
 * temporary ROM folder. The tests leave marks in a machine, such as a byte at 0x8000 or a program
 * counter of 0x1234, run the switch and read the marks back to tell a wiped machine from an
 * untouched one. Log text and notices are compared too, so a change of wording in either channel
 * shows up here. Two tests move the process into a folder of their own, because the switch also
 * searches the working folder; that setting is shared by the whole process.
 */
#include "app/deck/model_switch.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/disk/fdc.hpp"
#include "app/link/link.hpp"
#include "app/machine/input_modes.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "assets/roms/romset.hpp"
#include "base/log_capture_testing.hpp"

namespace tarvo {
namespace {

// A machine of the model whose notices are kept.
struct Noticed {
  std::unique_ptr<Tarvo> m;
  std::vector<std::string> notices;
  Noticed(const RomFolder& roms, std::string_view model) : m(ModelMachine(roms, model)) {
    // The callback holds the address of this object, so a Noticed must stay where it was made. It
    // is attached once ModelMachine has returned, so notices given while the machine is being
    // built are not collected.
    m->OnNotice = [this](std::string_view s) { notices.emplace_back(s); };
  }
};

// Runs with the working folder at path, where the switch's "rom" folder is
// looked for, and puts the old one back.
struct InFolder {
  // Initialised before the constructor's body runs, so it holds the old folder by the time the
  // body changes it.
  std::filesystem::path was = std::filesystem::current_path();
  explicit InFolder(const std::string& path) { std::filesystem::current_path(path); }
  ~InFolder() { std::filesystem::current_path(was); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
};

TEST(SwitchModelLive, RefusalsChangeNothing) {
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  // Two marks that a wipe and a reset would clear: one byte of RAM and the program counter.
  m.memory.Write(0x8000, 0x5A);
  m.cpu.PC = 0x1234;
  // The working folder's rom folder, where a switch looks when the custom
  // folder's files do not load, holds a TS2068 home ROM cut short, found
  // before the built-in one, and neither the Spanish 48K's ROM nor a usable
  // 48K ROM to stand in for it. The custom folder is that same folder.
  test::TempDir work("switch-work");
  // The three files get different wrong lengths, 100, 200 and 300 bytes, so the number in a
  // message tells which of them was turned down.
  std::filesystem::create_directory(work / "rom");
  (void)work.Write("rom/ts2068-0.rom", std::vector<u8>(100, 0));
  (void)work.Write("rom/48.rom", std::vector<u8>(200, 0));
  (void)work.Write("rom/48-spanish.rom", std::vector<u8>(300, 0));
  // Declared after work and so destroyed before it: the process has left the folder by the time
  // work ends.
  const InFolder in(work.Path());
  test::TempDir empty("empty-roms");
  struct Case {
    std::string key, folder, line, notice;
  };
  // The reason is written once and used three times: in the log line, in the notice and in the
  // error of modelCanRun.
  const std::string ts = "ts2068-0.rom: TS2068 Home ROM must be 16384 bytes, got 100";
  const std::string es =
      "48-spanish.rom: ROM image must be 16384 bytes, got 300; nor could those of the 48K stand in (48.rom: ROM image "
      "must be 16384 bytes, got 200)";
  const Case cases[] = {
      {"pentagon", roms.path, "Menu bar: unknown model \"pentagon\", not switching\n",
       "There is no model called \"pentagon\": the machine is as it was"},
      {"ts2068", work / "rom",
       "Menu bar: failed to load ROM set for ts2068 (" + ts + "), keeping the previous model running\n",
       "The ROMs of the ts2068 could not be loaded (" + ts + "): the machine is as it was"},
      {"spanish48k", empty.Path(),
       "Menu bar: failed to load ROM set for spanish48k (" + es + "), keeping the previous model running\n",
       "The ROMs of the spanish48k could not be loaded (" + es + "): the machine is as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // One machine serves all the cases, so the notices of the case before must go first.
    n.notices.clear();
    test::LogCapture out;
    EXPECT_FALSE(switchModelLive(m, c.key, c.folder));
    EXPECT_EQ(out.text(), c.line);
    // Comparing the whole list also catches a second, unwanted notice.
    EXPECT_EQ(n.notices, std::vector<std::string>{c.notice});
    EXPECT_EQ(m.memory.Read(0x8000), 0x5A);
    EXPECT_EQ(m.cpu.PC, 0x1234);
    EXPECT_FALSE(m.memory.is128K());
    EXPECT_FALSE(m.memory.isTS2068());
    // The query has to refuse for the same reason as the switch, but without the words about the
    // machine that the log line and notice add.
    auto can = modelCanRun(c.key, c.folder);
    ASSERT_FALSE(can);
    EXPECT_EQ(can.error().Message(), c.key == "pentagon" ? "there is no model called \"pentagon\""
                                                         : "the ROMs of the " + c.key + " could not be loaded (" +
                                                               (c.key == "ts2068" ? ts : es) + ")");
  }
}

// A Spanish model without its ROMs (in neither the folder nor the built-in
// set) becomes that model running its English counterpart's ROMs, and says
// which on the console and in the notice.
TEST(SwitchModelLive, ASpanishModelWithoutItsROMsRunsItsCounterpartsAndSaysSo) {
  if (BuiltInROM("rom/128-spanish-0.rom")) GTEST_SKIP() << "the Spanish 128K's ROMs are built in";
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  test::TempDir work("switch-work");
  // The new folder has no "rom" folder in it, which makes the expected "not found on disk" true
  // wherever the tests are started from.
  const InFolder in(work.Path());
  test::LogCapture out;
  ASSERT_TRUE(switchModelLive(m, "spanish128k", roms.path));
  const std::string why =
      "runs the ROMs of the 128K (Sinclair): its own could not be loaded (128-spanish-0.rom: not found on disk at "
      "rom/128-spanish-0.rom, and not in the embedded set)";
  EXPECT_EQ(n.notices, std::vector<std::string>{"Switched to the Spanish 128K, which " + why});
  // Searched for rather than compared whole, because loading may log lines of its own around these
  // two.
  EXPECT_NE(out.text().find("Switched to Spanish 128K\nSpanish 128K " + why + "\n"), std::string::npos) << out.text();
  EXPECT_TRUE(m.memory.is128K());
  EXPECT_FALSE(m.memory.isPlus3());
  const auto built = BuiltInROM("rom/128-0.rom");
  ASSERT_TRUE(built.has_value());
  // Shows that the counterpart's ROM really is in bank 0, and not just named in the message. The
  // comparison runs over the length of the built-in image.
  EXPECT_TRUE(std::equal(built->begin(), built->end(), m.memory.rom[0].begin()));
  auto can = modelCanRun("spanish128k", roms.path);
  ASSERT_TRUE(can);
  EXPECT_EQ(can->standIn, "128k");
}

TEST(SwitchModelLive, A48KBecomesAPlus3) {
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  // The drive is there before the switch, so the 48K starts with a controller that the +3 can take
  // over.
  InstallDrive(m);
  m.memory.Write(0x8000, 0x5A);
  test::LogCapture out;
  ASSERT_TRUE(switchModelLive(m, "plus3", roms.path));
  const std::string text = out.text();
  const auto off = text.find("FDC disabled, hasFDC = false\n");
  const auto done = text.find("Switched to Spectrum +3");
  ASSERT_NE(off, std::string::npos) << text;
  ASSERT_NE(done, std::string::npos) << text;
  // Position 0 means that the controller is turned off before anything else is logged; the loader
  // turns it on again later for the +3.
  EXPECT_EQ(off, 0u) << text;
  EXPECT_NE(text.find("FDC enabled, hasFDC = true"), std::string::npos) << text;  // the loader's own line
  // The text from this point to the end is the one line, so nothing is logged after the switch is
  // announced.
  EXPECT_EQ(text.substr(done), "Switched to Spectrum +3\n");
  EXPECT_EQ(n.notices.back(), "Switched to the Spectrum +3");
  EXPECT_TRUE(m.memory.isPlus3());
  EXPECT_TRUE(m.io.hasFDC);
  EXPECT_EQ(m.memory.Read(0x8000), 0);
  EXPECT_EQ(m.io.joystickMode, int(defaultJoystickModeForModel("plus3")));
}

TEST(SwitchModelLive, APlus3KeepsItsDiskThroughA48K) {
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  InstallDrive(m);
  ASSERT_TRUE(switchModelLive(m, "plus3", roms.path));
  // Kept as a plain pointer, to be compared after two more switches; the machine goes on owning
  // the drive.
  auto* drive = dynamic_cast<FloppyDisk*>(m.io.fdc.get());
  ASSERT_NE(drive, nullptr);
  drive->CreateBlankDisk();
  // What the port gives while the drive answers, for comparison with the same read on the 48K.
  const u8 status = m.io.In(0x2FFD);
  ASSERT_TRUE(switchModelLive(m, "48k", roms.path));
  EXPECT_FALSE(m.io.hasFDC);  // the drive does not answer on a 48K
  EXPECT_NE(m.io.In(0x2FFD), status);
  ASSERT_TRUE(switchModelLive(m, "plus3", roms.path));
  EXPECT_TRUE(m.io.hasFDC);
  // The same address shows that the controller was kept and not made anew, which is why its disk
  // is still in it.
  EXPECT_EQ(m.io.fdc.get(), dynamic_cast<FloppyPorts*>(drive));
  EXPECT_TRUE(drive->diskPresent());
}

TEST(SwitchModelLive, ANextBecomesA128KAndBack) {
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  AttachNext(m);
  ASSERT_TRUE(switchModelLive(m, "next", roms.path));
  EXPECT_TRUE(m.cpu.Z80N);
  EXPECT_EQ(m.io.mouseMode, MouseMode::Kempston);
  // Given 65536 bytes so that finding it empty after the switch proves that the switch cleared it.
  m.memory.nextExtraRAM.assign(1 << 16, 0x77);
  m.memory.Write(0x8000, 0x5A);
  ASSERT_TRUE(switchModelLive(m, "128k", roms.path));
  EXPECT_FALSE(m.cpu.Z80N);
  EXPECT_TRUE(m.memory.nextExtraRAM.empty());
  EXPECT_FALSE(m.memory.isNext());
  // Turned off by hand, so that finding Kempston again below shows that the switch set it and that
  // it is not left over from the first time.
  m.io.mouseMode = MouseMode::None;
  m.memory.Write(0x8000, 0x33);
  ASSERT_TRUE(switchModelLive(m, "next", roms.path));
  EXPECT_TRUE(m.cpu.Z80N);
  EXPECT_EQ(m.memory.Read(0x8000), 0);
  EXPECT_EQ(m.io.mouseMode, MouseMode::Kempston);
}

TEST(SwitchModelLive, ATS2068ShowingHiColourBecomesA48KWithABlackBorder) {
  RomFolder roms;
  Noticed n(roms, "ts2068");
  Tarvo& m = *n.m;
  m.ts2068VideoModeChange(2);
  // Guards the test itself: if the standard renderer were still in place here, the check after the
  // switch would pass without the switch doing anything.
  ASSERT_NE(m.videoRenderer->Name(), "");
  // The border and the bitmap get values other than 0, because 0 is what the wipe has to leave in
  // both.
  m.io.borderColor = 5;
  m.screen.bitmap.fill(0xFF);
  ASSERT_TRUE(switchModelLive(m, "48k", roms.path));
  EXPECT_EQ(m.videoRenderer->Name(), "");
  EXPECT_EQ(m.io.borderColor, 0);
  EXPECT_EQ(m.screen.bitmap[0], 0);
  EXPECT_FALSE(m.memory.isTS2068());
}

TEST(SwitchModelLive, TheSameModelStillWipesAndResets) {
  RomFolder roms;
  Noticed n(roms, "128k");
  Tarvo& m = *n.m;
  m.memory.Write(0x8000, 0x5A);
  // Written straight into the bank: on a 128K the address 0x8000 shows bank 2, so the write above
  // cannot tell whether the other banks are wiped.
  m.memory.ram[3][10] = 0x11;
  m.cpu.PC = 0x1234;
  m.frameCount = 99;
  ASSERT_TRUE(switchModelLive(m, "128k", roms.path));
  EXPECT_EQ(m.memory.Read(0x8000), 0);
  EXPECT_EQ(m.memory.ram[3][10], 0);
  EXPECT_EQ(m.cpu.PC, 0);
  EXPECT_EQ(m.frameCount, 0);
}

// A switched machine times its memory and its frame as a machine set up as
// that model from the start.
TEST(SwitchModelLive, ContentionAndFrameLengthAreTheModels) {
  RomFolder roms;
  // Despite its name, path holds a model key.
  for (const char* path : {"plus3", "ts2068"}) {
    SCOPED_TRACE(path);
    auto m = NewTarvo(kAudioBackendSilent);
    // Going through the 48K first means that timing left over from it would show up as a
    // difference from the machine made directly.
    ASSERT_TRUE(switchModelLive(*m, "48k", roms.path));
    ASSERT_TRUE(switchModelLive(*m, path, roms.path));
    auto direct = ModelMachine(roms, path);
    m->RunFrame();
    direct->RunFrame();
    EXPECT_EQ(m->cyclesPerFrame, direct->cyclesPerFrame);
    // With both origins at 0, the same t means the same place in the frame on both machines.
    m->frameOrigin = direct->frameOrigin = 0;
    // Compares the delay at 0x4000, in screen memory, at each of the 100 T-states from 14300 to
    // 14399. A machine without a delay function counts as having a delay of 0.
    for (u64 t = 14300; t < 14400; t++) {
      const int got = m->cpu.ContendedMemDelay ? m->cpu.ContendedMemDelay(0x4000, t) : 0;
      const int want = direct->cpu.ContendedMemDelay ? direct->cpu.ContendedMemDelay(0x4000, t) : 0;
      ASSERT_EQ(got, want) << "T-state " << t;
    }
  }
  // Back from a TS2068 the frame is the 48K's again.
  auto m = ModelMachine(roms, "48k");
  ASSERT_TRUE(switchModelLive(*m, "ts2068", roms.path));
  // Runs a frame as a TS2068, so that its timing has been in use before the machine goes back.
  m->RunFrame();
  ASSERT_TRUE(switchModelLive(*m, "48k", roms.path));
  m->RunFrame();
  m->RunFrame();
  EXPECT_EQ(m->cyclesPerFrame, kFrame48K);
}

// The machine keeps its link through a switch, and the switch's reset puts
// a latched byte the program never took back in front of the others.
TEST(SwitchModelLive, KeepsTheLinkAndResetsIt) {
  RomFolder roms;
  Noticed n(roms, "48k");
  Tarvo& m = *n.m;
  Link link(0x4000, 0x4001);
  m.io.link = &link;
  link.Send(std::vector<u8>{0x41, 0x42});
  EXPECT_EQ(m.io.ReadPort(0x4001), 1);
  // This read latches 0x41 but does not finish the handshake, so the byte still counts as not
  // taken when the switch resets the link.
  EXPECT_EQ(m.io.ReadPort(0x4000), 0x41);
  ASSERT_TRUE(switchModelLive(m, "128k", roms.path));
  EXPECT_EQ(m.io.link, &link);
  EXPECT_EQ(m.io.ReadPort(0x4001), 1);
  EXPECT_EQ(m.io.ReadPort(0x4000), 0x41);
  // Writing 2 and then 0 to the control port completes the handshake for 0x41; the next byte
  // offered is then 0x42.
  m.io.WritePort(0x4001, 2);
  m.io.WritePort(0x4001, 0);
  EXPECT_EQ(m.io.ReadPort(0x4001), 1);
  EXPECT_EQ(m.io.ReadPort(0x4000), 0x42);
  // The link was declared after the machine and is destroyed first, so the machine must let go of
  // the pointer before that.
  m.io.link = nullptr;
}

TEST(ApplyCustomROMLive, BankChecksAndReset) {
  RomFolder roms;
  std::vector<u8> rom(16384, 0);
  // A single marked byte in an otherwise zero image shows later that this file reached the bank.
  rom[3] = 'X';
  roms.write("x.rom", rom);
  struct Case {
    const char* model;
    int bank;
    std::string line, notice;
    bool reset;
  };
  // Bank 2 is the first one past the 128K's valid range of 0-1, so it is refused and the program
  // counter stays at 0x1234. Bank 0 of the 48K is accepted, and the reset brings the counter to 0.
  const Case cases[] = {
      {"128k", 2, "Menu bar: could not apply x.rom to bank 2: rom bank 2 not valid for this model (valid range: 0-1)\n",
       "x.rom could not be used as ROM bank 2: rom bank 2 not valid for this model (valid range: 0-1)", false},
      {"48k", 0, "Loaded x.rom into ROM bank 0\n", "x.rom is ROM bank 0 now, and the machine is reset", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // A new machine for each case, so neither notices nor ROMs carry over.
    Noticed n(roms, c.model);
    n.m->cpu.PC = 0x1234;
    test::LogCapture out;
    applyCustomROMLive(*n.m, roms.path, "x.rom", c.bank);
    EXPECT_EQ(out.text(), c.line);
    EXPECT_EQ(n.notices, std::vector<std::string>{c.notice});
    EXPECT_EQ(n.m->cpu.PC, c.reset ? 0 : 0x1234);
    if (c.reset) {
      EXPECT_EQ(n.m->memory.rom[0][3], 'X');
    }
  }
}

}  // namespace
}  // namespace tarvo
