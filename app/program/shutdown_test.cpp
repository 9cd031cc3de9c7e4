#include "app/program/shutdown.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/disk/fdc.hpp"
#include "app/machine/machine.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

TEST(Shutdown, StepsRunLastRegisteredFirstAndOnce) {
  ShutdownSteps steps;
  std::string order, told;
  for (const char* name : {"window", "drawer", "sound"})
    steps.add(name, [&order, name] { order += std::string(name) + " "; });
  steps.watch = [&told, &order](std::string_view name) { told += std::string(name) + "@" + std::to_string(order.size()) + " "; };
  steps.runAll();
  steps.runAll();
  EXPECT_EQ(order, "sound drawer window ");
  EXPECT_EQ(told, "sound@0 drawer@6 window@13 ");  // each told just before it runs
}

TEST(StartupNotice, OneNoteIsAToastSeveralAList) {
  struct Case {
    std::vector<std::string> notes;
    StartupNoticeText want;
    std::string toastWithoutBar;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"  ", "\n"}, {}, ""},
      {{" moved 2 snapshots \n"}, {"moved 2 snapshots", "", ""}, ""},
      {{"a", " ", "b c"},
       {"", "NOTICES", "## Found while starting\n\n- a\n- b c"},
       "a; b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.notes));
    const StartupNoticeText got = startupNotice(c.notes);
    EXPECT_EQ(got.toast, c.want.toast);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.text, c.want.text);
    if (!got.text.empty()) {
      EXPECT_EQ(notesAsToast(got), c.toastWithoutBar);
    }
  }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// What saveDiskOnClose prints.
std::string closing(Tarvo& m) {
  std::FILE* f = std::tmpfile();
  saveDiskOnClose(m, f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}

TEST(Shutdown, AModifiedDiskWithAFileIsSavedOnExitEvenWithTheDriveSwitchedOff) {
  test::TempDir dir("exit");
  Disk d;
  d.NumTracks = d.NumSides = 1;
  d.Tracks.resize(1);
  d.Tracks[0].Sectors.push_back(DiskSector{0, 0, 1, 2, 0, 0, std::vector<u8>(512, 0)});
  const std::string path = dir.Write("d.dsk", *d.Serialize());
  auto m = NewTarvo(kAudioBackendSilent);
  EXPECT_EQ(closing(*m), "");
  ASSERT_TRUE(LoadDisk(m->io, path).has_value());
  FDC765& f = *fdcOf(m->io);
  EXPECT_EQ(closing(*m), "");  // not modified
  f.disk->Tracks[0].Sectors[0].Data[0] = 0x42;
  f.diskModified_ = true;
  m->io.hasFDC = false;  // a live switch to a 48K
  EXPECT_EQ(closing(*m), "Disk changes saved on exit\n");
  EXPECT_EQ(ParseDSK(*ReadFile(path, 1 << 20))->Tracks[0].Sectors[0].Data[0], 0x42);
  f.diskModified_ = true;
  f.writeFile = [](int, std::span<const u8>) -> Result<void> { return Failf("disk full"); };
  EXPECT_EQ(closing(*m), "Warning: failed to save disk on exit: write " + path + ": disk full\n");
}

}  // namespace
}  // namespace tarvo
