/*
 * Runs the floppy controller against real image files in temporary folders and checks what reaches
 * the drive, the host file, the log and the user's notice. Sector changes go in as command bytes
 * on the data port, so the same path that sets the modified flags in use also sets them here. Time
 * is simulated: a test sets currentFrame or passes a frame to FDCTick, and a write's age is the
 * difference between frames. Results are read back by parsing the saved file, or by offset for raw
 * images. The last tests reach the controller through the machine and its port decoder.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/machine/machine.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::readResult;
using test::send;
using Bytes = std::vector<u8>;

// Lines written to the log while it lives.
struct LogLines {
  // The sink captures this object's address, so the object has to stay where it was built until
  // the destructor has dropped the sink.
  std::vector<std::string> lines;
  LogLines() {
    SetLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  // Leaves no sink set, so two overlapping LogLines would not work: the end of one would silence
  // the other. The tests therefore scope one at a time, opened just before the step whose lines
  // they compare.
  ~LogLines() { SetLogSink({}); }
};

// A file that can't be read, or is over 16 MiB, comes back as empty bytes, so the failure shows up
// in the caller's comparison and not here.
Bytes fileBytes(const std::string& path) { return ReadFile(path, 1 << 24).value_or(Bytes{}); }

// A small extended DSK file of two +3 tracks.
Bytes smallDSK() { return *test::plus3Disk(2).Serialize(); }

// Writes one 512-byte sector through the ports at the controller's frame.
void writeSector(FDC765& f, u8 cylinder, u8 r, u8 fill) {
  // Write Data: drive and head 0, then the ID C, H, R, N. N = 2 means 128 << 2 = 512 bytes, which
  // is why exactly 512 data bytes follow. The last-sector byte equals R, so the command ends after
  // one sector; the seven result bytes must then be read before the controller takes another
  // command.
  send(f, {0x45, 0, cylinder, 0, r, 2, r, 0x2A, 0xFF});
  for (int i = 0; i < 512; i++) f.WriteData(fill);
  readResult(f, 7);
}

// A port decoder whose controller holds the disk file at path.
struct DiskDrive {
  SpectrumIO io{nullptr, nullptr};
  explicit DiskDrive(const std::string& path) {
    io.hasFDC = true;
    io.fdc = std::make_unique<FDC765>();
    // EXPECT and not ASSERT, since gtest's fatal assertions return from the function and can't be
    // used in a constructor. A failed load is reported and the test runs on.
    EXPECT_TRUE(fdc().LoadDisk(path).has_value()) << path;
  }
  FDC765& fdc() { return *fdcOf(io); }
};

// A failing write for the seam: half of the bytes, then an error.
Result<void> halfWrite(int fd, std::span<const u8> b) {
  // Both outcomes are errors, but with different texts, so a test that compares the message also
  // knows that the half write itself went through.
  if (::write(fd, b.data(), b.size() / 2) < 0) return Failf("short");
  return Failf("input/output error");
}

// Each case loads over a blank disk, so a refusal can be seen to leave the old disk in place.
TEST(DiskFiles, LoadTellsTheFormsAndRefusesTheRest) {
  test::TempDir dir("disk");
  // Size is judged before content: a file of exactly the raw length is a raw dump even when it
  // begins with the extended magic.
  Bytes rawStartingLikeDSK(kRawDiskBytes, 0x21);
  std::copy_n("EXTENDED", 8, rawStartingLikeDSK.begin());
  // The magic is right, but 200 bytes can't hold the 256-byte disk header.
  Bytes shortExtended(200, 0);
  std::copy_n("EXTENDED", 8, shortExtended.begin());
  Bytes pointsPast(300, 0);
  std::copy_n("EXTENDED", 8, pointsPast.begin());
  // One track, one side, and a size table entry of 2, in units of 256 bytes. The track's info
  // block would span bytes 256 to 511, but the file ends at 300, so the magic is accepted and the
  // parser is what fails.
  pointsPast[48] = 1, pointsPast[49] = 1, pointsPast[52] = 2;
  const struct {
    std::string_view name;
    Bytes file;
    std::string err;  // with %s for the path
    std::string log;
  } cases[] = {
      {"raw.img", rawStartingLikeDSK, "", "Loaded disk: %s (180KB raw)"},
      {"small.dsk", smallDSK(), "", "Loaded DSK: %s (2 tracks, 1 side(s), extended)"},
      {"short.dsk", shortExtended, "unsupported disk format (size: 200)", ""},
      {"past.dsk", pointsPast, "parsing DSK %s: track 0: track info block past end of file", ""},
      {"text.dsk", Bytes(1000, 'x'), "unsupported disk format (size: 1000)", ""},
  };
  // Fills in the temporary path, which is known only at run time; text without %s comes back
  // unchanged.
  auto expand = [](std::string s, const std::string& path) {
    if (auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, path);
    return s;
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.file);
    FDC765 f;
    f.CreateBlankDisk();
    // Opened after the blank disk is made, so that only lines of the load are compared.
    LogLines log;
    auto r = f.LoadDisk(path);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Message(), expand(c.err, path)) << c.name;
      EXPECT_EQ(f.DiskFile(), "") << c.name;  // the blank disk is still in
      // A blank disk is filled with 0xE5, so this byte shows that the refused file did not
      // overwrite the image.
      EXPECT_EQ(f.diskImage_[0], 0xE5) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
    EXPECT_EQ(log.lines, std::vector<std::string>{expand(c.log, path)});
    EXPECT_EQ(f.DiskFile(), path);
    // The two forms are held differently: a parsed DSK lives in disk, while a raw dump leaves disk
    // null and uses diskImage_.
    EXPECT_EQ(f.disk == nullptr, c.file.size() == kRawDiskBytes) << c.name;
    // Bit 5 of status register 3 is the drive's ready line.
    EXPECT_EQ(f.st3 & 0x20, 0x20);
    // The stamp taken at load is what later tells whether another program has changed the file.
    EXPECT_EQ(f.diskStamp, stampOf(path));
  }
  FDC765 f;
  auto missing = f.LoadDisk(dir / "none.dsk");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "none.dsk") + ": no such file or directory");
  EXPECT_FALSE(f.diskPresent_);
}

// The rows put the threshold at 1500 frames, counted from the latest write: a write at 1000 is
// committed at 2500 and not at 2499, and a further write at 2000 moves the commit to 3500.
TEST(DiskFiles, AWriteIsCommittedOnceNoWriteCameForTheThreshold) {
  const struct {
    std::string_view name;
    std::vector<i64> writes;
    std::vector<std::pair<i64, bool>> ticks;  // frame, whether it wrote
  } cases[] = {
      {"one write", {1000}, {{1999, false}, {2499, false}, {2500, true}, {4000, false}}},
      {"a second write moves it", {1000, 2000}, {{2500, false}, {3499, false}, {3500, true}}},
  };
  for (const auto& c : cases) {
    test::TempDir dir("disk");
    const std::string path = dir.Write("d.dsk", smallDSK());
    DiskDrive drive(path);
    SpectrumIO& io = drive.io;
    FDC765& f = drive.fdc();
    std::size_t w = 0;
    for (auto [frame, wrote] : c.ticks) {
      // Makes the writes due by this tick before ticking. The index w lives outside the tick loop,
      // so no write is made twice, and the fill w + 1 tells the writes apart: after two writes the
      // sector holds 2.
      for (; w < c.writes.size() && c.writes[w] <= frame; w++) {
        f.currentFrame = c.writes[w];
        writeSector(f, 1, 2, static_cast<u8>(w + 1));
      }
      // A fresh log for each tick, so an empty one means that this tick wrote nothing.
      LogLines log;
      EXPECT_EQ(FDCTick(io, frame, kAutoCommitFrames), "") << c.name;
      EXPECT_EQ(!log.lines.empty(), wrote) << c.name << " at " << frame;
      if (wrote) {
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Saved DSK: " + path, "Disk auto-committed: " + path}));
        auto back = ParseDSK(fileBytes(path));
        ASSERT_TRUE(back.has_value());
        // Sectors are indexed from 0 and numbered from 1: R 2 of cylinder 1 is
        // Tracks[1].Sectors[1].
        EXPECT_EQ(back->Tracks[1].Sectors[1].Data, Bytes(512, static_cast<u8>(c.writes.size())));
      }
    }
  }
}

TEST(DiskFiles, NoCommitWhileACommandRuns) {
  test::TempDir dir("disk");
  const std::string path = dir.Write("d.dsk", smallDSK());
  FDC765 f;
  ASSERT_TRUE(f.LoadDisk(path).has_value());
  writeSector(f, 0, 1, 9);
  // The write was made at frame 0, so by now it is long past the threshold and only the running
  // command can hold the commit back.
  f.currentFrame = 5000;
  send(f, {0x06, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});  // a Read Data left in its execution phase
  EXPECT_FALSE(f.AutoCommit(kAutoCommitFrames));
  // Drops the unfinished read. The change to the disk survives the reset, so the same call now
  // writes it.
  f.resetController();
  EXPECT_TRUE(f.AutoCommit(kAutoCommitFrames));
}

// The automatic write must leave alone a file that was touched or deleted after the load, and only
// an explicit save may replace it. The refusal is told once, not on each tick.
TEST(DiskFiles, AFileChangedOnDiskIsNotWrittenOverByItself) {
  const struct {
    std::string_view name;
    bool remove;
  } cases[] = {{"touched", false}, {"deleted", true}};
  for (const auto& c : cases) {
    test::TempDir dir("disk");
    const std::string path = dir.Write("game.dsk", smallDSK());
    DiskDrive drive(path);
    SpectrumIO& io = drive.io;
    FDC765& f = drive.fdc();
    // Written at frame 0, so the tick at 2000 is past the 1500-frame threshold.
    writeSector(f, 1, 1, 0x66);
    if (c.remove)
      std::filesystem::remove(path);
    else
      dir.Write("game.dsk", "another program's file");

    LogLines log;
    EXPECT_EQ(FDCTick(io, 2000, kAutoCommitFrames),
              "The disk game.dsk was not saved: the file has changed since it was read. Save writes over it")
        << c.name;
    // The conflict still stands one frame later, but conflictSaid keeps the notice from coming
    // again; the log comparison below covers both ticks as well.
    EXPECT_EQ(FDCTick(io, 2001, kAutoCommitFrames), "") << c.name;
    EXPECT_EQ(log.lines, std::vector<std::string>{"Disk not auto-committed: " + path +
                                                  " has changed on disk since it was read. Save writes over it; "
                                                  "putting the disk in again reads the new file."})
        << c.name;
    // A deleted file must not be brought back by the automatic write.
    EXPECT_EQ(std::filesystem::exists(path), !c.remove) << c.name;
    if (!c.remove) {
      // 22 is the length of the other program's text, so the file still holds that and not a disk
      // image.
      EXPECT_EQ(fileBytes(path).size(), 22u) << c.name;
    }

    // Saving writes over it, and the automatic writes come back.
    ASSERT_TRUE(f.SaveDisk().has_value()) << c.name;
    // The save took the file over, so a later conflict would be a new one and has to be told
    // again.
    EXPECT_FALSE(f.conflictSaid);
    // Written at 3000 and due at 4500. The write goes through only if the save also renewed the
    // stamp; with the old one the file would still count as changed.
    f.currentFrame = 3000;
    writeSector(f, 1, 1, 0x67);
    EXPECT_EQ(FDCTick(io, 4500, kAutoCommitFrames), "") << c.name;
    EXPECT_FALSE(f.diskModified_) << c.name;
    EXPECT_EQ(ParseDSK(fileBytes(path))->Tracks[1].Sectors[0].Data[0], 0x67) << c.name;
  }
}

// The seam writes half the bytes and then fails, which would ruin the old file if saving wrote
// into it directly. Both forms are checked, since they are turned into bytes in different ways.
TEST(DiskFiles, AFailedSaveLeavesTheOldFileAndTheChanges) {
  for (bool raw : {false, true}) {
    test::TempDir dir("disk");
    const Bytes old = raw ? Bytes(kRawDiskBytes, 0x11) : smallDSK();
    const std::string path = dir.Write("d.img", old);
    FDC765 f;
    ASSERT_TRUE(f.LoadDisk(path).has_value());
    writeSector(f, 1, 3, 0x44);
    f.writeFile = halfWrite;
    auto r = f.SaveDisk();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "write " + path + ": input/output error");
    EXPECT_EQ(fileBytes(path), old);
    // The flag must outlive the failure, or neither the automatic write nor an eject would try to
    // save the change again.
    EXPECT_TRUE(f.diskModified_);
    if (!raw) {
      EXPECT_TRUE(f.disk->Modified);
    }
    // Ejecting then fails the same way and keeps the disk in the drive.
    auto e = f.EjectDisk();
    // An eject that went on after a failed save would lose the only copy of the changes.
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().Message(), "write " + path + ": input/output error");
    EXPECT_TRUE(f.diskPresent_);
    EXPECT_EQ(f.DiskFile(), path);
    EXPECT_EQ(f.st3 & 0x20, 0x20);
    // One directory entry: the failed saves left no partial file beside the image.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // Once the writes succeed again the disk goes back whole.
    f.writeFile = {};
    ASSERT_TRUE(f.SaveDisk().has_value());
    EXPECT_FALSE(f.diskModified_);
    // Cylinder, head, R. The sector held 0x13 in the DSK (1 * 16 + 3) and 0x11 in the raw image,
    // so 0x44 can only come from the write.
    const auto sector = f.sectorBytes(1, 0, 3);
    EXPECT_EQ((*sector)[0], 0x44);
    if (raw)
      EXPECT_EQ(fileBytes(path)[rawSectorOffset(1, 0, 3)], 0x44);
    else
      EXPECT_EQ(ParseDSK(fileBytes(path))->Tracks[1].Sectors[2].Data[0], 0x44);
  }
}

// A failing automatic write: one notice and one log line, tries at growing
// intervals (5 s, 10 s, 20 s ... up to 5 minutes); a write that succeeds, or
// another disk, starts afresh.
TEST(DiskFiles, AFailingAutomaticWriteIsToldOnceAndTriedLaterAndLater) {
  test::TempDir dir("disk");
  const std::string path = dir.Write("game.dsk", smallDSK());
  DiskDrive drive(path);
  SpectrumIO& io = drive.io;
  FDC765& f = drive.fdc();
  writeSector(f, 1, 1, 0x55);
  int tries = 0;
  // Writes nothing and counts its calls, which makes every try visible even when the tick returns
  // no notice.
  f.writeFile = [&tries](int, std::span<const u8>) -> Result<void> {
    tries++;
    return Failf("no space left on device");
  };
  const std::string notice =
      "The disk game.dsk could not be saved: write " + path +
      ": no space left on device. Its changes are kept while the machine runs: Save Disk As (F8) puts them in "
      "another file";
  LogLines log;
  std::vector<i64> triedAt;
  std::vector<std::string> notices;
  // Ticks every frame, so triedAt holds the exact frame of each try and not just the order.
  for (i64 frame = kAutoCommitFrames; frame <= 80000; frame++) {
    const int was = tries;
    if (std::string n = FDCTick(io, frame, kAutoCommitFrames); !n.empty()) notices.push_back(n);
    if (tries != was) triedAt.push_back(frame);
  }
  const i64 t0 = kAutoCommitFrames;
  // At 50 frames a second the first wait of 5 s is 250 frames. It doubles to 500, 1000, 2000, 4000
  // and 8000, giving the sums 250, 750, 1750, 3750, 7750 and 15750. The next doubling, 16000, is
  // cut to 5 minutes, 15000 frames, and the wait stays there.
  EXPECT_EQ(triedAt, (std::vector<i64>{t0, t0 + 250, t0 + 750, t0 + 1750, t0 + 3750, t0 + 7750, t0 + 15750, t0 + 30750,
                                       t0 + 45750, t0 + 60750, t0 + 75750}));
  EXPECT_EQ(notices, std::vector<std::string>{notice});
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"Disk not auto-committed: " + path + " could not be written: write " + path +
                                     ": no space left on device. The changes are kept in memory; Save "
                                     "Disk As writes them to another file."});
  EXPECT_TRUE(f.diskModified_);
  EXPECT_EQ(ParseDSK(fileBytes(path))->Tracks[1].Sectors[0].Data[0], 0x11);  // the file as it was

  // Room again: the next due try writes, and a later failure is told anew.
  f.writeFile = {};
  // 90750 is 75750 plus the capped wait of 15000, the first frame at which another try is due; an
  // earlier tick would write nothing.
  EXPECT_EQ(FDCTick(io, t0 + 90750, kAutoCommitFrames), "");
  EXPECT_FALSE(f.diskModified_);
  EXPECT_EQ(ParseDSK(fileBytes(path))->Tracks[1].Sectors[0].Data[0], 0x55);
  // Success clears the delay, so the next failure starts again from the short wait.
  EXPECT_EQ(f.retryDelay, 0);
  f.currentFrame = 100000;
  writeSector(f, 1, 1, 0x56);
  f.writeFile = [](int, std::span<const u8>) -> Result<void> { return Failf("no space left on device"); };
  // The write at 100000 is due 1500 frames later. The same notice comes again because a successful
  // write lay between the two failures.
  EXPECT_EQ(FDCTick(io, 101500, kAutoCommitFrames), notice);
  // 250 frames on, at the first wait, the failure is no longer news and stays silent.
  EXPECT_EQ(FDCTick(io, 101750, kAutoCommitFrames), "");
  // Another disk in the drive: its first failure is told too.
  ASSERT_TRUE(f.LoadDisk(path).has_value());
  // These belong to the disk and not to the drive. Left over from the old disk, they would hide
  // the new one's first failure or delay its first try.
  EXPECT_FALSE(f.saveFailSaid);
  EXPECT_EQ(f.retryFrame, 0);
}

// The changes a disk's file would not take go to a new file of their own,
// named after it and the time; the drive keeps its disk and its file name.
TEST(DiskFiles, KeepUnsavedWritesANewFileInTheFirstFolderThatTakesIt) {
  test::TempDir dir("disk");
  const std::string dsk = dir.Write("game.dsk", smallDSK());
  const std::string raw = dir.Write("plain.img", Bytes(kRawDiskBytes, 0x11));
  const std::string noExt = dir.Write("bare", Bytes(kRawDiskBytes, 0x22));
  // A name of 250 bytes: 199 ASCII letters then two-byte letters, cut to
  // 199 bytes rather than inside the letter that crosses 200.
  std::string longName(199, 'a');
  for (int i = 0; i < 23; i++) longName += "\xC3\xA9";
  const std::string longer = dir.Write(longName + ".dsk", smallDSK());
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0. With tm_isdst at -1, mktime works out daylight
  // saving itself, so the local time in the expected names is 03:04:05 in any time zone.
  when.tm_year = 2025 - 1900, when.tm_mon = 0, when.tm_mday = 2, when.tm_hour = 3, when.tm_min = 4, when.tm_sec = 5;
  when.tm_isdst = -1;
  const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));
  (void)dir.Write("blocked", "a file where a folder would go");
  // The first folder can't be made because its parent is a plain file, so each case has to fall
  // through to the second, which does not exist until KeepUnsaved makes it.
  const std::vector<std::string> folders{dir / "blocked/sub", dir / "kept"};
  const struct {
    std::string from, want;
  } cases[] = {
      {dsk, "game-20250102-030405.dsk"},
      {dsk, "game-20250102-030405-2.dsk"},  // the same second again
      {raw, "plain-20250102-030405.img"},
      {noExt, "bare-20250102-030405.img"},
      {longer, std::string(199, 'a') + "-20250102-030405.dsk"},
  };
  // The rows share the folder and the time and depend on their order: the second gets "-2" only
  // because the first has already taken the name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    FDC765 f;
    ASSERT_TRUE(f.LoadDisk(c.from).has_value());
    writeSector(f, 0, 1, 0x77);
    auto kept = f.KeepUnsaved(folders, now);
    ASSERT_TRUE(kept.has_value()) << kept.error().Message();
    EXPECT_EQ(*kept, dir / ("kept/" + c.want));
    const Bytes back = fileBytes(*kept);
    if (f.disk)
      EXPECT_EQ(ParseDSK(back)->Tracks[0].Sectors[0].Data[0], 0x77);
    else
      EXPECT_EQ(back[0], 0x77);
    EXPECT_EQ(f.DiskFile(), c.from);
    // Still modified: the copy doesn't count as a save of the disk's own file.
    EXPECT_TRUE(f.diskModified_);
  }
  FDC765 f;
  ASSERT_TRUE(f.LoadDisk(dsk).has_value());
  auto none = f.KeepUnsaved({dir / "blocked/sub"}, now);
  ASSERT_FALSE(none.has_value());
  // With no folder left to try, the error of the failed one is returned.
  EXPECT_EQ(none.error().Message(), "mkdir " + (dir / "blocked/sub") + ": not a directory");
}

TEST(DiskFiles, EjectSavesAModifiedDiskWithAFileAndDropsABlankOne) {
  test::TempDir dir("disk");
  const std::string path = dir.Write("d.dsk", smallDSK());
  FDC765 f;
  ASSERT_TRUE(f.LoadDisk(path).has_value());
  writeSector(f, 0, 4, 0x3E);
  ASSERT_TRUE(f.EjectDisk().has_value());
  EXPECT_EQ(ParseDSK(fileBytes(path))->Tracks[0].Sectors[3].Data[0], 0x3E);
  EXPECT_FALSE(f.diskPresent_);
  EXPECT_FALSE(f.diskModified_);
  EXPECT_EQ(f.DiskFile(), "");
  EXPECT_EQ(f.st3 & 0x20, 0);

  // A blank disk has no file to go back to, so ejecting it succeeds even with changes and drops
  // them. The count at the end shows that no file was made for it.
  f.CreateBlankDisk();
  EXPECT_EQ(f.DiskFile(), "");
  EXPECT_TRUE(f.diskPresent_);
  writeSector(f, 0, 4, 0x3F);
  EXPECT_TRUE(f.diskModified_);
  ASSERT_TRUE(f.EjectDisk().has_value());
  EXPECT_FALSE(f.diskModified_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(DiskFiles, SaveAsGivesTheDiskItsFile) {
  test::TempDir dir("disk");
  SpectrumIO io(nullptr, nullptr);
  // Without a controller, and with one whose drive is empty, the answer is the same error and not
  // a crash.
  auto none = SaveDiskAs(io, dir / "x.dsk");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "no disk to save");
  io.fdc = std::make_unique<FDC765>();
  io.hasFDC = true;
  EXPECT_EQ(SaveDiskAs(io, dir / "x.dsk").error().Message(), "no disk to save");
  FDC765& f = *fdcOf(io);
  f.CreateBlankDisk();
  writeSector(f, 2, 2, 0x12);
  const std::string path = dir / "blank.img";
  ASSERT_TRUE(SaveDiskAs(io, path).has_value());
  EXPECT_EQ(f.DiskFile(), path);
  EXPECT_FALSE(f.diskModified_);
  // The new file's stamp is taken on saving; otherwise the next automatic write would see a file
  // it doesn't know and refuse.
  EXPECT_EQ(f.diskStamp, stampOf(path));
  const Bytes saved = fileBytes(path);
  ASSERT_EQ(saved.size(), kRawDiskBytes);
  EXPECT_EQ(saved[rawSectorOffset(2, 0, 2)], 0x12);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
}

// A block is 1024 bytes, two sectors, and counting starts after the reserved track, at cylinder 1,
// R 1. Block 2 therefore starts at sector index 4, R 5, and block 3 at index 6, R 7. Only a
// block's first sector gives a name, and only through a usable directory entry.
TEST(DiskFiles, FileStartingAtNamesTheEntryOfTheBlock) {
  // A +3 disk whose boot sector is blank (0xE5) or holds a valid +3
  // specification: both give 1,024-byte blocks after one reserved track.
  for (bool spec : {false, true}) {
    Disk d = test::plus3Disk();
    if (spec) {
      Bytes& boot = d.Tracks[0].Sectors[0].Data;
      std::fill(boot.begin(), boot.end(), 0);
      // Among these are 9 sectors a track, size code 2 (128 << 2 = 512 bytes), 1 reserved track
      // and block shift 3 (128 << 3 = 1024 bytes).
      const u8 head[] = {0, 0, 40, 9, 2, 1, 3, 2, 0x2A, 0x52};
      std::copy(std::begin(head), std::end(head), boot.begin());
    } else {
      d.Tracks[0].Sectors[0].Data.assign(512, 0xE5);
    }
    Bytes& dir = d.Tracks[1].Sectors[0].Data;  // the directory's first sector
    // 0xE5 in the first byte marks a directory entry as free, so the entries not filled in below
    // are skipped.
    std::fill(dir.begin(), dir.end(), 0xE5);
    // Entries are 32 bytes: user number, 8 + 3 characters of name, extent number in bytes 12 and
    // 14, then the block list from byte 16. Byte 14 is cleared because the 0xE5 fill would
    // otherwise make a huge extent number.
    auto entry = [&](int i, u8 user, std::string_view name, u8 extent, u8 block) {
      u8* e = dir.data() + 32 * i;
      e[0] = user;
      std::copy(name.begin(), name.end(), e + 1);
      e[12] = extent;
      e[14] = 0;
      e[16] = block;
    };
    // Entries 0 to 3 all claim block 3, and the first three must be passed over: this one is free
    // although it has a name.
    entry(0, 0xE5, "FREE    BAS", 0, 3);
    entry(1, 0, "GAME    BAS", 1, 3);  // a later extent
    entry(2, 0, "        BAS", 0, 3);  // no name
    entry(3, 0, "GAME    BAS", 0, 3);
    dir[32 * 3 + 4] |= 0x80;  // attribute bits are not part of the name
    entry(4, 0, "LOADER     ", 0, 2);
    Bytes& header = d.Tracks[1].Sectors[6].Data;  // cylinder 1, R 7: block 3
    std::copy_n("PLUS3DOS\x1A", 9, header.begin());
    // Byte 15 of the +3DOS header is the file type, and 0 is a BASIC program.
    header[15] = 0;

    auto f = std::make_unique<FDC765>();
    f->disk = std::make_unique<Disk>(std::move(d));
    // The disk is put in directly, without LoadDisk, so the flag that a load would set is set by
    // hand.
    f->diskPresent_ = true;
    EXPECT_EQ(f->fileStartingAt(1, 0, 7), "GAME.BAS") << spec;
    EXPECT_EQ(f->fileStartingAt(1, 0, 5), "LOADER") << spec;
    EXPECT_EQ(f->fileStartingAt(1, 0, 8), "") << spec;  // inside a block
    EXPECT_EQ(f->fileStartingAt(0, 0, 3), "") << spec;  // the reserved track
    EXPECT_EQ(f->fileStartingAt(1, 0, 0), "") << spec;

    // Reading that sector names the program, once.
    send(*f, {0x06, 0, 1, 0, 7, 2, 7, 0x2A, 0xFF});
    // The command alone is enough: no data byte has been read yet. The name comes without its
    // extension.
    EXPECT_EQ(f->FirstProgram(), "GAME") << spec;
    // Renames the entry to XAME, so a second lookup would give another name; the answer must stay
    // with the first.
    f->disk->Tracks[1].Sectors[0].Data[32 * 3 + 1] = 'X';
    // The first read is still waiting to hand over its data, and without the reset the next
    // command bytes would not start a new command.
    f->resetController();
    send(*f, {0x06, 0, 1, 0, 7, 2, 7, 0x2A, 0xFF});
    EXPECT_EQ(f->FirstProgram(), "GAME") << spec;
  }
}

TEST(DiskFiles, TheMachineIsNamedAfterItsFirstDiskProgram) {
  auto m = NewTarvo(kAudioBackendSilent);
  InstallDrive(*m);
  m->io.EnableFDC();
  FDC765& f = *fdcOf(m->io);
  EXPECT_EQ(m->FirstProgram(), "");
  // A disk whose first BASIC file is RUNME (block 3 at cylinder 1, R 7).
  Disk d = test::plus3Disk();
  Bytes& dir = d.Tracks[1].Sectors[0].Data;
  std::fill(dir.begin(), dir.end(), 0xE5);
  dir[0] = 0;
  std::copy_n("RUNME   BAS", 11, dir.begin() + 1);
  dir[12] = dir[14] = 0;
  dir[16] = 3;
  std::copy_n("PLUS3DOS\x1A", 9, d.Tracks[1].Sectors[6].Data.begin());
  d.Tracks[1].Sectors[6].Data[15] = 0;
  test::TempDir tmp("disk");
  const std::string path = tmp.Write("runme.dsk", *d.Serialize());
  ASSERT_TRUE(f.LoadDisk(path).has_value());
  send(f, {0x06, 0, 1, 0, 7, 2, 7, 0x2A, 0xFF});
  EXPECT_EQ(m->FirstProgram(), "RUNME");
  // Another disk read later does not rename the machine.
  f.firstProgram.clear();
  // Seven characters are enough to cover RUNME and its padding; the eighth is already a blank. The
  // program's block and header stay as they were.
  std::copy_n("OTHER  ", 7, d.Tracks[1].Sectors[0].Data.begin() + 1);
  ASSERT_TRUE(f.LoadDisk(tmp.Write("other.dsk", *d.Serialize())).has_value());
  f.resetController();  // leaves the first read's execution phase
  send(f, {0x06, 0, 1, 0, 7, 2, 7, 0x2A, 0xFF});
  EXPECT_EQ(f.FirstProgram(), "OTHER");
  EXPECT_EQ(m->FirstProgram(), "RUNME");
}

TEST(Drive, ThePortDecoderReachesTheController) {
  auto m = NewTarvo(kAudioBackendSilent);
  ASSERT_TRUE(m->LoadROMBytes(std::vector<u8>(65536, 0)).has_value());  // four ROM banks: a +3
  // Without a controller the ports read 0xFF.
  EXPECT_EQ(m->io.ReadPort(0x2FFD), 0xFF);
  InstallDrive(*m);
  LogLines log;
  m->io.SetFDCDebug(false);
  m->io.EnableFDC();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"FDC debug set to false", "FDC enabled, hasFDC = true"}));
  ASSERT_NE(fdcOf(m->io), nullptr);
  // 0x80 in the main status register: ready for a byte, direction towards the controller, no
  // command running.
  EXPECT_EQ(m->io.ReadPort(0x2FFD), 0x80);
  // Sense Interrupt Status takes no parameters, so it goes straight to its result: 0xD0 is ready,
  // direction towards the CPU, and busy. Reading the two result bytes ends the command.
  m->io.WritePort(0x3FFD, 0x08);
  EXPECT_EQ(m->io.ReadPort(0x2FFD), 0xD0);
  EXPECT_EQ(m->io.ReadPort(0x3FFD), 0xC0);
  EXPECT_EQ(m->io.ReadPort(0x3FFD), 0x00);
  // The AY's read port is not the controller's.
  EXPECT_EQ(fdcOf(m->io)->resetCount, 3);
  m->io.WritePort(0x0F, 0x00);  // not a controller port
  m->io.WritePort(0x3FFD, 0x0F);
  // 0x0F is Seek, which still waits for its parameters: ready and busy, with the direction still
  // towards the controller. The byte sent to port 0x0F just before must not have got in as a
  // command.
  EXPECT_EQ(m->io.ReadPort(0x2FFD), 0x90);
  // The hardware reset resets the controller.
  m->Reset();
  // The half-sent Seek is gone, so the next byte would be taken as a command again.
  EXPECT_EQ(m->io.ReadPort(0x2FFD), 0x80);
  EXPECT_EQ(fdcOf(m->io)->resetCount, 4);
}

TEST(Drive, LoadDiskMakesTheControllerAndTheTickNeedsOne) {
  test::TempDir dir("disk");
  SpectrumIO io(nullptr, nullptr);
  EXPECT_EQ(FDCTick(io, 5000, kAutoCommitFrames), "");
  // Set before any controller exists; LoadDisk has to hand it to the one it makes.
  io.fdcDebug = true;
  ASSERT_TRUE(LoadDisk(io, dir.Write("d.dsk", smallDSK())).has_value());
  EXPECT_TRUE(io.hasFDC);
  ASSERT_NE(fdcOf(io), nullptr);
  EXPECT_TRUE(fdcOf(io)->debug);
  EXPECT_TRUE(fdcOf(io)->diskPresent_);
  // A failed load keeps what the drive had.
  auto bad = LoadDisk(io, dir.Write("bad.dsk", "nothing"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(fdcOf(io)->DiskFile(), dir / "d.dsk");
  // With the drive switched off (a live switch) the tick does nothing.
  io.hasFDC = false;
  EXPECT_EQ(FDCTick(io, 5000, kAutoCommitFrames), "");
  // The tick did not even pass its frame on, so the controller's clock stands still while the
  // drive is off.
  EXPECT_EQ(fdcOf(io)->currentFrame, 0);
}

}  // namespace
}  // namespace tarvo
