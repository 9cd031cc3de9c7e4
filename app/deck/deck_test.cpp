// The deck's queries and the life of its machines, on bare machines with a
// fake clock, audio device, floppy controller and window.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/deck/deck_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::DeckFixture;
using test::FakeFloppy;
using test::LogLines;
using namespace std::chrono_literals;

// A key with a label of its own gets that label, which capitals alone could not always give
// (spanish48k gives 48K ES). A key without one falls back to its capitals, as pentagon does in the
// last row.
TEST(ModelLabel, ShortLabelsAndCapitalsForOtherKeys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"48k", "48K"},
      {"128k", "128K"},
      {"plus2", "+2"},
      {"plus2a", "+2A"},
      {"plus3", "+3"},
      {"ts2068", "TS2068"},
      {"spanish48k", "48K ES"},
      {"spanish128k", "128K ES"},
      {"spanishplus2", "+2 ES"},
      {"spanishplus3", "+3 ES"},
      {"next", "Next"},
      {"pentagon", "PENTAGON"},
  };
  for (const auto& [key, label] : cases) EXPECT_EQ(modelLabel(key), label) << key;
}

TEST(DeckQueries, NumbersAndTheIdleMachine) {
  DeckFixture f;
  f.fill(3);
  // Machine numbers count from 1, while flip, remove and front take indexes from 0. With three
  // machines, 0 and 4 are the numbers just outside the range, and both must give null instead of a
  // neighbour.
  EXPECT_EQ(f.deck->machineAt(0), nullptr);
  EXPECT_EQ(f.deck->machineAt(4), nullptr);
  for (i64 n = 1; n <= 3; n++) EXPECT_EQ(f.deck->numberOf(f.deck->machineAt(n)), n);

  // The higher index goes first, so that index 1 still names the second machine afterwards. Only
  // the front machine is then left for makeIdle to turn into the idle one.
  f.deck->remove(2);
  f.deck->remove(1);
  f.deck->makeIdle();
  ASSERT_TRUE(f.deck->machines.empty());
  Tarvo& idle = f.deck->Front();
  EXPECT_EQ(&idle, f.deck->idle.get());
  // Number 0 means that the machine is not in the deck's list. Front() still returns the idle
  // machine, so a caller that needs a running one has to check the number or the list.
  EXPECT_EQ(f.deck->numberOf(&idle), 0);
  EXPECT_EQ(f.deck->machineAt(1), nullptr);
  EXPECT_EQ(f.deck->frontCaption(), "No machine");
  // The idle machine is paused, stopped, silent and keeps the display.
  EXPECT_TRUE(idle.paused && idle.stopped && !idle.stopping);
  EXPECT_FALSE(idle.audio->Engine()->Running());
  EXPECT_EQ(idle.display, f.dm.get());
}

TEST(DeckQueries, FrontCaptionUsesTheNameElseTheModelLabel) {
  DeckFixture f;
  f.deck->add("spanishplus3");
  // add leaves the new machine behind, so the flip is needed before the caption can speak of it.
  // Index 1 shows as Machine 2.
  f.deck->flip(1);
  EXPECT_EQ(f.deck->frontCaption(), "Machine 2 - +3 ES");
  f.deck->machines[1]->name = "Manic Miner";
  EXPECT_EQ(f.deck->frontCaption(), "Machine 2 - Manic Miner");
}

TEST(DeckQueries, CardUseFindsTheFirstHolderAndItsSlot) {
  test::TempDir dir("deck-cards");
  std::filesystem::create_directory(dir / "a");
  const std::string card = dir.Write("a/card.img", std::vector<u8>(512, 0));
  // Both images hold the same 512 zero bytes, so a comparison by content would take other.img for
  // the held card. The lookup has to tell the files apart by identity.
  const std::string other = dir.Write("other.img", std::vector<u8>(512, 0));
  std::filesystem::create_symlink(card, dir / "link.img");
  std::filesystem::create_hard_link(card, dir / "hard.img");

  DeckFixture f;
  f.fill(3);
  f.devices.cards[&f.at(1)] = {.boot = "", .second = card};
  // The pair is the machine's number and the slot, 1 for boot and 2 for second. A card nobody
  // holds gives {0, 0}, and so does a path without a file.
  EXPECT_EQ(f.deck->cardUse(card), (cardUse{1, 2}));
  // A second name of the same image is the held card.
  EXPECT_EQ(f.deck->cardUse(dir / "link.img"), (cardUse{1, 2}));
  EXPECT_EQ(f.deck->cardUse(dir / "hard.img"), (cardUse{1, 2}));
  EXPECT_EQ(f.deck->cardUse(other), (cardUse{0, 0}));
  EXPECT_EQ(f.deck->cardUse(dir / "missing.img"), (cardUse{0, 0}));

  // Two holders (which the card rules forbid): the first in number order.
  f.devices.cards.clear();
  f.devices.cards[&f.at(2)] = {.boot = other};
  f.devices.cards[&f.at(3)] = {.boot = other};
  // The fake's map is ordered by machine address, which says nothing about numbers. The answer {2,
  // 1}, machine 2 with the card in its boot slot, has to follow the deck's own order.
  EXPECT_EQ(f.deck->cardUse(other), (cardUse{2, 1}));
}

TEST(DeckQueries, DiskUseSkipsMachinesWithoutDriveOrDiskAndComparesText) {
  test::TempDir dir("deck-disks");
  const std::string disk = dir.Write("game.dsk", std::vector<u8>(256, 0xE5));
  std::filesystem::create_symlink(disk, dir / "link.dsk");

  DeckFixture f;
  f.fill(4);
  // 1: a drive without a disk; 2: the disk in a controller the model does
  // not have switched on; 3: no controller; 4: the disk.
  f.at(1).io.hasFDC = true;
  f.at(1).io.fdc = std::make_unique<FakeFloppy>();
  f.at(2).io.fdc = std::make_unique<FakeFloppy>();
  test::floppyOf(f.at(2))->disk = DeckDisk{disk, false};
  f.at(4).io.hasFDC = true;
  f.at(4).io.fdc = std::make_unique<FakeFloppy>();
  test::floppyOf(f.at(4))->disk = DeckDisk{disk, false};

  // The result is a machine number, with 0 for no holder. Machine 2 holds the same path but its
  // drive is switched off, so the answer is 4 and not 2.
  EXPECT_EQ(f.deck->diskUse(disk), 4);
  EXPECT_EQ(f.deck->diskUse(dir / "link.dsk"), 0);  // paths are compared as text
  EXPECT_EQ(f.deck->diskUse(dir / "other.dsk"), 0);
}

TEST(DeckLife, AddPrintsAndKeepsTheNewMachineBehind) {
  DeckFixture f;
  LogLines log;
  EXPECT_EQ(f.deck->add("48k"), 1);
  EXPECT_EQ(log.starting("Machines: "), std::vector<std::string>{"Machines: added a 48K (2 running)"});
  Tarvo& added = f.at(2);
  // The display manager and the audio device serve the front machine. A new machine must start
  // with another display and a silent engine, or it would draw and sound over the one in front.
  EXPECT_NE(added.display, f.dm.get());
  EXPECT_FALSE(added.audio->Engine()->Running());
  EXPECT_EQ(f.deck->front, 0);
}

TEST(DeckLife, RemovingTheFrontPicksItsSuccessor) {
  struct Case {
    std::string_view name;
    i64 count, front, removed;
    // count is a number of machines and front, removed and wantFront are indexes, but
    // wantFrontWasNumber counts from 1. In the last row, removing index 0 moves the front from
    // index 2 to 1, and it is still the machine that was number 3.
    i64 wantFront;           // index of the new front afterwards
    i64 wantFrontWasNumber;  // its number before the removal
  };
  const Case cases[] = {
      {"last machine in front: the one before", 3, 2, 2, 1, 2},
      {"first machine in front: the next, at its number", 3, 0, 0, 0, 2},
      {"middle machine in front: the next, at its number", 3, 1, 1, 1, 3},
      {"a machine behind: the front stays", 3, 2, 0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckFixture f;
    f.fill(c.count);
    f.deck->flip(c.front);
    // The heir is looked up before the removal because the numbers behind the removed machine
    // shift down. The pointer stays good, since another machine is the one removed.
    Tarvo* heir = f.deck->machineAt(c.wantFrontWasNumber);
    LogLines log;
    f.deck->remove(c.removed);
    EXPECT_EQ(f.deck->front, c.wantFront);
    EXPECT_EQ(&f.deck->Front(), heir);
    EXPECT_EQ(heir->display, f.dm.get());
    EXPECT_EQ(log.starting("Machines: "), std::vector<std::string>{"Machines: closed a 48K (2 running)"});
  }
}

TEST(DeckLife, FlipMovesKeyboardSoundAndDisplay) {
  DeckFixture f;
  f.fill(2);
  Tarvo& old = f.at(1);
  Tarvo& next = f.at(2);
  // A set bit means a released key, five to a row, so 0x1F is a row with nothing pressed. The old
  // machine starts with all keys down and the next with one down in row 3 (0x1E). Both must end
  // released, or a key held across the flip would stay stuck.
  old.io.keyboard.fill(0x00);
  next.io.keyboard[3] = 0x1E;
  f.deck->flip(1);

  EXPECT_EQ(old.io.keyboard, (std::array<u8, 8>{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
  EXPECT_FALSE(old.audio->Engine()->Running());
  EXPECT_EQ(old.audio->Engine()->Device(), nullptr);
  // A machine behind gets a display that shows nothing and not a null pointer, so its display can
  // still be called while it runs.
  EXPECT_NE(dynamic_cast<nullDisplay*>(old.display), nullptr);

  EXPECT_EQ(f.deck->front, 1);
  EXPECT_EQ(next.display, f.dm.get());
  // The display manager draws from a screen and a renderer it points at. Both have to move along
  // with the machine's display, or the window would go on showing the machine that went behind.
  EXPECT_EQ(f.dm->screen, &next.screen);
  EXPECT_EQ(f.dm->videoRenderer, next.videoRenderer);
  EXPECT_EQ(next.io.keyboard[3], 0x1F);
  EXPECT_TRUE(next.audio->Engine()->Running());
  EXPECT_EQ(next.audio->Engine()->Device(), &f.device);
  EXPECT_TRUE(f.device.open);
}

TEST(DeckLife, SoundThatCannotStartLeavesTheMachineFrontAndSilent) {
  DeckFixture f;
  f.fill(2);
  // The fake device now refuses to open with the text "no output device". That text has to reach
  // both the log and the machine's notice, and the flip itself is not undone.
  f.device.fail = true;
  LogLines log;
  f.deck->flip(1);
  EXPECT_EQ(f.deck->front, 1);
  EXPECT_EQ(f.at(2).display, f.dm.get());
  EXPECT_FALSE(f.at(2).audio->Engine()->Running());
  EXPECT_TRUE(log.has("Warning: Audio initialization failed: no output device"));
  EXPECT_EQ(f.notices,
            std::vector<std::string>{"2: The sound could not be started for this machine: no output device"});
}

TEST(DeckStop, TheLastMachineLeavesWithTheAnimationAndBecomesIdle) {
  DeckFixture f;
  Tarvo* m = &f.deck->Front();
  LogLines log;
  // With the animation, stop only marks the machine and sets up stomp. The machine stays in the
  // list until finishStop finds the animation's time over, so callers have to keep calling
  // finishStop. With one machine in view, the target is the whole window.
  f.deck->stop(0);
  EXPECT_TRUE(m->paused);
  EXPECT_TRUE(m->stopping);
  ASSERT_TRUE(f.deck->stomp.has_value());
  EXPECT_EQ(f.deck->stomp->target.w, float(f.window.w));
  EXPECT_EQ(f.deck->stomp->target.h, float(f.window.h));

  // The animation lasts 2800 ms. One millisecond before that finishStop must leave the machine in
  // place, and at exactly 2800 ms it must close it.
  f.clock.Advance(2799ms);
  f.deck->finishStop();
  EXPECT_EQ(f.deck->machines.size(), 1u);
  f.clock.Advance(1ms);
  f.deck->finishStop();
  EXPECT_TRUE(f.deck->machines.empty());
  EXPECT_FALSE(f.deck->stomp.has_value());
  // The last machine is not freed. The same object moves from the list to idle, which is why m can
  // still be read here.
  EXPECT_EQ(&f.deck->Front(), m);
  EXPECT_EQ(f.deck->idle.get(), m);
  EXPECT_FALSE(m->stopping);
  EXPECT_EQ(log.starting("Machines: "), std::vector<std::string>{"Machines: closed a 48K (none running)"});
}

TEST(DeckStop, AMachineBehindInOneMachineViewGoesAtOnce) {
  for (bool animation : {true, false}) {
    DeckFixture f;
    f.fill(2);
    // The animation plays on a machine that is in view. This one is behind, so it goes at once
    // whichever way the preference is set.
    f.deck->stopAnimation = [animation] { return animation; };
    f.deck->stop(1);
    EXPECT_FALSE(f.deck->stomp.has_value()) << animation;
    EXPECT_EQ(f.deck->machines.size(), 1u) << animation;
  }
}

TEST(DeckStop, ASecondStopDuringTheAnimationIsIgnored) {
  DeckFixture f;
  f.fill(3);
  f.deck->stop(0);
  ASSERT_TRUE(f.deck->stomp.has_value());
  const deckMachine* animated = f.deck->stomp->machine;
  // The three calls try the machine already leaving, another one behind, and the front one by its
  // own method. None may replace the running stomp or pause a further machine.
  f.deck->stop(0);
  f.deck->stop(1);
  f.deck->stopFront();
  EXPECT_EQ(f.deck->machines.size(), 3u);
  EXPECT_EQ(f.deck->stomp->machine, animated);
  EXPECT_FALSE(f.at(2).paused);
}

TEST(DeckStop, StartOnlyRevivesAnEmptyDeck) {
  DeckFixture f;
  Tarvo* before = &f.deck->Front();
  EXPECT_EQ(f.deck->start("128k"), nullptr);
  EXPECT_EQ(&f.deck->Front(), before);
  EXPECT_EQ(f.deck->machines.size(), 1u);

  f.deck->makeIdle();
  LogLines log;
  Tarvo* started = f.deck->start("48k");
  ASSERT_NE(started, nullptr);
  EXPECT_NE(started, before);
  EXPECT_EQ(f.deck->idle, nullptr);
  EXPECT_EQ(started->display, f.dm.get());
  EXPECT_TRUE(started->audio->Engine()->Running());
  EXPECT_EQ(log.starting("Machines: "), std::vector<std::string>{"Machines: started a 48K (1 running)"});
}

// The machines' order, by their original numbers.
std::vector<i64> orderOf(DeckFixture& f, const std::vector<Tarvo*>& originals) {
  std::vector<i64> out;
  for (auto& r : f.deck->machines) {
    const auto it = std::find(originals.begin(), originals.end(), r->zx.get());
    out.push_back(it - originals.begin() + 1);
  }
  return out;
}

std::vector<Tarvo*> machinesOf(DeckFixture& f) {
  std::vector<Tarvo*> out;
  for (auto& r : f.deck->machines) out.push_back(r->zx.get());
  return out;
}

TEST(DeckOrder, RotateShiftsTilesOrFlipsToTheNext) {
  DeckFixture f;
  f.fill(3);
  const auto orig = machinesOf(f);
  // Tiles shift only when several machines are in view. The last one moves to the first place, {1,
  // 2, 3} to {3, 1, 2}, and the front machine stays the same, so front and sel both go from 0 to 1
  // to follow it.
  f.deck->setLayout(deckLayout::grid);
  f.deck->rotate();
  EXPECT_EQ(orderOf(f, orig), (std::vector<i64>{3, 1, 2}));
  EXPECT_EQ(&f.deck->Front(), orig[0]);
  EXPECT_EQ(f.deck->front, 1);
  EXPECT_EQ(f.deck->sel, 1);

  DeckFixture g;
  g.fill(3);
  g.deck->flip(2);
  g.deck->rotate();  // one machine in view: the next in number order, wrapping
  EXPECT_EQ(g.deck->front, 0);
}

TEST(DeckOrder, PlaceInAMainLayoutSwapsTheMainMachine) {
  DeckFixture f;
  f.fill(3);
  const auto orig = machinesOf(f);
  f.deck->setLayout(deckLayout::mainRight);
  f.deck->place(0, 2);  // the front machine dragged onto a stack tile
  EXPECT_EQ(orderOf(f, orig), (std::vector<i64>{3, 2, 1}));
  // Unlike a rotate in the grid, the main place keeps the front here. front stays 0 while the
  // machine at that index changes, so the display has to be handed over to the newcomer.
  EXPECT_EQ(&f.deck->Front(), orig[2]);
  EXPECT_EQ(f.deck->front, 0);
  EXPECT_EQ(orig[2]->display, f.dm.get());

  DeckFixture g;
  g.fill(3);
  g.deck->place(2, 1);  // one machine in view: the dragged one comes to the front
  EXPECT_EQ(g.deck->front, 2);
  EXPECT_EQ(orderOf(g, machinesOf(g)), (std::vector<i64>{1, 2, 3}));
}

TEST(DeckOrder, SettleMachinesPutsTheFirstAtThePrimaryPlace) {
  DeckFixture f;
  f.fill(3);
  const auto orig = machinesOf(f);
  f.deck->settleMachines(0);
  f.deck->settleMachines(3);
  EXPECT_EQ(orderOf(f, orig), (std::vector<i64>{1, 2, 3}));
  EXPECT_EQ(f.deck->front, 0);

  // With 2, the last two of the three machines move ahead of the first, {1, 2, 3} to {2, 3, 1}.
  // With 0 or 3 there is nothing to move ahead of anything, so the order and the front stay as
  // they are.
  f.deck->settleMachines(2);
  EXPECT_EQ(orderOf(f, orig), (std::vector<i64>{2, 3, 1}));
  EXPECT_EQ(&f.deck->Front(), orig[1]);
  EXPECT_EQ(orig[1]->display, f.dm.get());
  EXPECT_EQ(f.deck->sel, 0);
}

TEST(DeckOrder, StartMachinesGivesTheMachinesInListOrder) {
  DeckFixture f;
  Tarvo* first = &f.deck->Front();
  // The second argument is the place in the list that the running machine takes. The others are
  // added after it, so the list's order differs from the deck's: entry 1 is machine 1, entry 0 is
  // machine 2 and entry 2 is machine 3.
  const auto got = f.deck->startMachines({"48k", "128k", "plus3"}, 1);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[1], first);
  EXPECT_EQ((*got)[0], f.deck->machineAt(2));
  EXPECT_EQ((*got)[2], f.deck->machineAt(3));
  EXPECT_EQ(f.deck->machines[1]->model, "48k");
  EXPECT_EQ(f.deck->machines[2]->model, "plus3");
}

// A model the factory cannot make starts nothing, on every way a machine
// comes: added beside others, started on the idle deck (Play, a model
// picked while stopped, the dock's add tile), and -multi at start.
TEST(DeckLife, AModelTheFactoryCannotMakeStartsNothing) {
  DeckFixture f;
  f.deck->make = [](std::string_view model) -> std::unique_ptr<Tarvo> {
    return model == "ts2068" ? nullptr : DeckFixture::machine();
  };
  Tarvo* first = &f.deck->Front();
  // add returns the new machine's index, so a failure has to be a value no index can have.
  EXPECT_EQ(f.deck->add("ts2068"), -1);
  ASSERT_EQ(f.deck->machines.size(), 1u);
  EXPECT_EQ(&f.deck->Front(), first);

  auto multi = f.deck->startMachines({"48k", "ts2068"}, 0);
  ASSERT_FALSE(multi);
  EXPECT_EQ(multi.error().Message(), "machine 2 (ts2068) cannot start");

  // Without the animation stopFront closes the machine at once, with no finishStop, so the deck is
  // already empty on the next check.
  f.deck->stopAnimation = [] { return false; };
  f.deck->stopFront();
  ASSERT_TRUE(f.deck->machines.empty());
  Tarvo* idle = &f.deck->Front();
  EXPECT_EQ(f.deck->start("ts2068"), nullptr);
  EXPECT_EQ(f.deck->revive("ts2068"), -1);
  EXPECT_TRUE(f.deck->machines.empty());
  // A failed start must keep the old idle machine, because Front() has nothing else to return on
  // an empty deck. The good start further down shows that the failure leaves nothing behind that
  // blocks the next one.
  EXPECT_EQ(&f.deck->Front(), idle);
  EXPECT_TRUE(idle->stopped);
  ASSERT_NE(f.deck->start("48k"), nullptr);
  EXPECT_FALSE(f.deck->Front().stopped);
}

TEST(DeckOrder, FocusFollowsTheOnlyMachineWithItsFlagSet) {
  struct Case {
    std::vector<i64> flagged;  // numbers of the machines with 0xBFFE set
    i64 wantFront;
  };
  // Flagged entries are numbers and wantFront is an index, so {3} leads to 2. Two flags at once
  // decide nothing, and neither do none, so the front stays at 0. A flag on machine 1 names the
  // one already in front.
  const Case cases[] = {{{3}, 2}, {{2, 3}, 0}, {{}, 0}, {{1}, 0}};
  for (const Case& c : cases) {
    DeckFixture f;
    f.fill(3);
    f.deck->focusFollow = true;
    for (i64 n : c.flagged) f.at(n).memory.Write(0xBFFE, 1);
    for (auto& r : f.deck->machines) r->zx->paused = true;  // keep the RAM as written
    f.deck->runBehind(1, 1500);
    EXPECT_EQ(f.deck->front, c.wantFront) << c.flagged.size();
  }
}

TEST(DeckRunBehind, HeldAndFrontMachinesRunNoFrame) {
  DeckFixture f;
  f.fill(3);
  f.deck->held = [&](Tarvo& m) { return &m == &f.at(3); };
  f.deck->runBehind(1, 1500);
  EXPECT_EQ(f.at(1).frameCount, 0);
  EXPECT_EQ(f.at(2).frameCount, 1);
  EXPECT_EQ(f.at(3).frameCount, 0);
}

TEST(DeckRunBehind, DiskMessagesBecomeNoticesAndProgramsName) {
  DeckFixture f;
  f.fill(3);
  f.at(2).io.fdc = std::make_unique<FakeFloppy>();
  // The fake hands its message out once and then empties it, so one call of runBehind gives one
  // notice.
  test::floppyOf(f.at(2))->tick = "The disk a.dsk was not saved";
  f.at(1).firstProgram = "Chuckie";
  f.at(3).firstProgram = "Jetpac";
  // renamed protects a machine's name from the program's. Machine 3 therefore keeps its empty name
  // although it has a first program, while machine 1 takes Chuckie.
  f.deck->machines[2]->renamed = true;
  f.deck->runBehind(7, 1500);
  EXPECT_EQ(f.notices, std::vector<std::string>{"2: The disk a.dsk was not saved"});
  EXPECT_EQ(f.deck->machines[0]->name, "Chuckie");  // the front machine too
  EXPECT_EQ(f.deck->machines[1]->name, "");
  EXPECT_EQ(f.deck->machines[2]->name, "");
}

// A disk its file will not take is kept in a file of its own and the user
// is told where; when that fails too, the changes are lost and closing says so.
TEST(DeckDisks, SaveDiskOnCloseKeepsWhatItsFileWillNotTake) {
  test::TempDir dir("deck-save");
  DeckFixture f;
  f.fill(1);
  Tarvo& m = f.at(1);
  m.io.hasFDC = true;
  m.io.fdc = std::make_unique<FakeFloppy>();
  auto* fdc = test::floppyOf(m);
  const std::string path = dir.Write("a.dsk", std::vector<u8>(4, 0));
  fdc->disk = DeckDisk{path, true};
  fdc->refuse = "permission denied";
  {
    LogLines log;
    // True means that the changes exist somewhere, here in the .kept file, so this is a warning
    // and not an error. The disk still counts as modified, because only a successful save clears
    // that, and each later call tries again.
    EXPECT_TRUE(f.deck->saveDiskOnClose(m));
    const std::string text =
        "the disk's changes could not be saved to " + path + ": permission denied. They are kept in " + path + ".kept";
    EXPECT_EQ(log.lines, std::vector<std::string>{"Warning: " + text});
    EXPECT_EQ(f.notices, std::vector<std::string>{"1: When the machine closed, " + text});
  }
  f.notices.clear();
  fdc->keepRefuse = "no space left on device";
  {
    LogLines log;
    EXPECT_FALSE(f.deck->saveDiskOnClose(m));
    // saveDiskOnClose and closeAll each make an attempt of their own, hence the two equal lines in
    // the log and in the notices below.
    EXPECT_FALSE(f.deck->closeAll());
    const std::string text = "the disk's changes could not be saved to " + path +
                             ": permission denied, nor kept in a file of their own: no space left on device. They "
                             "are lost";
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Error: " + text, "Error: " + text}));
    EXPECT_EQ(f.notices,
              (std::vector<std::string>{"1: When the machine closed, " + text, "1: When the machine closed, " + text}));
  }
  // keepRefuse stays set. The save now succeeds, so the second way out must not be tried at all,
  // and saves counts this one success.
  fdc->refuse.clear();
  LogLines log;
  EXPECT_TRUE(f.deck->closeAll());
  EXPECT_EQ(log.lines, std::vector<std::string>{"Disk changes saved on exit"});
  EXPECT_EQ(fdc->saves, 1);
}

// A +3 whose changed disk came from a file, switched live to a model without
// the drive: the controller and its disk stay, and closing writes the disk.
TEST(DeckDisks, ClosingWritesAChangedDiskEvenWithTheDriveSwitchedOff) {
  enum class Close { Remove, MakeIdle, CloseAll };
  for (Close how : {Close::Remove, Close::MakeIdle, Close::CloseAll}) {
    test::TempDir dir("deck-close");
    const std::string file = dir.Write("game.dsk", std::vector<u8>{'o', 'l', 'd'});
    DeckFixture f("plus3");
    f.fill(how == Close::Remove ? 2 : 1, "plus3");
    Tarvo& m = f.at(1);
    m.io.hasFDC = true;
    m.io.fdc = std::make_unique<FakeFloppy>();
    test::floppyOf(m)->disk = DeckDisk{file, true};
    // diskUse passes over a machine with this flag off, but saving on close must not go by it, or
    // the changes made before the switch would be lost.
    m.io.hasFDC = false;  // the live switch to a 48K

    LogLines log;
    if (how == Close::Remove) f.deck->remove(0);
    if (how == Close::MakeIdle) f.deck->makeIdle();
    if (how == Close::CloseAll) {
      EXPECT_TRUE(f.deck->closeAll());
    }
    EXPECT_TRUE(log.has("Disk changes saved on exit")) << int(how);
    // After remove the machine no longer exists, so the proof has to come from the file. It held
    // "old", and the fake's save replaces that with "written".
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "written") << int(how);
  }
}

TEST(DeckDisks, NothingIsWrittenWithoutAChangedDiskFromAFile) {
  struct Case {
    std::string_view name;
    bool controller;
    std::optional<DeckDisk> disk;
  };
  // Each row breaks one condition for a save and keeps the others, so a condition that is dropped
  // shows up under its own name.
  const Case cases[] = {
      {"no controller", false, DeckDisk{"x.dsk", true}},
      {"no disk", true, std::nullopt},
      {"unchanged disk", true, DeckDisk{"x.dsk", false}},
      {"disk without a file", true, DeckDisk{"", true}},
  };
  for (const Case& c : cases) {
    DeckFixture f;
    Tarvo& m = f.at(1);
    m.io.hasFDC = c.controller;
    auto fdc = std::make_unique<FakeFloppy>();
    fdc->disk = c.disk;
    // The raw pointer outlives the move below. The fake belongs either to the machine, which lives
    // on as idle, or still to the local fdc in the row without a controller.
    FakeFloppy* seen = fdc.get();
    if (c.controller) m.io.fdc = std::move(fdc);
    LogLines log;
    EXPECT_TRUE(f.deck->closeAll());
    f.deck->makeIdle();  // the machine lives on as the idle machine
    EXPECT_TRUE(log.starting("Disk").empty()) << c.name;
    EXPECT_TRUE(log.starting("Warning").empty()) << c.name;
    EXPECT_TRUE(log.starting("Error").empty()) << c.name;
    EXPECT_EQ(seen->saves, 0) << c.name;
  }
}

TEST(DeckLife, ClosingTellsTheHooksAndTakesTheBootChainOff) {
  DeckFixture f;
  f.fill(2);
  std::vector<const Tarvo*> gone;
  f.deck->onMachineGone = [&](Tarvo& m) { gone.push_back(&m); };
  // Both addresses are taken while the machines are in the deck. The second is freed by remove, so
  // from then on its pointer is compared and not followed.
  const Tarvo* second = &f.at(2);
  const Tarvo* first = &f.at(1);
  f.deck->remove(1);
  f.deck->makeIdle();
  EXPECT_EQ(gone, (std::vector<const Tarvo*>{second, first}));
  EXPECT_EQ(f.devices.detached, gone);
}

// Whatever the path, the hooks hear of every machine the deck makes and of
// every machine it frees, before it is freed.
TEST(DeckLife, TheHooksHearOfEveryMachineMadeAndFreed) {
  DeckFixture f;
  std::vector<std::string> heard;
  // The number is asked for inside the hook, so the machine must still be in the list when the
  // hook runs. One taken out too early would be heard as "gone 0".
  f.deck->onMachineGone = [&](Tarvo& m) { heard.push_back(fmt::format("gone {}", f.deck->numberOf(&m))); };
  f.deck->onMachineAdded = [&](Tarvo& m, std::string_view model) {
    heard.push_back(fmt::format("added {} {}", f.deck->numberOf(&m), model));
  };
  f.deck->add("128k");
  f.deck->add("plus3");
  f.deck->remove(1);
  // A revive over running machines lets each of them go first.
  f.deck->revive("ts2068");
  // makeIdle counts as going, though the object stays as the idle machine. When the following
  // start replaces that idle machine, no second "gone" is heard for it.
  f.deck->makeIdle();
  ASSERT_NE(f.deck->start("next"), nullptr);
  f.deck->makeIdle();
  f.deck->add("48k");  // on an empty deck, a revive
  EXPECT_EQ(heard, (std::vector<std::string>{"added 2 128k", "added 3 plus3", "gone 2", "gone 1", "gone 2",
                                             "added 1 ts2068", "gone 1", "added 1 next", "gone 1", "added 1 48k"}));
  EXPECT_EQ(f.deck->Front().display, f.dm.get()) << "the display went to the revived machine";
}

}  // namespace
}  // namespace tarvo
