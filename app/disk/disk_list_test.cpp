/*
 * Checks how image files are described and listed, using files made in temporary folders. Each
 * description case pairs the bytes of a file with the kind or the reason expected for it, and the
 * listing test looks at which paths come out and in what order.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "app/disk/disk_images.hpp"
#include "app/disk/disk_testing.hpp"
#include "base/path.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// Cuts the folder off, since the temporary path differs from run to run; a path without a slash
// stays whole.
std::vector<std::string> names(const std::vector<diskEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.path.substr(e.path.rfind('/') + 1));
  return out;
}

TEST(DescribeDiskTest, KindsAndReasons) {
  test::TempDir dir("describe");
  std::vector<u8> raw(kRawDiskBytes);
  for (std::size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<u8>(i * 31);
  Disk twoSided = test::plus3Disk(42);
  twoSided.Extended = false;
  // A track size of 0x1300 is 4864 bytes, room for 256 + 9 * 512. Each track here has one sector,
  // 768 bytes in all, and is padded up to that size, as the standard form has one size for all
  // tracks.
  std::vector<u8> standard = test::diskInfo("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 40, 1, 0x1300);
  for (u8 t = 0; t < 40; t++) test::append(standard, test::trackBlock(t, 0, {{.C = t, .R = 1}}, 0x1300));
  std::vector<u8> extendedCut = *test::plus3Disk(40).Serialize();
  // Track 0 starts at byte 256, so its info block still fits in 1000 bytes. Track 1 would start at
  // 256 + 4864 = 5120, past the end, and is the one named in the error.
  extendedCut.resize(1000);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    std::string kind, why;
  } cases[] = {
      {"raw.dsk", raw, "raw 180K", ""},
      {"ext.dsk", *test::plus3Disk(40).Serialize(), "EDSK 40x1", ""},
      {"std.dsk", standard, "DSK 40x1", ""},
      {"short.dsk", std::vector<u8>(300, 'A'), "", "not a DSK image nor a 180K sector dump"},
      {"tiny.dsk", std::vector<u8>(256, 0), "", "not a DSK image nor a 180K sector dump"},
      {"big.dsk", std::vector<u8>(5 << 20, 0), "", "too large to be a +3 disk"},
      {"cut.dsk", extendedCut, "", "track 1: track info block past end of file"},
  };
  for (const auto& c : cases) {
    const std::string p = dir.Write(c.name, c.bytes);
    const diskEntry e = describeDisk(p);
    EXPECT_EQ(e.path, p);
    EXPECT_EQ(e.size, static_cast<i64>(c.bytes.size())) << c.name;
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.why, c.why) << c.name;
  }
  const diskEntry gone = describeDisk(dir / "gone.dsk");
  EXPECT_EQ(gone.size, 0);
  EXPECT_EQ(gone.why, "stat " + (dir / "gone.dsk") + ": no such file or directory");
}

TEST(ListDisksTest, MatchesBothCasesAndAddsExtraPathsOnce) {
  test::TempDir dir("list");
  test::TempDir elsewhere("elsewhere");
  const std::vector<u8> raw(kRawDiskBytes, 0xE5);
  for (const char* n : {"b.dsk", "A.DSK", "c.dsk", "game.Dsk", "notes.txt", "c.dsk.bak"}) dir.Write(n, raw);
  const std::string drive = elsewhere.Write("drive.dsk", raw);
  // The extras try each rule: a mixed-case ending the folder scan passes over, a file already
  // listed, one from another folder and one that doesn't exist.
  const auto list = listDisks(dir.Path(), {dir / "game.Dsk", dir / "b.dsk", drive, dir / "gone.dsk"});
  // Byte order puts the capital A before b. The two extras follow unsorted, so game.Dsk comes
  // before drive.dsk.
  EXPECT_EQ(names(list), (std::vector<std::string>{"A.DSK", "b.dsk", "c.dsk", "game.Dsk", "drive.dsk"}));
  for (const auto& e : list) {
    EXPECT_EQ(e.path, AbsPath(e.path)) << "listed by absolute path";
    EXPECT_EQ(e.kind, "raw 180K");
  }
  EXPECT_TRUE(listDisks(dir / "missing", {}).empty());
}

}  // namespace
}  // namespace tarvo
