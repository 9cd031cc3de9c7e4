/*
 * Compares the information reports with their exact wording, so a word or blank changed in a
 * report has to be changed here too. A test starts from a bare machine or a hand-made summary,
 * adds the tape player, drive, card image or snapshot files it needs, and checks the returned
 * text, whole or by single rows. Files lie in temporary folders. Drive and SnapshotFolder hold the
 * setup that their tests share. File times are set by hand and printed in a fixed zone, so the
 * results depend neither on the clock nor on the host's time zone.
 */
#include "app/bar/info_reports.hpp"

#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/tape/tape.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

using namespace std::chrono;

// 18 is the two leading blanks plus the 16-character label column, so continuation rows line up
// under the values.
const std::string kPad(18, ' ');  // the row prefix of an empty label

// Comes without tape player, floppy drive or card slots; a test that reports on one of these adds
// it first.
std::unique_ptr<Tarvo> bareMachine() { return NewTarvo(kAudioBackendSilent); }

// Sets access and modification time alike, in whole seconds. A failed ASSERT leaves just this
// function, so the calling test is marked as failed but runs on.
void setMTime(const std::string& path, sys_seconds t) {
  const timespec ts[2] = {{t.time_since_epoch().count(), 0}, {t.time_since_epoch().count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

TEST(InfoLine, LabelColumnOfSixteen) {
  // The lengths sit around the column's edge: "Quick save .tvs" has 15 characters and is padded by
  // one, "Load Timestamped" has exactly 16 and "A label of twenty ch" has 20, and these last two
  // get one blank instead of padding.
  struct Case {
    std::string_view label, value, row;
  } cases[] = {
      {"File", "x.tap", "  File            x.tap"},
      {"", "more", "                  more"},
      {"Quick save .tvs", "v", "  Quick save .tvs v"},
      {"Load Timestamped", "the newest ten", "  Load Timestamped the newest ten"},
      {"A label of twenty ch", "v", "  A label of twenty ch v"},
  };
  for (const Case& c : cases) EXPECT_EQ(infoLine(c.label, c.value), c.row);
}

TEST(InfoPath, LongNamesKeepTheirLast47Bytes) {
  const std::string fifty(50, 'a');
  EXPECT_EQ(infoPath(fifty), fifty);
  // 13 + 43 + 4 makes 60 bytes; the last 47 are the 43 y's and ".tap", so the x's are exactly what
  // is cut. The result is 50 bytes long, the same as the longest name left unchanged.
  const std::string sixty = std::string(13, 'x') + std::string(43, 'y') + ".tap";
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(infoPath(sixty), "..." + std::string(43, 'y') + ".tap");
}

// ---- tape ----

constexpr std::string_view kNoTape =
    "## Tape\n\nNo tape is loaded.\n\nDrop a .tap or .tzx file on the window, or start with -tape.";

// No tape player, a player without a tape and a missing summary must read the same. The last case
// passes a program name as well: without a tape it is not shown.
TEST(TapeInfo, NoTapeIsOneFixedText) {
  auto m = bareMachine();
  EXPECT_EQ(tapeInfoText(*m), kNoTape);
  InstallTape(*m);
  EXPECT_EQ(tapeInfoText(*m), kNoTape);
  EXPECT_EQ(tapeInfoText(std::nullopt, "GAME"), kNoTape);
}

TEST(TapeInfo, WholeReportOfASummary) {
  // The folder part is 17 bytes, so 17 + 39 + 4 = 60, and substr(13) below leaves the 47 bytes the
  // report keeps.
  const std::string name = "/home/user/tapes/" + std::string(39, 'n') + ".tap";  // 60 bytes
  // A summary filled in by hand tests the report without a player. The state row prints block as
  // given, counted from 1, while the block lines number from 0: block 2 is the line marked "> 1:".
  TapeSummary s{.file = name,
                .mode = kTapeAccurate,
                .playing = true,
                .block = 2,
                .blocks = 3,
                .bytes = 1234,
                .lines = {"  0: Header 'GAME' Program 10 bytes", "> 1: Data 12 bytes", "  2: Data 1203 bytes"}};
  // Block lines end up behind two blanks: "  0:" stays as it is, but the marked line "> 1:"
  // becomes "  > 1:".
  EXPECT_EQ(tapeInfoText(s, "GAME"),
            "## Tape\n\n"
            "  File            ..." +
                name.substr(13) +
                "\n"
                "  Mode            accurate\n"
                "  State           playing, at block 2 of 3\n"
                "  First program   GAME\n"
                "  Size            1234 bytes in 3 blocks\n"
                "\n## Blocks\n\n"
                "  0: Header 'GAME' Program 10 bytes\n"
                "  > 1: Data 12 bytes\n"
                "  2: Data 1203 bytes");
  // Mode 7 is none of the known ones: its word is empty, yet the row stays, with the label padded
  // to the full column.
  struct Mode {
    TapeMode mode;
    std::string_view row;
  } modes[] = {
      {kTapeFast, "  Mode            fast\n"}, {kTapeTurbo, "  Mode            turbo\n"}, {7, "  Mode            \n"}};
  for (const Mode& c : modes) {
    s.mode = c.mode;
    EXPECT_NE(tapeInfoText(s, "").find(c.row), std::string::npos) << c.mode;
  }
  // An empty program name drops its row altogether, unlike an unknown mode, which keeps a row
  // without a value.
  EXPECT_EQ(tapeInfoText(s, "").find("First program"), std::string::npos);
  // Counts of one take the singular.
  s.blocks = 1;
  s.bytes = 1;
  EXPECT_NE(tapeInfoText(s, "").find("  Size            1 byte in 1 block\n"), std::string::npos);
}

TEST(TapeInfo, AFastTapePastItsLastBlockStopsAtTheLast) {
  test::TempDir dir("tapeinfo");
  // Each encoded program is a header block and a data block, so two programs give four blocks and
  // the extra header below makes five.
  std::vector<u8> image = tap::EncodeProgram("a", std::vector<u8>{1}, 10);
  const std::vector<u8> more = tap::EncodeProgram("b", std::vector<u8>{2}, 10);
  image.insert(image.end(), more.begin(), more.end());
  image.insert(image.end(), more.begin(),
               more.begin() + 21);  // a fifth block: one more header (19 + 3 bytes each pair)
  const std::string path = dir.Write("five.tap", image);
  auto m = bareMachine();
  TapePlayer& tape = InstallTape(*m);
  ASSERT_TRUE(tape.LoadFile(path));
  ASSERT_EQ(tape.st.Blocks.size(), 5u);
  // Set by hand to a place beyond the five blocks. The report must hold the number at the block
  // count and say "block 5 of 5", not 6 or 7.
  tape.st.Position = 6;
  const std::string text = tapeInfoText(*m);
  EXPECT_NE(text.find("  State           stopped, at block 5 of 5\n"), std::string::npos) << text;
  // The size leaves out the two length bytes in front of each block in the file: 19 + 3 + 19 + 3 +
  // 19 = 63.
  EXPECT_NE(text.find("  Size            63 bytes in 5 blocks\n"), std::string::npos) << text;
}

// ---- floppy disk ----

struct Drive {
  test::TempDir dir{"diskinfo"};
  std::unique_ptr<Tarvo> m = bareMachine();
  FDC765* fdc = nullptr;
  // The controller is fetched after the drive is installed and the FDC enabled. The pointer
  // belongs to the machine's I/O and is good for as long as m lives.
  Drive() {
    InstallDrive(*m);
    m->io.EnableFDC();
    fdc = fdcOf(m->io);
  }
  // Writes a DSK of the disk and loads it back; gives its path.
  std::string loadDSK(const Disk& d) {
    // Saving first and loading back gives the drive a disk that has a file behind it and no
    // unsaved changes, which a disk put straight into memory would lack. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    fdc->disk = std::make_unique<Disk>(d);
    fdc->diskPresent_ = true;
    const std::string path = dir.Path() + "/g.dsk";
    EXPECT_TRUE(fdc->SaveDiskAs(path));
    EXPECT_TRUE(fdc->LoadDisk(path));
    return path;
  }
};

// Closes the report of a drive with a disk in it; the leading line breaks end the last row and
// leave a blank line.
constexpr std::string_view kDiskTail =
    "\n\nThe disk is held in memory while the machine uses it;\nSave Disk writes it to the file, and Manage Disks... "
    "has the rest.";

TEST(DiskInfo, NoDriveAndAnEmptyDrive) {
  auto m = bareMachine();
  EXPECT_EQ(diskInfoText(*m),
            "## Floppy disk\n\nThis model has no floppy drive.\n\nThe +3 and the Spanish +3 have one.");
  Drive d;
  EXPECT_EQ(diskInfoText(*d.m),
            "## Floppy disk\n\nDrive A: is empty.\n\nLoad Disk... or Insert Blank Disk puts a disk in it.");
  // The drive stays installed and just the flag is cleared: the report goes by hasFDC when it says
  // whether the model has a drive.
  d.m->io.hasFDC = false;
  EXPECT_EQ(diskInfoText(*d.m),
            "## Floppy disk\n\nThis model has no floppy drive.\n\nThe +3 and the Spanish +3 have one.");
}

TEST(DiskInfo, WholeReportOfA42TrackDSK) {
  Drive d;
  const std::string path = d.loadDSK(test::plus3Disk(42));
  // 256 + 42 * 4864 = 204544 bytes, which is 199.75 KB; the report rounds up to 200 KB.
  ASSERT_EQ(std::filesystem::file_size(path), 256u + 42 * (256 + 9 * 512));
  EXPECT_EQ(diskInfoText(*d.m),
            "## Floppy disk, drive A:\n\n"
            "  File            " +
                path +
                "\n"
                "  Format          42 tracks, one side\n"
                "  Changes         none since it was loaded or saved\n"
                "  File size       200 KB" +
                std::string(kDiskTail));
}

TEST(DiskInfo, RowsOfRawBlankChangedAndDeletedDisks) {
  Drive d;
  // A flat image without DSK headers, to be reported as 40 tracks and one side.
  const std::string raw = d.dir.Write("raw.img", std::vector<u8>(kFlatDiskBytes, 0xE5));
  ASSERT_TRUE(d.fdc->LoadDisk(raw));
  std::string text = diskInfoText(*d.m);
  EXPECT_NE(text.find("  Format          40 tracks, one side (the +3's standard format)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  File size       360 KB\n"), std::string::npos) << text;

  // The flag is set directly, as no program runs here that would write to the disk.
  d.fdc->diskModified_ = true;
  EXPECT_NE(diskInfoText(*d.m).find("  Changes         unsaved: in memory, not in the file yet\n"), std::string::npos);

  // With the file gone there is no size to show, and the missing file counts as changed since
  // loading. The disk itself is still in memory, so the report goes on.
  std::filesystem::remove(raw);
  text = diskInfoText(*d.m);
  EXPECT_EQ(text.find("File size"), std::string::npos) << text;
  EXPECT_NE(text.find("  On disk         the file has changed since it was loaded\n"), std::string::npos) << text;

  // A blank disk has no file yet, so neither a size nor a comparison with the disk's file can be
  // shown.
  d.fdc->CreateBlankDisk();
  text = diskInfoText(*d.m);
  EXPECT_NE(text.find("  File            none: a blank disk, not saved yet\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("File size"), std::string::npos) << text;
  EXPECT_EQ(text.find("On disk"), std::string::npos) << text;
}

// ---- SD cards ----

class FakeDivMMC final : public DivMMCPorts {
 public:
  // The card report needs a DivMMC to be present, not one that works: reads give fixed values and
  // writes are dropped. It holds no card, which is why slot 2 reads as empty.
  std::optional<u8> ReadControl() override { return std::nullopt; }
  u8 ReadData() override { return 0xFF; }
  void WriteControl(u8) override {}
  void WriteCS(u8) override {}
  void WriteData(u8) override {}
};

constexpr std::string_view kNoSlots =
    "## SD cards\n\nThis machine has no card slots.\n\nA ZX Spectrum Next booting NextZXOS has two.";

// Slots need both a DivMMC and a boot chain. Neither, the chain alone and the DivMMC alone are
// tried in turn, and the boot card passed in must not show up in any of them.
TEST(CardInfo, NoSlotsWithoutADivMMCOrABootChain) {
  auto m = bareMachine();
  EXPECT_EQ(cardInfoText(*m, {"card.img"}), kNoSlots);
  m->next = std::make_unique<NextBootChain>();
  EXPECT_EQ(cardInfoText(*m, {"card.img"}), kNoSlots);
  FakeDivMMC div;
  m->io.divMMC = &div;
  m->next.reset();
  EXPECT_EQ(cardInfoText(*m, {"card.img"}), kNoSlots);
}

TEST(CardSlot, AFileThatCannotBeReadOrIsNoCard) {
  test::TempDir dir("cardslot");
  const std::string missing = dir.Path() + "/none.img";
  // An unreadable file ends the section after the State row: no size, writing or contents rows
  // follow.
  EXPECT_EQ(cardSlotText(2, missing, false),
            (std::vector<std::string>{"## Slot 2", "", "  File            " + missing,
                                      "  State           the file cannot be read: no such file or directory"}));

  const std::string big = dir.Path() + "/big.img";
  // Growing an empty file gives a large image of zeros without writing them out. 300000000 /
  // 1048576 is 286.1, shown as 286 MB, so megabytes are not rounded up as kilobytes are.
  ASSERT_EQ(::truncate(dir.Write("big.img", "").c_str(), 300000000), 0);
  const auto lines = cardSlotText(1, big, true);
  // An ASSERT, because the lines below index up to 5 and must not run on a shorter list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "  Size            286 MB");
  EXPECT_EQ(lines[4], "  Writing         write-protected");
  EXPECT_TRUE(lines[5].starts_with("  Contents        not a FAT32 card Tarvo can read: ")) << lines[5];
}

TEST(CardInfo, WholeReportOfACardThatDoesNotBoot) {
  test::TempDir dir("cardinfo");
  const std::string path = dir.Path() + "/card.img";
  constexpr u32 kStart = 2048, kSectors = 525256;
  {
    // The image is made inside its own block so that it is closed before the report reads the same
    // file. It spans the start sector plus the partition: 527304 sectors of 512 bytes, or 257.5
    // MB, shown as 257 MB.
    auto img = nextcard::CreateImage(path, (u64{kStart} + kSectors) * nextcard::kSectorBytes);
    ASSERT_TRUE(img) << img.error().Message();
    nextcard::Node root = nextcard::NewDir("");
    // 1500 bytes here and 9 in config.ini make 1509, shown as 2 KB. The two folders are not
    // counted among the files.
    root.Add("TBBLUE.FW", std::vector<u8>(1500, 0x5A));
    root.AddDir("machines")
        .AddDir("next")
        .Add("config.ini", std::vector<u8>{'t', 'i', 'm', 'i', 'n', 'g', '=', '1', '\n'});
    ASSERT_TRUE(
        nextcard::Build(**img, nextcard::test::MBR(0x0C, kStart, kSectors), kStart, kSectors, root, nullptr, nullptr));
  }
  auto m = bareMachine();
  FakeDivMMC div;
  m->io.divMMC = &div;
  m->next = std::make_unique<NextBootChain>();
  // The timing=1 in config.ini is what turns the boot row into a "no"; its reason runs on in a
  // second row with an empty label.
  EXPECT_EQ(cardInfoText(*m, {path, false}),
            "## Slot 1\n\n"
            "  File            " +
                path +
                "\n"
                "  Size            257 MB\n"
                "  Writing         can be written to\n"
                "  Contents        2 files, 2 KB\n"
                "  Boots a Next    no: config.ini on the card does not say timing=0,\n" +
                kPad +
                "so the firmware would stop at its video-mode test\n"
                "\n## Slot 2\n\n  Empty.\n\n"
                "What a card holds is read from its file as it is now: a machine\n"
                "that is writing to it may be a moment ahead of what is shown.");
}

// A card of one file says so in the singular.
TEST(CardSlot, ACardOfOneFile) {
  test::TempDir dir("cardone");
  const std::string path = dir.Path() + "/one.img";
  constexpr u32 kStart = 2048, kSectors = 525256;
  {
    auto img = nextcard::CreateImage(path, (u64{kStart} + kSectors) * nextcard::kSectorBytes);
    ASSERT_TRUE(img) << img.error().Message();
    nextcard::Node root = nextcard::NewDir("");
    // 100 bytes round up to 1 KB, and the folder around the file does not raise the count.
    root.AddDir("games").Add("one.tap", std::vector<u8>(100, 1));
    ASSERT_TRUE(
        nextcard::Build(**img, nextcard::test::MBR(0x0C, kStart, kSectors), kStart, kSectors, root, nullptr, nullptr));
  }
  const auto lines = cardSlotText(2, path, false);
  // At least six, since rows about booting may follow the contents row checked below.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[5], "  Contents        1 file, 1 KB");
}

// ---- snapshots ----

struct SnapshotFolder {
  test::TempDir dir{"snapinfo"};
  std::unique_ptr<Tarvo> m = bareMachine();
  // UTC keeps the printed times equal to the ones passed to put, wherever the tests run.
  const snapshot::TimeZone& zone = snapshot::UTCZone();
  // The time is set after the write, because writing would stamp the file with the current time.
  std::string put(std::string_view name, std::size_t bytes, sys_seconds mtime) {
    const std::string path = dir.Write(name, std::vector<u8>(bytes, 1));
    setMTime(path, mtime);
    return path;
  }
};

// The part of the report that stays the same whatever has been saved; the folder's path appears in
// it unshortened.
std::string loadingAndSaving(const std::string& dir) {
  return "\n\n## Loading\n\n"
         "  From a file     drop a .tvs, .sna, .z80 or .szx file on the window,\n" +
         kPad +
         "or start with -snapshot (a .rzx plays the same way)\n"
         "  Quick Load      reads the quick save back, in any of the formats\n"
         "  The machine     one of its kind (48K, 128K or +3) is made for it,\n" +
         kPad +
         "and is the one that starts when none is running\n"
         "\n## Saving\n\n"
         "  Quick Save      writes " +
         dir +
         "/quicksave.<format>\n"
         "  Timestamped     writes " +
         dir +
         "/snapshot_<date>_<time>.<format>\n"
         "  Save As         the format (.tvs, .sna or .z80), then the name\n"
         "  Load Timestamped the newest ten, and More... for the rest\n"
         "\nRun Diagnostics reports on the running machine.";
}

TEST(SnapshotInfo, WholeReportOfAQuickSaveAndThreeTimestampedSaves) {
  SnapshotFolder f;
  const sys_days day = 2024y / March / 15;
  // The 59 seconds are cut off, not rounded: the row says 14:30. 2000 bytes become 2 KB.
  const std::string quick = f.put("quicksave.tvs", 2000, day + 14h + 30min + 59s);
  f.put("snapshot_20240315_142501.tvs", 100, day + 14h + 25min);
  // 49153 is 48 * 1024 + 1, one byte over, so the row says 49 KB. The newest save is put in the
  // middle, so it cannot be found by being written first or last.
  const std::string newest = f.put("snapshot_20240317_090500.sna", 49153, day + 48h + 9h + 5min);
  f.put("snapshot_20240316_120000.z80", 10, day + 24h + 12h);
  // Has no timestamped name, and neither has the quick save, so the count stays at 3.
  f.put("notes.txt", 10, day);
  const std::string d = f.dir.Path();
  // The quick save's path is expected whole and the newest save's cut to 47 bytes. With the
  // 50-byte limit this holds for a folder path of 22 to 36 bytes.
  EXPECT_EQ(snapshotInfoText(*f.m, d, f.zone),
            "## Here\n\n"
            "  Folder          " +
                d +
                "/ (Manage Snapshots lists what is in it)\n"
                "  Saves in        TVS, unless Save As says another\n"
                "  Quick save .tvs " +
                quick +
                ", 2 KB, 2024-03-15 14:30\n"
                "  Timestamped     3 saved; the newest\n" +
                kPad + "..." + newest.substr(newest.size() - 47) + ", 49 KB, 2024-03-17 09:05" + loadingAndSaving(d));
}

TEST(SnapshotInfo, NothingSavedYetNamesWhereQuickSaveWrites) {
  struct Case {
    // "auto" and an empty format both fall back to TVS, in the word shown and in the file ending.
    std::string_view format, word, ext;
  } cases[] = {{"tvs", "TVS", "tvs"}, {"auto", "TVS", "tvs"}, {"", "TVS", "tvs"}, {"sna", "SNA", "sna"}};
  for (const Case& c : cases) {
    SnapshotFolder f;
    f.m->snapshotFormat = c.format;
    const std::string d = f.dir.Path();
    EXPECT_EQ(snapshotInfoText(*f.m, d, f.zone),
              "## Here\n\n"
              "  Folder          " +
                  d +
                  "/ (Manage Snapshots lists what is in it)\n"
                  "  Saves in        " +
                  std::string(c.word) +
                  ", unless Save As says another\n"
                  "  Quick save      none yet: Quick Save writes " +
                  d + "/quicksave." + std::string(c.ext) +
                  "\n"
                  "  Timestamped     none yet" +
                  loadingAndSaving(d))
        << c.format;
  }
}

TEST(SnapshotInfo, QuickSavesOfEveryFormatInOrder) {
  SnapshotFolder f;
  const sys_days day = 2024y / January / 2;
  // The .z80 is written first, yet the .sna row must come before it: the rows do not follow the
  // order of writing.
  f.put("quicksave.z80", 1, day);
  f.put("quicksave.sna", 1025, day + 1min);
  const std::string text = snapshotInfoText(*f.m, f.dir.Path(), f.zone);
  const auto sna = text.find("  Quick save .sna "), z80 = text.find("  Quick save .z80 ");
  EXPECT_NE(sna, std::string::npos);
  // This would also pass if the .z80 row were missing, as npos is the largest value; the check of
  // the whole .z80 row below rules that out.
  EXPECT_LT(sna, z80);
  EXPECT_NE(text.find("quicksave.sna, 2 KB, 2024-01-02 00:01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("quicksave.z80, 1 KB, 2024-01-02 00:00\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Quick save .tvs"), std::string::npos);
  EXPECT_EQ(text.find("none yet: Quick Save"), std::string::npos);
}

TEST(SnapshotFileLine, MissingFileIsNoneYetAndTimesAreLocal) {
  test::TempDir dir("fileline");
  const SnapshotFileRow none = snapshotFileLine("Label", dir.Path() + "/gone.tvs");
  EXPECT_FALSE(none.exists);
  EXPECT_EQ(none.row, "  Label           none yet");
  const std::string p = dir.Write("a.tvs", std::vector<u8>(1024, 0));
  // 23:30 UTC is 00:30 in a zone one hour ahead, so day, month and year all roll over to
  // 2025-01-01. The size of exactly 1024 bytes stays 1 KB.
  setMTime(p, sys_days(2024y / December / 31) + 23h + 30min);
  const snapshot::FixedZone plusOne(1h);
  const SnapshotFileRow row = snapshotFileLine("", p, plusOne);
  EXPECT_TRUE(row.exists);
  EXPECT_EQ(row.row, kPad + p + ", 1 KB, 2025-01-01 00:30");
}

}  // namespace
}  // namespace tarvo
