// The NEX runner on a Next attached from stand-in boot files. NextZXOS does
// not run here, so the runs see a fake of what they watch: whether the
// processor is in the Browser's idle loop and what kind of screen shows; the
// keys they type go to a recording typer.
#include "app/next/boot/nex_run.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/card/divmmc.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"
#include "app/next/boot/nex.hpp"
#include "app/next/devices_testing.hpp"
#include "base/log_capture_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Records what a run types; each press holds the queue for one frame.
struct FakeKeys final : NEXKeys {
  // The log is held by reference, so what a typer recorded can still be read after the run and its
  // typer are gone.
  explicit FakeKeys(std::vector<std::string>& log, bool stuck) : log(log), stuck(stuck) {}
  void Press(std::string_view name) override { add(std::string(name)); }
  void Type(std::string_view text) override { add("type " + std::string(text)); }
  void Pause(int frames) override { add("pause " + std::to_string(frames)); }
  // With stuck set the queue never drains, which lets a test hold a run at a point where it waits
  // for its keys.
  bool Queued() const override { return stuck || queued > 0; }
  void Step(std::array<u8, 8>& keyboard) override {
    keyboard[0] = 0x1E;  // a key down while typing
    if (queued > 0) queued--;
  }
  // A pause counts as one queued entry whatever its length, so "pause 20" holds the queue for one
  // Step and not for twenty.
  void add(std::string s) {
    log.push_back(std::move(s));
    queued++;
  }
  std::vector<std::string>& log;
  bool stuck;
  int queued = 0;
};

// The start text is copied without a bounds check, so size must be at least its length.
std::vector<u8> nexBytes(size_t size = 1024, std::string_view start = "NextV1.2") {
  std::vector<u8> b(size, 0);
  std::copy(start.begin(), start.end(), b.begin());
  return b;
}

// Lists the files on a card without directories or leading slash, sorted so that a comparison does
// not depend on directory order. A card that does not open fails the test but still returns an
// empty list, as a function with a return value can't use ASSERT.
std::vector<std::string> cardFiles(const std::string& card) {
  std::vector<std::string> out;
  auto img = nextcard::OpenImage(card);
  EXPECT_TRUE(img) << card;
  if (!img) return out;
  auto vol = nextcard::Open(**img);
  EXPECT_TRUE(vol);
  if (!vol) return out;
  vol->Root.Walk([&](const std::string& path, const nextcard::Node& n) {
    if (!n.IsDir()) out.push_back(path.substr(path.starts_with('/') ? 1 : 0));
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Each test drives RunNEX and nexRunStep on one rig. The seams call idle and screen anew at each
// query, so a test can swap these two functions in the middle of a run and the run sees the change
// at its next look.
class NEXRun : public testing::Test {
 protected:
  void SetUp() override {
    test::writeBootFiles(files_.Path());
    // The boot files must be written before the chain is attached, since the chain is built from
    // that folder.
    ASSERT_TRUE(attachNextBootChain(*rig.m, nextcard::In(files_.Path()), false, false));
    rig.m->OnNEXRun = [this](std::string_view n) { notes.emplace_back(n); };
    seams.keys = [this](int hold, int gap) {
      // These are the values of kNEXHold and kNEXGap, written out so that a changed constant fails
      // here.
      EXPECT_EQ(hold, 6);
      EXPECT_EQ(gap, 8);
      return std::make_unique<FakeKeys>(typed, stuckKeys);
    };
    seams.atIdle = [this](Tarvo&) { return idle(); };
    seams.screen = [this](Tarvo&) { return screen(); };
  }
  // The system card gets the .nexload command and two start-up files, so a
  // scratch boot can be made from it.
  void withNexload() {
    const std::string loader = "nexload command\n", first = "autoexec first\n", cfg = "browser settings\n";
    const std::vector<nextcard::File> add{{"dot/NEXLOAD", {loader.begin(), loader.end()}},
                                          {"nextzxos/autoexec.1st", {first.begin(), first.end()}},
                                          {"nextzxos/browser.cfg", {cfg.begin(), cfg.end()}}};
    const std::string card = nextcard::In(files_.Path()).Card;
    ASSERT_TRUE(nextcard::AddTree({}, card, add, nullptr));
    // Attaching again after the card has changed gives the machine a chain built from the new
    // card.
    ASSERT_TRUE(attachNextBootChain(*rig.m, nextcard::In(files_.Path()), false, false));
  }
  std::string nex(std::string_view name, std::vector<u8> bytes = nexBytes()) { return progs_.Write(name, bytes); }
  NEXPrograms::Outcome run(const std::string& path, bool force = false) { return RunNEX(*rig.m, path, force, seams); }
  nexRun* current() { return nexRunOf(*rig.m); }
  // Gives -1 without a run, which keeps it apart from stage 0, the wait for the menu after a
  // reset.
  int stage() { return current() ? current()->stage : -1; }
  // Steps the run until it ends or max steps; gives the steps taken.
  int stepUntilOver(int max) {
    // A run that ends is taken out of the machine's slot, so current() turns null and the count
    // includes the step that ended it. A result equal to max may mean that the run is still going.
    int n = 0;
    while (current() && n < max) {
      nexRunStep(*rig.m);
      n++;
    }
    return n;
  }

  NextRig rig;
  nexSeams seams;
  std::vector<std::string> notes, typed;
  bool stuckKeys = false;
  std::function<bool()> idle = [] { return true; };
  std::function<int()> screen = [] { return int(kScreenMenuFirst); };
  test::TempDir files_{"nex-boot"}, progs_{"nex-progs"};
};

TEST_F(NEXRun, RefusesWithTheLabelAndMakesNoRun) {
  struct Case {
    std::string file;
    std::vector<u8> bytes;
    bool next, idle;
    std::string want;
    bool busy;
  };
  // The first two rows sit on either side of the size limit: 511 bytes are refused as no NEX at
  // all, while 512 bytes get as far as the version check.
  const Case cases[] = {
      {"x.nex", nexBytes(511, "Next"), true, true, "x.nex: it is not a NEX file", false},
      {"x.nex", nexBytes(512, "NextV1.3"), true, true,
       "x.nex: it is a version 1.3 NEX, which NextZXOS's .nexload does not load", false},
      {"x.nex", {}, true, true, "x.nex could not be read", false},
      {"x.nex", nexBytes(), true, false, "x.nex can't be run while the Next is busy; it has to be reset first", true},
      {"x.nex", nexBytes(), false, true, "x.nex is a Next program, which this model can't run", false},
  };
  for (const Case& c : cases) {
    idle = [&] { return c.idle; };
    // The chain is not attached again, so the row with next false has to stay the last one.
    if (!c.next) detachNextBootChain(*rig.m);
    // Empty bytes mean a file that can't be read: the path points into a folder that was not made.
    const std::string path = c.bytes.empty() ? progs_ / ("missing/" + c.file) : nex(c.file, c.bytes);
    const NEXPrograms::Outcome r = run(path);
    EXPECT_EQ(r.message, c.want);
    EXPECT_EQ(r.busy, c.busy) << c.want;
    // A refusal must leave nothing behind, neither a run in the slot nor a card in slot 2;
    // otherwise the next row would start from a different state.
    EXPECT_EQ(rig.m->nexRun, nullptr) << c.want;
    EXPECT_EQ(SecondCardPath(*rig.m), "") << c.want;
  }
}

TEST_F(NEXRun, ASecondProgramWaitsForTheFirst) {
  ASSERT_EQ(run(nex("one.nex")).message, "Running one.nex (on a scratch card in slot 2)");
  EXPECT_EQ(run(nex("two.nex")).message, "Already starting a program; two.nex was not run");
  // The refused program must not replace the one being started.
  EXPECT_EQ(current()->label, "one.nex");
}

TEST_F(NEXRun, TheNameOnTheCardIsTheLabelOnlyWhenItIsPlain) {
  struct Case {
    std::string label, onCard, typed;
  };
  // The longest name kept is 40 characters: 36 letters and ".nex" make 40 and stay, 37 make 41 and
  // become run.nex. A space also leads to run.nex. Game.NEX keeps its case on the card, but is
  // typed in lower case.
  const Case cases[] = {
      {"My Game.nex", "run.nex", "run.nex"},
      {"Game.NEX", "Game.NEX", "game.nex"},
      {std::string(37, 'a') + ".nex", "run.nex", "run.nex"},
      {std::string(36, 'a') + ".nex", std::string(36, 'a') + ".nex", std::string(36, 'a') + ".nex"},
  };
  for (const Case& c : cases) {
    const std::vector<u8> bytes = nexBytes(2048);
    ASSERT_EQ(run(nex(c.label, bytes)).message, "Running " + c.label + " (on a scratch card in slot 2)");
    const std::string card = chainOf(*rig.m)->nexScratch;
    EXPECT_EQ(cardFiles(card), std::vector<std::string>{c.onCard}) << c.label;
    EXPECT_EQ(nextcard::test::CardFile(card, c.onCard), bytes) << c.label;
    EXPECT_EQ(current()->name, c.typed);
    // Without emptying the slot, the next row would be refused because a program is already
    // starting.
    rig.m->nexRun.reset();
  }
}

TEST_F(NEXRun, TheProgramGoesOntoAWritableCardInSlotTwoElseOntoAScratchCard) {
  struct Case {
    bool card, readOnly;
    std::string want;
  };
  // The read-only card must come out untouched and be replaced, while the writable one takes the
  // program beside its own files.
  const Case cases[] = {
      {false, false, "Running x.nex (on a scratch card in slot 2)"},
      {true, true, "Running x.nex (on a scratch card in slot 2, which takes the place of a card that is read-only)"},
      {true, false, "Running x.nex (on the card in slot 2, mine.img)"},
  };
  for (const Case& c : cases) {
    test::TempDir own{"nex-own"};
    const std::string mine = own / "mine.img";
    if (c.card) {
      const std::string text = "old\n";
      const nextcard::File f{"old.txt", {text.begin(), text.end()}};
      // The image does not exist yet in the new folder, so this call makes the card as well as
      // putting old.txt on it.
      ASSERT_TRUE(addToOwnCard(mine, std::span(&f, 1)));
      ASSERT_TRUE(InsertSecondCard(*rig.m, mine, c.readOnly));
    }
    EXPECT_EQ(run(nex("x.nex")).message, c.want);
    const std::string scratch = chainOf(*rig.m)->nexScratch;
    if (c.card && !c.readOnly) {
      // An empty nexScratch says that the card in slot 2 is the user's own, so there is no scratch
      // card to drop later.
      EXPECT_EQ(scratch, "");
      EXPECT_EQ(SecondCardPath(*rig.m), mine);
      EXPECT_FALSE(DivMMCOf(*rig.m)->card2.protected_);
      EXPECT_EQ(cardFiles(mine), (std::vector<std::string>{"old.txt", "x.nex"}));
    } else {
      EXPECT_EQ(SecondCardPath(*rig.m), scratch);
      EXPECT_EQ(fs::path(scratch).filename(), "scratch.img");
      EXPECT_TRUE(fs::path(scratch).parent_path().filename().string().starts_with("tarvo-nex-")) << scratch;
      // The scratch card is write-protected in the slot, unlike the user's writable card above.
      EXPECT_TRUE(DivMMCOf(*rig.m)->card2.protected_);
    }
    rig.m->nexRun.reset();
    // The next program's staging drops this scratch card with its folder.
    if (!scratch.empty()) {
      dropNEXScratch(*rig.m);
      EXPECT_FALSE(fs::exists(fs::path(scratch).parent_path())) << scratch;
      EXPECT_EQ(SecondCardPath(*rig.m), "");
    }
    // Takes the user's card out before its folder goes at the end of the loop body, so the next
    // row starts with slot 2 empty.
    RemoveSecondCard(*rig.m);
  }
}

// With force, the busy state leads to a reset in place of a refusal. The run then starts at stage
// 0 and needs no remount, since the card was put in before the Next starts again.
TEST_F(NEXRun, ABusyNextIsResetWhenForcedAndTheRunWaitsForItsMenu) {
  idle = [] { return false; };
  const NEXPrograms::Outcome r = run(nex("x.nex"), true);
  EXPECT_EQ(r.message, "Resetting the Next to run x.nex (on a scratch card in slot 2)");
  EXPECT_FALSE(r.busy);
  EXPECT_EQ(stage(), 0);
  EXPECT_FALSE(current()->remount);
  EXPECT_EQ(rig.m->io.nextResetRequest, 2);
  // The menu is up once the loop has been idle for 25 frames.
  for (int i = 0; i < 10; i++) nexRunStep(*rig.m);
  // The ten busy steps before this add nothing to the count, so 24 idle steps still leave the run
  // at stage 0 and the 25th moves it to stage 1.
  idle = [] { return true; };
  for (int i = 0; i < 24; i++) nexRunStep(*rig.m);
  EXPECT_EQ(stage(), 0);
  nexRunStep(*rig.m);
  EXPECT_EQ(stage(), 1);
}

// A ready Next: remount the slot-2 card through the Browser, back to the
// menu, the command line, the drive, .nexload, and the program leaves the
// idle loop for good.
TEST_F(NEXRun, TheStagesTypeTheirKeysAndEndDoneWhenTheProgramLeavesTheLoop) {
  std::vector<int> stages;
  // The run itself calls idle, which makes it a place to note each change of stage. The check of
  // current() keeps out the call made before a run exists, when stage() would give -1. Only stage
  // 8 reports the processor away from the loop, as a started program would.
  idle = [&] {
    if (current() && (stages.empty() || stages.back() != stage())) stages.push_back(stage());
    return stage() != 8;
  };
  // The Browser shows only in stage 2, where the remount needs it; the other stages see the menu's
  // first page.
  screen = [&] { return stage() == 2 ? int(kScreenBrowser) : int(kScreenMenuFirst); };
  ASSERT_EQ(run(nex("Game.NEX")).message, "Running Game.NEX (on a scratch card in slot 2)");
  EXPECT_TRUE(current()->remount);
  const int steps = stepUntilOver(kNEXMaxFrames);
  EXPECT_EQ(rig.m->nexRun, nullptr);
  EXPECT_EQ(stages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(typed, (std::vector<std::string>{"enter", "space", "down", "pause 20", "enter", "type cd \"d:\"\n",
                                             "type .nexload game.nex\n"}));
  // The answer goes straight into memory with bit 5 of 23611 set, which is why no such key appears
  // in the typed list above.
  EXPECT_EQ(rig.m->memory.Read(23560), 0x79);  // the remount's answer
  EXPECT_NE(rig.m->memory.Read(23611) & 0x20, 0);
  EXPECT_EQ(notes, std::vector<std::string>{"Game.NEX is running"});
  // The typer pulls row 0 to 0x1E whenever it steps, so 0x1F in each row shows that no key is left
  // down when the run is over.
  EXPECT_EQ(rig.m->io.keyboard, (std::array<u8, 8>{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
  EXPECT_LT(steps, 1500);
}

TEST_F(NEXRun, InStageEightSixtyFramesAwayFromTheLoopAreDoneAndAReturnBeforeStartsTheCountAgain) {
  ASSERT_EQ(run(nex("x.nex")).message, "Running x.nex (on a scratch card in slot 2)");
  // The screen stays the menu for the whole test, so the run has to skip the remount, which waits
  // for the Browser.
  current()->remount = false;
  int away = 0;
  idle = [&] {
    if (stage() != 8) return true;
    // 59 frames away, back for one, then away for good.
    ++away;
    // Calls 1 to 59 are away, call 60 is back in the loop, and the calls from 61 on are away
    // again. The run looks once per step, so it ends after 59 + 1 + 60 = 120 steps.
    return away == 60;
  };
  while (current() && stage() != 8) nexRunStep(*rig.m);
  int inEight = 0;
  while (current()) {
    nexRunStep(*rig.m);
    inEight++;
  }
  EXPECT_EQ(inEight, 120);
  EXPECT_EQ(notes, std::vector<std::string>{"x.nex is running"});
}

TEST_F(NEXRun, AFailureWithoutNexloadOnTheSystemCardEndsWithBothReasons) {
  struct Case {
    std::string name;
    std::function<bool()> idle;
    std::function<int()> screen;
    std::string want;
  };
  // The system card has no .nexload here, so the fallback to a scratch boot fails too and the one
  // note has to carry both reasons. The second row stays idle in stage 8, which means that the
  // program never took over.
  const Case cases[] = {
      {"menu not there", [] { return true; }, [] { return int(kScreenOther); },
       "x.nex could not be run: the Next is not at its menu (and a scratch card could not be made: the system card "
       "has no .nexload)"},
      {"program back at the loop", [] { return true; }, [] { return int(kScreenMenuFirst); },
       "x.nex could not be run: NextZXOS did not start it (and a scratch card could not be made: the system card has "
       "no .nexload)"},
  };
  for (const Case& c : cases) {
    notes.clear();
    // Each run has to start from a ready Next, or RunNEX would refuse it as busy; the row's own
    // behaviour is put in only afterwards.
    idle = [] { return true; };
    screen = [] { return int(kScreenMenuFirst); };
    ASSERT_EQ(run(nex("x.nex")).message, "Running x.nex (on a scratch card in slot 2)") << c.name;
    current()->remount = false;
    idle = c.idle;
    screen = c.screen;
    stepUntilOver(kNEXMaxFrames);
    EXPECT_EQ(rig.m->nexRun, nullptr) << c.name;
    EXPECT_EQ(notes, std::vector<std::string>{c.want}) << c.name;
    // A scratch boot that could not be made leaves no folder recorded in the chain.
    EXPECT_EQ(chainOf(*rig.m)->scratchDir, "") << c.name;
  }
}

TEST_F(NEXRun, AFailedRunBootsAScratchCardOnceAndASecondFailureEndsIt) {
  withNexload();
  const std::vector<u8> bytes = nexBytes(4096);
  ASSERT_EQ(run(nex("x.nex", bytes)).message, "Running x.nex (on a scratch card in slot 2)");
  // The path is read now because the scratch boot replaces the chain that holds it.
  const std::string staged = chainOf(*rig.m)->nexScratch;
  screen = [] { return int(kScreenOther); };
  for (int i = 0; i < 25; i++) nexRunStep(*rig.m);  // stage 1 sees no menu once at rest
  ASSERT_EQ(stage(), 9);
  EXPECT_EQ(notes,
            std::vector<std::string>{
                "x.nex was not started from the menus; starting the Next again from a scratch card that runs it"});
  // The chain is fetched only after the scratch boot, as a pointer taken earlier would belong to
  // the old one.
  nextChain* chain = chainOf(*rig.m);
  ASSERT_NE(chain, nullptr);
  EXPECT_TRUE(current()->scratch);
  EXPECT_EQ(rig.m->io.nextResetRequest, 2);
  // The chain remembers the user's own boot files in home while it boots from the scratch card;
  // only the card differs, the boot ROM stays the same.
  ASSERT_TRUE(chain->home);
  EXPECT_EQ(chain->home->Card, nextcard::In(files_.Path()).Card);
  EXPECT_EQ(chain->files.BootROM, nextcard::In(files_.Path()).BootROM);
  EXPECT_EQ(fs::path(chain->files.Card).filename(), "scratch-boot.img");
  EXPECT_EQ(fs::path(chain->files.Card).parent_path().string(), chain->scratchDir);
  // The new system card is writable, unlike the staged card in slot 2.
  EXPECT_FALSE(chain->protected_);
  // The staged card went with the old chain.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(SecondCardPath(*rig.m), "");

  // Of the two start-up files from withNexload, browser.cfg is listed and autoexec.1st is not; the
  // new autoexec.bas is there to load the program. The list is sorted because cardFiles sorts its
  // result.
  std::vector<std::string> want{"dot/NEXLOAD", "nextzxos/autoexec.bas", "run.nex", "nextzxos/browser.cfg"};
  for (std::string_view f : nextcard::SystemFiles) want.emplace_back(f);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(cardFiles(chain->files.Card), want);
  EXPECT_EQ(nextcard::test::CardFile(chain->files.Card, "nextzxos/autoexec.bas"), nexAutoexec("run.nex"));
  EXPECT_EQ(nextcard::test::CardFile(chain->files.Card, "run.nex"), bytes);

  // The scratch card starts the system and the Browser waits: no second
  // scratch boot.
  const std::string dir = chain->scratchDir;
  notes.clear();
  screen = [] { return int(kScreenBrowser); };
  // The count of idle frames starts again after the reset, so the Browser has to be at rest for 25
  // steps before the run gives up. As scratch is already set, this failure is final.
  EXPECT_EQ(stepUntilOver(100), 25);
  EXPECT_EQ(rig.m->nexRun, nullptr);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "x.nex could not be run: the scratch card started the system, but not the program"});
  // The folder outlives the failed run because the Next still boots from the card in it; detaching
  // the chain is what deletes it.
  EXPECT_EQ(chainOf(*rig.m)->scratchDir, dir);
  detachNextBootChain(*rig.m);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(NEXRun, NoRunLastsMoreThanSixThousandFrames) {
  // This has to be set before the run starts, since the typer copies the flag when it is made.
  stuckKeys = true;
  withNexload();
  ASSERT_EQ(run(nex("x.nex")).message, "Running x.nex (on a scratch card in slot 2)");
  // All 6000 frames are allowed and the step after them ends the run, hence 6001. The limit of
  // 6010 leaves room to notice a run that goes on too long.
  EXPECT_EQ(stepUntilOver(kNEXMaxFrames + 10), kNEXMaxFrames + 1);
  EXPECT_EQ(rig.m->nexRun, nullptr);
  // The time is up: no scratch boot would have time to run it.
  EXPECT_EQ(notes, std::vector<std::string>{"x.nex could not be run: it did not finish in time"});
  EXPECT_EQ(chainOf(*rig.m)->scratchDir, "");
}

TEST_F(NEXRun, NotesGoToTheWindowElseToStandardOutput) {
  std::string out;
  {
    test::LogCapture log;
    // SetUp installed a callback, so it has to be removed before the text can go to standard
    // output.
    rig.m->OnNEXRun = nullptr;
    nexNote(*rig.m, "x.nex is running");
    // The text is copied out while the capture still exists, as it ends with this block.
    out = log.text();
  }
  EXPECT_EQ(out, "x.nex is running\n");
  rig.m->OnNEXRun = [this](std::string_view n) { notes.emplace_back(n); };
  nexNote(*rig.m, "y.nex is running");
  EXPECT_EQ(notes, std::vector<std::string>{"y.nex is running"});
}

}  // namespace
}  // namespace tarvo
