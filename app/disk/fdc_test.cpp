/*
 * Drives the controller through its ports as the processor would, sending command bytes and
 * comparing main status, result bytes and transferred data with exact expected values. Some tests
 * then look straight into the disk, the image or the modified flags to see what a command stored.
 * A command completes on its last byte, so no test waits between sending and reading. A new
 * controller has four reset interrupts pending, so a test that reads a seek's interrupt must drain
 * those first, and a result must be read out before the next command is taken.
 */
#include "app/disk/fdc.hpp"

#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "base/log.hpp"

namespace tarvo {
namespace {

using test::readResult;
using test::send;
using Bytes = std::vector<u8>;

// A controller holding a DSK disk.
std::unique_ptr<FDC765> withDisk(Disk d) {
  auto f = std::make_unique<FDC765>();
  f->disk = std::make_unique<Disk>(std::move(d));
  // Set by hand because the disk goes in without LoadDisk. The file name stays empty, so nothing
  // done to this disk can reach a file.
  f->diskPresent_ = true;
  return f;
}

// Takes the four reset interrupts.
void clearReset(FDC765& f) {
  // One Sense Interrupt takes one pending interrupt and returns two bytes, ST0 and the cylinder.
  // Until all four are gone they are reported ahead of a seek's own interrupt.
  for (int i = 0; i < 4; i++) {
    send(f, {0x08});
    readResult(f, 2);
  }
}

TEST(FDC765, SenseInterruptReportsTheResetThenNothing) {
  FDC765 fresh;
  FDC765 reset;
  // The seek to cylinder 7 gives the reset something to undo: the zero cylinder in all five
  // results shows that both the position and the seek's interrupt are gone.
  send(reset, {0x0F, 0, 7});
  reset.resetController();
  for (FDC765* f : {&fresh, &reset}) {
    std::vector<Bytes> got;
    for (int i = 0; i < 5; i++) {
      send(*f, {0x08});
      EXPECT_EQ(f->ReadStatus(), 0xD0);
      got.push_back(readResult(*f, 2));
    }
    // The low two bits of ST0 count through drives 0 to 3, one per pending interrupt. The fifth
    // request finds nothing pending and gets 0x80, the invalid-command answer.
    EXPECT_EQ(got, (std::vector<Bytes>{{0xC0, 0}, {0xC1, 0}, {0xC2, 0}, {0xC3, 0}, {0x80, 0}}));
    EXPECT_EQ(f->ReadStatus(), 0x80);
  }
}

TEST(FDC765, SeekEndsWithOneSeekInterrupt) {
  FDC765 f;
  clearReset(f);
  send(f, {0x0F, 0x00});
  // 0x90 is ready plus busy without the direction bit 0x40: the controller is inside a command and
  // still wants a byte from the processor.
  EXPECT_EQ(f.ReadStatus(), 0x90);
  send(f, {5});
  EXPECT_EQ(f.ReadStatus(), 0x80);
  send(f, {0x08});
  // ST0 bit 0x20 is seek end and the second byte is the cylinder reached. Reading it uses the
  // interrupt up, so the next request gets 0x80.
  EXPECT_EQ(readResult(f, 2), (Bytes{0x20, 0x05}));
  send(f, {0x08});
  EXPECT_EQ(readResult(f, 2), (Bytes{0x80, 0x00}));
}

TEST(FDC765, SenseDriveStatus) {
  const struct {
    std::string_view name;
    bool disk;
    u8 cylinder, drive, want;
  } cases[] = {
      {"disk at cylinder 3", true, 3, 0, 0x28},    {"drive 1 like drive 0", true, 3, 1, 0x29},
      {"disk on track 0", true, 0, 2, 0x3A},       {"empty drive on track 0", false, 0, 0, 0x18},
      {"empty drive, drive 3", false, 0, 3, 0x1B},
  };
  for (const auto& c : cases) {
    FDC765 f;
    if (c.disk) f.CreateBlankDisk();
    // Two commands in one go: a three-byte Seek, which has no result phase, then Sense Drive
    // Status. ST3 is built from 0x20 ready, 0x10 track 0, 0x08 and the drive number, so a disk on
    // track 0 with drive 2 gives 0x20 + 0x10 + 0x08 + 2 = 0x3A.
    send(f, {0x0F, c.drive, c.cylinder, 0x04, c.drive});
    EXPECT_EQ(readResult(f, 1), Bytes{c.want}) << c.name;
    EXPECT_EQ(f.ReadStatus(), 0x80) << c.name;
  }
}

TEST(FDC765, ReadDataMovesEverySectorUpToEOT) {
  auto f = withDisk(test::plus3Disk());
  send(*f, {0x0F, 0, 4});
  // The parameters are drive and head, C 4, H 0, R 1, N 2 and EOT 9, so one command moves nine
  // sectors of 512 bytes, 4,608 in all.
  send(*f, {0x46, 0x00, 4, 0, 1, 2, 9, 0x2A, 0xFF});
  Bytes got;
  while (f->ReadStatus() == 0xF0) got.push_back(f->ReadData());
  ASSERT_EQ(got.size(), 4608u);
  // Each sector is filled with cylinder * 16 + R, so R 1 of cylinder 4 reads 65 and R 9 reads 73.
  // Offset 100 lies well inside the sector, so a slip of a whole sector would show.
  for (int r = 1; r <= 9; r++) EXPECT_EQ(got[(r - 1) * 512 + 100], 4 * 16 + r) << r;
  EXPECT_EQ(f->ReadStatus(), 0xD0);
  // The R in the result is one past the last sector moved, here 10, while C stays at 4.
  EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 4, 0, 10, 2}));
  EXPECT_EQ(f->ReadStatus(), 0x80);
}

TEST(FDC765, ReadsAndWritesThatFindNoSector) {
  const struct {
    std::string_view name;
    bool raw;  // the raw image, else a one-sided DSK
    u8 first, cylinder, r;
    Bytes want;
  } cases[] = {
      {"missing R", false, 0x06, 2, 12, {0x40, 0x04, 0, 2, 0, 12, 2}},
      {"missing R, drive 1", false, 0x01 | 0x40, 2, 12, {0x41, 0x04, 0, 2, 0, 12, 2}},
      {"raw cylinder 40", true, 0x06, 40, 1, {0x40, 0x04, 0, 40, 0, 1, 2}},
      {"raw sector 10", true, 0x06, 3, 10, {0x40, 0x04, 0, 3, 0, 10, 2}},
      {"one-sided disk, HD bit", false, 0x06, 3, 1, {0x40, 0x04, 0, 3, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<FDC765> f;
    if (c.raw) {
      f = std::make_unique<FDC765>();
      f->CreateBlankDisk();
    } else {
      f = withDisk(test::plus3Disk());
    }
    // The head bit comes from the row's name: a row with "HD" in it selects head 1, so renaming a
    // row can change what it tests. The drive comes from bit 0x40 of first.
    const u8 hd = c.name.find("HD") != std::string_view::npos ? 0x04 : 0;
    const u8 drive = c.first & 0x40 ? 1 : 0;
    send(*f, {0x06, static_cast<u8>(hd | drive), c.cylinder, 0, c.r, 2, c.r, 0x2A, 0xFF});
    // ST0 0x40 is abnormal termination with the drive in its low bits, and ST1 0x04 is no data.
    // The H returned follows the head bit of the second byte, not the H parameter, which is 0 in
    // all rows.
    EXPECT_EQ(readResult(*f, 7), c.want) << c.name;
    // A write there lands nowhere and still ends normally.
    send(*f, {0x05, static_cast<u8>(hd | drive), c.cylinder, 0, c.r, 2, c.r, 0x2A, 0xFF});
    // All 512 bytes must still be taken before the result appears. R then advances as after a real
    // write, 12 becoming 13, but the disk is not marked modified.
    for (int i = 0; i < 512; i++) f->WriteData(0x77);
    EXPECT_EQ(readResult(*f, 7), (Bytes{drive, 0, 0, c.cylinder, hd ? u8{1} : u8{0}, static_cast<u8>(c.r + 1), 2}))
        << c.name;
    EXPECT_FALSE(f->diskModified_) << c.name;
  }
}

TEST(FDC765, WriteDataTakes512BytesAndStoresWhatTheSectorHolds) {
  Disk d = test::plus3Disk(2);
  d.Tracks[1].Sectors[2].Data.assign(256, 0);      // R 3 of cylinder 1 holds 256 bytes
  d.Tracks[1].Sectors[3].Data.assign(1024, 0xCC);  // R 4 holds 1,024
  auto f = withDisk(std::move(d));
  // An arbitrary frame number, so that the write can be seen to record it in lastWriteFrame.
  f->currentFrame = 77;
  for (u8 r : {3, 4}) {
    send(*f, {0x45, 0, 1, 0, r, 2, r, 0x2A, 0xFF});
    EXPECT_EQ(f->ReadStatus(), 0xB0);
    for (int i = 0; i < 512; i++) f->WriteData(static_cast<u8>(i));
    EXPECT_EQ(f->ReadStatus(), 0xD0);
    EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 1, 0, static_cast<u8>(r + 1), 2}));
  }
  const auto& s = f->disk->Tracks[1].Sectors;
  ASSERT_EQ(s[2].Data.size(), 256u);
  // The 256-byte sector keeps its size and takes the first 256 of the 512 bytes sent; the rest are
  // dropped.
  EXPECT_EQ(s[2].Data[255], 255);
  ASSERT_EQ(s[3].Data.size(), 1024u);
  EXPECT_EQ(s[3].Data[511], 0xFF);
  // In the 1,024-byte sector only the first 512 bytes are replaced, so the old 0xCC begins again
  // at offset 512.
  EXPECT_EQ(s[3].Data[512], 0xCC);
  EXPECT_TRUE(f->diskModified_);
  EXPECT_TRUE(f->disk->Modified);
  EXPECT_EQ(f->lastWriteFrame, 77);
}

TEST(FDC765, WriteDataOnTheRawImage) {
  FDC765 f;
  f.CreateBlankDisk();
  // Cylinder 39, head 1, R 9 is the last sector of the raw image, so a wrong offset would run past
  // the end or into its neighbour.
  send(f, {0x05, 0x04, 39, 1, 9, 2, 9, 0x2A, 0xFF});
  for (int i = 0; i < 512; i++) f.WriteData(0x3C);
  EXPECT_EQ(readResult(f, 7), (Bytes{0, 0, 0, 39, 1, 10, 2}));
  const auto s = f.sectorBytes(39, 1, 9);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(Bytes(s->begin(), s->end()), Bytes(512, 0x3C));
  // The last byte of the sector before: the written one starts at 368,640 - 512 = 368,128, and
  // offset 368,127 must still hold the blank filler.
  EXPECT_EQ(f.diskImage_[kRawDiskBytes - 513], 0xE5);
  EXPECT_TRUE(f.diskModified_);
}

TEST(FDC765, DataPortTrafficAgainstTheDirection) {
  // A read during Write Data's execution gives the buffer; its last byte ends
  // the command without writing.
  auto f = withDisk(test::plus3Disk(1));
  send(*f, {0x05, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});
  f->WriteData(0x99);
  EXPECT_EQ(f->ReadData(), 0x00);  // the buffer's second byte
  // Reads and writes share one buffer index. The write took offset 0, the read above offset 1 and
  // this loop takes 2 to 510, which leaves one byte before the command ends.
  for (int i = 2; i < 511; i++) f->ReadData();
  EXPECT_EQ(f->ReadStatus(), 0xB0);
  EXPECT_EQ(f->ReadData(), 0x00);
  EXPECT_EQ(f->ReadStatus(), 0xD0);
  EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 0, 0, 2, 2}));
  EXPECT_FALSE(f->diskModified_);
  // The sector still has its original fill, 0 * 16 + 1, so the 0x99 put in the buffer was never
  // stored.
  EXPECT_EQ(f->disk->Tracks[0].Sectors[0].Data[0], 1);

  // A write during Read Data's execution is ignored.
  send(*f, {0x06, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});
  EXPECT_EQ(f->ReadData(), 1);
  f->WriteData(0x55);
  // The ignored write did not move the index or alter the buffer, and the transfer is still
  // running.
  EXPECT_EQ(f->ReadData(), 1);
  EXPECT_EQ(f->ReadStatus(), 0xF0);
}

TEST(FDC765, FormatTrack) {
  const struct {
    std::string_view name;
    bool dsk, blank, hd;
    u8 n, sc;
    Bytes result;
    std::size_t sectors, bytes;  // of the track afterwards (DSK)
  } cases[] = {
      {"nine of 512", true, false, false, 2, 9, {0, 0, 0, 0, 0, 1, 2}, 9, 512},
      {"none", true, false, false, 2, 0, {0, 0, 0, 0, 0, 1, 2}, 0, 0},
      {"size code 40", true, false, false, 40, 2, {0, 0, 0, 0, 0, 1, 2}, 2, 0},
      {"size code 63", true, false, false, 63, 1, {0, 0, 0, 0, 0, 1, 2}, 1, 0},
      {"one-sided, HD bit", true, false, true, 2, 1, {0, 0, 0, 0, 1, 1, 2}, 9, 512},
      {"blank disk", false, true, false, 2, 9, {0x48, 0x02, 0, 0, 0, 0, 0}, 0, 0},
      {"no disk", false, false, false, 2, 9, {0x48, 0x02, 0, 0, 0, 0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<FDC765> f = c.dsk ? withDisk(test::plus3Disk(1)) : std::make_unique<FDC765>();
    if (c.blank) f->CreateBlankDisk();
    send(*f, {0x4D, static_cast<u8>(c.hd ? 4 : 0), c.n, c.sc, 0x2A, 0xF6});
    // The sector IDs are sent only if the controller is waiting for them. With no sectors to
    // format, or without a DSK disk, the command goes straight to its result.
    if (f->ReadStatus() == 0xB0)
      for (u8 r = 1; r <= c.sc; r++) send(*f, {0, 0, r, c.n});
    // Success returns R 1 and N 2 whatever size code was asked for. Without a DSK disk the result
    // is ST0 0x48, abnormal and not ready, with ST1 0x02, not writable.
    EXPECT_EQ(readResult(*f, 7), c.result) << c.name;
    EXPECT_EQ(f->ReadStatus(), 0x80) << c.name;
    if (!c.dsk) continue;
    const DiskTrack& t = f->disk->Tracks[0];
    ASSERT_EQ(t.Sectors.size(), c.sectors) << c.name;
    if (!t.Sectors.empty()) {
      EXPECT_EQ(t.Sectors[0].Data.size(), c.bytes) << c.name;
    }
    // Formatting to no sectors still counts as a change. On the one-sided disk head 1 has no
    // track, so track 0 keeps its nine sectors and nothing is marked modified.
    EXPECT_EQ(f->diskModified_, !c.hd) << c.name;
    // The controller takes the next command.
    send(*f, {0x0F, 0, 1, 0x04, 0});
    EXPECT_EQ(readResult(*f, 1), Bytes{0x28}) << c.name;
  }
}

TEST(FDC765, FormattedSectorsHoldTheFillerUnderTheirNewIDs) {
  auto f = withDisk(test::plus3Disk(2));
  send(*f, {0x0F, 0, 1});
  send(*f, {0x0D, 0, 1, 3, 0x2A, 0xF6});
  // Four bytes per sector: C, H, R and N. The third claims N 6, but the stored length follows the
  // command's N 1, which gives 128 << 1 = 256 bytes of filler.
  send(*f, {1, 0, 0x41, 1, 1, 0, 0x42, 1, 1, 0, 0x43, 6});
  readResult(*f, 7);
  const DiskTrack& t = f->disk->Tracks[1];
  EXPECT_EQ(std::tie(t.Track, t.Side, t.SizeCode, t.GapLength, t.Filler), std::make_tuple(1, 0, 1, 0, 0xF6));
  ASSERT_EQ(t.Sectors.size(), 3u);
  EXPECT_EQ(t.Sectors[2].R, 0x43);
  EXPECT_EQ(t.Sectors[2].N, 6);
  EXPECT_EQ(t.Sectors[2].Data, Bytes(256, 0xF6));
}

TEST(FDC765, ReadIDCyclesThroughTheTrackAndSurvivesSeeks) {
  Disk d = test::plus3Disk(2);
  const u8 order[] = {1, 6, 2, 7, 3, 8, 4, 9, 5};
  // Renumbers the sectors in an interleaved order, so that a controller counting R upwards would
  // fail where one following the stored order passes.
  for (int i = 0; i < 9; i++) d.Tracks[0].Sectors[i].R = order[i];
  auto f = withDisk(std::move(d));
  f->resetController();
  Bytes seen;
  for (int i = 0; i < 10; i++) {
    send(*f, {0x4A, 0});
    seen.push_back(readResult(*f, 7)[5]);
  }
  EXPECT_EQ(seen, (Bytes{1, 6, 2, 7, 3, 8, 4, 9, 5, 1}));

  // Puts the Read ID position back to the first sector. Ten reads had left it at the second, and
  // the result after the seek depends on starting from zero.
  f->resetController();
  for (int i = 0; i < 4; i++) {
    send(*f, {0x0A, 0});
    readResult(*f, 7);
  }
  send(*f, {0x0F, 0, 1});
  send(*f, {0x0A, 0});
  // Four IDs were read before the seek and the position carries over, so the fifth sector of
  // cylinder 1 comes next, R 5.
  EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 1, 0, 5, 2}));
  // A cylinder the disk lacks.
  send(*f, {0x0F, 0, 9});
  send(*f, {0x0A, 0});
  EXPECT_EQ(readResult(*f, 7), (Bytes{0x40, 0x01, 0, 9, 0, 1, 2}));
}

TEST(FDC765, InvalidCommandsEndOnTheirFirstByte) {
  for (u8 first : {0x10, 0x0C, 0x00, 0x1F}) {
    FDC765 f;
    // Needed for the Sense Interrupt below, which would otherwise report a reset instead of the
    // seek to cylinder 6.
    clearReset(f);
    f.WriteData(first);
    EXPECT_EQ(f.ReadStatus(), 0x80) << int(first);
    EXPECT_EQ(f.st0, 0x80) << int(first);
    // Its would-be parameters are commands of their own: a Seek here.
    send(f, {0x0F, 0, 6, 0x08});
    EXPECT_EQ(readResult(f, 2), (Bytes{0x20, 6})) << int(first);
  }
  FDC765 scan;
  // Scan Equal takes nine bytes. After eight the controller still waits, and the ninth returns it
  // to the command phase without a result.
  send(scan, {0x11, 0, 0, 0, 1, 2, 1, 0x2A});
  EXPECT_EQ(scan.ReadStatus(), 0x90);
  scan.WriteData(0xFF);
  EXPECT_EQ(scan.ReadStatus(), 0x80);
}

TEST(FDC765, NoDiskGivesNotReady) {
  FDC765 f;
  send(f, {0x06, 1, 2, 0, 3, 2, 3, 0x2A, 0xFF});
  // ST0 is 0x40 abnormal, 0x08 not ready and the drive number, so drive 1 gives 0x49. In the write
  // below, the head bit shows up in H but not in ST0.
  EXPECT_EQ(readResult(f, 7), (Bytes{0x49, 0x05, 0x01, 2, 0, 3, 2}));
  send(f, {0x05, 4, 2, 0, 3, 2, 3, 0x2A, 0xFF});
  EXPECT_EQ(readResult(f, 7), (Bytes{0x48, 0x05, 0x01, 2, 1, 3, 2}));
  // Outside the execution and result phases the data port reads 0xFF.
  EXPECT_EQ(f.ReadData(), 0xFF);
}

TEST(FDC765, TraceLinesOfAShortScript) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  auto f = withDisk(test::plus3Disk(1));
  f->debug = true;
  send(*f, {0x03, 0xAF});
  f->WriteData(0x03);
  send(*f, {0x08});
  readResult(*f, 2);
  send(*f, {0x06, 0, 0, 0, 9, 2, 9, 0x2A});
  f->WriteData(0xFF);
  f->ReadStatus();
  // Sent while the sector read is still in its execution phase, so the bytes are traced with
  // phase=1 and no command starts.
  send(*f, {0x0A, 0, 0x04});
  // The sink holds a reference to lines, so it must be taken down before that vector goes out of
  // scope.
  SetLogSink({});
  const std::vector<std::string> want{
      "FDC: WriteData(0x03) phase=0",
      "FDC: WriteData(0xAF) phase=0",
      "FDC: WriteData(0x03) phase=0",
      "FDC: Executing command 0x03",
      "FDC: Specify command",
      "FDC: WriteData(0x08) phase=0",
      "FDC: Executing command 0x08",
      "FDC: Sense Interrupt Status - Reset for drive 0 (ST0=0xC0, PCN=0x00)",
      "FDC: ReadData() = 0xC0 (result byte 0)",
      "FDC: ReadData() = 0x00 (result byte 1)",
      "FDC: Result phase complete, ready for next command",
      "FDC: WriteData(0x06) phase=0",
      "FDC: WriteData(0x00) phase=0",
      "FDC: WriteData(0x00) phase=0",
      "FDC: WriteData(0x00) phase=0",
      "FDC: WriteData(0x09) phase=0",
      "FDC: WriteData(0x02) phase=0",
      "FDC: WriteData(0x09) phase=0",
      "FDC: WriteData(0x2A) phase=0",
      "FDC: WriteData(0xFF) phase=0",
      "FDC: Executing command 0x06",
      "FDC: Reading sector C=0 H=0 R=9 (512 bytes)",
      "FDC: ReadStatus() = 0xF0 (phase=1, resultLen=0)",
      "FDC: WriteData(0x0A) phase=1",
      "FDC: WriteData(0x00) phase=1",
      "FDC: WriteData(0x04) phase=1",
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(FDC765, ASectorOfNoBytesIsPassedAtOnce) {
  // R 1 stores nothing (size code 9); Read Data of R 1 to 2 moves R 2 only,
  // and R 1 alone ends at once instead of waiting for bytes that never come.
  Disk d = test::plus3Disk(1);
  d.Tracks[0].Sectors[0].N = 9;
  d.Tracks[0].Sectors[0].Data.clear();
  auto f = withDisk(std::move(d));
  send(*f, {0x06, 0, 0, 0, 1, 9, 2, 0x2A, 0xFF});
  std::size_t moved = 0;
  while (f->ReadStatus() == 0xF0) moved += f->ReadData() == 2;
  // Only bytes equal to 2, the fill of R 2 on cylinder 0, are counted, so 512 means that the whole
  // of R 2 came through.
  EXPECT_EQ(moved, 512u);
  EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 0, 0, 3, 2}));
  send(*f, {0x06, 0, 0, 0, 1, 9, 1, 0x2A, 0xFF});
  EXPECT_EQ(f->ReadStatus(), 0xD0);
  EXPECT_EQ(readResult(*f, 7), (Bytes{0, 0, 0, 0, 0, 2, 2}));
}

}  // namespace
}  // namespace tarvo
