/*
 * Checks the DSK reader and writer and the file replacement beneath them, mostly with tables of
 * cases. The parse tests build their files with diskInfo and trackBlock, so the expected result
 * does not rest on the writer under test; the serialize tests mostly start from Disk values and
 * look at the bytes that come out. Two tests join both directions and compare what survives the
 * round trip. The last two write real files in a temporary directory and check what is left after
 * a failed and a successful replacement.
 */
#include "app/disk/dsk.hpp"

#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::append;
using test::diskInfo;
using test::SectorSpec;
using test::trackBlock;

struct ParseErrorCase {
  std::string_view name;
  std::vector<u8> file;
  std::string err;
};

std::vector<u8> cutInsideTrackInfo() {
  // Both tracks are listed as 2 * 256 = 512 bytes. The second block starts at 256 + 512 = 768 and
  // its info block would end at 1024, but the file stops at 868.
  std::vector<u8> f = diskInfo("EXTENDED CPC DSK File\r\nDisk-Info\r\n", 2, 1, 0, {2, 2});
  append(f, trackBlock(0, 0, {{0, 0, 1, 2, 256, 256}}, 512));
  append(f, std::vector<u8>(100, 0));  // the second track's block stops inside its info block
  return f;
}

TEST(ParseDSK, RefusesWhatIsNoDiskWithTheWholeText) {
  std::vector<u8> badMagic = diskInfo("NOT A\tDSK", 1, 1);
  // Overwrites the S, the last of the eight bytes that the error quotes; the K behind it must not
  // appear in the text.
  badMagic[7] = 0xFF;
  // One more than the 204 entries the table has room for. The count is checked before the first
  // track is read, so no blocks are needed.
  std::vector<u8> wideTable = diskInfo("EXTENDED", 205, 1);
  std::vector<u8> badTrack = diskInfo("MV - CPC", 1, 1, 512);
  append(badTrack, std::vector<u8>(512, 0));
  std::vector<u8> crowded = diskInfo("MV - CPC", 1, 1, 512);
  std::vector<u8> block = trackBlock(0, 0, {});
  // The count byte is raised by hand to one more than the 29 that fit; no descriptors are needed,
  // since the count is refused before they are read.
  block[21] = 30;
  append(crowded, block);
  const ParseErrorCase cases[] = {
      {"255 bytes", std::vector<u8>(255, 0), "DSK too small: 255 bytes"},
      {"zero tracks", diskInfo("EXTENDED CPC DSK File", 0, 1), "DSK reports zero tracks"},
      {"zero sides", diskInfo("MV - CPCEMU Disk-File", 40, 0), "DSK reports zero tracks"},
      {"bad magic", badMagic, "not a DSK image (bad magic \"NOT A\\tD\\xff\")"},
      {"wide table", wideTable, "extended DSK track table overflows info block"},
      {"bad track magic", badTrack, "track 0: bad track magic at 0x100"},
      {"30 sectors", crowded, "track 0: sector descriptor table overflows info block"},
      {"cut in a track info block", cutInsideTrackInfo(), "track 1: track info block past end of file"},
  };
  for (const auto& c : cases) {
    auto d = ParseDSK(c.file);
    ASSERT_FALSE(d.has_value()) << c.name;
    EXPECT_EQ(d.error().Message(), c.err) << c.name;
  }
}

TEST(ParseDSK, TellsTheFormsByTheirFirstEightBytes) {
  const struct {
    std::string_view magic;
    bool extended;
  } cases[] = {
      {"MV - CPCEMU Disk-File\r\nDisk-Info\r\n", false},
      {"EXTENDED CPC DSK File\r\nDisk-Info\r\n", true},
      {"MV - CPC", false},
  };
  for (const auto& c : cases) {
    // Carries the block size in both forms, 768 as the standard size and 3 * 256 in the table, so
    // the same file reads alike whichever the magic selects.
    std::vector<u8> f = diskInfo(c.magic, 1, 1, 768, {3});
    append(f, trackBlock(0, 0, {{0, 0, 1, 2, 512, 512, 0x11}}));
    auto d = ParseDSK(f);
    ASSERT_TRUE(d.has_value()) << c.magic << ": " << d.error().Message();
    EXPECT_EQ(d->Extended, c.extended) << c.magic;
    ASSERT_EQ(d->Tracks.size(), 1u);
    ASSERT_EQ(d->Tracks[0].Sectors.size(), 1u);
    EXPECT_EQ(d->Tracks[0].Sectors[0].Data, std::vector<u8>(512, 0x11));
  }
}

TEST(ParseDSK, StandardTracksFollowEachOtherAtTheCommonSize) {
  // 40 one-sided tracks of nine 512-byte sectors: blocks of 4,864 bytes.
  std::vector<u8> f = diskInfo("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 40, 1, 4864);
  for (u8 t = 0; t < 40; t++) {
    std::vector<SectorSpec> s;
    // The fill t + r differs between neighbouring sectors, so data taken from a wrong offset shows
    // up in the check of the ninth sector below.
    for (u8 r = 1; r <= 9; r++) s.push_back({t, 0, r, 2, 512, 512, static_cast<u8>(t + r)});
    ASSERT_EQ(f.size(), 256u + 4864u * t);
    append(f, trackBlock(t, 0, s));
  }
  auto d = ParseDSK(f);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  ASSERT_EQ(d->Tracks.size(), 40u);
  for (u8 t = 0; t < 40; t++) {
    ASSERT_EQ(d->Tracks[t].Track, t);
    ASSERT_EQ(d->Tracks[t].Sectors.size(), 9u);
    EXPECT_EQ(d->Tracks[t].Sectors[8].Data[0], t + 9) << int(t);
  }
}

TEST(ParseDSK, AnAbsentExtendedTrackIsEmptyAndTheNextIsReadWhereThePreviousEnded) {
  // Track 1 has size 0 and no block, so track 2 starts right after track 0's three units, at 256 +
  // 768 = 1024.
  std::vector<u8> f = diskInfo("EXTENDED CPC DSK File\r\nDisk-Info\r\n", 3, 1, 0, {3, 0, 2});
  append(f, trackBlock(0, 0, {{0, 0, 1, 2, 512, 512, 0xAA}}));
  append(f, trackBlock(2, 0, {{2, 0, 5, 1, 256, 256, 0xBB}}));
  auto d = ParseDSK(f);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  ASSERT_EQ(d->Tracks.size(), 3u);
  EXPECT_TRUE(d->Tracks[1].Sectors.empty());
  EXPECT_EQ(d->Tracks[1].Track, 0);
  ASSERT_EQ(d->Tracks[2].Sectors.size(), 1u);
  EXPECT_EQ(d->Tracks[2].Sectors[0].R, 5);
  EXPECT_EQ(d->Tracks[2].Sectors[0].Data, std::vector<u8>(256, 0xBB));
}

TEST(ParseDSK, SectorSizesComeFromTheDescriptorOrTheSizeCode) {
  // A length of 0 hands the choice to the size code: N = 1 gives 256 and N = 8 gives 32,768. A
  // stored 6144 beats the 8192 that N = 6 would mean.
  const struct {
    u8 n;
    u16 length;
    std::size_t want;
  } cases[] = {
      {2, 0, 512}, {6, 6144, 6144}, {1, 0, 256}, {8, 0, 32768},
      {9, 0, 0},   {40, 0, 0},      {63, 0, 0},  {255, 0, 0},  // beyond any track block: no bytes
  };
  for (const auto& c : cases) {
    std::vector<u8> f = diskInfo("EXTENDED", 1, 1, 0, {255});
    append(f, trackBlock(0, 0, {{0, 0, 1, c.n, c.length, c.want, 0x5A}}));
    auto d = ParseDSK(f);
    ASSERT_TRUE(d.has_value()) << int(c.n) << ": " << d.error().Message();
    EXPECT_EQ(d->Tracks[0].Sectors[0].Data.size(), c.want) << int(c.n);
  }
}

TEST(ParseDSK, SectorsCutOffByTheFileEndReadAsZeros) {
  // The full block would be 256 + 3 * 512 = 1792 bytes, or 7 units; parsing does not need them all
  // to be present.
  std::vector<u8> f = diskInfo("EXTENDED", 1, 1, 0, {7});
  // Three sectors of 512 bytes, of which the file holds one and a half.
  append(f, trackBlock(0, 0, {{0, 0, 1, 2, 512, 512, 0x11}, {0, 0, 2, 2, 512, 256, 0x22}, {0, 0, 3, 2, 512, 0}}));
  auto d = ParseDSK(f);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  const auto& s = d->Tracks[0].Sectors;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Data, std::vector<u8>(512, 0x11));
  // The 256 bytes the file does have of this sector are dropped, not kept as a partial read. The
  // offset does not move on either, so the third sector is tried at the same place and fails the
  // same way.
  EXPECT_EQ(s[1].Data, std::vector<u8>(512, 0));
  EXPECT_EQ(s[2].Data, std::vector<u8>(512, 0));
}

TEST(DiskSerialize, BlocksArePaddedTo256AndSizedInTheTable) {
  // 256 + 512 + 512 + 256 = 1536 needs no padding, 256 + 128 = 384 grows to 512, and 256 + 256 =
  // 512 must not gain an empty unit.
  const struct {
    std::string_view name;
    std::vector<std::size_t> sectors;
    std::size_t block;
  } cases[] = {
      {"512, 512 and 256", {512, 512, 256}, 1536},
      {"one of 128", {128}, 512},
      {"exactly two blocks", {256}, 512},
  };
  for (const auto& c : cases) {
    Disk d{1, 1, false, {DiskTrack{}}, false};
    for (std::size_t i = 0; i < c.sectors.size(); i++)
      d.Tracks[0].Sectors.push_back(
          DiskSector{0, 0, static_cast<u8>(i + 1), 2, 0, 0, std::vector<u8>(c.sectors[i], 7)});
    auto f = d.Serialize();
    ASSERT_TRUE(f.has_value()) << c.name;
    ASSERT_EQ(f->size(), 256 + c.block) << c.name;
    EXPECT_EQ((*f)[52], c.block / 256) << c.name;
    EXPECT_EQ(std::string(f->begin(), f->begin() + 34), "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
    EXPECT_EQ(std::string(f->begin() + 34, f->begin() + 39), "Tarvo");
    // The whole signature, line end included, as other readers ask.
    EXPECT_EQ(std::string(f->begin() + 256, f->begin() + 272), std::string("Track-Info\r\n\0\0\0\0", 16));
  }
}

TEST(DiskSerialize, ADiskWithoutSectorsIsTheInfoBlockAlone) {
  Disk d{40, 2, true, std::vector<DiskTrack>(80), false};
  auto f = d.Serialize();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->size(), 256u);
  EXPECT_EQ((*f)[48], 40);
  EXPECT_EQ((*f)[49], 2);
}

TEST(DiskSerialize, WhatTheExtendedFormCannotHoldIsRefused) {
  Disk wide{205, 1, false, std::vector<DiskTrack>(205), false};
  Disk crowded{1, 1, true, {DiskTrack{}}, false};
  crowded.Tracks[0].Sectors.resize(30);
  Disk large{1, 1, true, {DiskTrack{}}, false};
  large.Tracks[0].Sectors.resize(2);
  // 256 + 2 * 32768 = 65,792 is 257 units, two more than a table byte can count, though each
  // sector alone would fit.
  for (auto& s : large.Tracks[0].Sectors) s.Data.resize(32768);
  const struct {
    std::string_view name;
    const Disk* disk;
    std::string err;
  } cases[] = {
      {"205 tracks", &wide, "the disk has 205 tracks, more than the 204 a DSK file can list"},
      {"30 sectors", &crowded, "track 0/0 has 30 sectors, more than the 29 a DSK track can list"},
      {"large block", &large, "track 0/0 needs a block of 65792 bytes, more than the 65280 a DSK file can hold"},
  };
  for (const auto& c : cases) {
    auto f = c.disk->Serialize();
    ASSERT_FALSE(f.has_value()) << c.name;
    EXPECT_EQ(f.error().Message(), c.err) << c.name;
  }
}

TEST(DiskSerialize, ParseWriteAndParseAgainKeepsEveryTrack) {
  // A standard two-sided file with odd IDs, status bytes and sizes.
  std::vector<u8> f = diskInfo("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 2, 2, 0x0600);
  for (u8 t = 0; t < 4; t++) {
    std::vector<SectorSpec> s{{t, 1, 0xC1, 2, 512, 512, static_cast<u8>(t)}, {9, 9, 0x41, 1, 256, 256, 0xEE}};
    std::vector<u8> b = trackBlock(t / 2, t % 2, s, 0x600);
    b[24 + 4] = 0x20;   // ST1 of the first sector
    // The second descriptor starts at 24 + 8 = 32 and ST2 is its sixth byte, so the offset is 37 =
    // 24 + 13.
    b[24 + 13] = 0x40;  // ST2 of the second
    append(f, b);
  }
  auto first = ParseDSK(f);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto bytes = first->Serialize();
  ASSERT_TRUE(bytes.has_value());
  auto again = ParseDSK(*bytes);
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_TRUE(again->Extended);
  ASSERT_EQ(again->Tracks.size(), first->Tracks.size());
  for (std::size_t i = 0; i < first->Tracks.size(); i++) {
    const DiskTrack &a = first->Tracks[i], &b = again->Tracks[i];
    EXPECT_EQ(std::tie(a.Track, a.Side, a.SizeCode, a.GapLength, a.Filler),
              std::tie(b.Track, b.Side, b.SizeCode, b.GapLength, b.Filler));
    ASSERT_EQ(a.Sectors.size(), b.Sectors.size());
    for (std::size_t k = 0; k < a.Sectors.size(); k++) {
      const DiskSector &x = a.Sectors[k], &y = b.Sectors[k];
      EXPECT_EQ(std::tie(x.C, x.H, x.R, x.N, x.ST1, x.ST2, x.Data), std::tie(y.C, y.H, y.R, y.N, y.ST1, y.ST2, y.Data));
    }
  }
  EXPECT_EQ(first->Tracks[0].Sectors[0].ST1, 0x20);
  EXPECT_EQ(first->Tracks[0].Sectors[1].ST2, 0x40);
}

// Files the program wrote before had "Track-Info" without its line end.
TEST(DiskSerialize, AFileWrittenWithoutTheLineEndStillLoads) {
  const Disk d = test::plus3Disk();
  std::vector<u8> old = *d.Serialize();
  // Steps from block to block by the first track's size, which works only while the tracks of
  // plus3Disk are of equal size. Bytes 10 and 11 are the line end behind the ten letters.
  for (std::size_t at = 256; at < old.size(); at += 256 * std::size_t{old[52]}) old[at + 10] = old[at + 11] = 0;
  auto back = ParseDSK(old);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  ASSERT_EQ(back->Tracks.size(), d.Tracks.size());
  for (std::size_t i = 0; i < d.Tracks.size(); i++) {
    ASSERT_EQ(back->Tracks[i].Sectors.size(), 9u);
    for (std::size_t k = 0; k < 9; k++) EXPECT_EQ(back->Tracks[i].Sectors[k].Data, d.Tracks[i].Sectors[k].Data);
  }
  // Written again, it has the whole signature.
  EXPECT_EQ(*back->Serialize(), *d.Serialize());
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  test::TempDir dir("dsk");
  const std::vector<u8> old(1000, 0x42);
  const std::string path = dir.Write("disk.dsk", old);
  const std::vector<u8> fresh(4000, 0x24);
  const struct {
    std::string_view name;
    WriteHook hook;
  } cases[] = {
      {"before any byte", [](int, std::span<const u8>) -> Result<void> { return Failf("no space left on device"); }},
      {"half-way",
       [](int fd, std::span<const u8> b) -> Result<void> {
         // Gets 2000 of the 4000 new bytes written before the failure is reported, so there is a
         // half-filled temporary file to be cleaned up.
         if (::write(fd, b.data(), b.size() / 2) < 0) return Failf("short");
         return Failf("no space left on device");
       }},
  };
  for (const auto& c : cases) {
    auto r = ReplaceFile(path, fresh, c.hook);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), "write " + path + ": no space left on device") << c.name;
    auto now = ReadFile(path, 1 << 20);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(*now, old) << c.name;
    // One entry means only disk.dsk is left, whatever name a temporary file would have had.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << c.name;
  }
}

TEST(ReplaceFile, FollowsLinksAndKeepsPermissions) {
  test::TempDir dir("dsk");
  const std::string real = dir.Write("real.dsk", "old");
  std::filesystem::permissions(real, std::filesystem::perms(0600));
  const std::string link = dir / "link.dsk";
  std::filesystem::create_symlink(real, link);
  const std::vector<u8> fresh{1, 2, 3};
  ASSERT_TRUE(ReplaceFile(link, fresh).has_value());
  // A rename over the link itself would turn it into a plain file and leave real.dsk with its old
  // content.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(*ReadFile(real, 100), fresh);
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
  const std::string made = dir / "new.dsk";
  ASSERT_TRUE(ReplaceFile(made, fresh).has_value());
  EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms(0644));
}

}  // namespace
}  // namespace tarvo
