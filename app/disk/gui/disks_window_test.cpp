/*
 * Drives the disks window against two machines with real drive controllers and image files in a
 * temporary folder. Most tests put a drive in some state, call perform with a button's ID as a
 * press would, then compare the note, the labels, the drive and the bytes on disk. The last tests
 * go through Update and Draw with a recording renderer, which gives them areas to click and texts
 * to search. Questions take two calls of perform: the first sets confirm and changes nothing, the
 * second acts.
 */
#include "app/disk/gui/disks_window.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/disk/fdc.hpp"
#include "base/file.hpp"
#include "base/path.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A headerless image of one repeated byte. The default fill matches what the "new" action writes,
// so a fresh blank disk can be compared with rawDisk() directly; another fill makes a file that
// differs from it.
std::vector<u8> rawDisk(u8 fill = 0xE5) { return std::vector<u8>(kRawDiskBytes, fill); }

// A +3 with its drive; a second one stands for another machine of the deck.
std::unique_ptr<Tarvo> plus3() {
  auto m = NewTarvo(kAudioBackendSilent);
  InstallDrive(*m);
  m->io.EnableFDC();
  return m;
}

// Members are destroyed in reverse order, so the folder in dir outlives the machines whose drives
// have files in it. Tests reach into the controller's own fields through drive() to set up states
// without running disk commands.
struct DisksWindowTest : ::testing::Test {
  test::TempDir dir{"disks"};
  std::unique_ptr<Tarvo> m = plus3(), other = plus3();
  kovui::RecordingRenderer rec;

  // Machine 1 is m, machine 2 other; use finds the drive holding a file.
  std::unique_ptr<disksWindow> open() {
    auto use = [this](const std::string& p) {
      for (int n : {1, 2}) {
        const FDC765* f = fdcOf((n == 1 ? m : other)->io);
        if (f->diskPresent() && same(f->diskFilename(), p)) return n;
      }
      return 0;
    };
    auto holder = [this](int n) { return n == 1 ? m.get() : n == 2 ? other.get() : nullptr; };
    auto w = newDisksWindow(*m, 1, use, holder);
    // With a disk in the drive the window has already taken that disk's folder as dir. Tests that
    // need the drive filled from the start therefore load it before calling open().
    if (w->dir == ".") {  // no disk in the drive: list the test's folder
      w->dir = dir.Path();
      w->refresh();
    }
    return w;
  }
  FDC765& drive(Tarvo& t) { return *fdcOf(t.io); }
  // The disk in the drive gets a change not yet in its file.
  static void change(FDC765& f) {
    // Flipping the bits makes the image differ from its file whatever byte was there. A second
    // call on the same image puts the old byte back, but the disk still counts as modified through
    // the flag.
    f.diskImage_[0x2400] ^= 0xFF;
    f.diskModified_ = true;
  }
  // Gives the label as setButtons last made it, so a test calls setButtons after perform to see a
  // question in it. An ID without a button gives an empty string.
  static std::string label(const disksWindow& w, std::string_view id) {
    for (const auto& b : w.buttons.Buttons)
      if (b.ID == id) return b.Label;
    return "";
  }
  std::vector<std::string> rowTexts(disksWindow& w) {
    std::vector<std::string> out;
    for (const diskEntry& e : w.disks) out.push_back(w.row(e));
    return out;
  }
};

TEST_F(DisksWindowTest, RowsShowNameSizeKindAndWhere) {
  dir.Write("abcdefghijklmnopqrstuvwxyz0123.dsk", rawDisk());
  dir.Write("notes.dsk", std::vector<u8>(300, 'A'));
  dir.Write("game.Dsk", rawDisk());
  test::TempDir away("away");
  const std::string far = away.Write("far.dsk", rawDisk());
  ASSERT_TRUE(drive(*m).LoadDisk(dir / "game.Dsk"));
  ASSERT_TRUE(drive(*other).LoadDisk(far));
  change(drive(*other));
  auto w = open();
  // Adding to extra by hand does what accepting a file in the browse dialog does.
  w->extra.push_back(far);
  w->refresh();
  // The 34-character name is cut to 25 characters and a "~", which fills the 26 columns kept for
  // names. The order matters too: files of the folder, then the extra one, then the disk in the
  // drive.
  EXPECT_EQ(rowTexts(*w), (std::vector<std::string>{
                              "abcdefghijklmnopqrstuvwxy~  360 KB  raw 180K   free",
                              "notes.dsk                    300 B  no disk    free",
                              "far.dsk                     360 KB  raw 180K   machine 2, unsaved",
                              "game.Dsk                    360 KB  raw 180K   in the drive",
                          }));
  EXPECT_EQ(w->dir, fs::path(dir / "game.Dsk").parent_path().string());
  EXPECT_EQ(w->selected()->path, AbsPath(dir / "game.Dsk")) << "the disk in the drive is selected";
  EXPECT_EQ(w->headLines(),
            (std::vector<std::string>{"## Machine 1", "Drive A: game.Dsk: the same as its file",
                                      "A disk is read whole into memory when it goes in the drive. Changes",
                                      "reach its file 30 seconds after the last write, on Eject and at exit."}));

  // The disk in the drive is listed from outside the folder too.
  ASSERT_TRUE(drive(*m).EjectDisk());
  ASSERT_TRUE(drive(*m).LoadDisk(away.Write("out.dsk", rawDisk())));
  w->refresh();
  // The 21 spaces are 19 to fill the 26-column name field after "out.dsk" and 2 between the
  // columns.
  EXPECT_EQ(rowTexts(*w).back(), "out.dsk" + std::string(21, ' ') + "360 KB  raw 180K   in the drive");
}

// The steps share one drive and each starts from the state the one before it left, so their order
// cannot be changed. The window is opened once, which also shows that headLines looks at the drive
// and the file anew each time.
TEST_F(DisksWindowTest, TheDriveLineFollowsTheDisk) {
  const std::string path = dir.Write("a.dsk", rawDisk());
  auto w = open();
  FDC765& f = drive(*m);
  struct Step {
    std::function<void()> act;
    std::string want;
  } steps[] = {
      {[] {}, "Drive A: empty"},
      {[&] { f.CreateBlankDisk(); }, "Drive A: a blank disk with no file"},
      {[&] { change(f); }, "Drive A: a blank disk with no file, written to: Save as new file keeps it"},
      {[&] { ASSERT_TRUE(f.LoadDisk(path)); }, "Drive A: a.dsk: the same as its file"},
      {[&] { change(f); }, "Drive A: a.dsk: changes here not yet in the file"},
      {[&] { dir.Write("a.dsk", rawDisk(0)), fs::resize_file(path, 1000); },
       "Drive A: a.dsk: changed here AND on disk since it was read"},
      {[&] { f.diskModified_ = false; }, "Drive A: a.dsk: the file has changed on disk since it was read"},
  };
  for (auto& s : steps) {
    s.act();
    EXPECT_EQ(w->headLines()[1], s.want);
  }
}

TEST_F(DisksWindowTest, WriteAsksTwiceOnlyWhenTheFileChangedBehindIt) {
  for (bool touched : {false, true}) {
    const std::string path = dir.Write("w.dsk", rawDisk());
    FDC765& f = drive(*m);
    ASSERT_TRUE(f.LoadDisk(path));
    change(f);
    // The new file has only 100 bytes, so it differs from the loaded one in size as well as in
    // content.
    if (touched) dir.Write("w.dsk", std::vector<u8>(100, 1));
    auto w = open();
    w->perform("write");
    if (touched) {
      EXPECT_EQ(w->note,
                "The file has changed on disk since it was read. Writing now replaces it with the disk in memory.");
      // Update normally renews the labels; without a frame the test has to do it to see the
      // question.
      w->setButtons();
      EXPECT_EQ(label(*w, "write"), "Write to file now: sure?");
      EXPECT_TRUE(f.diskModified());
      w->perform("write");
    }
    EXPECT_EQ(w->note, "The file now has the disk as it is in memory.") << touched;
    EXPECT_FALSE(f.diskModified());
    EXPECT_EQ(*ReadFile(path, 1 << 20), std::vector<u8>(f.diskImage_.begin(), f.diskImage_.end()));
  }
}

// Runs each action that could lose data through the same course: one press only asks, another
// action drops the question, and then two presses are needed again. The "new" in between also
// moves the selection to the disk it makes, so the row is selected again before the action is
// repeated.
TEST_F(DisksWindowTest, LosingOrOverwritingNeedsASecondPress) {
  // Each case: the drive's state, the action, the first note and the label.
  const std::string held = dir.Write("held.dsk", rawDisk());
  const std::string target = dir.Write("target.dsk", rawDisk(1));
  const std::string fileChanged =
      "The file has changed on disk since it was read. Writing now replaces it with the disk in memory.";
  struct Case {
    const char* name;
    bool blank;  // a blank disk without a file instead of held.dsk
    std::string id, note, label, after;
    std::string select = "target.dsk";
  } cases[] = {
      {"eject a blank disk", true, "eject",
       "The blank disk has been written to and has no file: ejecting it loses that. Save as new file keeps it.",
       "Eject: sure?", "The drive is empty."},
      {"eject over a changed file", false, "eject",
       "Ejecting writes the disk to its file, which has changed on disk since it was read: that change would be lost.",
       "Eject: sure?", "The drive is empty."},
      {"insert over a changed file", false, "insert", fileChanged, "Put in drive: sure?",
       "target.dsk is in the drive."},
      {"copy over a changed file", false, "copy", fileChanged, "Copy: sure?", "held-2.dsk is a copy, free to use.",
       "held.dsk"},
      {"reload", false, "reload",
       "The disk in memory has changes that are not in the file. Reading the file again loses them.",
       "Read file again: sure?", "The drive has the disk as it is in the file."},
  };
  for (const auto& c : cases) {
    // An earlier case may have left 10 bytes in held.dsk, so it is made a whole disk again before
    // it is loaded.
    dir.Write("held.dsk", rawDisk());
    FDC765& f = drive(*m);
    if (c.blank)
      f.CreateBlankDisk();
    else
      ASSERT_TRUE(f.LoadDisk(held));
    change(f);
    // Reload asks because memory has changes the file lacks, so its file stays as it was. The
    // other cases with a file ask only because that file changed behind the drive.
    if (!c.blank && c.id != "reload") dir.Write("held.dsk", std::vector<u8>(10, 7));
    auto w = open();
    w->selectPath(dir / c.select);
    w->perform(c.id);
    EXPECT_EQ(w->note, c.note) << c.name;
    w->setButtons();
    EXPECT_EQ(label(*w, c.id), c.label) << c.name;
    EXPECT_TRUE(f.diskPresent() && f.diskModified()) << c.name << ": nothing happened yet";
    // Another action forgets the question.
    w->perform("new");
    EXPECT_EQ(w->confirm, "") << c.name;
    w->selectPath(dir / c.select);
    w->perform(c.id);
    w->perform(c.id);
    EXPECT_EQ(w->note, c.after) << c.name;
    EXPECT_EQ(w->confirm, "");
    (void)f.EjectDisk();
  }
}

// The disk belongs to machine 2 while the window is machine 1's, so the copy must find the other
// drive through use and holder and save it first. A number at the end of the name is dropped
// before a free one is sought: game-3.dsk gives game.dsk, and once that exists, game-2.dsk.
TEST_F(DisksWindowTest, CopyWritesTheHoldersChangesFirstAndTakesAFreeName) {
  const std::string src = dir.Write("game-3.dsk", rawDisk());
  FDC765& f2 = drive(*other);
  ASSERT_TRUE(f2.LoadDisk(src));
  change(f2);
  auto w = open();
  w->selectPath(src);
  w->perform("copy");
  EXPECT_EQ(w->note, "game.dsk is a copy, free to use.");
  EXPECT_FALSE(f2.diskModified()) << "machine 2's disk was written first";
  const auto copy = ReadFile(dir / "game.dsk", 1 << 20);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, std::vector<u8>(f2.diskImage_.begin(), f2.diskImage_.end()));
  EXPECT_EQ(w->selected()->path, AbsPath(dir / "game.dsk"));
  w->selectPath(src);
  w->perform("copy");
  EXPECT_EQ(w->note, "game-2.dsk is a copy, free to use.");

  // A holder in the middle of a command is left alone.
  change(f2);
  // A command phase other than 0 stands for a controller in the middle of a command. The copy then
  // has to refuse before writing anything, which the modified flag still being set confirms.
  f2.commandPhase = 1;
  w->selectPath(src);
  w->perform("copy");
  EXPECT_EQ(w->note, "The machine that has that disk is in the middle of writing to it. Try again in a moment.");
  EXPECT_TRUE(f2.diskModified());
  f2.commandPhase = 0;
}

// A 10-byte disk.dsk is no disk, yet its name counts as taken, so the new file becomes disk-2.dsk.
TEST_F(DisksWindowTest, NewBlankDiskTakesTheNextFreeName) {
  dir.Write("disk.dsk", std::vector<u8>(10, 1));
  const std::string path = dir.Write("x.dsk", rawDisk());
  ASSERT_TRUE(drive(*m).LoadDisk(path));
  auto w = open();
  w->perform("new");
  EXPECT_EQ(w->note, "Made disk-2.dsk, blank and ready for +3DOS.");
  EXPECT_EQ(*ReadFile(dir / "disk-2.dsk", 1 << 20), rawDisk());
  EXPECT_EQ(fs::status(dir / "disk-2.dsk").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(w->selected()->path, AbsPath(dir / "disk-2.dsk"));
  EXPECT_EQ(drive(*m).diskFilename(), path) << "the new disk is not put in the drive";
}

// The 4 is dropped from work-4.dsk and work.dsk exists, so the drive moves on to work-2.dsk. The
// change goes only there; the old file must still hold its unchanged bytes.
TEST_F(DisksWindowTest, SaveAsNewFileGivesTheDriveANewFile) {
  const std::string path = dir.Write("work-4.dsk", rawDisk());
  dir.Write("work.dsk", rawDisk());
  FDC765& f = drive(*m);
  ASSERT_TRUE(f.LoadDisk(path));
  change(f);
  auto w = open();
  w->perform("save-new");
  EXPECT_EQ(w->note, "The disk in the drive is now work-2.dsk; the file it came from is as it was.");
  EXPECT_EQ(f.diskFilename(), dir / "work-2.dsk");
  EXPECT_EQ(*ReadFile(path, 1 << 20), rawDisk());
}

TEST_F(DisksWindowTest, ButtonsFollowTheDriveAndTheSelection) {
  dir.Write("a.dsk", rawDisk());
  dir.Write("bad.dsk", std::vector<u8>(300, 'A'));
  auto w = open();
  auto enabled = [&] {
    w->setButtons();
    std::string s;
    for (const auto& b : w->buttons.Buttons) s += b.Disabled ? '-' : '+';
    return s;
  };
  // insert eject write reload save-new copy new other close
  EXPECT_EQ(enabled(), "+----++++");
  w->selectPath(dir / "bad.dsk");
  // A file that is not a disk cannot be put in the drive, but it can still be copied.
  EXPECT_EQ(enabled(), "-----++++");
  ASSERT_TRUE(drive(*m).LoadDisk(dir / "a.dsk"));
  w->selectPath(dir / "a.dsk");
  // The selected disk is already in the drive, so inserting is off, and with no changes there is
  // nothing to write.
  EXPECT_EQ(enabled(), "-+-++++++");
  change(drive(*m));
  EXPECT_EQ(enabled(), "-++++++++");
}

// Eight files are more than the five rows the list shows at most, so it has a reason to take all
// the height it may. As the window shrinks the list gives way first, down to two text lines plus 8
// pixels.
TEST_F(DisksWindowTest, TheListKeepsTwoLinesOnAShortWindow) {
  for (int i = 0; i < 8; i++) dir.Write("d" + std::to_string(i) + ".dsk", rawDisk());
  auto w = open();
  kovui::Input none;
  ASSERT_TRUE(w->Update(rec, 960, 720, none));  // the rows are there from the second frame
  ASSERT_TRUE(w->Update(rec, 960, 720, none));
  const int rowH = w->list.ItemRect(0, w->listArea, w->lineH).H;
  EXPECT_EQ(w->listArea.H, 5 * rowH + 2) << "five rows when they fit";
  for (int h : {300, 200, 160, 100}) {
    ASSERT_TRUE(w->Update(rec, 960, h, none));
    EXPECT_GE(w->listArea.H, 2 * w->lineH + 8) << h;
    EXPECT_LE(w->listArea.H, 5 * rowH + 2) << h;
    // The bar has to end inside the window, or inside the panel where the panel itself reaches
    // below the window.
    EXPECT_LE(w->barArea.Y + w->barArea.H, std::max(h, w->panel.Y + w->panel.H)) << h;
  }
  ASSERT_TRUE(w->Update(rec, 960, 100, none));
  EXPECT_EQ(w->listArea.H, 2 * w->lineH + 8);
}

TEST_F(DisksWindowTest, KeysAndMouse) {
  dir.Write("a.dsk", rawDisk());
  dir.Write("b.dsk", rawDisk());
  auto w = open();
  kovui::Input in;
  // This first frame fills the list's rows, which the Down key needs to have somewhere to go.
  ASSERT_TRUE(w->Update(rec, 960, 720, in));
  EXPECT_EQ(w->list.Selected, 0);
  in.Keys = {kovui::Key::Down};
  ASSERT_TRUE(w->Update(rec, 960, 720, in));
  EXPECT_EQ(w->list.Selected, 1);
  in.Keys = {kovui::Key::Enter};
  ASSERT_TRUE(w->Update(rec, 960, 720, in));
  EXPECT_EQ(drive(*m).diskFilename(), AbsPath(dir / "b.dsk"));
  // A click on the first row selects it; one on "Close" closes the window.
  in.Keys.clear();
  const kovui::Rect first = w->list.ItemRect(0, w->listArea, w->lineH);
  in.MouseX = first.X + 4, in.MouseY = first.Y + 2, in.LeftPressed = true, in.LeftDown = true;
  ASSERT_TRUE(w->Update(rec, 960, 720, in));
  EXPECT_EQ(w->list.Selected, 0);
  // Lays the buttons out with the same area, line height and text widths as Update, so the
  // rectangle found is the one a click is tested against. Close is the last button.
  const auto laid =
      w->buttons.Layout(w->barArea, w->lineH, [&](std::string_view s) { return rec.TextWidth(s, w->scale); });
  const kovui::Rect close = laid.rects.back();
  in.MouseX = close.X + 2, in.MouseY = close.Y + 2;
  EXPECT_FALSE(w->Update(rec, 960, 720, in));
  in = {};
  in.Keys = {kovui::Key::Escape};
  EXPECT_FALSE(open()->Update(rec, 960, 720, in));
}

// Draws without an Update before it, so the list has no rows yet and the texts come from the
// title, the head lines and the notes. The reason appears because bad.dsk is the selected file and
// note is empty.
TEST_F(DisksWindowTest, DrawShowsTitleDriveListAndReasons) {
  auto w = open();
  w->Draw(rec, 960, 720, kovui::Theme{});
  auto texts = rec.Texts();
  EXPECT_NE(std::ranges::find(texts, "FLOPPY DISKS"), texts.end());
  EXPECT_NE(std::ranges::find_if(texts, [&](const std::string& t) { return t.starts_with("No disk images in "); }),
            texts.end());
  dir.Write("bad.dsk", std::vector<u8>(300, 'A'));
  w->refresh();
  // Drops the first drawing's calls, so the texts searched below come from the second one alone.
  rec.calls.clear();
  w->Draw(rec, 960, 720, kovui::Theme{});
  texts = rec.Texts();
  EXPECT_NE(std::ranges::find(texts, "It is not a disk: not a DSK image nor a 180K sector dump"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Drive A: empty"), texts.end());
}

}  // namespace
}  // namespace tarvo
