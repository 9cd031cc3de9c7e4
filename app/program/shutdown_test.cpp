#include "app/program/shutdown.hpp"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/disk/fdc.hpp"
#include "app/machine/machine.hpp"
#include "app/ui/toast.hpp"
#include "base/env_testing.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/text.hpp"
#include "kovui/text_modal.hpp"
#include "kovui/theme.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {
namespace {

TEST(Shutdown, StepsRunLastRegisteredFirstAndOnce) {
  ShutdownSteps steps;
  std::string order, told;
  for (const char* name : {"window", "drawer", "sound"})
    steps.add(name, [&order, name] { order += std::string(name) + " "; });
  steps.watch = [&told, &order](std::string_view name) {
    told += std::string(name) + "@" + std::to_string(order.size()) + " ";
  };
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
    bool toRead = false;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{"  ", "\n"}, {}, ""},
      {{" moved 2 snapshots \n"}, {"moved 2 snapshots", "", ""}, ""},
      {{"a", " ", "b c"}, {"", "NOTICES", "## Found while starting\n\n- a\n- b c"}, "a; b c"},
      // A long note is wrapped at a word to the text window's width.
      {{"Snapshots: 3 moved into snapshots/ (quicksave.tvs, snapshot-2024.tvs, snapshot-2025.tvs)", "b"},
       {"", "NOTICES",
        "## Found while starting\n\n- Snapshots: 3 moved into snapshots/ (quicksave.tvs,\n"
        "snapshot-2024.tvs, snapshot-2025.tvs)\n- b"},
       "Snapshots: 3 moved into snapshots/ (quicksave.tvs, snapshot-2024.tvs, snapshot-2025.tvs); b"},
      // One note the user has to act on takes the window's form too.
      {{" rom/48.rom was not used "},
       {"", "NOTICES", "## Found while starting\n\n- rom/48.rom was not used"},
       "rom/48.rom was not used",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.notes));
    const StartupNoticeText got = startupNotice(c.notes, c.toRead);
    EXPECT_EQ(got.toast, c.want.toast);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.text, c.want.text);
    if (!got.text.empty()) {
      EXPECT_EQ(notesAsToast(got), c.toastWithoutBar);
    }
  }
}

// A settings.json the program cannot use: the notice names each problem on
// a line of its own, in words a user reads, after the sentence that says
// what was done, with no "validation failed" twice. Beside another note the
// text window shows each problem on a row of its own, its later rows under
// its text, at the width of the notes and in a window too narrow for them;
// the toast of a run without a menu bar shows them one a line too.
TEST(StartupNotice, TheProblemsOfASettingsFileAreOneALine) {
  test::TempDir dir("notice");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  (void)dir.Write("settings.json", std::string_view(R"({"escape": "ESC", "fontZoom": "big", "theme": 2.5,
      "recentFiles": ["a", ""], "fileDialog": {"sort": "colour of the files, then their names, then sizes"}})"));
  auto loaded =
      settingsconfig::Load("settings.json", settingsconfig::DefaultDocument, {"Dark", "Light", "Spectrum"}, {"Spleen"});
  std::filesystem::current_path(was);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  const std::string warning = loaded->Warning;
  EXPECT_EQ(warning,
            "settings.json is not usable: using the built-in default, and recreated the file; the old one is "
            "settings.json.bad\n"
            "  escape: must be one of: off, close, query, on\n"
            "  fileDialog.sort: must be one of: name, size, date, type\n"
            "  fontZoom: expected number, got a string\n"
            "  recentFiles[1]: length must be at least 1, got 0\n"
            "  theme: expected string, got a number");

  const StartupNoticeText shown = startupNotice({warning, "Sound: no audio device"});
  EXPECT_EQ(shown.text,
            "## Found while starting\n\n"
            "- settings.json is not usable: using the built-in default, and\n"
            "recreated the file; the old one is settings.json.bad\n"
            "  - escape: must be one of: off, close, query, on\n"
            "  - fileDialog.sort: must be one of: name, size, date, type\n"
            "  - fontZoom: expected number, got a string\n"
            "  - recentFiles[1]: length must be at least 1, got 0\n"
            "  - theme: expected string, got a number\n"
            "- Sound: no audio device");
  EXPECT_EQ(notesAsToast(shown),
            "settings.json is not usable: using the built-in default, and recreated the file; the old one is "
            "settings.json.bad\n  escape: must be one of: off, close, query, on\n"
            "  fileDialog.sort: must be one of: name, size, date, type\n  fontZoom: expected number, got a string\n"
            "  recentFiles[1]: length must be at least 1, got 0\n  theme: expected string, got a number; "
            "Sound: no audio device");

  // The text window's rows on an 8-pixel grid: 70 columns at 640 pixels, 44 at 400.
  kovui::RecordingRenderer r;
  auto modal = kovui::NewTextModal(shown.title, shown.text, true);
  modal->Draw(r, 640, 480, kovui::DarkTheme());
  const std::vector<std::string> lines(std::next(modal->lines.begin(), 2), modal->lines.end());
  EXPECT_EQ(std::vector<std::string>(std::next(modal->rows.begin(), 2), modal->rows.end()), lines);
  modal->Draw(r, 400, 480, kovui::DarkTheme());
  EXPECT_EQ(std::vector<std::string>(std::next(modal->rows.begin(), 2), modal->rows.end()),
            (std::vector<std::string>{
                "- settings.json is not usable: using the", "  built-in default, and",
                "recreated the file; the old one is", "settings.json.bad", "  - escape: must be one of: off, close,",
                "    query, on", "  - fileDialog.sort: must be one of: name,", "    size, date, type",
                "  - fontZoom: expected number, got a string", "  - recentFiles[1]: length must be at least",
                "    1, got 0", "  - theme: expected string, got a number", "- Sound: no audio device"}));

  // Alone, a note to read; without a menu bar it is a toast, here at scale 2
  // in a window 640 pixels wide (39 cells).
  const StartupNoticeText alone = startupNotice({warning}, true);
  EXPECT_EQ(notesAsToast(alone), warning);
  const auto measure = [](std::string_view s, i64 scale) { return i64(kovui::RuneCount(s)) * 8 * scale; };
  EXPECT_EQ(toastLayout(notesAsToast(alone), measure, 8, 640, 0).lines,
            (std::vector<std::string>{
                "settings.json is not usable: using the", "built-in default, and recreated the",
                "file; the old one is settings.json.bad", "  escape: must be one of: off, close,", "    query, on",
                "  fileDialog.sort: must be one of:", "    name, size, date, type",
                "  fontZoom: expected number, got a", "    string", "  recentFiles[1]: length must be at",
                "    least 1, got 0", "  theme: expected string, got a number"}));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// What saveDiskOnClose prints, and whether the changes were kept.
std::pair<std::string, bool> closing(Tarvo& m) {
  std::FILE* f = std::tmpfile();
  const bool kept = saveDiskOnClose(m, f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return {s, kept};
}

// A write that fails for files in folder and works elsewhere, as on a disk
// that is full or read-only.
WriteHook failingIn(const std::string& folder) {
  return [folder](int fd, std::span<const u8> bytes) -> Result<void> {
    const std::string at = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    if (at.starts_with(folder + "/")) return Failf("disk full");
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return Failf("short write");
    return {};
  };
}

TEST(Shutdown, AModifiedDiskWithAFileIsSavedOnExitEvenWithTheDriveSwitchedOff) {
  test::TempDir dir("exit");
  test::EnvSet config("XDG_CONFIG_HOME", dir / "config");
  test::EnvSet tmp("TMPDIR", dir / "tmp");
  std::filesystem::create_directory(dir / "disks");
  std::filesystem::create_directory(dir / "tmp");
  Disk d;
  d.NumTracks = d.NumSides = 1;
  d.Tracks.resize(1);
  d.Tracks[0].Sectors.push_back(DiskSector{0, 0, 1, 2, 0, 0, std::vector<u8>(512, 0)});
  const std::string path = dir.Write("disks/d.dsk", *d.Serialize());
  auto m = NewTarvo(kAudioBackendSilent);
  EXPECT_EQ(closing(*m), std::pair(std::string(), true));
  ASSERT_TRUE(LoadDisk(m->io, path).has_value());
  FDC765& f = *fdcOf(m->io);
  EXPECT_EQ(closing(*m), std::pair(std::string(), true));  // not modified
  f.disk->Tracks[0].Sectors[0].Data[0] = 0x42;
  f.diskModified_ = true;
  m->io.hasFDC = false;  // a live switch to a 48K
  EXPECT_EQ(closing(*m), std::pair(std::string("Disk changes saved on exit\n"), true));
  EXPECT_EQ(ParseDSK(*ReadFile(path, 1 << 20))->Tracks[0].Sectors[0].Data[0], 0x42);

  // Its own folder takes no file: the changes go to the folder for unsaved
  // disks, and the message names the file.
  f.disk->Tracks[0].Sectors[0].Data[0] = 0x43;
  f.diskModified_ = true;
  f.writeFile = failingIn(dir / "disks");
  const auto [said, kept] = closing(*m);
  EXPECT_TRUE(kept);
  const std::string unsaved = dir / "config/tarvo/unsaved-disks";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(unsaved)) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with(unsaved + "/d-") && files[0].ends_with(".dsk")) << files[0];
  EXPECT_EQ(said, "Warning: the disk's changes could not be saved to " + path + ": write " + path +
                      ": disk full. They are kept in " + files[0] + "\n");
  EXPECT_EQ(ParseDSK(*ReadFile(files[0], 1 << 20))->Tracks[0].Sectors[0].Data[0], 0x43);
  EXPECT_EQ(ParseDSK(*ReadFile(path, 1 << 20))->Tracks[0].Sectors[0].Data[0], 0x42);

  // With nowhere to keep them, closing says they are lost and reports failure.
  f.writeFile = failingIn(dir.Path());
  const auto [lost, keptAgain] = closing(*m);
  EXPECT_FALSE(keptAgain);
  EXPECT_TRUE(lost.starts_with("Error: the disk's changes could not be saved to " + path + ": write " + path +
                               ": disk full, nor kept in a file of their own: write " + dir.Path() + "/tmp/d-"))
      << lost;
  EXPECT_TRUE(lost.ends_with(".dsk: disk full. They are lost\n")) << lost;
}

}  // namespace
}  // namespace tarvo
