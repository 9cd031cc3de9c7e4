/*
 * Exercises Open and the queries on Volume and Node against small hand-built FAT32 volumes, plus
 * one image formatted by mkfs.fat. A typical test starts from a fresh HandVolume, writes FAT
 * entries and folder slots or overwrites single bytes, then calls Open and compares the tree, the
 * label or the exact error text. Those edits have to come before Open, which reads the FAT and the
 * folder tree once and keeps them, while ReadFile goes back to the image for contents. The read
 * log in h.img lets some tests show what was not read. The last test sends pseudo-random damage
 * down the same path.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

using test::HandVolume;
using test::Short11;

// Walk visits a folder before its children, in the order of their entries, and gives the root an
// empty path. A list therefore starts with "" and has "/SUB" ahead of "/SUB/F.TXT".
std::vector<std::string> paths(const Node& root) {
  std::vector<std::string> out;
  root.Walk([&](const std::string& p, const Node&) { out.push_back(p); });
  return out;
}

// Folds both outcomes into one string, so a table of cases can hold "opened" or an error message
// in the same column.
std::string openError(HandVolume& h) {
  auto v = Open(h.img);
  return v ? std::string("opened") : v.error().Message();
}

TEST(Reader, PartitionAndBootSectorAreCheckedInOrder) {
  struct Case {
    const char* name;
    // Runs on a finished, valid volume just before Open, so the one thing it changes decides the
    // outcome.
    std::function<void(HandVolume&)> spoil;
    std::string want;
  };
  const u64 boot = HandVolume::kStart * u64{kSectorBytes};
  const Case cases[] = {
      {"type 0x0C", [](HandVolume&) {}, "opened"},
      {"type 0x0B", [](HandVolume& h) { h.img.SetByte(450, 0x0B); }, "opened"},
      {"type 0x06", [](HandVolume& h) { h.img.SetByte(450, 0x06); }, "the first partition has type 0x06, not FAT32"},
      {"no signature", [](HandVolume& h) { h.img.SetByte(511, 0); }, "the image has no partition table"},
      {"no start", [](HandVolume& h) { h.img.SetU32(454, 0); }, "the first partition is empty"},
      {"no boot signature", [&](HandVolume& h) { h.img.SetByte(boot + 510, 0); }, "the partition has no boot sector"},
      {"1024-byte sectors", [&](HandVolume& h) { h.img.SetByte(boot + 12, 4); },
       "the volume does not have 512-byte sectors"},
      {"no FAT copies", [&](HandVolume& h) { h.img.SetByte(boot + 16, 0); },
       "the boot sector does not describe a FAT32 volume"},
      {"root entries", [&](HandVolume& h) { h.img.SetByte(boot + 17, 1); }, "the volume is FAT12 or FAT16, not FAT32"},
      {"FAT16 size", [&](HandVolume& h) { h.img.SetByte(boot + 22, 1); }, "the volume is FAT12 or FAT16, not FAT32"},
      {"no data", [&](HandVolume& h) { h.img.SetU32(boot + 32, 3); }, "the boot sector leaves no room for data"},
      // The 16-bit sector count, when it is there, is the volume's size.
      {"16-bit size",
       [&](HandVolume& h) {
         // Byte 19 is the low half of the 16-bit count. With the 32-bit count cleared to 0, the
         // 200 clusters in the message can come only from the 16-bit field.
         h.img.SetByte(boot + 19, HandVolume::kSectors);
         h.img.SetU32(boot + 32, 0);
       },
       "the volume has 200 clusters, too few for FAT32 (it needs at least 65525)"},
      {"16-bit size, no data",
       [&](HandVolume& h) {
         // The two counts disagree on purpose: 1000 sectors would leave room for data, 3 do not,
         // so the error shows that the 16-bit count wins.
         h.img.SetByte(boot + 19, 3);
         h.img.SetU32(boot + 32, 1000);
       },
       "the boot sector leaves no room for data"},
      // About four billion clusters claimed: refused before the FAT is read.
      {"clusters past the FAT copy", [&](HandVolume& h) { h.img.SetU32(boot + 32, 0xFFFFFFFF); },
       "the boot sector does not describe a FAT32 volume"},
      // A FAT copy big enough for them, but an image far too small.
      {"FAT past the image",
       [&](HandVolume& h) {
         // A copy of 0x00800000 sectors is 4 GiB, while fewer than 0x0FFFFFFF one-sector clusters
         // need less than 1 GiB of entries. The check against the copy passes, and the one against
         // the image's size has to refuse it.
         h.img.SetU32(boot + 32, 0x0FFFFFFF);
         h.img.SetU32(boot + 36, 0x00800000);
       },
       "the boot sector does not describe a FAT32 volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandVolume h;
    c.spoil(h);
    EXPECT_EQ(openError(h), c.want);
    // An unspoiled volume's largest read is the used FAT, (200 + 2) * 4 = 808 bytes, which fits
    // under this bound. A buffer sized from one of the inflated counts would not.
    for (const auto& r : h.img.reads) EXPECT_LE(r.length, 1024u);  // nothing large was read
  }
}

// mkfs.fat asked for FAT32 on a 19 MB partition writes its size in the
// 16-bit field and gives it 38,280 one-sector clusters (fsck.fat counts as
// many): too few for FAT32, which is what the reader says.
TEST(Reader, ASmallVolumeMkfsMadeHasTooFewClustersForFAT32) {
  if (!tarvo::test::HaveCommands({"mkfs.fat", "fsck.fat"})) GTEST_SKIP() << "mkfs.fat or fsck.fat is not installed";
  tarvo::test::TempDir dir("small-fat32");
  const std::string card = dir.Path() + "/small.img", part = dir.Path() + "/part.img";
  // 38,912 sectors of 512 bytes are exactly 19 MiB. Taking away the 38,280 clusters leaves 632
  // sectors for the reserved area and the FATs.
  constexpr u32 kStart = 2048, kSectors = 38912;
  {
    // The inner scope destroys this handle before mkfs.fat opens the same file.
    auto img = CreateImage(card, u64{kStart + kSectors} * kSectorBytes);
    ASSERT_TRUE(img);
    ASSERT_TRUE((*img)->WriteAt(test::MBR(0x0C, kStart, kSectors), 0));
  }
  // mkfs.fat takes its offset in sectors but the size in 1024-byte blocks, hence the halving.
  const auto mkfs = tarvo::test::Shell("mkfs.fat -F 32 --offset " + std::to_string(kStart) + " '" + card + "' " +
                                       std::to_string(kSectors / 2));
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;
  // fsck.fat expects the file system at the start of its file, so the partition is copied out. The
  // skip count repeats kStart and has to change with it.
  ASSERT_EQ(tarvo::test::Shell("dd if='" + card + "' of='" + part + "' bs=512 skip=2048 status=none").status, 0);
  EXPECT_NE(tarvo::test::Shell("fsck.fat -n -v '" + part + "'").out.find(" 38280 data clusters "), std::string::npos);
  auto img = OpenImage(card);
  ASSERT_TRUE(img);
  auto v = Open(**img);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "the volume has 38280 clusters, too few for FAT32 (it needs at least 65525)");
}

TEST(Reader, OpenReadsTheUsedFATOnceAndTheFolders) {
  HandVolume h;
  h.Entry(2, 0, "SUB        ", 0x10, 3, 0);
  h.Fat(3, 0x0FFFFFFF);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  // In order: the partition table, the boot sector, the used part of the first FAT copy, the
  // root's cluster and SUB's cluster. Comparing the whole list also catches a second FAT read or a
  // read of the unused tail.
  const std::vector<std::pair<u64, size_t>> want = {
      {0, 512},
      {HandVolume::kStart * 512, 512},
      {(HandVolume::kStart + HandVolume::kReserved) * 512, (HandVolume::kClusters + 2) * 4},
      {HandVolume::ClusterAt(2), 512},
      {HandVolume::ClusterAt(3), 512},
  };
  std::vector<std::pair<u64, size_t>> got;
  for (const auto& r : h.img.reads) got.emplace_back(r.offset, r.length);
  EXPECT_EQ(got, want);
  EXPECT_EQ(v->ClusterCount(), HandVolume::kClusters);
  EXPECT_EQ(v->SectorsPerCluster(), 1u);
}

TEST(Reader, ChainsEndAtMarksAndFailWhenTheyLeaveOrLoop) {
  struct Case {
    const char* name;
    std::vector<std::pair<u32, u32>> fat;  // entries after the file's first cluster 3
    u32 size;
    std::string want;  // the content's length, or the error
  };
  const std::string loop = "a cluster chain leaves the volume or loops";
  // Open succeeds in all of these because a file's chain is not followed until ReadFile. The walk
  // stops at any value below 2 or from 0x0FFFFFF8 up, so 0x0FFFFFF7 counts as a cluster number and
  // fails for lying outside the FAT. The FAT has 202 entries, 0 to 201, which makes 202 the first
  // number past it. Loops are caught by the list reaching its length limit, not by noticing a
  // repeated cluster.
  const Case cases[] = {
      {"end mark", {{3, 0x0FFFFFFF}}, 512, "512"},
      {"entry 0 ends", {{3, 0}}, 512, "512"},
      {"entry 1 ends", {{3, 1}}, 512, "512"},
      {"two clusters", {{3, 4}, {4, 0x0FFFFFF8}}, 1000, "1000"},
      {"bad-cluster mark", {{3, 0x0FFFFFF7}}, 512, loop},
      {"past the FAT", {{3, 202}}, 512, loop},
      {"back to itself", {{3, 3}}, 512, loop},
      {"back to an earlier one", {{3, 4}, {4, 5}, {5, 3}}, 512, loop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandVolume h;
    h.Entry(2, 0, "FILE    BIN", 0x20, 3, c.size);
    for (auto [at, v] : c.fat) h.Fat(at, v);
    auto v = Open(h.img);
    ASSERT_TRUE(v) << v.error().Message();
    auto data = v->ReadFile(*v->Root.Find("FILE.BIN"));
    EXPECT_EQ(data ? std::to_string(data->size()) : data.error().Message(), c.want);
  }
}

TEST(Reader, FoldersThatRepeatOrLoopAreRefused) {
  struct Case {
    const char* name;
    std::function<void(HandVolume&)> make;
  };
  // The first case fails while the root's chain is followed. The other two have sound chains and
  // fail because readDir meets first cluster 3 a second time, even where, as with ONE and TWO, the
  // tree itself has no cycle.
  const Case cases[] = {
      {"root chain loops", [](HandVolume& h) { h.Fat(2, 2); }},
      {"two folders share a cluster",
       [](HandVolume& h) {
         h.Entry(2, 0, "ONE        ", 0x10, 3, 0);
         h.Entry(2, 1, "TWO        ", 0x10, 3, 0);
         h.Fat(3, 0x0FFFFFFF);
       }},
      {"a folder holds itself",
       [](HandVolume& h) {
         h.Entry(2, 0, "SELF       ", 0x10, 3, 0);
         h.Entry(3, 0, "AGAIN      ", 0x10, 3, 0);
         h.Fat(3, 0x0FFFFFFF);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandVolume h;
    c.make(h);
    EXPECT_EQ(openError(h), "a cluster chain leaves the volume or loops");
  }
}

TEST(Reader, AChainLongerThanTheImageHoldsIsRefusedBeforeItIsRead) {
  // The boot sector claims 249 clusters of 4 KiB, the image holds about 25.
  HandVolume h;
  h.img.SetByte(h.BootAt(13), 8);
  h.img.SetU32(h.BootAt(32), 2000);
  h.Entry(2, 0, "BIG     BIN", 0x20, 3, 30 * 4096);
  // Links clusters 3 to 33, 31 in all. The FAT has 251 entries, so its size would allow the chain;
  // the limit that refuses it is the image's size divided by the cluster size.
  for (u32 c = 3; c < 33; ++c) h.Fat(c, c + 1);
  h.Fat(33, 0x0FFFFFFF);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  const size_t readsBefore = h.img.reads.size();
  auto data = v->ReadFile(*v->Root.Find("BIG.BIN"));
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().Message(), "a cluster chain leaves the volume or loops");
  // The chain is checked as a whole before a buffer is made or a cluster fetched, so the log must
  // not grow.
  EXPECT_EQ(h.img.reads.size(), readsBefore);
}

TEST(Reader, LongNamesNeedTheirWholeRunAndTheRightChecksum) {
  const std::string name = "a long file name.txt";  // 20 units: two entries
  const auto shortName = Short11("ALONGF~1TXT");
  const u8 sum = detail::shortChecksum(shortName);
  struct Case {
    const char* what;
    std::function<void(HandVolume&)> entries;
    std::string want;
  };
  // Parts are stored last first: 0x42 is the start flag 0x40 plus part number 2, and 0x01 follows.
  // With the wrong checksum the run is complete and consistent in itself, and only the comparison
  // with the short name rejects it. 0x43 announces three parts, so part 2 is due next and the
  // arrival of part 1 drops the run. The short entry in slot 2 must then show its own name.
  const Case cases[] = {
      {"whole run",
       [&](HandVolume& h) {
         h.LongEntry(2, 0, 0x42, sum, name);
         h.LongEntry(2, 1, 0x01, sum, name);
       },
       name},
      {"another checksum",
       [&](HandVolume& h) {
         h.LongEntry(2, 0, 0x42, sum + 1, name);
         h.LongEntry(2, 1, 0x01, sum + 1, name);
       },
       "ALONGF~1.TXT"},
      {"an entry missing",
       [&](HandVolume& h) {
         h.LongEntry(2, 0, 0x43, sum, name);
         h.LongEntry(2, 1, 0x01, sum, name);
       },
       "ALONGF~1.TXT"},
      {"deleted entry between",
       [&](HandVolume& h) {
         h.LongEntry(2, 0, 0x42, sum, name);
         h.Entry(2, 1, "\xE5NUSED     ", 0x20, 0, 0);
       },
       "ALONGF~1.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandVolume h;
    c.entries(h);
    h.Entry(2, 2, "ALONGF~1TXT", 0x20, 0, 0);
    auto v = Open(h.img);
    ASSERT_TRUE(v) << v.error().Message();
    ASSERT_EQ(v->Root.Children.size(), 1u);
    EXPECT_EQ(v->Root.Children[0]->Name, c.want);
    EXPECT_EQ(v->Root.Children[0]->hasLong, c.want == name);
  }
}

TEST(Reader, ShortNamesAreShownAsStored) {
  struct Case {
    std::string stored;
    u8 ntres;
    std::string shown;
  };
  // Flag 0x08 lowers the base and 0x10 the extension, so 0x18 lowers both. A stored first byte of
  // 0x05 stands for 0xE5, which in that place would mark a deleted entry. The literals are split
  // after the escape because a hex escape would otherwise swallow the A, B and C that follow. A
  // blank extension leaves out the dot.
  const Case cases[] = {
      {"README  TXT", 0x00, "README.TXT"},
      {"README  TXT", 0x18, "readme.txt"},
      {"README  TXT", 0x08, "readme.TXT"},
      {"README  TXT", 0x10, "README.txt"},
      {"\x05"
       "ABC       ",
       0x00,
       "\xE5"
       "ABC"},
      {"NOEXT      ", 0x18, "noext"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::shortDisplay(c.ntres, Short11(c.stored)), c.shown) << c.stored;
  }
}

TEST(Reader, FindTakesLongOrShortNamesInAnyCase) {
  HandVolume h;
  h.Entry(2, 0, "README  TXT", 0x20, 0, 0, 0x18);
  h.Entry(2, 1, "MACHINES   ", 0x10, 3, 0);
  h.Fat(3, 0x0FFFFFFF);
  h.Entry(3, 0, "CONFIG  INI", 0x20, 0, 0);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  ASSERT_EQ(v->Root.Children.size(), 2u);
  const Node* readme = v->Root.Children[0].get();
  EXPECT_EQ(readme->Name, "readme.txt");
  const Node* config = v->Root.Children[1]->Children[0].get();
  struct Case {
    const char* path;
    const Node* want;
  };
  // Slashes at either end are stripped and empty parts skipped, so an empty path is the node
  // itself. A part must match a whole name, which is why "readme" without its extension finds
  // nothing. Comparing pointers shows that Find returns the tree's own nodes.
  const Case cases[] = {
      {"README.TXT", readme},   {"readme.txt", readme},
      {"/ReadMe.Txt/", readme}, {"machines//config.ini", config},
      {"", &v->Root},           {"machines/none.ini", nullptr},
      {"readme", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(v->Root.Find(c.path), c.want) << c.path;
}

TEST(Reader, FoldersNestSixtyFourDeepAndNoMore) {
  for (u32 depth : {64u, 65u}) {
    SCOPED_TRACE(depth);
    HandVolume h;
    // Folder d has its entry in cluster d + 1 and its contents in cluster d + 2. The root is depth
    // 0, so folder d is read at depth d: 64 is still allowed and 65 is refused before its cluster
    // is read.
    for (u32 d = 1; d <= depth; ++d) {
      h.Entry(d + 1, 0, "D          ", 0x10, d + 2, 0);
      h.Fat(d + 2, 0x0FFFFFFF);
    }
    EXPECT_EQ(openError(h), depth == 64 ? "opened" : "the folders are nested too deeply");
  }
}

TEST(Reader, ReadFileOfAnEmptyFileReadsNothingAndAShortChainFails) {
  HandVolume h;
  h.Entry(2, 0, "EMPTY      ", 0x20, 0, 0);
  // One 512-byte cluster cannot supply 600 bytes. The error comes from ReadFile, since Open does
  // not compare a file's length with its chain.
  h.Entry(2, 1, "LONGER  BIN", 0x20, 3, 600);
  h.Fat(3, 0x0FFFFFFF);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  const size_t reads = h.img.reads.size();
  auto empty = v->ReadFile(*v->Root.Find("EMPTY"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(h.img.reads.size(), reads);
  auto longer = v->ReadFile(*v->Root.Find("LONGER.BIN"));
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().Message(), "LONGER.BIN: the chain is shorter than the file's length");
}

TEST(Reader, FileAtFindsOnlyAFilesFirstCluster) {
  HandVolume h;
  h.Entry(2, 0, "SUB        ", 0x10, 3, 0);
  h.Fat(3, 0x0FFFFFFF);
  h.Entry(3, 0, "BIG     BIN", 0x20, 4, 1000);
  h.Fat(4, 5);
  h.Fat(5, 0x0FFFFFFF);
  h.Entry(3, 1, "NOTHING    ", 0x20, 6, 0);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  struct Case {
    u64 offset;
    std::optional<std::string> want;
  };
  // Only the exact start of a file's first cluster matches: a later cluster, or even one byte
  // further on, gives nothing. NOTHING names cluster 6, but its length of 0 keeps it from owning
  // that offset.
  const Case cases[] = {
      {HandVolume::ClusterAt(4), "/SUB/BIG.BIN"},   {HandVolume::ClusterAt(5), std::nullopt},  // inside the file
      {HandVolume::ClusterAt(4) + 1, std::nullopt}, {HandVolume::ClusterAt(3), std::nullopt},  // a folder
      {HandVolume::ClusterAt(6), std::nullopt},                                                // a file of no length
  };
  for (const auto& c : cases) EXPECT_EQ(v->FileAt(c.offset), c.want) << c.offset;
}

TEST(Reader, LabelsAndDotEntriesNeverBecomeNodes) {
  HandVolume h;
  h.Entry(2, 0, "CARD       ", 0x08, 0, 0);
  h.Entry(2, 1, "SUB        ", 0x10, 3, 0);
  h.Fat(3, 0x0FFFFFFF);
  // This entry names SUB's own cluster. If it were not skipped before the descent, cluster 3 would
  // be met twice and Open would fail.
  h.Entry(3, 0, ".          ", 0x10, 3, 0);
  h.Entry(3, 1, "..         ", 0x10, 0, 0);
  h.Entry(3, 2, "F       TXT", 0x20, 0, 0);
  h.Entry(3, 3, "GONE    TXT", 0x20, 0, 0);
  // Overwrites the first name byte of slot 3 (entries are 32 bytes) after the entry is written,
  // which turns GONE into a deleted one.
  h.img.SetByte(HandVolume::ClusterAt(3) + 3 * 32, 0xE5);
  auto v = Open(h.img);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(paths(v->Root), (std::vector<std::string>{"", "/SUB", "/SUB/F.TXT"}));
}

// The label: the root's label entry when there is one (a struck-out one does
// not count), else the boot sector's behind an extended boot signature,
// else none. A label entry in another folder is not the volume's.
TEST(Reader, TheLabelComesFromTheRootEntryElseTheBootSector) {
  const struct {
    const char* name;
    std::string rootEntry;  // empty: none
    bool struck;
    std::string boot;  // empty: none
    u8 signature;
    std::string want;
  } cases[] = {
      {"both, differing", "USERCARD   ", false, "NO NAME    ", 0x29, "USERCARD   "},
      {"the boot sector's", "", false, "NEXT       ", 0x29, "NEXT       "},
      {"the boot sector's without the signature", "", false, "NEXT       ", 0x28, "NO NAME    "},
      {"a struck-out entry", "OLD        ", true, "BOOT       ", 0x29, "BOOT       "},
      {"only blanks", "", false, "           ", 0x29, "NO NAME    "},
      {"nothing", "", false, "", 0, "NO NAME    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandVolume h;
    h.Entry(2, 0, "SUB        ", 0x10, 3, 0);
    h.Fat(3, 0x0FFFFFFF);
    // SUB is read while the root is still being scanned, before the label entry in slot 1 is
    // reached. INNER would therefore be found first if the descent passed the label pointer on.
    h.Entry(3, 0, "INNER      ", 0x08, 0, 0);
    if (!c.rootEntry.empty()) {
      h.Entry(2, 1, c.rootEntry, 0x08, 0, 0);
      if (c.struck) h.img.SetByte(HandVolume::ClusterAt(2) + 32, 0xE5);
    }
    h.img.SetByte(h.BootAt(66), c.signature);
    // An empty string leaves the label bytes as HandVolume made them; the signature of 0 in that
    // case keeps them from being used.
    for (size_t i = 0; i < c.boot.size(); ++i)
      h.img.SetByte(h.BootAt(71 + static_cast<u32>(i)), static_cast<u8>(c.boot[i]));
    auto v = Open(h.img);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->Label, Short11(c.want));
  }
}

}  // namespace
}  // namespace nextcard

namespace nextcard {
namespace {

// Every way a damaged card can fail is one of the reader's own messages.
bool readerMessage(const std::string& m) {
  static const char* const kWhole[] = {
      "the boot sector does not describe a FAT32 volume",
      "the boot sector leaves no room for data",
      "the volume is FAT12 or FAT16, not FAT32",
      "a cluster chain leaves the volume or loops",
      "the folders are nested too deeply",
      "the partition has no boot sector",
      "the volume does not have 512-byte sectors",
  };
  if (m.starts_with("the volume has ") && m.ends_with(" clusters, too few for FAT32 (it needs at least 65525)"))
    return true;
  for (const char* w : kWhole) {
    if (m == w) return true;
  }
  return m.ends_with(": the chain is shorter than the file's length");
}

TEST(Reader, ScrambledVolumesFailWithTheReadersMessagesOnly) {
  // A fixed seed repeats the same draws on each run, so the round number in the trace is enough to
  // return to a failure.
  u32 seed = 12345;
  auto next = [&] {
    seed = seed * 1664525 + 1013904223;
    // The multiplier and increment are both odd, so the lowest bit of seed merely alternates.
    // Dropping the low 8 bits leaves 24-bit values that serve better for the small remainders
    // taken below.
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    test::HandVolume h;
    // Chains of small cluster numbers, end marks, free and wild entries.
    for (u32 c = 2; c < 40; ++c) {
      const u32 r = next();
      const u32 kinds[] = {0x0FFFFFFF, 2 + r % 42, 0, r, 0x0FFFFFF7};
      h.Fat(c, kinds[r % 5]);
    }
    // Folders of short, long, deleted, label and end entries pointing anywhere near.
    for (u32 dir = 2; dir < 12; ++dir) {
      // Sixteen 32-byte entries fill one 512-byte sector.
      for (u32 slot = 0; slot < 16; ++slot) {
        const u32 r = next();
        const u8 attrs[] = {0x10, 0x20, 0x08, 0x00, 0x30};
        // The array has no terminating zero, which is why its length of 11 is passed along below.
        const char name[] = {static_cast<char>('A' + r % 3), ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'I', 'N'};
        switch (r % 6) {
          case 0:
            // The first byte ranges from 0 to 0x5F, so about a third of these entries carry the
            // start flag 0x40. The rest continue a run or, more often, break one.
            h.LongEntry(dir, slot, static_cast<u8>(next() % 0x60), static_cast<u8>(next()), "scrambled name");
            break;
          case 1: h.img.SetByte(test::HandVolume::ClusterAt(dir) + slot * 32, 0xE5); break;
          case 2:
            // A zero first byte ends the folder and hides the slots after it, so it is kept rare.
            if (next() % 8 == 0) h.img.SetByte(test::HandVolume::ClusterAt(dir) + slot * 32, 0);
            break;
          default: h.Entry(dir, slot, std::string_view(name, 11), attrs[next() % 5], next() % 44, next() % 3000);
        }
      }
    }
    // Up to 24 bits of sectors, so many rounds claim more clusters than the FAT copy can describe.
    if (round % 3 == 0) h.img.SetU32(h.BootAt(32), next());
    // The draw can be 0, which the reader has to refuse before it divides by the cluster size.
    if (round % 5 == 0) h.img.SetByte(h.BootAt(13), static_cast<u8>(next()));
    auto v = Open(h.img);
    if (!v) {
      EXPECT_TRUE(readerMessage(v.error().Message())) << v.error().Message();
      continue;
    }
    v->Root.Walk([&](const std::string& path, const Node& node) {
      if (node.IsDir()) return;
      auto data = v->ReadFile(node);
      if (!data) {
        EXPECT_TRUE(readerMessage(data.error().Message())) << path << ": " << data.error().Message();
      } else {
        // A successful read must be cut to the entry's length, even when the chain holds more,
        // such as 512 bytes for a length of 100.
        EXPECT_EQ(data->size(), node.Size) << path;
      }
    });
  }
}

}  // namespace
}  // namespace nextcard
