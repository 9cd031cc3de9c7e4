/*
 * Checks the folder listing, the signature, the old names and the start-up move against real files
 * in temporary folders. The listing tests set modification times through put, so that order and
 * times can be compared exactly. The move tests share MoveCase, whose working folder and log start
 * fresh for each test; they compare the log and the notes word for word and then look at which
 * files are where. A failing rename is brought about by a FileLayer with one function replaced,
 * other failures by what lies on the disk.
 */
#include "app/snapshot/library.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/zone_testing.hpp"

namespace tarvo {
namespace {

using namespace std::chrono;
using snapshot::Instant;

// Gathers what is logged in one string, so that a test can compare the whole log, line ends
// included.
struct Lines final : Writer {
  std::string text;
  void Write(std::string_view t) override { text += t; }
};

using snapshot::test::utc;

// Writes name in dir with its modification time set to t.
void put(const test::TempDir& dir, const std::string& name, sys_time<nanoseconds> t, std::string_view text = "x") {
  const std::string path = dir.Write(name, text);
  const auto ns = t.time_since_epoch().count();
  // The first entry is the access time and the second the modification time. A count of
  // 1710512701123456789 splits into 1710512701 seconds and 123456789 nanoseconds; a time before
  // 1970 would give a negative remainder, so t must not be earlier.
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  // Looks at the entry itself, so a link counts as existing even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(SnapshotLibrary, ListsRegularSnapshotFilesNewestFirstByTheirNamesOrTimes) {
  test::TempDir dir("library");
  // Two hours ahead of UTC: 14:25:01 in a name must come out as 12:25:01 UTC, and midnight of
  // January 1 as 22:00 on December 31 of the year before.
  const snapshot::FixedZone zone(2h);
  put(dir, "QuickSave.TVS", utc(2024y / May / 1));
  put(dir, "snapshot_20240315_142501.SNA", utc(2024y / January / 1));
  // The capital S keeps this from being a timestamped name, so its modification time counts, while
  // the capital extension of the file above does no harm.
  put(dir, "Snapshot_20240315_142501.sna", utc(2024y / February / 1));
  put(dir, "snapshot_20240315_1425.sna", utc(2024y / February / 1));
  // The only listed file with five bytes, which the size check at the end of the loop relies on.
  put(dir, "snapshot_20240315_142501.tms", utc(2024y / January / 15), "multi");
  put(dir, "snapshot_20240101_000000.z80", utc(2025y / June / 1));
  put(dir, "snapshot_20240230_120000.tvs", utc(2023y / December / 1));
  put(dir, "quicksave.tms", utc(2023y / June / 1));
  put(dir, "notes.txt", utc(2026y / January / 1));
  put(dir, "game.szx", utc(2026y / January / 1));
  // This folder, the link and the pipe have snapshot names, so it is their type alone that must
  // keep them off the list.
  std::filesystem::create_directory(dir / "quicksave.sna");
  std::filesystem::create_symlink(dir / "QuickSave.TVS", dir / "link.tvs");
  ASSERT_EQ(::mkfifo((dir / "pipe.z80").c_str(), 0600), 0);

  struct Want {
    const char* name;
    const char* format;
    sys_seconds when;
    bool timestamped, quick;
  };
  // In the expected order, newest first. The two files of February 1 have equal times and go by
  // name, where "S" sorts before "s".
  const Want want[] = {
      {"QuickSave.TVS", "tvs", utc(2024y / May / 1), false, true},
      {"snapshot_20240315_142501.SNA", "sna", utc(2024y / March / 15, 12, 25, 1), true, false},
      {"Snapshot_20240315_142501.sna", "sna", utc(2024y / February / 1), false, false},
      {"snapshot_20240315_1425.sna", "sna", utc(2024y / February / 1), false, false},
      {"snapshot_20240315_142501.tms", "tms", utc(2024y / January / 15), false, false},
      {"snapshot_20240101_000000.z80", "z80", utc(2023y / December / 31, 22), true, false},
      {"snapshot_20240230_120000.tvs", "tvs", utc(2023y / December / 1), false, false},
      {"quicksave.tms", "tms", utc(2023y / June / 1), false, false},
  };
  const std::vector<snapshotFile> got = listSnapshots(dir.Path(), zone);
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].Name, want[i].name);
    EXPECT_EQ(got[i].Path, dir / want[i].name);
    EXPECT_EQ(got[i].Format, want[i].format);
    EXPECT_EQ(got[i].When.instant, Instant(want[i].when));
    EXPECT_EQ(got[i].When.zone, &zone);
    EXPECT_EQ(got[i].Timestamped, want[i].timestamped);
    EXPECT_EQ(got[i].Quick, want[i].quick);
    EXPECT_EQ(got[i].Size, want[i].format == std::string("tms") && got[i].Name != "quicksave.tms" ? 5 : 1);
  }
  EXPECT_TRUE(listSnapshots(dir / "missing").empty());
}

TEST(SnapshotLibrary, SignatureIsModificationNanosecondsAndSize) {
  test::TempDir dir("signature");
  EXPECT_EQ(snapshotSignature(dir / "missing"), "none");
  put(dir, "a.tvs", sys_time<nanoseconds>(seconds(1'710'512'701) + nanoseconds(123'456'789)), "12345");
  EXPECT_EQ(snapshotSignature(dir / "a.tvs"), "1710512701123456789/5");
  // One nanosecond later with the size unchanged: the signature must still differ, so the time may
  // not be rounded to seconds.
  put(dir, "a.tvs", sys_time<nanoseconds>(seconds(1'710'512'701) + nanoseconds(123'456'790)), "12345");
  EXPECT_EQ(snapshotSignature(dir / "a.tvs"), "1710512701123456790/5");
}

TEST(SnapshotLibrary, LegacyNamesAreExactQuickSavesAndTimestampedSaves) {
  struct Case {
    const char* name;
    bool legacy;
  };
  // Unlike the listing, the old names are matched in exact case, so a capital in the stem or the
  // extension is enough to refuse one. Multisnapshots are refused as well, and so is a date that
  // does not exist.
  const Case cases[] = {
      {"quicksave.tvs", true},
      {"quicksave.sna", true},
      {"quicksave.z80", true},
      {"snapshot_20240315_142501.z80", true},
      {"QuickSave.TVS", false},
      {"quicksave.TVS", false},
      {"snapshot_20240315_142501.SNA", false},
      {"quicksave.tms", false},
      {"snapshot_20240315_142501.tms", false},
      {"quicksave.szx", false},
      {"snapshot_20240230_120000.tvs", false},
      {"game.tvs", false},
      {"quicksave", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLegacySnapshotName(c.name), c.legacy) << c.name;
}

// The working folder of a start-up move.
struct MoveCase : ::testing::Test {
  test::TempDir work{"work"};
  Lines log;
  void file(const std::string& name, std::string_view text = "old") { (void)work.Write(name, text); }
};

TEST_F(MoveCase, MovesQuickAndTimestampedSavesAndLeavesTheRest) {
  file("quicksave.tvs");
  file("snapshot_20240315_142501.z80");
  // Differs from the first file only in case, so the test needs a file system that tells the two
  // apart.
  file("QuickSave.TVS");
  file("snapshot_20240315_142501.tms");
  file("game.sna");
  // Its name is that of an old quick save, so only the check for a directory keeps it from being
  // moved.
  std::filesystem::create_directory(work / "quicksave.sna");
  const auto notes = migrateLegacySnapshots("snapshots", log, work.Path());
  // The names appear in byte order, the order in which they were moved, whatever order the
  // directory gives.
  EXPECT_EQ(log.text, "Snapshots: 2 moved into snapshots/ (quicksave.tvs, snapshot_20240315_142501.z80)\n");
  EXPECT_EQ(notes, std::vector<std::string>{"2 snapshots from before the snapshots folder were moved into snapshots/"});
  for (const char* moved : {"quicksave.tvs", "snapshot_20240315_142501.z80"}) {
    EXPECT_TRUE(exists(work / (std::string("snapshots/") + moved))) << moved;
    EXPECT_FALSE(exists(work / moved)) << moved;
  }
  for (const char* stays : {"QuickSave.TVS", "snapshot_20240315_142501.tms", "game.sna", "quicksave.sna"}) {
    EXPECT_TRUE(exists(work / stays)) << stays;
    EXPECT_FALSE(exists(work / (std::string("snapshots/") + stays))) << stays;
  }
}

TEST_F(MoveCase, OneFileIsStillSnapshotsAndADeepFolderIsMade) {
  file("quicksave.sna");
  // Neither saves nor saves/deep exists yet, so both levels have to be made before the rename can
  // work.
  const auto notes = migrateLegacySnapshots("saves/deep", log, work.Path());
  EXPECT_EQ(log.text, "Snapshots: 1 moved into saves/deep/ (quicksave.sna)\n");
  EXPECT_EQ(notes, std::vector<std::string>{"1 snapshot from before the snapshots folder was moved into saves/deep/"});
  EXPECT_TRUE(exists(work / "saves/deep/quicksave.sna"));
}

TEST_F(MoveCase, NothingMovesWhenTheSnapshotsFolderIsTheWorkingFolder) {
  file("quicksave.tvs");
  // Four spellings of the working folder. The folder sub does not exist and need not, as ".." is
  // resolved in the text of the path; the relative forms are taken from the working folder, not
  // from where the test runs.
  for (const std::string& same : {std::string("."), work.Path() + "/", work.Path() + "/sub/..", std::string("./")}) {
    SCOPED_TRACE(same);
    EXPECT_TRUE(migrateLegacySnapshots(same, log, work.Path()).empty());
    // The log is shared by all four rounds, so it must still be empty after each one.
    EXPECT_EQ(log.text, "");
    EXPECT_TRUE(exists(work / "quicksave.tvs"));
  }
}

TEST_F(MoveCase, AFileOfTheSameNameInTheSnapshotsFolderIsNeverReplaced) {
  // The two files differ in their text, so that reading them afterwards shows that neither took
  // the other's place.
  file("quicksave.sna", "working");
  std::filesystem::create_directory(work / "snapshots");
  (void)work.Write("snapshots/quicksave.sna", "kept");
  const auto notes = migrateLegacySnapshots("snapshots", log, work.Path());
  EXPECT_EQ(log.text, "Snapshots: quicksave.sna stays where it is: snapshots/quicksave.sna is there already\n");
  EXPECT_EQ(notes,
            std::vector<std::string>{"quicksave.sna was not moved into snapshots/: it has one of that name already"});
  EXPECT_EQ(readText(work / "quicksave.sna"), "working");
  EXPECT_EQ(readText(work / "snapshots/quicksave.sna"), "kept");
}

TEST_F(MoveCase, AFailedRenameEndsTheMoveAndWhatMovedStaysMoved) {
  file("quicksave.sna");
  file("quicksave.tvs");
  file("quicksave.z80");
  FileLayer refusing = systemFiles();
  // Only .tvs is refused; other files go through the real rename. In name order .sna moves first,
  // .tvs fails and .z80 is never reached.
  refusing.rename = [](const std::string& from, const std::string& to) -> Result<void> {
    if (from.ends_with(".tvs")) return Fail(Error("rename refused"));
    return systemFiles().rename(from, to);
  };
  const auto notes = migrateLegacySnapshots("snapshots", log, work.Path(), refusing);
  EXPECT_EQ(log.text,
            "Snapshots: 1 moved into snapshots/ (quicksave.sna)\n"
            "Snapshots: moving quicksave.tvs: rename refused\n");
  // What was moved is reported before the error, so the user learns of both.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "1 snapshot from before the snapshots folder was moved into snapshots/",
                       "The snapshots could not all be moved into snapshots/: moving quicksave.tvs: rename refused"}));
  EXPECT_TRUE(exists(work / "snapshots/quicksave.sna"));
  EXPECT_TRUE(exists(work / "quicksave.tvs"));
  EXPECT_TRUE(exists(work / "quicksave.z80"));
}

TEST_F(MoveCase, ASnapshotsFolderThatCannotBeMadeEndsTheMove) {
  file("quicksave.tvs");
  // A plain file stands where the folder should be. Looking for quicksave.tvs below it finds
  // nothing, so the walk goes on to making the folder, and that is where the error arises.
  file("snapshots", "a file");
  const auto notes = migrateLegacySnapshots("snapshots", log, work.Path());
  const std::string err = "mkdir " + (work / "snapshots") + ": not a directory";
  EXPECT_EQ(log.text, "Snapshots: " + err + "\n");
  EXPECT_EQ(notes, std::vector<std::string>{"The snapshots could not all be moved into snapshots/: " + err});
  EXPECT_TRUE(exists(work / "quicksave.tvs"));
}

TEST_F(MoveCase, AnUnreadableWorkingFolderMovesNothing) {
  // An unreadable source looks like an empty one: no names, no error, and the target folder is not
  // made.
  const SnapshotMove move = migrateSnapshots(work / "missing", work / "snapshots");
  EXPECT_TRUE(move.Moved.empty());
  EXPECT_TRUE(move.LeftInPlace.empty());
  EXPECT_FALSE(move.Err.has_value());
  EXPECT_FALSE(exists(work / "snapshots"));
}

}  // namespace
}  // namespace tarvo
