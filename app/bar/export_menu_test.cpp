/*
 * Drives the export dialog through a real menu bar whose export core is replaced by lambdas, so no
 * program file is written by an export. A test ticks a model, calls beginExport, sets the dialog's
 * folder and name directly and sends keys through a frame. The outcome is read from the notices,
 * the list of written targets and the machine's pause. Files made in the temporary folder serve
 * only the checks on names, folders and replacing.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::BarFixture;

struct ExportTest : BarFixture {
  test::TempDir dir{"export"};
  int captured = 0;
  std::vector<std::pair<std::string, std::string>> written;  // path, title
  // Makes the export core fail with "disk full", before the target is added to written.
  bool failWrite = false;

  // The base set-up comes first because it makes the bar these lambdas are put into. They go
  // straight into exporter, not through setExporter, as the tests call beginExport themselves and
  // need no live menu row.
  void SetUp() override {
    BarFixture::SetUp();
    bar->exporter.programState = [this](Tarvo&, const std::string& model) -> Result<exportProgram> {
      ++captured;
      return exportProgram{.model = model};
    };
    bar->exporter.ownPath = [] { return Result<std::string>("/opt/tarvo/tarvo"); };
    bar->exporter.ExportProgram = [this](const std::string& src, const std::string& target,
                                         const exportProgram& p) -> Result<void> {
      EXPECT_EQ(src, "/opt/tarvo/tarvo");
      if (failWrite) return std::unexpected(Error("disk full"));
      written.emplace_back(target, p.title);
      return {};
    };
  }
  // Clears the existing marks and then ticks one model, as the bar would have it; an empty name
  // leaves nothing ticked.
  void tick(const std::string& model) {
    for (auto& [key, mark] : bar->modelChecked) *mark = false;
    if (!model.empty()) bar->modelChecked[model] = std::make_shared<bool>(true);
  }
  tarvo::exportAsk& ask() { return *bar->exportDialog(); }
  // Sends one key in one frame, which is enough for the dialog to act on it and, when it is
  // finished, for the bar to drop it.
  void press(kovui::Key k) {
    in.Keys = {k};
    frame(5, 400);
  }
};

TEST_F(ExportTest, OnlyTheSpectrumsCanBeExported) {
  for (const std::string model : {"next", "ts2068", ""}) {
    notices.clear();
    tick(model);
    bar->beginExport(*m);
    EXPECT_EQ(notices,
              std::vector<std::string>{"A program can be exported from the 48K, 128K, +2, +2A and +3 machines"})
        << model;
    EXPECT_FALSE(m->paused);
    EXPECT_EQ(bar->exportAsk, nullptr);
  }
  // No capture was asked for, so the refusal comes before the machine is paused or read.
  EXPECT_EQ(captured, 0);
}

TEST_F(ExportTest, CancellingLeavesThePauseAsItWas) {
  tick("128k");
  // Starting from both states tells restoring the old pause apart from simply switching it off.
  for (const bool paused : {false, true}) {
    m->paused = paused;
    bar->beginExport(*m);
    ASSERT_NE(bar->exportAsk, nullptr);
    EXPECT_TRUE(m->paused) << "paused while the dialog is open";
    EXPECT_EQ(ask().name, "spectrum-128k");
    // No export has set a folder yet, so the dialog falls back to the current directory.
    EXPECT_EQ(ask().dir, fs::absolute(fs::current_path()).string());
    press(kovui::Key::Escape);
    EXPECT_EQ(bar->exportAsk, nullptr);
    EXPECT_FALSE(bar->exporting);
    EXPECT_EQ(m->paused, paused);
  }
  EXPECT_TRUE(written.empty());
}

TEST_F(ExportTest, TheTargetsName) {
  // The folder carries the full file name, so the case "taken" meets it only after ".exe" has been
  // added.
  fs::create_directory(dir.Path() + "/taken.exe");
  struct Case {
    std::string name, path, why;
  };
  const std::string d = dir.Path();
  // The two long names sit on either side of the limit: 100 letters pass although the path then
  // has four more, and 101 are refused.
  const Case cases[] = {
      {"game", d + "/game.exe", ""},
      {" game.exe ", d + "/game.exe", ""},
      {"Game.EXE", d + "/Game.EXE", ""},
      {"   ", "", "Type a name for the program."},
      {std::string(101, 'a'), "", "That name is too long."},
      {std::string(100, 'a'), d + "/" + std::string(100, 'a') + ".exe", ""},
      {"a:b", "", "A name has none of < > : \" | ? *"},
      {"a/b", "", "A name has no slashes in it: Browse... chooses the folder."},
      {".game", "", "A name does not begin with a dot."},
      {"taken", "", "A folder is called that already."},
  };
  for (const Case& c : cases) {
    const exportTargetResult t = exportTarget(d, c.name);
    EXPECT_EQ(t.path, c.path) << c.name;
    EXPECT_EQ(t.why, c.why) << c.name;
    EXPECT_FALSE(t.exists);
  }
  EXPECT_EQ(exportTarget(d + "/gone", "game").why, "The folder is not there: Browse... chooses another.");
  // Written after the loop, because the cases above expect that no "game.exe" exists.
  dir.Write("game.exe", std::string("old"));
  EXPECT_TRUE(exportTarget(d, "game").exists);
}

TEST_F(ExportTest, AnExportIsWrittenAndTheNextStartsInItsFolder) {
  tick("48k");
  bar->beginExport(*m);
  ask().dir = dir.Path();
  ask().name = "My Game";
  press(kovui::Key::Enter);
  EXPECT_EQ(bar->exportAsk, nullptr);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], std::make_pair(dir.Path() + "/My Game.exe", std::string("My Game")));
  EXPECT_EQ(notices.back(), "Exported My Game.exe: one file that starts as the machine is now");
  EXPECT_FALSE(m->paused);

  // A failed export still moves the folder on.
  fs::create_directory(dir.Path() + "/sub");
  bar->beginExport(*m);
  // The second dialog opens in the folder of the first export.
  EXPECT_EQ(ask().dir, dir.Path());
  ask().dir = dir.Path() + "/sub";
  // The name already has its ending, and the notice below shows that no second one is added.
  ask().name = "other.exe";
  failWrite = true;
  press(kovui::Key::Enter);
  EXPECT_EQ(notices.back(), "The program other.exe could not be exported: disk full");
  // Opened a third time only to see which folder the failed export left behind.
  bar->beginExport(*m);
  EXPECT_EQ(ask().dir, dir.Path() + "/sub");
}

TEST_F(ExportTest, AFileThereIsReplacedOnlyAfterAWarning) {
  dir.Write("a.exe", std::string("a"));
  dir.Write("b.exe", std::string("b"));
  tick("plus3");
  bar->beginExport(*m);
  ask().dir = dir.Path();
  ask().name = "a";
  press(kovui::Key::Enter);
  ASSERT_NE(bar->exportAsk, nullptr);
  EXPECT_EQ(ask().why, "A file called a.exe is there already. Export again to replace it.");
  EXPECT_TRUE(written.empty());
  // The complaint is drawn over its lines in the heading colour.
  const kovui::Theme th = bar->theme;
  bool shown = false;
  // Both text and colour have to match, because the modal draws the same words first in its own
  // colour.
  for (const kovui::Call& c : rec->Draws())
    shown = shown || (c.text.starts_with("A file called a.exe") && c.c == th.DirText);
  EXPECT_TRUE(shown);

  // The warning was for a.exe, so b.exe needs its own before the next Enter may write it.
  ask().name = "b";
  press(kovui::Key::Enter);
  ASSERT_NE(bar->exportAsk, nullptr);
  EXPECT_EQ(ask().why, "A file called b.exe is there already. Export again to replace it.");
  press(kovui::Key::Enter);
  EXPECT_EQ(bar->exportAsk, nullptr);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].first, dir.Path() + "/b.exe");

  // A complaint clears the warning: the same file warns again.
  bar->beginExport(*m);
  ask().dir = dir.Path();
  ask().name = "a";
  press(kovui::Key::Enter);
  // The colon makes exportTarget complain, and that clears replace; without it the next Enter on
  // "a" would count as the second one and write the file.
  ask().name = "a:";
  press(kovui::Key::Enter);
  EXPECT_EQ(ask().why, "A name has none of < > : \" | ? *");
  ask().name = "a";
  press(kovui::Key::Enter);
  EXPECT_EQ(ask().why, "A file called a.exe is there already. Export again to replace it.");
}

TEST_F(ExportTest, BrowseSetsTheFolderAndTheName) {
  tick("128k");
  bar->beginExport(*m);
  // Old values are planted here so that the empty ones at the end prove they were cleared.
  ask().why = "old complaint";
  ask().replace = "/x";
  bar->browseExport();
  ASSERT_NE(bar->diskDialog, nullptr);
  EXPECT_EQ(bar->dialogKind, kDialogExportBrowse);
  EXPECT_EQ(bar->diskDialog->cfg.Title, "Export: choose a folder");
  EXPECT_EQ(bar->diskDialog->cfg.DefaultExt, "exe");
  EXPECT_TRUE(bar->diskDialog->cfg.NoOverwriteConfirm);
  // dialogKind sends the accepted path to the export dialog, and the capital ".EXE" checks that
  // the ending is cut whatever its case.
  bar->acceptDialog(*m, dir.Path() + "/Thing.EXE");
  EXPECT_EQ(bar->diskDialog, nullptr);
  ASSERT_NE(bar->exportAsk, nullptr);
  EXPECT_EQ(ask().dir, dir.Path());
  EXPECT_EQ(ask().name, "Thing");
  EXPECT_EQ(ask().why, "");
  EXPECT_EQ(ask().replace, "");
}

}  // namespace
}  // namespace tarvo
