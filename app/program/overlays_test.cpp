/*
 * Checks that drawOverlays calls the layers that are set in a fixed order, and that dropped files
 * end up at the card, the loader or a question. The Drop tests pass paths to openDroppedFiles with
 * a dropTarget whose hooks read the fixture, then look at the dialog, the sentences said, the
 * drawer's message and the disk file. An open question is settled by answerDropChoice, which works
 * from what the dialog holds. DropWithBar adds a menu bar, whose preferences replace the default
 * plain and Shift behaviour.
 */
#include "app/program/overlays.hpp"

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/deck/drop_plan.hpp"
#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/input/files.hpp"
#include "app/input/files_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace tarvo {
namespace {

TEST(DrawOverlays, DrawsTheLayersThatExistInOrder) {
  const std::vector<std::string> names = {"play", "tape", "demo", "deck", "console", "drawer", "bar", "drop", "manual"};
  // The last pass, with missing equal to names.size(), leaves no slot out, so the full order is
  // checked as well as each single gap.
  for (std::size_t missing = 0; missing <= names.size(); missing++) {
    SCOPED_TRACE(missing);
    std::vector<std::string> drawn;
    overlayLayers l;
    std::function<void(int, int)>* slots[] = {&l.playButton, &l.tapeDeck, &l.demo,       &l.deck,     &l.console,
                                              &l.drawer,     &l.bar,      &l.dropChoice, &l.manualAsk};
    std::vector<std::string> want;
    for (std::size_t i = 0; i < names.size(); i++) {
      if (i == missing) continue;
      *slots[i] = [&drawn, n = names[i]](int w, int h) {
        drawn.push_back(n + "@" + std::to_string(w) + "x" + std::to_string(h));
      };
      want.push_back(names[i] + "@640x480");
    }
    drawOverlays(l, 640, 480);
    EXPECT_EQ(drawn, want);
  }
}

// A NEX runner that answers busy until forced.
struct FakeNEX final : NEXPrograms {
  // The second field marks the machine busy, which makes the loader ask for a reset; a forced run
  // hands back said, empty unless a test sets it.
  Outcome RunNEX(Tarvo&, const std::string& path, bool force) override {
    runs.emplace_back(path, force);
    if (!force) return {"", true};
    return {said, false};
  }
  std::vector<std::pair<std::string, bool>> runs;
  std::string said;
};

// A formatted one-sided +3 disk written as a DSK file.
std::vector<u8> formattedDSK() {
  Disk d = test::plus3Disk(40);
  // 0xE5 in a directory entry's first byte marks it unused, so the +3 format reads this disk as
  // holding no files.
  for (DiskTrack& t : d.Tracks)
    for (DiskSector& s : t.Sectors) std::fill(s.Data.begin(), s.Data.end(), 0xE5);
  return *d.Serialize();
}

// With no bar in the target, a plain drop asks and a Shift drop runs. nex is declared ahead of
// files, which refers to it: the tests read nex.runs after the loader has used it.
struct Drop : ::testing::Test {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  test::NoMedia none;
  FakeNEX nex;
  MachineFiles files{{none, none, none, nex}};
  std::vector<std::string> said;
  dropTarget t;
  dropChoice dialog;
  test::TempDir dir{"drop"};
  std::unique_ptr<mountDrawer> drawer = newMountDrawer(m.get(), nullptr);
  bool idle = true, slot2 = true;

  void SetUp() override {
    t.current = [this]() -> Tarvo& { return *m; };
    t.say = [this](std::string_view s) { said.emplace_back(s); };
    t.drawer = drawer.get();
    t.dialog = &dialog;
    // Both answers are read from the fixture at call time, so a test can change idle or slot2
    // between drops.
    t.atIdlePrompt = [this](Tarvo&) { return idle; };
    t.hasSlot2Card = [this](Tarvo&) { return slot2; };
    files.NEXAskReset = [this](const std::string& p) {
      dialog.openReset(p);
      return true;
    };
    drawer->Tick(640, 480, 0.02f);
  }
  // A +3 drive holding a formatted disk.
  std::string drive() {
    InstallDrive(*m);
    m->io.EnableFDC();
    const std::string disk = dir.Write("work.dsk", formattedDSK());
    EXPECT_TRUE(floppyDiskOf(m->io)->LoadDisk(disk));
    return disk;
  }
  // Reads the image again from the host file, so a name is found only once the change has been
  // saved there; an image that does not load counts as not holding it.
  bool onDisk(const std::string& disk, const std::string& name) {
    auto img = diskimg::LoadFromFile(disk);
    return img && img->directory.FindFile(name).has_value();
  }
};

TEST_F(Drop, APlainTapeOnAnIdleNextWithACardIsAskedAboutAndWithShiftLoaded) {
  openDroppedFiles(t, files, {"/g/jet.tap"}, false, 44);
  EXPECT_TRUE(dialog.active);
  EXPECT_FALSE(dialog.reset);
  EXPECT_EQ(dialog.files, std::vector<std::string>{"/g/jet.tap"});
  EXPECT_EQ(dialog.x, 44);
  EXPECT_TRUE(said.empty());
  dialog = {};
  // Without a bar Shift runs: the loader has the tape.
  openDroppedFiles(t, files, {"/g/jet.tap"}, true, 44);
  EXPECT_FALSE(dialog.active);
  EXPECT_EQ(said.size(), 1u);
}

TEST_F(Drop, ABusyNextOrOneWithoutASlot2CardLoadsAtOnce) {
  m->io.hasFDC = true;  // a Next's floppy controller is on by default: it is no card
  // A tape is asked about when the machine is idle and has a card; each pair breaks one of the two
  // conditions.
  for (auto [busy, card] : {std::pair{true, true}, std::pair{false, false}}) {
    idle = !busy;
    slot2 = card;
    said.clear();
    openDroppedFiles(t, files, {"/g/jet.tap"}, false, 0);
    EXPECT_FALSE(dialog.active);
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(drawer->seq, 0);
  }
}

TEST_F(Drop, FilesTakenByTheConsoleGoNoFurther) {
  std::vector<std::pair<std::string, bool>> offered;
  // True means taken, and the file leaves the plan. fromMenu follows x: 10 gives false, -1 gives
  // true, as the offers below show.
  t.takeFile = [&offered](const std::string& p, bool fromMenu) {
    offered.emplace_back(p, fromMenu);
    return p.ends_with(".sym");
  };
  openDroppedFiles(t, files, {"/g/a.sym", "/g/jet.tap"}, false, 10);
  EXPECT_EQ(dialog.files, std::vector<std::string>{"/g/jet.tap"});
  dialog = {};
  openDroppedFiles(t, files, {"/g/c.sym"}, false, -1);
  EXPECT_FALSE(dialog.active) << "nothing is left to plan";
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(offered, (std::vector<std::pair<std::string, bool>>{
                         {"/g/a.sym", false}, {"/g/jet.tap", false}, {"/g/c.sym", true}}));
}

TEST_F(Drop, AFileForTheCardGoesToTheDrawerAtTheDropsX) {
  InstallDrive(*m);
  m->io.EnableFDC();  // an empty drive: the drawer says so
  openDroppedFiles(t, files, {"/g/disk.dsk"}, false, 123);
  EXPECT_FALSE(dialog.active);
  EXPECT_EQ(drawer->msg, "There is no disk in +3 Drive A, so nothing was added");
  EXPECT_TRUE(drawer->armed);
  EXPECT_TRUE(said.empty());
}

TEST_F(Drop, FilesTheLoaderCannotTakeGoToTheMediumOthersToTheLoader) {
  idle = false;
  const std::string disk = drive();
  const std::string text = dir.Write("readme.txt", std::vector<u8>{'x'});
  openDroppedFiles(t, files, {text}, false, 0);
  EXPECT_TRUE(onDisk(disk, "README.TXT"));
  EXPECT_EQ(drawer->msg, "README.TXT added to work.dsk in +3 Drive A");
  // A screen file loads straight into the picture.
  std::vector<u8> scr(6912, 0);
  // 6912 bytes is a whole Spectrum screen, 6144 of bitmap and 768 of attributes, so byte 0 must
  // turn up at bitmap[0].
  scr[0] = 0xAA;
  const std::string path = dir.Write("x.scr", scr);
  openDroppedFiles(t, files, {path}, false, 0);
  EXPECT_EQ(said, std::vector<std::string>{"The screen x.scr is now on display"});
  EXPECT_EQ(m->screen.bitmap[0], 0xAA);
}

// Files dropped together are said together, a line each: a tape refused is
// not replaced at once by the next file's sentence.
TEST_F(Drop, FilesDroppedTogetherAreSaidTogether) {
  idle = false;
  const std::string path = dir.Write("x.scr", std::vector<u8>(6912, 0));
  // The refused tape does not stop the screen from loading, and say is called once, with the lines
  // in the order of the files.
  openDroppedFiles(t, files, {"/g/jet.tap", path}, false, 0);
  EXPECT_EQ(said,
            std::vector<std::string>{"jet.tap could not be loaded as a tape\nThe screen x.scr is now on display"});
}

TEST_F(Drop, TheAnswersOfTheDialog) {
  const std::string disk = drive();
  const std::string a = dir.Write("a.tap", std::vector<u8>{1});
  // 1: to the card through the drawer, at the dialog's x.
  dialog.open({a}, -1);
  answerDropChoice(t, files, kDropToCard);
  EXPECT_TRUE(dialog.files.empty());
  EXPECT_TRUE(onDisk(disk, "A.TAP"));
  // 2 in the reset form: each NEX forced, its message said even when empty.
  dialog.openReset("/g/one.nex");
  // The answer goes by files and reset, not by active: the run still happens with active cleared.
  dialog.active = false;
  answerDropChoice(t, files, kDropLoadRun);
  EXPECT_EQ(nex.runs, (std::vector<std::pair<std::string, bool>>{{"/g/one.nex", true}}));
  EXPECT_EQ(said, std::vector<std::string>{""});
  // 2 in the other form: the loader, whose busy Next asks for a reset.
  dialog.open({"/g/two.nex"}, 5);
  // The unforced run of two.nex comes back busy, so NEXAskReset opens the dialog anew in its reset
  // form, and the x of 5 gives way to -1.
  answerDropChoice(t, files, kDropLoadRun);
  EXPECT_TRUE(dialog.active);
  EXPECT_TRUE(dialog.reset);
  EXPECT_EQ(dialog.x, -1);
  EXPECT_EQ(dialog.files, std::vector<std::string>{"/g/two.nex"});
  // 3: forgotten.
  answerDropChoice(t, files, kDropCancelled);
  EXPECT_TRUE(dialog.files.empty());
  EXPECT_EQ(nex.runs.size(), 2u);
}

TEST_F(Drop, ANEXOnABusyNextAsksForAResetAndTheLastOneIsOffered) {
  idle = false;
  // Two files leave one question: the dialog ends up holding two.nex alone, and x is -1, not 300,
  // because openReset is given no position.
  openDroppedFiles(t, files, {"/g/one.nex", "/g/two.nex"}, false, 300);
  EXPECT_TRUE(dialog.active);
  EXPECT_TRUE(dialog.reset);
  EXPECT_EQ(dialog.x, -1);
  EXPECT_EQ(dialog.files, std::vector<std::string>{"/g/two.nex"});
  EXPECT_TRUE(said.empty());
}

struct DropWithBar : test::BarFixture {};

TEST_F(DropWithBar, TheBarsPreferencesAndRecentFiles) {
  auto drawer = newMountDrawer(m.get(), nullptr);
  drawer->Tick(640, 480, 0.02f);
  InstallDrive(*m);
  m->io.EnableFDC();
  test::TempDir dir{"drop"};
  const std::string disk = dir.Write("work.dsk", formattedDSK());
  ASSERT_TRUE(floppyDiskOf(m->io)->LoadDisk(disk));
  const std::string tape = dir.Write("jet.tap", std::vector<u8>{1, 2});
  test::NoMedia none;
  MachineFiles files = none.files();
  dropChoice dialog;
  dropTarget t;
  t.bar = bar.get();
  t.current = [this]() -> Tarvo& { return *m; };
  t.drawer = drawer.get();
  t.dialog = &dialog;
  t.atIdlePrompt = t.hasSlot2Card = [](Tarvo&) { return true; };
  // File > Open follows the plain preference, here copy, at x = -1: the
  // drawer's first writable slot.
  bar->dropPlain = kDropCopy;
  // Neither preference matches the behaviour without a bar, so the results below show that the
  // bar's are followed.
  bar->dropShift = kDropAsk;
  openDroppedFiles(t, files, {tape}, false, -1);
  EXPECT_FALSE(dialog.active);
  EXPECT_EQ(drawer->msg, "JET.TAP added to work.dsk in +3 Drive A");
  // Both paths join the recent files although the question is still open, newest first: tape, then
  // a.tap, then c.z80 reads back as c, a, tape.
  openDroppedFiles(t, files, {"/tmp/a.tap", "/tmp/c.z80"}, true, 5);
  EXPECT_TRUE(dialog.active);
  EXPECT_EQ(dialog.files, (std::vector<std::string>{"/tmp/a.tap", "/tmp/c.z80"}));
  EXPECT_EQ(bar->recentFiles, (std::vector<std::string>{"/tmp/c.z80", "/tmp/a.tap", tape}));
}

// The fallbacks equal the behaviour without a bar, so an unknown settings string acts like no
// preference.
TEST_F(DropWithBar, AnUnknownPreferenceAsksPlainAndRunsWithShift) {
  settingsconfig::Settings s;
  s.FontZoom = 2;
  s.Drop = "sometimes";
  s.DropShift = "maybe";
  makeBar(s);
  EXPECT_EQ(bar->dropPlain, kDropAsk);
  EXPECT_EQ(bar->dropShift, kDropRun);
}

}  // namespace
}  // namespace tarvo
