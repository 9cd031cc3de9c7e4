/*
 * Tests the menu through a bar whose hooks are small lambdas: a clock that stands still, a machine
 * count the test sets, and loaders that record the paths they get. The snapshot files are real
 * ones in a temporary folder, so the listing, the day groups and the check for missing files work
 * on the disk. A typical test changes a field of the fixture, calls spec() to refresh the rows or
 * accepts a dialog, and then compares labels, notices, recorded paths or the recent list.
 */
#include "app/bar/snapshot_menu.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/snapshot/multisnapshot.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bar with the snapshots folder in a temporary folder, a clock fixed at
// 2024-03-20 18:00 UTC and a deck of `machines` machines.
struct SnapshotMenu : test::BarFixture {
  test::TempDir dir{"snapmenu"};
  std::chrono::system_clock::time_point now = std::chrono::sys_days(std::chrono::year{2024} / 3 / 20) + 18h;
  int machines = 1;
  std::vector<std::string> dropped;
  // The loader's answer. Its ending is what marks a load as a success, so a test can change it to
  // play the load of something other than a snapshot.
  std::string droppedSays = "The snapshot x has been restored";

  void SetUp() override {
    BarFixture::SetUp();
    bar->snapshotsDir = dir.Path() + "/snapshots";
    fs::create_directories(bar->snapshotsDir);
    bar->zone = &snapshot::UTCZone();
    bar->wallClock = [this] { return now; };
    bar->layoutState = [this] { return std::pair{0, machines}; };
    bar->loadDropped = [this](Tarvo&, const std::string& p) {
      dropped.push_back(p);
      return droppedSays;
    };
  }
  // A timestamped save `ago` before now.
  void stamped(std::chrono::seconds ago) {
    const snapshot::ZonedTime t{std::chrono::time_point_cast<std::chrono::nanoseconds>(now - ago)};
    std::ofstream(bar->snapshotsDir + "/" + snapshot::timestampedName(t, "tvs")) << "x";
  }
  // Gives the bar's own rows after a refresh. A later call may rebuild them, so references into
  // the result do not outlast it.
  const menuSpec& spec() {
    bar->refreshSnapshotItemsFor(m.get());
    return bar->snapSpec;
  }
  std::vector<std::string> labels(const menuSpec& s) {
    std::vector<std::string> out;
    for (const menuEntry& e : s) out.push_back(e.sep ? "-" : e.label);
    return out;
  }
};

TEST_F(SnapshotMenu, ElevenTimestampedSavesShowTenAndTheOldestBehindMore) {
  // The saves lie 30 days and 0 to 10 minutes before 18:00 on 20 March, so from 18:00 back to
  // 17:50 on 19 February. Ten are shown, a separator and More... make 12 rows, and the one of
  // 17:50 is left for the popup.
  for (int i = 0; i < 11; ++i) stamped(std::chrono::hours(30 * 24) + std::chrono::minutes(i));
  const menuSpec& load = spec().at(9).sub;
  ASSERT_EQ(load.size(), 12u);
  EXPECT_TRUE(load[10].sep);
  EXPECT_EQ(load[11].label, "More...");
  load[11].run(*m);
  ASSERT_TRUE(bar->logoMenu);
  EXPECT_EQ(labels(bar->logoSpec), std::vector<std::string>{"Mon 19 Feb 17:50:00"});
}

TEST_F(SnapshotMenu, TheDayGroupsShowTwentyFiveRowsAtMost) {
  struct Case {
    int today;
    std::string entry;
    std::size_t rows;
    std::string first, last;
  };
  // The ten newest saves, 17:59 to 17:50, stay in the menu, so the group starts at 17:49. Of 31
  // saves 21 are left, down to 17:29; of 40 there are 30, which give 25 rows, a separator and the
  // row for the other 5, so 27.
  const Case cases[] = {{31, "Today (21)", 21, "17:49:00", "17:29:00"},
                        {40, "Today (30)", 27, "17:49:00", "5 more: Manage Snapshots..."}};
  for (const Case& c : cases) {
    fs::remove_all(bar->snapshotsDir);
    fs::create_directories(bar->snapshotsDir);
    for (int i = 0; i < c.today; ++i) stamped(std::chrono::minutes(1 + i));
    spec().at(9).sub.back().run(*m);
    ASSERT_EQ(bar->logoSpec.size(), 1u) << c.today;
    const menuEntry& group = bar->logoSpec[0];
    EXPECT_EQ(group.label, c.entry);
    ASSERT_EQ(group.sub.size(), c.rows);
    EXPECT_EQ(group.sub.front().label, c.first);
    EXPECT_EQ(group.sub.back().label, c.last);
    if (c.rows == 27) {
      EXPECT_TRUE(group.sub[25].sep);
    }
  }
}

TEST_F(SnapshotMenu, MachineRowsFollowTheDeck) {
  // Positions of Quick Save, Save Timestamped, Save As, Save Multisnapshot, Load Binary, Snapshot
  // Info and Run Diagnostics.
  const std::vector<int> needy = {6, 8, 10, 11, 13, 16, 17};
  EXPECT_TRUE(spec()[11].disabled) << "one machine";
  machines = 2;
  EXPECT_FALSE(spec()[11].disabled) << "two machines";
  for (int i : needy) EXPECT_FALSE(spec()[std::size_t(i)].disabled) << i;

  m->stopped = true;
  machines = 0;
  // One timestamped save and one recent snapshot give the two submenus a real row. Without them
  // both would hold a disabled "None", and the checks on their first rows would fail.
  stamped(1h);
  bar->recentSnaps = {bar->snapshotsDir + "/x.tvs"};
  std::ofstream(bar->recentSnaps[0]) << "x";
  const menuSpec& s = spec();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool want = std::ranges::find(needy, int(i)) != needy.end();
    EXPECT_EQ(s[i].disabled, want) << s[i].label;
    EXPECT_EQ(s[i].needsMachine, want) << s[i].label;
  }
  EXPECT_FALSE(s[2].sub.at(0).disabled);
  EXPECT_FALSE(s[9].sub.at(0).disabled);
  EXPECT_EQ(labels(s),
            (std::vector<std::string>{"Load", "Load Snapshot...", "Recent Snapshots", "Manage Snapshots...", "-",
                                      "Save and Load", "Quick Save", "Quick Load", "Save Timestamped",
                                      "Load Timestamped", "Save As", "Save Multisnapshot...", "Load Multisnapshot...",
                                      "Load Binary...", "-", "Information", "Snapshot Info", "Run Diagnostics"}));
}

TEST_F(SnapshotMenu, TheMenuIsRebuiltOnlyWhenItsSignatureChanges) {
  (void)spec();
  const int built = bar->snapRebuilds;
  for (int i = 0; i < 5; ++i) (void)spec();
  EXPECT_EQ(bar->snapRebuilds, built);
  // The machine count is part of the signature, and so is the date changed below, where 20240320
  // becomes 20240321.
  machines = 2;
  (void)spec();
  EXPECT_EQ(bar->snapRebuilds, built + 1);
  now += 24h;  // another day
  (void)spec();
  EXPECT_EQ(bar->snapRebuilds, built + 2);
}

TEST_F(SnapshotMenu, SaveAsSaysWhenThisMachineWouldRefuseTheFile) {
  // A +3, whose 0x1FFD a .sna cannot hold.
  m->is128K = m->isPlus3 = true;
  m->memory.SetModelFlags(true, true);
  bar->openSaveSnapshotDialog("sna");
  bar->acceptDialog(*m, dir.Path() + "/p3");
  // The file is saved all the same, and the warning shares one notice with the success.
  EXPECT_EQ(notices, std::vector<std::string>{"Saved snapshot p3.sna (SNA format). p3.sna will load on a 128K, not "
                                              "on this +3: .tvs keeps everything"});
}

TEST_F(SnapshotMenu, SaveAsAddsTheFormatAndTheRecentEntry) {
  bar->openSaveSnapshotDialog("sna");
  // The name has no extension, so the format given to the dialog supplies it.
  bar->acceptDialog(*m, dir.Path() + "/game");
  const std::string game = dir.Path() + "/game.sna";
  EXPECT_TRUE(fs::exists(game));
  EXPECT_EQ(notices, std::vector<std::string>{"Saved snapshot game.sna (SNA format)"});
  EXPECT_EQ(bar->recentSnaps, std::vector<std::string>{fs::absolute(game).string()});
  // Quick and timestamped saves are not named snapshots.
  for (const std::string p : {"quicksave.tvs", "QuickSave.SNA", "snapshot_20240320_101500.z80", "a.tap", "a.TMS"})
    bar->noteRecentSnapshot(*m, dir.Path() + "/" + p);
  // Of the five names a.TMS alone is taken, capitals and all, which makes two with game.sna. a.tap
  // fails on its extension, the others on their names.
  EXPECT_EQ(bar->recentSnaps.size(), 2u);
  EXPECT_EQ(bar->recentSnaps[0], dir.Path() + "/a.TMS");
}

TEST_F(SnapshotMenu, TheRecentListKeepsFifteenWithoutCopies) {
  std::vector<std::string> list;
  // Numbers 0 to 15 make 16 entries, so 0 falls off the end and 1 becomes the oldest.
  for (int i = 0; i < 16; ++i) list = addRecentSnapshot(list, fmt::format("/s/{}.tvs", i));
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list.front(), "/s/15.tvs");
  EXPECT_EQ(list.back(), "/s/1.tvs");
  // Already in the list, so it moves to the front and no entry is pushed out.
  list = addRecentSnapshot(list, "/s/7.tvs");
  EXPECT_EQ(list.size(), 15u);
  EXPECT_EQ(list.front(), "/s/7.tvs");
  EXPECT_EQ(std::ranges::count(list, "/s/7.tvs"), 1);
}

TEST_F(SnapshotMenu, RecentRowsNameTheFolderWhereNamesRepeat) {
  for (const char* f : {"a", "b"}) {
    fs::create_directories(dir.Path() + "/" + f);
    std::ofstream(dir.Path() + "/" + f + "/level.tvs") << "x";
    bar->noteRecentSnapshot(*m, dir.Path() + "/" + f + "/level.tvs");
  }
  // No such file exists: the entry is in recentSnaps but gets no row.
  bar->recentSnaps.push_back(dir.Path() + "/gone.tvs");
  const menuSpec rows = bar->recentSnapshotsSpec();
  EXPECT_EQ(labels(rows), (std::vector<std::string>{"level.tvs (b)", "level.tvs (a)"}));
  // The second row is a/level.tvs, which was noted first. The answer to its load ends in "has been
  // restored", which moves it ahead of b/level.tvs.
  rows[1].run(*m);
  EXPECT_EQ(dropped, std::vector<std::string>{dir.Path() + "/a/level.tvs"});
  EXPECT_EQ(bar->recentSnaps.front(), dir.Path() + "/a/level.tvs");
}

TEST_F(SnapshotMenu, ATapeThroughLoadSnapshotLoadsAndLeavesTheRecents) {
  // Shown as a notice, but without the ending that marks a restored snapshot, so the recent list
  // stays empty.
  droppedSays = "Tape inserted: game.tap (3 blocks)";
  bar->openLoadSnapshotDialog();
  bar->acceptDialog(*m, dir.Path() + "/game.tap");
  EXPECT_EQ(dropped, std::vector<std::string>{dir.Path() + "/game.tap"});
  EXPECT_EQ(notices, std::vector<std::string>{"Tape inserted: game.tap (3 blocks)"});
  EXPECT_TRUE(bar->recentSnaps.empty());
}

// ---- multisnapshots ----

struct MultiMenu : SnapshotMenu {
  std::vector<std::string> saved, loaded;
  int loads = 0;
  void SetUp() override {
    SnapshotMenu::SetUp();
    bar->saveMulti = [this](const std::string& p) -> Result<void> {
      saved.push_back(p);
      return {};
    };
    bar->loadMulti = [this](const std::string& p, const std::optional<multiCardPlan>&) -> Result<int> {
      loaded.push_back(p);
      return 3;
    };
  }
  // Writes a real multisnapshot of three machines with one byte each, because the bar reads the
  // file itself before it calls the load hook.
  std::string tms() {
    const std::string p = dir.Path() + "/three.tms";
    multiManifest mf;
    for (int i = 0; i < 3; ++i) mf.machines.push_back({.model = "48k"});
    EXPECT_TRUE(writeMultiSnapshot(p, {{1}, {2}, {3}}, mf).has_value());
    return p;
  }
};

TEST_F(MultiMenu, SavingNamesTheFileTms) {
  // With one machine the save is refused before the hook is called.
  bar->saveMultiSnapshotAt(*m, dir.Path() + "/pair");
  EXPECT_EQ(notices, std::vector<std::string>{"A multisnapshot is of two machines or more"});
  EXPECT_TRUE(saved.empty());
  machines = 2;
  bar->saveMultiSnapshotAt(*m, dir.Path() + "/pair");
  // An extension in capitals counts, so .tms is not added a second time.
  bar->saveMultiSnapshotAt(*m, dir.Path() + "/BIG.TMS");
  EXPECT_EQ(saved, (std::vector<std::string>{dir.Path() + "/pair.tms", dir.Path() + "/BIG.TMS"}));
  EXPECT_EQ(notices.at(1), "The multisnapshot pair.tms has been saved: 2 machines, taken together");
  EXPECT_EQ(printed(), "Multisnapshot saved: " + dir.Path() +
                           "/pair.tms (2 machines)\nMultisnapshot saved: " + dir.Path() + "/BIG.TMS (2 machines)\n");
  EXPECT_EQ(bar->recentSnaps.front(), dir.Path() + "/BIG.TMS");

  bar->saveMulti = [](const std::string&) -> Result<void> { return Fail(Error("disk full")); };
  bar->saveMultiSnapshotAt(*m, dir.Path() + "/x");
  EXPECT_EQ(notices.back(), "The multisnapshot x.tms could not be saved: disk full");
}

TEST_F(MultiMenu, WithNoMachineRunningTheLoadStartsAtOnce) {
  machines = 0;
  const std::string f = tms();
  // False though the load worked: for a multisnapshot the outcome is told by the notice and not by
  // the result.
  EXPECT_FALSE(bar->loadSnapshotAt(*m, f));
  EXPECT_EQ(loaded, std::vector<std::string>{f});
  EXPECT_FALSE(bar->replaceAsk);
  EXPECT_EQ(notices, std::vector<std::string>{"The multisnapshot three.tms has been restored: 3 machines"});
  EXPECT_EQ(printed(), "Multisnapshot loaded: " + f + " (3 machines)\n");
}

// The deck has one machine, so the load has to be confirmed first. A "yes" in lower case is turned
// down with a reason and the question stays up; "YES" starts the load.
TEST_F(MultiMenu, RunningMachinesAreReplacedOnlyAfterYes) {
  const std::string f = tms();
  bar->loadMultiSnapshotAt(*m, f);
  ASSERT_TRUE(bar->replaceAsk);
  EXPECT_TRUE(loaded.empty());
  bar->replaceAsk->q.text = "yes";
  bar->answerReplace(*m, 1, false);
  ASSERT_TRUE(bar->replaceAsk);
  EXPECT_EQ(bar->replaceAsk->q.why, "That is not YES: type it in capitals, exactly.");
  bar->answerReplace(*m, 0, false);
  EXPECT_TRUE(loaded.empty());
  bar->replaceAsk->q.text = "YES";
  bar->answerReplace(*m, 0, true);
  EXPECT_FALSE(bar->replaceAsk);
  EXPECT_EQ(loaded, std::vector<std::string>{f});

  bar->loadMultiSnapshotAt(*m, f);
  ASSERT_TRUE(bar->replaceAsk);
  // Escape goes through the bar's Update and drops the question. The one load counted below is the
  // earlier one.
  in.Keys = {kovui::Key::Escape};
  bar->Update(*m);
  EXPECT_FALSE(bar->replaceAsk);
  EXPECT_EQ(notices.back(), "Not loaded: the machines are as they were");
  EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(MultiMenu, RefusalsAreNotices) {
  bar->loadMultiSnapshotAt(*m, dir.Write("bad.tms", "junk"));
  EXPECT_TRUE(notices.back().starts_with("The multisnapshot bad.tms could not be loaded: ")) << notices.back();
  bar->loadMulti = nullptr;
  bar->loadMultiSnapshotAt(*m, tms());
  EXPECT_EQ(notices.back(), "This window cannot load a multisnapshot");
  EXPECT_TRUE(loaded.empty());
}

}  // namespace
}  // namespace tarvo
