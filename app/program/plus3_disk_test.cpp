// The +3 with its real ROMs and the floppy drive: the menu with every kind of
// drive, and a program saved to a blank disk and loaded back.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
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

}  // namespace
}  // namespace tarvo
