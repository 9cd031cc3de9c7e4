/*
 * Builds FAT32 card images from Node trees and checks them from two sides: the raw bytes at
 * computed offsets, and the tree that Open reads back. Build writes cluster numbers and counts
 * into the nodes it is given, so a test can compare its own tree with the image afterwards. The
 * images are held in memory, except in the last test, which needs a real file to count disk
 * blocks. Geometry, short names, folder encoding and times are also tested through the detail
 * functions, without a whole card. The expected numbers rest on sectors of 512 bytes and clusters
 * of 8 sectors.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

using test::MemImage;
using test::Short11;

constexpr u32 kStart = 2048;
constexpr u32 k280MiB = 573440;    // sectors of a 280 MiB image
// After 32 reserved sectors and two FATs of 512, 525256 sectors leave 524200, which is exactly
// 65525 clusters of 8 sectors, the fewest FAT32 takes.
constexpr u32 kSmallest = 525256;  // partition sectors of the smallest card

std::vector<u8> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A card of the smallest size in memory holding root.
struct Built {
  MemImage img{(u64{kStart} + kSmallest) * kSectorBytes};
  Result<void> made;
  // Build works on the caller's nodes, so a test can read first and count from its own tree once
  // this returns. A refusal is kept in made and does not fail here, because some tests expect one.
  explicit Built(Node& root, const ContentFunc& content = nullptr) {
    made = Build(img, test::MBR(0x0C, kStart, kSmallest), kStart, kSmallest, root, content, nullptr);
  }
};

TEST(Builder, An280MiBCardHasTheLayoutOfTheExample) {
  MemImage img(u64{k280MiB} * kSectorBytes);
  Node root = NewDir("");
  const u32 sectors = k280MiB - kStart;
  ASSERT_TRUE(Build(img, test::MBR(0x0C, kStart, sectors), kStart, sectors, root, nullptr, nullptr));

  auto v = Open(img);
  ASSERT_TRUE(v) << v.error().Message();
  // Of the 571392 sectors 32 are reserved and two FATs of 557 take 1114. The 570246 left give
  // 71280 clusters with 6 sectors over. Clusters are numbered from 2, so a FAT needs 71282
  // entries, and 557 sectors of 128 entries hold 71296.
  EXPECT_EQ(v->geo.sectors, 571392u);
  EXPECT_EQ(v->geo.fatSectors, 557u);
  EXPECT_EQ(v->ClusterCount(), 71280u);
  // 2048 before the partition + 32 reserved + 2 * 557 for the FATs = 3194.
  EXPECT_EQ(v->geo.clusterOffset(2), 3194u * kSectorBytes);
  EXPECT_TRUE(v->Root.Children.empty());

  const u64 fat0 = v->geo.fatOffset(0), fat1 = v->geo.fatOffset(1);
  // Both FAT copies must say the same. Entries 0 and 1 belong to the format itself, entry 2 is the
  // end mark of the root folder's single cluster, and entry 3 is the first free one.
  for (u64 fat : {fat0, fat1}) {
    EXPECT_EQ(img.U32(fat + 0), 0x0FFFFFF8u);
    EXPECT_EQ(img.U32(fat + 4), 0x0FFFFFFFu);
    EXPECT_EQ(img.U32(fat + 8), 0x0FFFFFFFu);
    EXPECT_EQ(img.U32(fat + 12), 0u);
  }
  const u64 part = u64{kStart} * kSectorBytes;
  const u64 info = part + kSectorBytes;
  EXPECT_EQ(img.U32(info), 0x41615252u);
  EXPECT_EQ(img.U32(info + 484), 0x61417272u);
  // The empty root still takes one cluster, so 71280 - 1 are free. The next field is the hint
  // where to look for a free cluster, here the one after the root.
  EXPECT_EQ(img.U32(info + 488), 71279u);
  EXPECT_EQ(img.U32(info + 492), 3u);

  std::string head(90, '\0');
  ASSERT_TRUE(img.ReadAt(std::span<u8>(reinterpret_cast<u8*>(head.data()), head.size()), part));
  EXPECT_EQ(head.substr(0, 11), "\xEB\x58\x90TARVO   ");
  // These 23 bytes are the 4-byte volume ID, the label padded with blanks to 11 and the file
  // system type padded to 8. They end at byte 90, which is why head has that size.
  EXPECT_EQ(head.substr(67, 23), "XVOKNEXT       FAT32   ");
  // The backup boot group at sectors 6 to 8 repeats sectors 0 to 2.
  for (u64 at = 0; at < 3 * kSectorBytes; at += 4) EXPECT_EQ(img.U32(part + at), img.U32(part + 6 * 512 + at)) << at;
}

// The label is in the boot sector and, unless there is none, in a label
// entry heading the root folder; the reader gives it back and lists no file
// for that entry.
TEST(Builder, TheLabelIsInTheBootSectorAndTheRootsFirstEntry) {
  // boot is the 11-byte label field expected in the boot sector, and entry says whether the root
  // must begin with a label entry. A label of eleven blanks has to count as no label at all.
  const struct {
    const char* name;
    VolumeLabel given;
    std::string boot;
    bool entry;
  } cases[] = {
      {"the program's own", kNextLabel, "NEXT       ", true},
      {"a card's own", test::Short11("USERCARD   "), "USERCARD   ", true},
      {"none", kNoLabel, "NO NAME    ", false},
      {"only blanks", test::Short11("           "), "NO NAME    ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemImage img((u64{kStart} + kSmallest) * kSectorBytes);
    Node root = NewDir("");
    root.Add("A.TXT", bytesOf("a"));
    ASSERT_TRUE(Build(img, test::MBR(0x0C, kStart, kSmallest), kStart, kSmallest, root, nullptr, nullptr, c.given));
    std::string boot(11, '\0');
    ASSERT_TRUE(img.ReadAt(std::span<u8>(reinterpret_cast<u8*>(boot.data()), 11), u64{kStart} * kSectorBytes + 71));
    EXPECT_EQ(boot, c.boot);
    // A.TXT is a valid short name and needs one entry, so a count of 2 can only come from the
    // label entry.
    EXPECT_EQ(detail::dirEntryCount(root, true, c.entry), c.entry ? 2u : 1u);
    auto v = Open(img);
    ASSERT_TRUE(v) << v.error().Message();
    std::array<u8, 32> first{};
    ASSERT_TRUE(img.ReadAt(first, v->geo.clusterOffset(2)));
    if (c.entry) {
      EXPECT_EQ(std::string(first.begin(), first.begin() + 11), c.boot);
      // Attribute 0x08 alone marks a volume label. It keeps the entry from being taken for a file,
      // which the single child checked below confirms.
      EXPECT_EQ(first[11], 0x08);
      EXPECT_EQ(img.U32(v->geo.clusterOffset(2) + 28), 0u);  // no size and no cluster
    } else {
      // Without a label the file's own entry takes the first slot, with no gap left in front of
      // it.
      EXPECT_EQ(std::string(first.begin(), first.begin() + 11), "A       TXT");
    }
    EXPECT_EQ(v->Label, test::Short11(c.boot));
    ASSERT_EQ(v->Root.Children.size(), 1u);
    EXPECT_EQ(v->Root.Children[0]->Name, "A.TXT");
  }
}

TEST(Builder, GeometryTakesTheSmallestFATAndNeedsFAT32Clusters) {
  struct Case {
    u32 sectors;
    u32 fatSectors, clusters;
    std::string err;
  };
  // 525000 sectors less 32 reserved and two FATs of 512 leave 523944, which is 65493 clusters and
  // too few. With 32 sectors nothing follows the reserved ones, and with 34 the two FATs of one
  // sector each use up the rest.
  const Case cases[] = {
      {571392, 557, 71280, ""},
      {525256, 512, 65525, ""},
      {525000, 0, 0, "the partition gives 65493 clusters; FAT32 needs 65525"},
      {32, 0, 0, "the partition is too small"},
      {34, 0, 0, "the partition is too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    auto g = detail::buildGeometry(kStart, c.sectors);
    if (!c.err.empty()) {
      ASSERT_FALSE(g);
      EXPECT_EQ(g.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_EQ(g->fatSectors, c.fatSectors);
    EXPECT_EQ(g->clusterCount, c.clusters);
  }
}

TEST(Builder, FilesTakeWholeClustersAndReadBack) {
  struct Case {
    u32 size;
    u32 clusters;
  };
  // 4096 bytes fill one cluster exactly and 4097 spill into a second. An empty file owns no
  // cluster, and its first cluster is then 0.
  for (const Case c : {Case{4096, 1}, Case{4097, 2}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.size);
    Node root = NewDir("");
    std::vector<u8> content(c.size);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<u8>(i * 7 + 3);
    Node& f = root.Add("DATA.BIN", content);
    Built b(root);
    ASSERT_TRUE(b.made) << b.made.error().Message();
    EXPECT_EQ(f.count, c.clusters);
    // The root folder holds cluster 2, so the only file on the card starts at 3.
    EXPECT_EQ(f.first, c.clusters == 0 ? 0u : 3u);
    auto v = Open(b.img);
    ASSERT_TRUE(v) << v.error().Message();
    const Node* read = v->Root.Find("DATA.BIN");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->src, f.first);
    auto back = v->ReadFile(*read);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, content);
    // The free-space record counts what the files left.
    EXPECT_EQ(b.img.U32(u64{kStart} * kSectorBytes + 512 + 488), 65525u - 1 - c.clusters);
  }
}

// The 127 files and the two dot entries make 129 entries of 32 bytes, or 4128 bytes, one entry
// more than a cluster of 4096 holds. The names F0 to F126 are valid short names and add no long
// name entries.
TEST(Builder, AFolderOf129EntriesTakesTwoClusters) {
  Node root = NewDir("");
  Node& dir = root.AddDir("MANY");
  for (int i = 0; i < 127; ++i) dir.Add("F" + std::to_string(i), {});
  Built b(root);
  ASSERT_TRUE(b.made) << b.made.error().Message();
  EXPECT_EQ(detail::dirEntryCount(dir, false), 129u);
  EXPECT_EQ(dir.count, 2u);
  auto v = Open(b.img);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->Root.Find("MANY")->Children.size(), 127u);
  // F126 is the 129th entry and so lies in the second cluster. It is found only if the folder's
  // cluster chain was written and followed.
  EXPECT_NE(v->Root.Find("MANY/F126"), nullptr);
}

TEST(Builder, ShortNamesAndLongNames) {
  struct Want {
    std::string shortName;
    bool hasLong;
  };
  struct Case {
    std::vector<std::string> names;
    std::vector<Want> want;
  };
  // Of two names with the same short form the first gets it plain and the next a numbered tail. A
  // name that is changed on the way, even just in case, keeps a long name too. The last dot splits
  // off the extension, other dots and blanks are dropped, extensions are cut to three characters,
  // and letters outside ASCII become underscores. With both html and htm cut to HTM, the tails
  // count up to tell the files apart.
  const Case cases[] = {
      {{"readme.txt", "README.TXT"}, {{"README  TXT", true}, {"README~1TXT", true}}},
      {{"README.TXT"}, {{"README  TXT", false}}},
      {{"My File.txt"}, {{"MYFILE~1TXT", true}}},
      {{"My File.txt", "MYFILE.TXT"}, {{"MYFILE~1TXT", true}, {"MYFILE  TXT", false}}},
      {{"a.b.c"}, {{"AB~1    C  ", true}}},
      {{".profile"}, {{"PROFIL~1   ", true}}},
      {{"verylongname.html", "verylongname.htm"}, {{"VERYLO~1HTM", true}, {"VERYLO~2HTM", true}}},
      {{"Ünï.txt"}, {{"_N_~1   TXT", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0]);
    Node root = NewDir("");
    for (const auto& n : c.names) root.Add(n, {});
    ASSERT_TRUE(detail::assignShortNames(root));
    ASSERT_EQ(root.Children.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Node& n = *root.Children[i];
      EXPECT_EQ(std::string(n.Short.begin(), n.Short.end()), c.want[i].shortName) << n.Name;
      EXPECT_EQ(n.hasLong, c.want[i].hasLong) << n.Name;
    }
  }
}

// A long name entry holds 13 units. A name of exactly 13 fills one entry and has no terminator,
// while one of 14 needs a second entry holding its last unit, one zero and then 0xFFFF to the end.
TEST(Builder, LongNameEntriesArePaddedAfterOneZero) {
  auto unit = [](const u8* e, int i) {
    // The 13 UTF-16 units lie in bytes 1 to 10, 14 to 25 and 28 to 31, around the attribute at 11,
    // the checksum at 13 and the cluster field at 26. Each unit is little-endian.
    static constexpr int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    return static_cast<u16>(e[kAt[i]] | e[kAt[i] + 1] << 8);
  };
  for (const std::string name : {"abcdefghijklm", "abcdefghijklmn"}) {
    SCOPED_TRACE(name);
    Node root = NewDir("");
    root.Add(name, {});
    ASSERT_TRUE(detail::assignShortNames(root));
    std::vector<u8> buf(4096);
    detail::encodeDir(buf, root, nullptr, true);
    const u8 sum = detail::shortChecksum(root.Children[0]->Short);
    if (name.size() == 13) {
      // The low bits are the entry's number, 1, and 0x40 marks the last part of the name.
      EXPECT_EQ(buf[0], 0x41);
      for (int i = 0; i < 13; ++i) EXPECT_EQ(unit(&buf[0], i), static_cast<u16>(name[i]));
      EXPECT_EQ(std::string(&buf[32], &buf[43]), "ABCDEF~1   ");
    } else {
      // The parts are stored last one first: 0x42 is part 2 with the last mark, and part 1 follows
      // 32 bytes later. The short entry comes after them, here at byte 64.
      EXPECT_EQ(buf[0], 0x42);
      EXPECT_EQ(unit(&buf[0], 0), u16{'n'});
      EXPECT_EQ(unit(&buf[0], 1), 0u);
      for (int i = 2; i < 13; ++i) EXPECT_EQ(unit(&buf[0], i), 0xFFFFu);
      EXPECT_EQ(buf[32], 0x01);
      for (int i = 0; i < 13; ++i) EXPECT_EQ(unit(&buf[32], i), static_cast<u16>(name[i]));
      // Each part repeats the checksum of the short name. That is how a reader knows the long name
      // belongs to the short entry behind it.
      EXPECT_EQ(buf[32 + 13], sum);
      EXPECT_EQ(std::string(&buf[64], &buf[75]), "ABCDEF~1   ");
    }
    EXPECT_EQ(buf[11], 0x0F);
    EXPECT_EQ(buf[13], sum);
  }
}

// The limit counts UTF-16 units: 250 + 5 = 255 passes and 251 + 5 = 256 does not. The first name
// also has letters outside ASCII and an emoji, which takes two units, and must come back
// unchanged.
TEST(Builder, NamesRoundTripUpTo255UnitsAndLongerAreRefused) {
  const std::string u255 = std::string(250, 'x') + ".long";
  const std::string u256 = std::string(251, 'x') + ".long";
  for (const std::string& name : {std::string("Ünïcødé 名前 😀.txt"), std::string("ab"), u255, u256}) {
    SCOPED_TRACE(name.size());
    Node root = NewDir("");
    root.AddDir("sub").Add(name, bytesOf("hello"));
    Built b(root);
    if (name == u256) {
      ASSERT_FALSE(b.made);
      // Add accepts the long name without complaint, so the refusal shows up only in the result of
      // Build.
      EXPECT_EQ(b.made.error().Message(), name + ": a name on a card is at most 255 characters");
      continue;
    }
    ASSERT_TRUE(b.made) << b.made.error().Message();
    auto v = Open(b.img);
    ASSERT_TRUE(v) << v.error().Message();
    const Node* sub = v->Root.Find("sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->Children.size(), 1u);
    EXPECT_EQ(sub->Children[0]->Name, name);
    EXPECT_EQ(v->ReadFile(*sub->Children[0]).value_or(std::vector<u8>{}), bytesOf("hello"));
  }
}

TEST(Builder, DotDotPointsAtTheParentOrAtZeroForTheRoot) {
  Node root = NewDir("");
  root.Add("pad.bin", std::vector<u8>(5000));
  Node& a = root.AddDir("A");
  Node& b = a.AddDir("B");
  Built built(root);
  ASSERT_TRUE(built.made) << built.made.error().Message();
  auto v = Open(built.img);
  ASSERT_TRUE(v) << v.error().Message();
  // Reads an entry's first cluster, whose low word is at byte 26 and high word at byte 20. One
  // byte of the high word is enough, since the highest cluster on this card is 65526.
  auto first = [&](u32 dir, int slot) {
    const u64 e = v->geo.clusterOffset(dir) + slot * 32;
    return u32{built.img.Byte(e + 26)} | u32{built.img.Byte(e + 27)} << 8 | u32{built.img.Byte(e + 20)} << 16;
  };
  struct Case {
    u32 dir;
    int slot;
    u32 want;
  };
  // Slot 0 is the folder itself and slot 1 its parent. The root really sits at cluster 2, but FAT
  // wants 0 in the parent entry of a folder directly below it, so A has 0 where B has A's cluster.
  for (const Case c :
       {Case{a.first, 0, a.first}, Case{a.first, 1, 0}, Case{b.first, 0, b.first}, Case{b.first, 1, a.first}}) {
    EXPECT_EQ(first(c.dir, c.slot), c.want) << c.dir << " " << c.slot;
  }
  EXPECT_EQ(built.img.Byte(v->geo.clusterOffset(a.first)), '.');
  EXPECT_EQ(v->Root.Find("A/B")->src, b.first);
}

TEST(Builder, TimesFollowTheClockAndAreZeroBefore1980) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 13;
  t.tm_min = 14;
  t.tm_sec = 15;
  // The first byte counts hundredths of a second within the two-second step of the time field: 15
  // seconds is odd, which adds 100, and 250 ms add 25, giving 125.
  const auto times = detail::fatTimes(t, 250'000'000);
  // The time packs hours, minutes and half seconds, so 15 seconds become 7. The date packs the
  // years since 1980, here 44, with the month counted from 1, so tm_mon 2 becomes 3.
  const u16 time = 13 * 2048 + 14 * 32 + 7, date = 44 * 512 + 3 * 32 + 5;
  const std::array<u8, 11> want = {125,
                                   static_cast<u8>(time),
                                   static_cast<u8>(time >> 8),
                                   static_cast<u8>(date),
                                   static_cast<u8>(date >> 8),
                                   static_cast<u8>(date),
                                   static_cast<u8>(date >> 8),
                                   static_cast<u8>(time),
                                   static_cast<u8>(time >> 8),
                                   static_cast<u8>(date),
                                   static_cast<u8>(date >> 8)};
  EXPECT_EQ(times, want);

  // Nodes take their times from this clock when they are added. The old clock is put back before
  // the checks, because it is shared with the tests that run later in the same process.
  const Clock before = SetClock(
      [] { return std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(1975) / 6 / 1)); });
  Node root = NewDir("");
  root.Times = want;
  Node& f = root.Add("old.txt", bytesOf("x"));
  Node& d = root.AddDir("old");
  SetClock(before);
  EXPECT_EQ(f.Times, (std::array<u8, 11>{}));
  EXPECT_EQ(d.Times, (std::array<u8, 11>{}));
  EXPECT_EQ(root.Times, want);  // a write time before 1980 changes nothing
}

TEST(Builder, ContentMustMatchTheSizeAndErrorsNameTheFile) {
  struct Case {
    const char* what;
    ContentFunc content;
    std::string err;
  };
  const Case cases[] = {
      {"short", [](const Node&) -> Result<std::vector<u8>> { return std::vector<u8>(5); },
       "f.bin: 5 bytes of content for a file of 10"},
      {"failing", [](const Node&) -> Result<std::vector<u8>> { return tarvo::Failf("boom"); }, "f.bin: boom"},
      {"exact", [](const Node&) -> Result<std::vector<u8>> { return std::vector<u8>(10, 1); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Node root = NewDir("");
    // The node is put together by hand because it must have a size but no data. Build then has to
    // ask the content function for the bytes and compare their number with Size.
    auto f = std::make_unique<Node>();
    f->Name = "f.bin";
    f->Attr = 0x20;
    f->Size = 10;
    root.Children.push_back(std::move(f));
    Built b(root, c.content);
    EXPECT_EQ(b.made ? std::string() : b.made.error().Message(), c.err);
  }
}

TEST(Builder, RefusesABadPartitionTableAndFilesTooBigForTheCard) {
  Node root = NewDir("");
  MemImage img((u64{kStart} + kSmallest) * kSectorBytes);
  auto r = Build(img, std::vector<u8>(100), kStart, kSmallest, root, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the partition table must be one sector");

  auto big = std::make_unique<Node>();
  big->Name = "big";
  big->Attr = 0x20;
  // 4294967295 bytes round up to 1048576 clusters, and the root folder adds one. No data is needed
  // for this case, as the refusal follows from Size alone.
  big->Size = 0xFFFFFFFF;
  root.Children.push_back(std::move(big));
  r = Build(img, test::MBR(0x0C, kStart, kSmallest), kStart, kSmallest, root, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the files need 1048577 clusters and the card has 65525");
}

// The first number is a running sum over the files and the second the total, known from the start:
// 100 of 150 after the first file, then 150 of 150. Folders add nothing.
TEST(Builder, ProgressCountsFileBytes) {
  Node root = NewDir("");
  root.Add("a", std::vector<u8>(100));
  root.AddDir("d").Add("b", std::vector<u8>(50));
  MemImage img((u64{kStart} + kSmallest) * kSectorBytes);
  std::vector<std::pair<i64, i64>> seen;
  ASSERT_TRUE(Build(img, test::MBR(0x0C, kStart, kSmallest), kStart, kSmallest, root, nullptr,
                    [&](i64 done, i64 total) { seen.emplace_back(done, total); }));
  EXPECT_EQ(seen, (std::vector<std::pair<i64, i64>>{{100, 150}, {150, 150}}));
}

TEST(Builder, AFresh280MiBImageStaysSparse) {
  tarvo::test::TempDir dir("nextcard");
  const std::string path = dir / "card.img";
  {
    // The image lives in an inner scope so that it is closed before stat looks at the file.
    auto img = CreateImage(path, u64{k280MiB} * kSectorBytes);
    ASSERT_TRUE(img) << img.error().Message();
    Node root = NewDir("");
    root.Add("hello.txt", bytesOf("hello"));
    const u32 sectors = k280MiB - kStart;
    auto r = Build(**img, test::MBR(0x0C, kStart, sectors), kStart, sectors, root, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().Message();
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<u64>(st.st_size), u64{k280MiB} * kSectorBytes);
  // st_blocks counts units of 512 bytes. Two FATs of 557 sectors come to about 0.54 MiB even when
  // written whole, so 2 MiB leaves room for them and the few other sectors, but not for writing
  // out the empty clusters.
  EXPECT_LT(static_cast<u64>(st.st_blocks) * 512, u64{2} << 20);
}

}  // namespace
}  // namespace nextcard
