/*
 * Checks the File and View menus, the Open and Load Disk dialogs and the change of disks on a real
 * menu bar. The disk tests put a fake drive into the machine that logs its saves and loads, while
 * the View tests use a real DisplayManager with callbacks that record layout and rotation picks.
 * Most picks go through dispatch with a menu, a row position and a submenu position, -1 standing
 * for none, so moving a row means changing the numbers here. View rows are computed from state, so
 * a test changes the state, calls refreshViewItems and then looks.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/devices.hpp"
#include "app/machine/media.hpp"

namespace tarvo {
namespace {

// The +3 drive as Load Disk sees it.
class FakeDrive final : public FloppyPorts, public FloppyDisk {
 public:
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  bool diskPresent() const override { return present; }
  bool diskModified() const override { return modified; }
  std::string diskFilename() const override { return filename; }
  bool Busy() const override { return busy; }
  bool diskFileChanged() const override { return changedOnDisk; }
  // The attempt is logged before it can fail, so a test sees that writing was tried; modified is
  // cleared only on success.
  Result<void> SaveDisk() override {
    ops.push_back("save " + filename);
    if (failSave) return Failf("open {}: permission denied", filename);
    modified = false;
    return {};
  }
  Result<void> SaveDiskAs(const std::string&) override { return {}; }
  void CreateBlankDisk() override {}
  // A refused load is not logged and leaves the old disk as it was. A good one makes the new file
  // the unchanged disk in the drive.
  Result<void> LoadDisk(const std::string& path) override {
    if (!loadError.empty()) return Failf("{}", loadError);
    ops.push_back("load " + path);
    present = true;
    modified = changedOnDisk = false;
    filename = path;
    return {};
  }
  Result<void> EjectDisk() override { return {}; }
  bool present = false, modified = false, busy = false, failSave = false, changedOnDisk = false;
  std::string filename, loadError;
  // Saves and loads in the order they came, which is how the tests prove that the old disk is
  // written before the new one is read.
  std::vector<std::string> ops;
};

// drive is a plain pointer to an object that the machine owns through io.fdc; once fdc is reset it
// must not be used.
struct FileMenuTest : test::BarFixture {
  test::TempDir dir{"filemenu"};
  FakeDrive* drive = nullptr;
  void SetUp() override {
    // The settings path lies in the temporary folder, so a test can tell from the file whether
    // settings were saved.
    makeBar({.FontZoom = 2}, dir / "settings.json");
    auto d = std::make_unique<FakeDrive>();
    drive = d.get();
    m->io.hasFDC = true;
    m->io.fdc = std::move(d);
  }
};

TEST_F(FileMenuTest, LoadDiskOnAModelWithoutDriveOpensNothing) {
  // openDiskDialog asks only hasFDC; the controller goes too, so the machine is like a model that
  // never had one.
  m->io.hasFDC = false;
  m->io.fdc.reset();
  bar->openDiskDialog(*m);
  EXPECT_FALSE(bar->diskDialog);
  EXPECT_EQ(notices,
            std::vector<std::string>{"This model has no disk drive: switch to a +3 first, from the Machine menu"});
}

TEST_F(FileMenuTest, AcceptedDiskGoesInKeepsItsFolderAndIsNoted) {
  const std::string disk = dir.Write("game.dsk", "x");
  bar->openDiskDialog(*m);
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->dialogKind, kDialogLoadDisk);
  // The dialog kind leads the path to loadDisk, and the four checks below follow its steps: the
  // load, the folder, the recent files and the notice.
  bar->acceptDialog(*m, disk);
  EXPECT_EQ(drive->ops, std::vector<std::string>{"load " + disk});
  EXPECT_EQ(bar->diskFolder, dir.Path());
  EXPECT_EQ(bar->recentFiles, std::vector<std::string>{disk});
  EXPECT_EQ(notices, std::vector<std::string>{"The disk game.dsk is in the drive"});
  // From the recent disks (kind 2 as well): the folder follows the disk.
  std::filesystem::create_directory(dir / "more");
  const std::string other = dir.Write("more/b.dsk", "x");
  bar->loadDisk(*m, other, 2);
  EXPECT_EQ(bar->diskFolder, dir / "more");
  EXPECT_EQ(bar->recentFiles.front(), other);
}

TEST_F(FileMenuTest, RefusedLoadsChangeNothing) {
  const std::string disk = dir.Write("game.dsk", "x");
  // The disk is in machine 2 and this one is machine 1, so loadDisk stops before it reaches the
  // drive.
  bar->diskUse = [](const std::string&) { return 2; };
  bar->machineNumber = [](const Tarvo&) { return i64(1); };
  bar->loadDisk(*m, disk, 2);
  // With diskUse gone only this machine's own drive is asked. It is empty, so the load goes on and
  // fails with loadError.
  bar->diskUse = nullptr;
  drive->loadError = "not a disk image";
  bar->loadDisk(*m, disk, 2);
  EXPECT_EQ(notices,
            (std::vector<std::string>{"game.dsk is in the drive of machine 2: a disk file is in one machine at a time",
                                      "The disk game.dsk could not be loaded: not a disk image"}));
  // Empty for both refusals: the first never got to the drive, and the second failed before the
  // fake logs a load.
  EXPECT_TRUE(drive->ops.empty());
  EXPECT_TRUE(bar->diskFolder.empty());
  EXPECT_TRUE(bar->recentFiles.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

// One change of disk: the state of the drive beforehand, then the exact log and the one notice
// expected.
struct ReplaceCase {
  std::string name;
  std::string file;  // the file of the disk in the drive; empty: a blank disk
  // The cases fill these four by position, so their order here has to match the rows below.
  bool modified, busy, failSave, changedOnDisk;
  std::vector<std::string> ops;
  std::string notice;
};

TEST_F(FileMenuTest, ChangedDiskIsWrittenFirstOrStays) {
  const ReplaceCase cases[] = {
      {"unchanged", "old.dsk", false, false, false, false, {"load new.dsk"}, "The disk new.dsk is in the drive"},
      {"changed with a file",
       "old.dsk",
       true,
       false,
       false,
       false,
       {"save old.dsk", "load new.dsk"},
       "The disk new.dsk is in the drive"},
      {"blank and written",
       "",
       true,
       false,
       false,
       false,
       {},
       "The blank disk in the drive has been written to and has no file. Save as new file first, or Eject it."},
      {"busy",
       "old.dsk",
       true,
       true,
       false,
       false,
       {},
       "The drive is in the middle of a command. Try again in a moment."},
      {"changed on disk",
       "/d/old.dsk",
       true,
       false,
       false,
       true,
       {},
       "The disk old.dsk was not saved: the file has changed since it was read. Save writes over it"},
      {"write fails",
       "old.dsk",
       true,
       false,
       true,
       false,
       {"save old.dsk"},
       "The disk in the drive could not be written to its file: open old.dsk: permission denied"},
  };
  // The same bar and drive serve all the cases, so both the notices and the drive are reset each
  // time.
  for (const ReplaceCase& c : cases) {
    notices.clear();
    *drive = FakeDrive{};
    drive->present = true;
    drive->filename = c.file;
    drive->modified = c.modified;
    drive->busy = c.busy;
    drive->failSave = c.failSave;
    drive->changedOnDisk = c.changedOnDisk;
    // Kind 0 leaves the disk folder alone, and the name differs from each old file, so the disk
    // does not count as taken.
    bar->loadDisk(*m, "new.dsk", 0);
    EXPECT_EQ(drive->ops, c.ops) << c.name;
    EXPECT_EQ(notices, std::vector<std::string>{c.notice}) << c.name;
    // Picks the cases where the old disk has to stay: nothing was tried, or the write failed. Each
    // of them starts out modified and must still be so, or the changes would be lost unnoticed.
    if (c.ops.empty() || c.failSave) {
      EXPECT_EQ(drive->filename, c.file) << c.name;
      EXPECT_TRUE(drive->modified) << c.name;
    }
  }
}

TEST_F(FileMenuTest, FileRowsAndTheOpenDialog) {
  // The separator counts as a row, so "Quit" is at position 4.
  ASSERT_EQ(bar->fileMenu.size(), 5u);
  EXPECT_EQ(bar->fileMenu[0].label, "Open...");
  EXPECT_TRUE(bar->fileMenu[1].disabled);  // Export arrives with its window
  ASSERT_TRUE(bar->widget);
  EXPECT_TRUE(bar->widget->cfg.Items[kMenuFile].Items[1].Disabled);
  // Lent the export core (after the bar is made, as start-up does), the row is live.
  exportCore core;
  // programState alone brings the row to life, since that is the only part of the core fileSpec
  // looks at.
  core.programState = [](Tarvo&, const std::string& model) -> Result<exportProgram> {
    return exportProgram{.model = model};
  };
  bar->setExporter(core);
  EXPECT_FALSE(bar->fileMenu[1].disabled);
  EXPECT_FALSE(bar->widget->cfg.Items[kMenuFile].Items[1].Disabled);
  // "Export..." needs a machine to capture, while "Open..." can run without one.
  EXPECT_TRUE(bar->needsMachine(kMenuFile, 1, -1));
  EXPECT_FALSE(bar->needsMachine(kMenuFile, 0, -1));
  EXPECT_TRUE(bar->fileMenu[3].sep);
  int quits = 0;
  bar->quit = [&] { ++quits; };
  bar->dispatch(*m, {kMenuFile, 4, -1, true});
  EXPECT_EQ(quits, 1);

  bar->dispatch(*m, {kMenuFile, 0, -1, true});
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->dialogKind, kDialogOpen);
  EXPECT_EQ(bar->fileDlg, 1);
  ASSERT_EQ(bar->diskDialog->sets.size(), 9u);  // eight and "All files"
  EXPECT_EQ(bar->diskDialog->sets[0].Name, "Spectrum files");
  // Follows the size of kOpenableExts, so a new type there changes this number.
  EXPECT_EQ(bar->diskDialog->sets[0].Exts.size(), 11u);
  EXPECT_EQ(bar->diskDialog->sets[7].Name, "Symbol files");

  std::vector<std::string> opened;
  bar->openFiles = [&](const std::vector<std::string>& p) { opened = p; };
  const std::string tape = dir.Write("t.tzx", "x");
  // Accepting in the Open dialog passes the path to openFiles and also keeps its folder and notes
  // it as recent.
  bar->acceptDialog(*m, tape);
  EXPECT_EQ(opened, std::vector<std::string>{tape});
  EXPECT_EQ(bar->openFolder, dir.Path());
  EXPECT_EQ(bar->recentFiles, std::vector<std::string>{tape});
}

struct ViewMenuTest : test::BarFixture {
  std::unique_ptr<DisplayManager> dm;
  // layoutState reads these two at each call, so a test sets them and refreshes; no new callback
  // is needed.
  int layout = 0, machines = 1;
  std::vector<int> picked;
  int rotations = 0;
  void SetUp() override {
    BarFixture::SetUp();
    dm = NewDisplayManager(&m->screen);
    dm->SetSpectrumIO(&m->io);
    bar->display = dm.get();
    bar->layoutState = [this] { return std::pair{layout, machines}; };
    bar->setLayout = [this](int i) { picked.push_back(i); };
    bar->rotateMachines = [this] { ++rotations; };
  }
  // The reference points into viewMenu, so it lasts only until the rows are made again. On an
  // unknown label the test fails, and the first row is returned to have something to refer to.
  const menuEntry& row(std::string_view label) {
    for (const menuEntry& e : bar->viewMenu)
      if (e.label == label) return e;
    ADD_FAILURE() << "no row " << label;
    return bar->viewMenu.front();
  }
  // Refreshes first, then joins the labels of the rows that can be picked with "|", leaving out
  // titles and separators.
  std::string enabled() {
    bar->refreshViewItems(*m);
    std::string s;
    for (const menuEntry& e : bar->viewMenu)
      if (!e.title && !e.sep && !e.disabled) s += (s.empty() ? "" : "|") + e.label;
    return s;
  }
};

TEST_F(ViewMenuTest, EnablementFollowsMachinesTilingAndFullScreen) {
  struct Case {
    int layout, machines;
    bool full;
    std::string enabled;
  };
  // The X rows go away both when the layout is not 0 and in full screen. Three machines open all
  // six layouts, two open three of them, and Screenshot is absent throughout because no
  // screenshotSpec is set.
  const Case cases[] = {
      {0, 1, false, "FPS Counter|Border|Full Screen|X 1|X 2|X 3|One Machine"},
      {0, 2, false, "FPS Counter|Border|Full Screen|X 1|X 2|X 3|One Machine|Side by Side|Stacked|Rotate Machines"},
      {1, 3, false,
       "FPS Counter|Border|Full Screen|One Machine|Side by Side|Stacked|Grid|Stack Left, Main Right|"
       "Main Left, Stack Right|Rotate Machines"},
      {0, 1, true, "FPS Counter|Border|Full Screen|One Machine"},
  };
  for (const Case& c : cases) {
    layout = c.layout, machines = c.machines;
    dm->fullscreen = c.full;
    EXPECT_EQ(enabled(), c.enabled) << c.layout << " " << c.machines << " " << c.full;
    EXPECT_EQ(*row("Full Screen").checked, c.full);
    // The first layout row is at 12: Display and its four rows take 0 to 4, a separator 5, Scale
    // and its rows 6 to 9, a separator 10 and the Layout title 11.
    for (int i = 0; i < kLayoutCount; ++i) EXPECT_EQ(*bar->viewMenu[std::size_t(12 + i)].checked, i == c.layout);
  }
  layout = 0, machines = 3;
  dm->fullscreen = false;
  bar->refreshViewItems(*m);
  // Row 15 is 12 + 3, so layout 3 is picked; row 18 follows the six layouts and is Rotate
  // Machines.
  bar->dispatch(*m, {kMenuView, 15, -1, true});
  bar->dispatch(*m, {kMenuView, 18, -1, true});
  EXPECT_EQ(picked, std::vector<int>{3});
  EXPECT_EQ(rotations, 1);
}

TEST_F(ViewMenuTest, ScaleRowsMarkAndSetTheScale) {
  m->screen.multiplier = 2;
  bar->refreshViewItems(*m);
  EXPECT_FALSE(*bar->displayScaleChecked.at(1));
  EXPECT_TRUE(*bar->displayScaleChecked.at(2));
  // Row 7 is X 1.
  bar->dispatch(*m, {kMenuView, 7, -1, true});
  EXPECT_EQ(m->screen.multiplier, 1);
  // The marks are set when the rows are made, so the new scale shows only after a refresh; the
  // changed multiplier in the key brings it about.
  bar->refreshViewItems(*m);
  EXPECT_TRUE(*bar->displayScaleChecked.at(1));
  EXPECT_FALSE(*bar->displayScaleChecked.at(2));
}

TEST_F(ViewMenuTest, BorderRowShowsTheBorderEvenWhenItCannotSwitch) {
  dm->showBorder = true;
  bar->refreshViewItems(*m);
  EXPECT_FALSE(row("Border").disabled);
  EXPECT_TRUE(*row("Border").checked);
  bar->dispatch(*m, {kMenuView, 2, -1, true});
  EXPECT_FALSE(dm->showBorder);

  dm->showBorder = true;
  // An empty callback is enough: with tiles set the border can no longer be switched, yet it is
  // still shown, so the row is disabled and ticked.
  dm->tiles = [] {};
  bar->refreshViewItems(*m);
  EXPECT_TRUE(row("Border").disabled);
  EXPECT_TRUE(*row("Border").checked);
  dm->tiles = nullptr;
  // With no border on any side there is nothing to show, so the tick goes although showBorder is
  // still true.
  dm->borderLeft = dm->borderRight = dm->borderTop = dm->borderBottom = 0;
  bar->refreshViewItems(*m);
  EXPECT_TRUE(row("Border").disabled);
  EXPECT_FALSE(*row("Border").checked);
}

TEST_F(ViewMenuTest, FullScreenRowLeavesFullScreen) {
  dm->SetFullscreen(true);
  bar->refreshViewItems(*m);
  EXPECT_TRUE(*row("Full Screen").checked);
  // The action turns the current state over, so the same row that enters full screen also leaves
  // it.
  bar->dispatch(*m, {kMenuView, 3, -1, true});
  EXPECT_FALSE(dm->fullscreen);
}

// Goes through the pointer and the widget instead of dispatch, because the flip and the menu
// staying open are the widget's doing.
TEST_F(ViewMenuTest, FPSCounterFlipsWithOnePickAndTheMenuStaysOpen) {
  reveal();
  frame(label(kMenuView).X + 2, 5);
  ASSERT_TRUE(bar->widget->menu);
  // Item 1 is the FPS counter, after the Display title. Its rectangle is copied, so it does not
  // depend on the menu later.
  const kovui::Rect fps = bar->widget->menu->itemRects.at(1);
  frame(fps.X + 4, fps.Y + 2);
  in.LeftPressed = in.LeftDown = true;
  frame(fps.X + 4, fps.Y + 2);
  in.LeftDown = false;
  EXPECT_TRUE(dm->showFPS);
  EXPECT_TRUE(bar->widget->Active());
  frame(fps.X + 4, fps.Y + 2);
  // The row's mark points at the display's own showFPS, so the tick follows without new rows.
  EXPECT_TRUE(*bar->widget->menu->cfg.Items.at(1).Checked);
}

TEST_F(ViewMenuTest, ScreenshotSubmenuCopiesItsRows) {
  bar->refreshViewItems(*m);
  EXPECT_TRUE(row("Screenshot").disabled);
  int shots = 0;
  bar->screenshotSpec = [&](Tarvo&) {
    return std::vector<shotMenuEntry>{
        {.label = "PNG", .run = [&](Tarvo&) { ++shots; }}, {.sep = true}, {.label = "GIF", .disabled = true}};
  };
  // The rows are made again because there is now a screenshotSpec; without screenshotRowsOff that
  // happens at each refresh.
  bar->refreshViewItems(*m);
  const menuEntry& s = row("Screenshot");
  ASSERT_EQ(s.sub.size(), 3u);
  EXPECT_FALSE(s.disabled);
  EXPECT_TRUE(s.sub[1].sep);
  EXPECT_TRUE(s.sub[2].disabled);
  bar->dispatch(*m, {kMenuView, 4, 0, true});
  // The disabled GIF row is picked as well and must do nothing, so the count stays at the one from
  // PNG.
  bar->dispatch(*m, {kMenuView, 4, 2, true});
  EXPECT_EQ(shots, 1);
}

}  // namespace
}  // namespace tarvo
