/*
 * Checks the recent-file rules first as plain functions and then through a bar whose settings go
 * to a temporary folder. The bar tests treat the settings file as evidence: they look for text in
 * it after a change, and for its absence after a call that should write nothing. Where a file was
 * already written, it is removed first, so its return would show an unwanted save.
 */
#include "app/bar/recent_files.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "base/file.hpp"
#include "base/path.hpp"

namespace tarvo {
namespace {

// One path with the answers expected from isOpenableFile and isSymbolFile; the table has cases
// where both are false but none where both are true.
struct ExtCase {
  std::string_view path;
  bool openable, symbols;
};

// The table covers the edges of the extension rule: upper case, a name that is only an extension,
// a trailing dot, and dots that belong to a folder, with either kind of slash.
TEST(RecentFiles, ExtensionsDecideWhatIsOpenable) {
  const ExtCase cases[] = {
      {"/games/jetpac.TAP", true, false},
      {".tap", true, false},
      {"dir/.tap", true, false},
      {"game.", false, false},
      {"game", false, false},
      {"a.b/game", false, false},
      {"notes.txt", false, false},
      {"48.rom", false, false},
      {"prog.sym", false, true},
      {"prog.MAP", false, true},
      {"disk.dsk", true, false},
      {"c:\\x.y\\game", false, false},
      {"demo.nex", true, false},
      {"rec.rzx", true, false},
  };
  for (const ExtCase& c : cases) {
    EXPECT_EQ(isOpenableFile(c.path), c.openable) << c.path;
    EXPECT_EQ(isSymbolFile(c.path), c.symbols) << c.path;
  }
}

TEST(RecentFiles, ListKeepsTheNewestTwentyWithoutCopies) {
  std::vector<std::string> list;
  // Each addition goes in front, so after 25 of them the list holds 24 down to 5.
  for (int i = 0; i < 25; ++i) list = addRecentFile(list, "/t/game" + std::to_string(i) + ".tap");
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "/t/game24.tap");
  EXPECT_EQ(list.back(), "/t/game5.tap");

  list = addRecentFile(list, "/t/game10.tap");
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "/t/game10.tap");
  // Adding a listed path moves it to the front: the old copy goes and the length stays 20.
  EXPECT_EQ(std::count(list.begin(), list.end(), "/t/game10.tap"), 1);
  EXPECT_EQ(list[1], "/t/game24.tap");

  // Byte for byte: another letter case is another entry.
  list = addRecentFile(list, "/t/GAME10.tap");
  EXPECT_EQ(list[0], "/t/GAME10.tap");
  EXPECT_EQ(list[1], "/t/game10.tap");
}

TEST(RecentFiles, RelativePathsBecomeAbsoluteAndOthersAreLeftOut) {
  const std::vector<std::string> old = {"/t/a.tap"};
  // The expected value uses AbsPath as well, so the test holds in whatever folder it runs.
  EXPECT_EQ(addRecentFile(old, "b.z80"), (std::vector<std::string>{AbsPath("b.z80"), "/t/a.tap"}));
  for (std::string_view p : {"", "readme.txt", "48.rom", "prog.sym", "game."})
    EXPECT_EQ(addRecentFile(old, p), old) << p;
}

// HOME is changed for the whole process here, so its value is read first and put back at the end.
TEST(RecentFiles, StartFolderFallsBackToHomeThenDot) {
  test::TempDir dir("recent");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  EXPECT_EQ(openStartDir(dir.Path()), dir.Path());
  ::setenv("HOME", dir.Path().c_str(), 1);
  EXPECT_EQ(openStartDir(dir / "gone"), dir.Path());
  // A regular file is no start folder, so the home folder is used although the path exists.
  EXPECT_EQ(openStartDir(dir.Write("file.tap", "x")), dir.Path());
  ::setenv("HOME", "", 1);
  // An empty HOME counts like a missing one.
  EXPECT_EQ(openStartDir(dir / "gone"), ".");
  EXPECT_EQ(openStartDir(""), ".");
  ::setenv("HOME", home.c_str(), 1);
}

// A bar fixture with its own settings path. The file does not exist until something saves, and
// saved() gives an empty text while it can't be read.
struct RecentBarTest : test::BarFixture {
  test::TempDir dir{"recentbar"};
  std::string path = dir / "settings.json";
  std::string saved() {
    auto b = ReadFile(path, 1 << 20);
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
};

TEST_F(RecentBarTest, NotingSavesOnlyWhenTheListChanges) {
  std::vector<std::string> many;
  for (int i = 0; i < 23; ++i) many.push_back("/t/f" + std::to_string(i) + ".sna");
  makeBar({.FontZoom = 2, .RecentFiles = many}, path);
  EXPECT_EQ(bar->recentFiles.size(), 23u);  // kept until the next addition

  // Refused paths return the list as it was, so even this overlong list is not cut and no file
  // appears.
  for (std::string_view p : {"notes.txt", "48.rom", "prog.sym", "game."}) {
    bar->noteRecentFile(*m, p);
    EXPECT_FALSE(std::filesystem::exists(path)) << p;
  }
  EXPECT_EQ(bar->recentFiles, many);

  bar->noteRecentFile(*m, "/t/new.tap");
  ASSERT_EQ(bar->recentFiles.size(), 20u);
  EXPECT_EQ(bar->recentFiles.front(), "/t/new.tap");
  EXPECT_NE(saved().find("\"/t/new.tap\""), std::string::npos);
  // The new path and f0 to f18 fill the twenty places, so f19 is the first entry dropped.
  EXPECT_EQ(saved().find("\"/t/f19.sna\""), std::string::npos);

  // A path already first changes nothing and writes nothing.
  std::filesystem::remove(path);
  bar->noteRecentFile(*m, "/t/new.tap");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Follows one view through several dialogs. Both open calls put their dialog in diskDialog, and
// fileDlg tells them apart: 1 for the file dialog, 2 for the disk dialog.
TEST_F(RecentBarTest, OneRememberedViewForEveryDialogAlsoOnCancel) {
  makeBar({.FontZoom = 2}, path);
  m->io.hasFDC = true;
  bar->openFileDialog();
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->fileDlg, 1);
  bar->diskDialog->view.ShowHidden = true;
  // Escape closes the dialog within the frame, and the changed view must be kept even though no
  // file was chosen.
  in.Keys = {kovui::Key::Escape};
  frame(300, 300);
  EXPECT_FALSE(bar->diskDialog);
  EXPECT_EQ(bar->fileDlg, 0);
  ASSERT_TRUE(bar->fileView);
  EXPECT_TRUE(bar->fileView->Hidden);
  EXPECT_NE(saved().find("\"fileDialog\""), std::string::npos);

  bar->openDiskDialog(*m);
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_TRUE(bar->diskDialog->View().ShowHidden);
  EXPECT_EQ(bar->fileDlg, 2);
  // A Load Tape configuration takes the same view.
  EXPECT_TRUE(bar->openDialogConfig("Load Tape", "").View.ShowHidden);

  // Details and a descending date sort are remembered by name.
  bar->diskDialog->view = {.ShowHidden = false, .Details = true, .Sort = kovui::SortKey(2), .Descending = true};
  // Called directly, without a frame, so diskDialog stays open and can be reused for the next
  // steps.
  EXPECT_EQ(bar->endFileDialog(*m, bar->diskDialog.get()), 2);
  ASSERT_TRUE(bar->fileView);
  EXPECT_EQ(*bar->fileView, (settingsconfig::FileDialogView{false, true, "date", true}));
  const kovui::View v = bar->openDialogConfig("Open", "").View;
  EXPECT_TRUE(v.Details && v.Descending && v.Sort == kovui::SortKey(2) && !v.ShowHidden);

  // Everything back to the defaults: the key leaves the file.
  bar->fileDlg = 3;
  bar->diskDialog->view = {};
  // The kind comes back unchanged, while the default view clears fileView and with it the saved
  // key.
  EXPECT_EQ(bar->endFileDialog(*m, bar->diskDialog.get()), 3);
  EXPECT_FALSE(bar->fileView);
  EXPECT_EQ(saved().find("\"fileDialog\""), std::string::npos);
  // A dialog opened without the remembering configuration changes nothing.
  bar->diskDialog->view.ShowHidden = true;
  // The call before reset fileDlg to 0, so this one returns early and ignores the changed view.
  EXPECT_EQ(bar->endFileDialog(*m, bar->diskDialog.get()), 0);
  EXPECT_FALSE(bar->fileView);
}

TEST_F(RecentBarTest, ConfigurationOffersExistingRecentFilesAndAFolderThatExists) {
  const std::string tape = dir.Write("a.tap", "x");
  // One missing file, one real file and one folder: only the regular file may reach the dialog's
  // list.
  makeBar({.FontZoom = 2, .RecentFiles = {dir / "gone.tap", tape, dir.Path()}}, path);
  const kovui::DialogConfig c = bar->openDialogConfig("Open", dir / "gone");
  EXPECT_EQ(c.Title, "Open");
  EXPECT_EQ(c.Recent, std::vector<std::string>{tape});
  // The missing folder must give the same start as no folder at all.
  EXPECT_EQ(c.StartDir, openStartDir(""));
  EXPECT_TRUE(c.FS);
  EXPECT_EQ(bar->openDialogConfig("Open", dir.Path()).StartDir, dir.Path());
}

TEST_F(RecentBarTest, KeptFolderFollowsTheKind) {
  makeBar({.FontZoom = 2}, path);
  bar->keepFolder(*m, 2, "/disks/a/b.dsk");
  bar->keepFolder(*m, 1, "/tapes/c.tap");
  EXPECT_EQ(bar->diskFolder, "/disks/a");
  EXPECT_EQ(bar->openFolder, "/tapes");
  EXPECT_NE(saved().find("\"diskFolder\": \"/disks/a\""), std::string::npos);
  std::filesystem::remove(path);
  // Another file in the same folder leaves diskFolder equal, so nothing is written.
  bar->keepFolder(*m, 2, "/disks/a/other.dsk");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tarvo
