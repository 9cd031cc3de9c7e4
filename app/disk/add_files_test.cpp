/*
 * Checks adding host files to disk images: how host names become +3DOS names, where the data ends
 * up, and that a failed add leaves the disk file unchanged. The helpers build images in memory,
 * and a temporary directory holds them as real files because addFilesToDisk works on paths. An
 * added file is looked up both through the diskimg library and through the FDC765 controller, so
 * the two have to agree on where it lies.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/disk/disk_images.hpp"
#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace tarvo {
namespace {

// The i / 509 term tells 512-byte sectors apart, since i * 13 alone repeats every 256 bytes. With
// seed 7, byte 0 is 7 and byte 512 is 7 + 6656 + 1, which is 8 in a byte.
std::vector<u8> pattern(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<u8>(seed + i * 13 + i / 509);
  return v;
}

// A formatted +3 disk (every sector 0xE5) whose tracks list their sectors in
// the order ids, written as a DSK file by the controller's writer.
std::vector<u8> formattedDSK(const std::vector<u8>& ids = {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  Disk d = test::plus3Disk(40);
  for (DiskTrack& t : d.Tracks) {
    std::vector<DiskSector> ordered;
    // Each sector is copied along with its id, so only its place in the track changes. The index r
    // - 1 relies on the test disk listing its sectors by id from 1.
    for (u8 r : ids) {
      DiskSector s = t.Sectors[r - 1];
      std::fill(s.Data.begin(), s.Data.end(), 0xE5);
      ordered.push_back(std::move(s));
    }
    t.Sectors = std::move(ordered);
  }
  return *d.Serialize();
}

// The first block of the file's first directory entry.
int firstBlock(const std::string& diskPath, const std::string& name) {
  auto img = diskimg::LoadFromFile(diskPath);
  EXPECT_TRUE(img) << img.error().Message();
  auto at = img->directory.FindFile(name);
  EXPECT_TRUE(at);
  return at ? img->directory.Entries[static_cast<std::size_t>(*at)].AllocationBlocks[0] : -1;
}

std::vector<u8> readBack(const std::string& diskPath, const std::string& name, std::size_t n) {
  auto img = diskimg::LoadFromFile(diskPath);
  EXPECT_TRUE(img);
  auto f = img->OpenFile(name, false);
  EXPECT_TRUE(f) << f.error().Message();
  std::vector<u8> out(n);
  auto got = f->ReadAt(out, 0);
  out.resize(got ? *got : 0);
  return out;
}

// Bad characters are replaced before the cut to 8 and 3 characters: in the "caf" name the two-byte
// letter and the real underscore after it give CAF__, which leaves room for LON.
TEST(DiskNameTest, HostNamesBecomePlus3DosNames) {
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {
      {"/home/u/longfilename.basic", "LONGFILE.BAS"},
      {"readme", "README"},
      {"dir.d/Game.tap", "GAME.TAP"},
      // What no +3DOS name can hold becomes "_": the dots but the last,
      // blanks, < > , ; : = ? * [ ], controls, and a UTF-8 character as one.
      {"a.b.c", "A_B.C"},
      {"my file.txt", "MY_FILE.TXT"},
      {"<a>,b;c:.=?*", "_A__B_C_.___"},
      {"[x].t\tt", "_X_.T_T"},
      {"d/\xc3\xa9t\xc3\xa9.txt", "_T_.TXT"},
      {"caf\xc3\xa9_longer.basic", "CAF__LON.BAS"},
      {"Makefile.", "MAKEFILE"},
      {".profile", ".PRO"},  // refused on import: nothing before its dot
  };
  for (const auto& c : cases) EXPECT_EQ(diskName(c.host), c.want) << c.host;
}

// The 40 KB files take 40 blocks of 1 KB, more than the 16 block numbers one directory entry
// holds, so they span several entries. The interleaved image would expose a lookup by position in
// the track instead of by sector id.
TEST(AddFilesTest, TheControllerFindsWhatWasAddedWhateverTheSectorOrder) {
  struct Case {
    const char* name;
    std::vector<u8> image;
    std::size_t bytes;
  } cases[] = {
      {"in order", formattedDSK(), 40 * 1024},
      {"interleaved", formattedDSK({1, 6, 2, 7, 3, 8, 4, 9, 5}), 40 * 1024},
      {"raw", std::vector<u8>(kRawDiskBytes, 0xE5), 2000},
  };
  for (const auto& c : cases) {
    test::TempDir dir("addfiles");
    const std::string disk = dir.Write("disk.dsk", c.image);
    const auto data = pattern(c.bytes, 7);
    const std::string host = dir.Write("program.bin", data);
    auto added = addFilesToDisk(disk, {host});
    ASSERT_TRUE(added) << c.name << ": " << added.error().Message();
    EXPECT_EQ(*added, std::vector<std::string>{"PROGRAM.BIN"});
    EXPECT_EQ(readBack(disk, "PROGRAM.BIN", c.bytes), data) << c.name;

    const auto after = *ReadFile(disk, 1 << 20);
    if (c.image.size() == kRawDiskBytes) {
      ASSERT_EQ(after.size(), kRawDiskBytes) << "a raw image stays raw";
      EXPECT_TRUE(std::equal(after.begin() + kRawDiskBytes / 2, after.end(), c.image.begin() + kRawDiskBytes / 2));
    }
    FDC765 fdc;
    ASSERT_TRUE(fdc.LoadDisk(disk)) << c.name;
    // Blocks are two sectors long and counted from track 1, as track 0 is reserved: a first block
    // of 3 gives s = 6, which is track 1, sector 7.
    const int s = 2 * firstBlock(disk, "PROGRAM.BIN");
    EXPECT_EQ(fdc.fileStartingAt(s / 9 + 1, 0, s % 9 + 1), "PROGRAM.BIN") << c.name;
    const auto sector = fdc.sectorBytes(s / 9 + 1, 0, s % 9 + 1);
    ASSERT_TRUE(sector);
    EXPECT_TRUE(std::equal(sector->begin(), sector->end(), data.begin())) << c.name;
  }
}

TEST(AddFilesTest, AFailureLeavesTheDiskFileAsItWas) {
  test::TempDir dir("addfiles");
  // A disk whose blocks 3 to 174 are all used.
  const std::string full = dir.Write("full.dsk", formattedDSK());
  ASSERT_TRUE(addFilesToDisk(full, {dir.Write("fill.bin", pattern(172 * 1024, 1))}));
  auto longTrack = formattedDSK();
  // The header of an extended DSK holds one size byte per track from offset 52, in units of 256
  // bytes: this one goes from 19 (4864) to 20 (5120).
  longTrack[52 + 5]++;  // track 5 stored 256 bytes longer
  // The padding goes in right behind track 5, past the 256-byte header and six tracks, so the
  // later tracks still lie where the size table puts them.
  longTrack.insert(longTrack.begin() + 256 + 6 * 4864, 256, 0);
  const std::string dotName = dir.Write(".profile", pattern(10, 0));
  const std::string one = dir.Write("one.bin", pattern(1, 0));
  struct Case {
    const char* name;
    std::string disk;
    std::vector<std::string> hosts;
    std::string err;
  } cases[] = {
      {"nothing before the dot",
       dir.Write("a.dsk", formattedDSK()),
       {one, dotName},
       "adding .profile: .PRO has nothing before its dot"},
      {"full disk", full, {one}, "adding one.bin: failed to allocate space: no free blocks available"},
      {"long track",
       dir.Write("long.dsk", longTrack),
       {one},
       "saving the disk image: track 5 holds 5120 bytes, more than a standard DSK track of 4864"},
      {"missing host file",
       dir.Write("b.dsk", formattedDSK()),
       {dir / "none.bin"},
       "adding none.bin: open " + (dir / "none.bin") + ": no such file or directory"},
      {"not a disk",
       dir.Write("c.dsk", std::vector<u8>(kRawDiskBytes - 1, 0xE5)),
       {one},
       "reading the disk image: invalid disk image signature"},
  };
  // In the first and the long-track case one.bin is already imported in memory when a later step
  // fails, so these show that nothing reaches the file before the final save.
  for (const auto& c : cases) {
    const auto before = *ReadFile(c.disk, 1 << 20);
    auto r = addFilesToDisk(c.disk, c.hosts);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
    EXPECT_EQ(*ReadFile(c.disk, 1 << 20), before) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
