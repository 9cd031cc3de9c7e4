// The +3 with its real ROMs and the floppy drive: the menu with every kind of
// drive, a program saved to a blank disk and loaded back, and the Loader's
// report after a program from tape.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/autorun.hpp"
#include "app/typing/typing_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

const std::string kRoms = std::string(TARVO_SHARED_DIR) + "/roms";

bool haveROMs() {
  for (const char* f : {"plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"})
    if (!std::filesystem::exists(kRoms + "/" + f)) return false;
  return true;
}

// A +3 with its drive, from the shared ROMs.
std::unique_ptr<Tarvo> plus3() {
  auto m = NewTarvo(kAudioBackendSilent);
  InstallDrive(*m);
  EXPECT_TRUE(loadModelROMs(*m, "plus3", kRoms).loaded);
  m->cpu.Reset();
  return m;
}

std::string screenText(const Tarvo& m) {
  std::string all;
  for (int r = 0; r < 24; r++) all += ScreenTextRow(m, 3, 0x3D00, r) + "\n";
  return all;
}

using test::PressKey;
using test::TypeText;

TEST(Plus3Disk, TheMenuComesUpWithEveryDrive) {
  if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in " << kRoms;
  test::TempDir dir("plus3");
  Disk formatted = test::plus3Disk();
  for (DiskTrack& t : formatted.Tracks)
    for (DiskSector& s : t.Sectors) std::fill(s.Data.begin(), s.Data.end(), 0xE5);
  const std::string dsk = dir.Write("small.dsk", *formatted.Serialize());
  for (std::string_view drive : {"empty", "blank", "dsk"}) {
    SCOPED_TRACE(drive);
    auto m = plus3();
    FDC765* f = fdcOf(m->io);
    ASSERT_NE(f, nullptr);
    if (drive == "blank") f->CreateBlankDisk();
    if (drive == "dsk") {
      ASSERT_TRUE(LoadDisk(m->io, dsk).has_value());
    }
    RunFrames(*m, 150);
    const std::string screen = screenText(*m);
    EXPECT_NE(screen.find("+3 BASIC"), std::string::npos) << screen;
  }
}

// The Loader first boots from the disk (the +3 ROM's DOS BOOT, then LOAD
// "disk") and, when that fails, loads from tape without clearing the error
// the disk attempt left (ROM 1 at 0x1397 reads ERR_NR, 0x13AD goes on to the
// tape). A program from tape that runs to its end then ends with that
// report: "Drive not ready" for an empty drive (the controller says not
// ready), "File not found" for a disk without the file; a +2A, which has no
// controller to ask, tries no disk and reports "0 OK".
TEST(Plus3Disk, TheLoadersReportAfterATapeProgramIsItsDiskAttempts) {
  if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in " << kRoms;
  struct Case {
    const char* name;
    bool drive, blank;
    std::string report;
  };
  const Case cases[] = {
      {"+3, empty drive", true, false, "Drive not ready, 20:1"},
      {"+3, blank disk", true, true, "File not found, 20:1"},
      {"+2A", false, false, "0 OK, 20:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = NewTarvo(kAudioBackendSilent);
    if (c.drive) InstallDrive(*m);
    ASSERT_TRUE(loadModelROMs(*m, c.drive ? "plus3" : "plus2a", kRoms).loaded);
    m->cpu.Reset();
    if (c.blank) fdcOf(m->io)->CreateBlankDisk();
    InstallTape(*m);
    ASSERT_TRUE(AutorunBASIC(*m, "p", "10 PRINT \"AUTORUN OK\"\n20 BORDER 2\n", c.drive ? "plus3" : "plus2a"));
    for (int f = 0; f < 3000 && m->autorun; f++) m->RunFrame();
    ASSERT_EQ(m->autorun, nullptr) << "the autorun is still pending";
    std::string screen;
    for (int f = 0; f < 1500 && screen.find(", 20:1") == std::string::npos; f += 10) {
      RunFrames(*m, 10);
      screen = screenText(*m);
    }
    EXPECT_NE(screen.find("AUTORUN OK"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.report), std::string::npos) << screen;
  }
}

TEST(Plus3Disk, AProgramSavedToABlankDiskNamesTheMachineWhenLoaded) {
  if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in " << kRoms;
  auto m = plus3();
  FDC765& f = *fdcOf(m->io);
  f.CreateBlankDisk();
  RunFrames(*m, 150);
  PressKey(*m, "down");  // from Loader to +3 BASIC
  TypeText(*m, "\n");
  TypeText(*m, "10 print 1\n");
  TypeText(*m, "save \"t\"\n", 400);
  EXPECT_TRUE(f.diskModified_) << screenText(*m);
  // The directory (cylinder 1, R 1) holds T.
  const auto dir = f.sectorBytes(1, 0, 1);
  ASSERT_TRUE(dir.has_value());
  bool found = false;
  for (std::size_t e = 0; e + 32 <= dir->size(); e += 32)
    if ((*dir)[e] == 0 && std::string(dir->begin() + e + 1, dir->begin() + e + 12) == "T          ") found = true;
  EXPECT_TRUE(found) << screenText(*m);
  EXPECT_EQ(m->FirstProgram(), "");

  // The first key after the report has the editor redraw the screen, during
  // which further keys are lost: a blank, then the command.
  TypeText(*m, " ", 50);
  TypeText(*m, "load \"t\"\n", 150);
  EXPECT_EQ(m->FirstProgram(), "T") << screenText(*m);
}

// F1 and the keys typed at once after it, as the window gets them: the +3
// tests its memory reading no keyboard, then looks for its drive for some
// two seconds reading it, and only then shows its menu. The menu's choice
// and the line typed after it wait for the menu and the editor.
TEST(Plus3Disk, KeysTypedAsItRestartsReachItsMenuAndEditor) {
  if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in " << kRoms;
  auto m = plus3();
  fdcOf(m->io)->CreateBlankDisk();
  test::NoMedia media;
  MachineInputState mi(media.files());
  gfx::InputState in;
  const SDL_Keycode keys[] = {SDLK_F1, SDLK_DOWN, SDLK_RETURN, SDLK_4,     SDLK_0, SDLK_SPACE,
                              SDLK_r,  SDLK_e,    SDLK_m,      SDLK_SPACE, SDLK_x, SDLK_RETURN};
  // At the menu after 250 frames; then a key every 4 frames, held for one.
  for (int frame = 0; frame < 700; frame++) {
    in.BeginFrame();
    const int k = (frame - 250) / 4;
    if (frame >= 250 && k < int(std::size(keys)) && (frame - 250) % 4 < 2) {
      SDL_Event e{};
      e.type = (frame - 250) % 4 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym = keys[k];
      in.Handle(e);
    }
    handleHostInput(*m, mi, nullptr, in);
    m->RunFrame();
  }
  EXPECT_EQ(ScreenTextRow(*m, 3, 0x3D00, 0), "  40 REM x" + std::string(22, ' ')) << screenText(*m);
  EXPECT_EQ(ScreenTextRow(*m, 3, 0x3D00, 21).substr(0, 8), "+3 BASIC") << screenText(*m);
}

}  // namespace
}  // namespace tarvo
