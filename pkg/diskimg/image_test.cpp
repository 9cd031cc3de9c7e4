/*
 * Runs disk images from bytes in memory through loading, allocation, sector access and saving.
 * Damage is put into the bytes before Load, while the allocation cases set the tables of an image
 * already loaded. Saved output is checked byte by byte or loaded again, so reader and writer are
 * held to the same layout. Errors are compared by their exact text, so rewording a message in the
 * library means changing it here too. The tests share helpers but no state, and those that write
 * files use a temporary directory.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"
#include "pkg/diskimg/diskimg_testing.hpp"

namespace diskimg {
namespace {

using test::extendedImage;
using test::standardImage;

// A true entry in freeBlocks means free, so the false ones are collected. The result is in
// ascending order, which lets it be compared directly with the output of range and concat.
std::vector<int> usedBlocks(const DiskImage& img) {
  std::vector<int> used;
  for (int b = 0; b < img.blockCount(); b++)
    if (!img.fileAlloc.freeBlocks[static_cast<std::size_t>(b)]) used.push_back(b);
  return used;
}

// Both ends are included: range(0, 2) gives 0, 1, 2. It is empty when from is greater than to.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; i++) v.push_back(i);
  return v;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LoadTest, RefusesImagesThatAreNotPlus3Disks) {
  auto withTrackSize = standardImage();
  // Byte 51 is the high byte of the track size stored at 50. A standard track is 4864 bytes,
  // 0x1300, so 0x10 here makes the size wrong while the rest of the header stays valid.
  withTrackSize[51] = 0x10;
  auto badTrack = standardImage();
  // The disk header takes 256 bytes, so this is the first letter of the first track's signature.
  badTrack[256] = 'X';
  auto cut = standardImage();
  cut.resize(cut.size() - 1);
  // A raw image has no signature and is known by its exact size. One byte less and the data is
  // judged as a DSK, which fails on the signature.
  std::vector<u8> nearlyRaw(kRawImageBytes - 1, 0xE5);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* err;
  } cases[] = {
      {"too small", std::vector<u8>(255, 0), "disk image too small"},
      {"no signature", std::vector<u8>(300, 0x41), "invalid disk image signature"},
      {"one byte short of a raw image", nearlyRaw, "invalid disk image signature"},
      {"39 tracks", standardImage(39), "invalid number of tracks for +3 format"},
      {"46 tracks", standardImage(46), "invalid number of tracks for +3 format"},
      {"two sides", standardImage(40, 2), "invalid number of sides for +3 format"},
      {"track size", withTrackSize, "invalid track size for +3 format"},
      {"cut short", cut, "track data extends past end of image"},
      {"track signature", badTrack, "invalid track information block signature"},
  };
  for (const auto& c : cases) {
    auto img = Load(c.bytes);
    ASSERT_FALSE(img.has_value()) << c.name;
    EXPECT_EQ(img.error().Message(), c.err) << c.name;
  }
}

TEST(LoadTest, BlockTableKeepsTheDirectoryAndBlocksOffTheDiskUsed) {
  for (u8 tracks : {40, 45}) {
    auto img = Load(standardImage(tracks));
    ASSERT_TRUE(img) << img.error().Message();
    // Nine sectors a track and two sectors a block: 40 tracks give 180 blocks. 45 tracks have 405
    // sectors, and the odd one is dropped to give 202.
    const int blocks = tracks * 9 / 2;
    EXPECT_EQ(img->blockCount(), blocks);
    // Data runs from track 1, so (tracks - 1) * 9 sectors hold whole blocks
    // 0 .. ((tracks - 1) * 9) / 2 - 1.
    const int lastOnDisk = (tracks - 1) * 9 / 2 - 1;
    // With 40 tracks the used blocks are 0 to 2 and 175 to 179, with 45 tracks 0 to 2 and 198 to
    // 201. The cast to int makes the message show a number, since a u8 would print as a character.
    EXPECT_EQ(usedBlocks(*img), concat(range(0, 2), range(lastOnDisk + 1, blocks - 1))) << int{tracks};
  }
}

TEST(LoadTest, DirectoryEntriesMarkTheirBlocksUsed) {
  auto img = Load(standardImage());
  ASSERT_TRUE(img);
  DirectoryEntry e;
  e.Status = 0;
  std::memcpy(e.Name.data(), "GAME    ", 8);
  std::memcpy(e.Extension.data(), "BIN", 3);
  // 24 records of 128 bytes are 3072 bytes, which fill the three blocks of 1024 listed below.
  e.RecordCount = 24;
  e.AllocationBlocks[0] = 3, e.AllocationBlocks[1] = 4, e.AllocationBlocks[2] = 5;
  ASSERT_TRUE(img->directory.AddFile(e));
  // The entry went straight into the directory without passing the allocator. Only a save and a
  // second Load can show that the block table is rebuilt from the directory.
  auto bytes = img->Save();
  ASSERT_TRUE(bytes);
  auto again = Load(*bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fileAlloc.lowestFree(), 6);
  EXPECT_EQ(again->directory.Entries[0].fileName(), "GAME.BIN");
  EXPECT_FALSE(again->Modified);
}

// Blanks stored inside a name are skipped in the comparison, so "MY FILE" is found as "MYFILE". A
// request is trimmed at its ends only, so "my file" with its inner blank finds nothing. The
// extension must match too, which is why "foo" alone fails.
TEST(DirectoryTest, FindFileIgnoresCaseBlanksAndBitSeven) {
  Directory dir;
  DirectoryEntry foo;
  foo.Status = 0;
  std::memcpy(foo.Name.data(), "FOO     ", 8);
  std::memcpy(foo.Extension.data(), "BAS", 3);
  DirectoryEntry my;
  my.Status = 0;
  std::memcpy(my.Name.data(), "MY FILE ", 8);
  std::memcpy(my.Extension.data(), "   ", 3);
  DirectoryEntry flagged = foo;  // read-only and system bits on the extension
  std::memcpy(flagged.Name.data(), "FLAGS   ", 8);
  flagged.Extension = {'T' | 0x80, 'X' | 0x80, 'T'};
  // AddFile returns the index of the slot it filled. The table below relies on these three
  // indexes.
  ASSERT_EQ(*dir.AddFile(foo), 0);
  ASSERT_EQ(*dir.AddFile(my), 1);
  ASSERT_EQ(*dir.AddFile(flagged), 2);
  struct Case {
    const char* name;
    int want;  // -1: not found
  } cases[] = {
      {"foo.bas", 0}, {"FOO.BAS", 0}, {" foo.bas ", 0}, {"MYFILE", 1}, {"my file", -1}, {"flags.txt", 2}, {"foo", -1},
  };
  for (const auto& c : cases) {
    auto got = dir.FindFile(c.name);
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), fmt::format("file {} not found", c.name));
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(DirectoryTest, AddFileFailsWhenAllSixtyFourEntriesAreUsed) {
  Directory dir;
  DirectoryEntry e;
  e.Name.fill('A');
  // The same entry goes in every time, so AddFile must not refuse a duplicate name.
  for (int i = 0; i < kDirEntries; i++) ASSERT_TRUE(dir.AddFile(e)) << i;
  auto last = dir.AddFile(e);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().Message(), "no free directory entry slots available");
}

// Sizes round up to blocks of 1024 bytes, so 1025 needs two. A run of adjacent blocks is preferred
// to the lowest free ones: from 3, 5, 6, 7 a three-block file gets 5, 6, 7. With no run long
// enough, scattered blocks are taken in order. 262145 is one byte over 256 blocks, and that limit
// is reported before any lack of space.
TEST(AllocationTest, BlocksForASize) {
  struct Case {
    i64 size;
    std::vector<int> free;  // free blocks before the call (empty: a fresh disk)
    std::vector<int> want;
    const char* err;
  } cases[] = {
      {0, {}, {}, ""},
      {1, {}, {3}, ""},
      {1024, {}, {3}, ""},
      {1025, {}, {3, 4}, ""},
      {3 * 1024, {3, 5, 6, 7}, {5, 6, 7}, ""},
      {3 * 1024, {3, 5, 7}, {3, 5, 7}, ""},
      {4 * 1024, {3, 5, 7}, {}, "no free blocks available"},
      {262145, {}, {}, "file size exceeds maximum (257 blocks needed, max is 256)"},
  };
  for (const auto& c : cases) {
    auto img = Load(standardImage());
    ASSERT_TRUE(img);
    if (!c.free.empty()) {
      // Everything is marked used first, so that the listed blocks are the only ones the allocator
      // can choose.
      std::fill(img->fileAlloc.freeBlocks.begin(), img->fileAlloc.freeBlocks.end(), false);
      for (int b : c.free) img->fileAlloc.freeBlocks[static_cast<std::size_t>(b)] = true;
    }
    const auto before = img->fileAlloc.freeBlocks;
    auto got = img->fileAlloc.AllocateFileSpace(c.size, img->allocation);
    // An empty err marks a case that must succeed.
    if (*c.err != 0) {
      ASSERT_FALSE(got) << c.size;
      EXPECT_EQ(got.error().Message(), c.err);
      EXPECT_EQ(img->fileAlloc.freeBlocks, before) << "a failed call leaves nothing taken";
      // The sector table is all clear after Load, even for the directory's blocks, so any true
      // entry here would come from the failed call.
      EXPECT_TRUE(
          std::none_of(img->allocation.allocated.begin(), img->allocation.allocated.end(), [](bool b) { return b; }));
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.size;
    // Block b covers sectors 2b and 2b + 1, so block 3 must take sectors 6 and 7. The block table
    // and the sector table have to change together.
    for (int b : c.want) {
      EXPECT_FALSE(img->fileAlloc.freeBlocks[static_cast<std::size_t>(b)]);
      EXPECT_TRUE(img->allocation.allocated[static_cast<std::size_t>(2 * b)]);
      EXPECT_TRUE(img->allocation.allocated[static_cast<std::size_t>(2 * b + 1)]);
    }
  }
}

TEST(AllocationTest, AFullDiskHasNoBlockBeyondItsLastTrack) {
  auto img = Load(standardImage());
  ASSERT_TRUE(img);
  auto all = img->fileAlloc.AllocateFileSpace(172 * 1024, img->allocation);  // blocks 3 to 174
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->back(), 174);
  // blockCount() is 180, but blocks 175 to 179 have no sectors behind them and are marked used
  // from the start. A single byte therefore finds no room.
  auto more = img->fileAlloc.AllocateFileSpace(1, img->allocation);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().Message(), "no free blocks available");
}

TEST(AllocationTest, FreeBlocksChecksTheBlockNumber) {
  auto img = Load(standardImage());
  ASSERT_TRUE(img);
  // A 40-track disk numbers its blocks 0 to 179, so 180 is the first number out of range.
  const std::vector<int> bad{3, 180};
  auto r = img->fileAlloc.FreeBlocks(bad, img->allocation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid block number: 180");
  // The disk has 360 sectors, and 358 plus 3 would end one past the last.
  auto s = img->allocation.AllocateSectors(358, 3);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "sector range out of bounds");
  // Sectors 10 and 11 are now taken. The range 9 to 11 below starts on a free sector, and the
  // error must name the first taken one, 10.
  ASSERT_TRUE(img->allocation.AllocateSectors(10, 2));
  auto twice = img->allocation.AllocateSectors(9, 3);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Message(), "sector 10 already allocated");
}

TEST(SectorTest, SectorsAreFoundByTheirIdWhateverTheirPlaceInTheTrack) {
  const std::vector<u8> interleaved{1, 6, 2, 7, 3, 8, 4, 9, 5};
  auto bytes = extendedImage(40, -1, interleaved);
  // Sector ID r of every track filled with 0x10 + r.
  for (std::size_t t = 0; t < 40; t++) {
    // The disk header is 256 bytes, each track block 4864, and the first 256 bytes of a track
    // block are its own header.
    const std::size_t at = 256 + t * 4864 + 256;
    for (std::size_t i = 0; i < interleaved.size(); i++)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 512 * i), 512,
                  static_cast<u8>(0x10 + interleaved[i]));
  }
  auto img = Load(bytes);
  ASSERT_TRUE(img);
  for (int n = 0; n < 9; n++) {
    // The sector argument counts from 0 while the IDs count from 1, so n = 1 asks for ID 2 and
    // must read 0x12, although that sector is stored third.
    auto s = img->GetSectorData(3, n, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[0], 0x10 + n + 1) << n;
  }
  std::vector<u8> data(512, 0x77);
  ASSERT_TRUE(img->SetSectorData(5, 1, 0, data));  // ID 2: third in the list
  // Tracks holds the whole track block with its 256-byte header, so the third sector starts at 256
  // + 2 * 512 = 1280.
  EXPECT_EQ((*img->Tracks[5])[256 + 2 * 512], 0x77);
  EXPECT_TRUE(img->Modified);
}

// Reading and writing must refuse the same addresses with the same message. Sector 9 is outside
// the range 0 to 8, while sector 8 is inside it but asks for ID 9, which these tracks lack.
TEST(SectorTest, BadAddressesAndSizes) {
  auto img = Load(extendedImage(40, -1, {1, 2, 3, 4, 5, 6, 7, 8}));  // no ID 9
  ASSERT_TRUE(img);
  const std::vector<u8> ok(512, 0), shortData(511, 0);
  struct Case {
    int track, sector, side;
    const char* err;
  } cases[] = {
      {40, 0, 0, "invalid sector number"}, {0, 9, 0, "invalid sector number"}, {0, 0, 1, "invalid sector number"},
      {-1, 0, 0, "invalid sector number"}, {2, 8, 0, "invalid sector number"},
  };
  for (const auto& c : cases) {
    auto r = img->GetSectorData(c.track, c.sector, c.side);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.err);
    auto w = img->SetSectorData(c.track, c.sector, c.side, ok);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Message(), c.err);
  }
  // The address is valid here, so the length of 511 bytes is the only thing left to refuse.
  auto w = img->SetSectorData(1, 0, 0, shortData);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "invalid sector size");
}

TEST(SaveTest, WritesTheStandardFormWithAbsentTracksFilledIn) {
  auto img = Load(extendedImage(40, 20));
  ASSERT_TRUE(img) << img.error().Message();
  // A track absent from the image is kept as a null pointer, so code that walks Tracks has to test
  // for it.
  EXPECT_EQ(img->Tracks[20], nullptr);
  auto out = img->Save();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 256 + 40 * 4864u);
  EXPECT_EQ(std::string(out->begin(), out->begin() + 34), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  EXPECT_EQ(std::string(out->begin() + 34, out->begin() + 39), "Tarvo");
  EXPECT_EQ((*out)[48], 40);
  EXPECT_EQ((*out)[49], 1);
  EXPECT_EQ((*out)[50] | (*out)[51] << 8, 4864);
  const auto t20 = out->begin() + 256 + 20 * 4864;
  EXPECT_EQ(std::string(t20, t20 + 12), "Track-Info\r\n");
  // The filled-in track gets its signature and nothing else in its header, then nine sectors of
  // 0xE5, the byte CP/M uses for unused directory entries.
  EXPECT_TRUE(std::all_of(t20 + 12, t20 + 256, [](u8 b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(t20 + 256, t20 + 4864, [](u8 b) { return b == 0xE5; }));
  // What was written reads back with the same directory and tracks.
  auto again = Load(*out);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again->Tracks[3], *img->Tracks[3]);
}

// Files the program wrote before had track blocks beginning "Track-Info"
// alone: they still load, and are written back with the whole signature.
TEST(SaveTest, ABlockWithoutTheLineEndLoadsAndIsWrittenWithIt) {
  auto bytes = extendedImage();
  // Bytes 10 and 11 of a track block are the line end that follows "Track-Info".
  for (std::size_t at = 256; at < bytes.size(); at += 4864) bytes[at + 10] = bytes[at + 11] = 0;
  auto img = Load(bytes);
  ASSERT_TRUE(img) << img.error().Message();
  auto out = img->Save();
  ASSERT_TRUE(out);
  for (int t = 0; t < 40; t++) {
    const auto at = out->begin() + 256 + t * 4864;
    EXPECT_EQ(std::string(at, at + 12), "Track-Info\r\n") << t;
    // Past the 12 signature bytes the track must come back unchanged.
    EXPECT_TRUE(std::equal(at + 12, at + 4864, bytes.begin() + 256 + t * 4864 + 12)) << t;
  }
}

TEST(SaveTest, RefusesATrackLongerThanAStandardOneAndLeavesTheFile) {
  auto bytes = extendedImage();
  // An extended image keeps one size byte per track from offset 52, in units of 256 bytes. 0x14
  // gives 5120 where a standard track has 0x13.
  bytes[52 + 7] = 0x14;  // track 7 stored as 5,120 bytes
  // This is where track 8 began, so the 256 added bytes become the tail of track 7 and the later
  // tracks move up.
  const auto at = bytes.begin() + 256 + 8 * 4864;
  bytes.insert(at, 256, 0x99);
  auto img = Load(bytes);
  ASSERT_TRUE(img) << img.error().Message();
  tarvo::test::TempDir dir("diskimg");
  const std::string path = dir.Write("long.dsk", bytes);
  auto r = img->SaveToFile(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "track 7 holds 5120 bytes, more than a standard DSK track of 4864");
  // Load accepts the long track and only the save refuses it. The refusal has to come before the
  // existing file is touched.
  EXPECT_EQ(*tarvo::ReadFile(path, 1 << 20), bytes);
}

TEST(SaveTest, AFailedWriteLeavesTheOldFileWhole) {
  tarvo::test::TempDir dir("diskimg");
  const auto old = standardImage();
  const std::string path = dir.Write("disk.dsk", old);
  auto img = Load(extendedImage());
  ASSERT_TRUE(img);
  // Stands in for the real writer and fails with half the bytes already written, as a full disk
  // would. The old file must survive that.
  auto halfway = [](int fd, std::span<const u8> bytes) -> Result<void> {
    (void)!::write(fd, bytes.data(), bytes.size() / 2);
    return tarvo::Fail(Error("no space left on device"));
  };
  auto r = img->SaveToFile(path, halfway);
  ASSERT_FALSE(r);
  EXPECT_EQ(*tarvo::ReadFile(path, 1 << 20), old);
  // A failed save must not stand in the way of a later one to the same path.
  ASSERT_TRUE(img->SaveToFile(path));
  EXPECT_EQ(*tarvo::ReadFile(path, 1 << 20), *img->Save());
}

TEST(RawImageTest, LoadsAsAFortyTrackDiskAndSavesRaw) {
  std::vector<u8> blank(kRawImageBytes, 0xE5);
  // The size decides before any signature is looked at, so a raw image that happens to start like
  // an extended DSK still loads as raw.
  std::vector<u8> extendedLooking = blank;
  std::memcpy(extendedLooking.data(), "EXTENDED", 8);
  for (const auto& bytes : {blank, extendedLooking}) {
    auto img = Load(bytes);
    ASSERT_TRUE(img) << img.error().Message();
    // A raw image carries no header, so Load has to supply these values itself.
    EXPECT_EQ(img->Header.TracksNum, 40);
    EXPECT_EQ(img->Header.SidesNum, 1);
    EXPECT_EQ(img->Header.TrackSize, 4864);
    EXPECT_EQ(usedBlocks(*img), concat(range(0, 2), range(175, 179)));
    EXPECT_TRUE(std::all_of(img->directory.Entries.begin(), img->directory.Entries.end(),
                            [](const DirectoryEntry& e) { return e.isFree(); }));
  }
  // Sector (c, 0, R) of the raw image is at (c * 9 + R - 1) * 512.
  std::vector<u8> marked(kRawImageBytes, 0);
  // Each sector starts with its own number, cut to 8 bits, so a wrong offset shows up as a wrong
  // value.
  for (std::size_t i = 0; i < kRawImageBytes; i += 512) marked[i] = static_cast<u8>(i / 512);
  auto img = Load(marked);
  ASSERT_TRUE(img);
  auto s = img->GetSectorData(7, 4, 0);
  ASSERT_TRUE(s);
  // Sector argument 4 is ID 5, so the formula gives 7 * 9 + 5 - 1 = 67.
  EXPECT_EQ((*s)[0], static_cast<u8>(7 * 9 + 4));
  auto out = img->Save();
  ASSERT_TRUE(out);
  // Raw in, raw out, head 1 included.
  EXPECT_EQ(*out, marked);
}

}  // namespace
}  // namespace diskimg
