#include "base/file.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"
#include "pkg/diskimg/diskimg_testing.hpp"

namespace diskimg {
namespace {

std::vector<u8> pattern(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; i++) v[i] = static_cast<u8>(seed + i * 7 + i / 251);
  return v;
}

u16 at16(std::span<const u8> b, std::size_t i) { return static_cast<u16>(b[i] | b[i + 1] << 8); }

TEST(HeaderTest, CodeHeaderFields) {
  Plus3DosHeader h;
  ASSERT_TRUE(h.SetBasicHeader(3, 6912, 16384, 0));
  h.FileLength = 6912 + 128;
  h.UpdateChecksum();
  const auto b = h.Bytes();
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "PLUS3DOS");
  EXPECT_EQ(b[8], 0x1A);
  EXPECT_EQ(b[15], 3);
  EXPECT_EQ(at16(b, 16), 6912);
  EXPECT_EQ(at16(b, 18), 16384);
  EXPECT_EQ(at16(b, 20), 0x8000);
  EXPECT_EQ(at16(b, 11) | at16(b, 13) << 16, 7040);
  EXPECT_EQ(b[127], std::accumulate(b.begin(), b.begin() + 127, 0) & 0xFF);
  EXPECT_TRUE(h.Validate());
  Plus3DosHeader back;
  ASSERT_TRUE(back.FromBytes(b));
  EXPECT_EQ(back.Bytes(), b);
  EXPECT_EQ(back.String(), "Type: Code/Screen$, Length: 6912, Load address: 16384");
}

TEST(HeaderTest, ValidateNamesTheFirstFault) {
  struct Case {
    const char* name;
    std::size_t offset;
    u8 value;
    const char* err;
  } cases[] = {
      {"signature", 0, 'X', "invalid PLUS3DOS header signature"},
      {"soft EOF", 8, 0, "invalid soft-EOF marker"},
      {"issue", 9, 2, "incompatible header issue number: 2"},
      {"version", 10, 1, "incompatible header version: 1"},
      {"type", 15, 4, "invalid file type: 4"},
  };
  for (const auto& c : cases) {
    Plus3DosHeader h;
    ASSERT_TRUE(h.SetBasicHeader(0, 100, 10, 100));
    auto b = h.Bytes();
    b[c.offset] = c.value;
    ASSERT_TRUE(h.FromBytes(b));
    h.UpdateChecksum();  // right checksum: the field itself is refused
    auto r = h.Validate();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err);
  }
  Plus3DosHeader h;
  h.UpdateChecksum();
  h.Checksum++;
  EXPECT_EQ(h.Validate().error().Message(), "header checksum verification failed");
  EXPECT_EQ(h.FromBytes(std::vector<u8>(127)).error().Message(), "data too short for header");
  EXPECT_EQ(h.SetBasicHeader(4, 0, 0, 0).error().Message(), "invalid file type: 4");
}

TEST(HeaderTest, Descriptions) {
  struct Case {
    u8 type;
    u16 p1, p2;
    const char* want;
  } cases[] = {
      {0, 10, 300, "Type: BASIC Program, Length: 300, LINE 10, Program length: 300"},
      {0, 0, 300, "Type: BASIC Program, Length: 300, Program length: 300"},
      {1, 'A', 0, "Type: Numeric Array, Length: 300, Variable: A"},
      {2, 0, 0, "Type: Character Array, Length: 300"},
  };
  for (const auto& c : cases) {
    Plus3DosHeader h;
    ASSERT_TRUE(h.SetBasicHeader(c.type, 300, c.p1, c.p2));
    EXPECT_EQ(h.String(), c.want);
  }
}

TEST(HeaderTest, PasmoPlus3DosOutputIsAccepted) {
  if (std::system("command -v pasmo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pasmo is not installed";
  tarvo::test::TempDir dir("pasmo");
  dir.Write("scr.asm", "org 16384\nds 6912, 0\nend\n");
  const std::string cmd = "pasmo --plus3dos " + (dir / "scr.asm") + " " + (dir / "scr.bin") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto bytes = tarvo::ReadFile(dir / "scr.bin", 1 << 16);
  ASSERT_TRUE(bytes);
  Plus3DosHeader h;
  ASSERT_TRUE(h.FromBytes(*bytes));
  ASSERT_TRUE(h.Validate()) << h.Validate().error().Message();
  EXPECT_EQ(h.HeaderData[0], 3);
  EXPECT_EQ(at16(h.HeaderData, 1), 6912);
  EXPECT_EQ(at16(h.HeaderData, 3), 16384);
}

TEST(NameTest, SplitFilename) {
  struct Case {
    const char* in;
    const char* name;
    const char* ext;
  } cases[] = {
      {"game.tap", "GAME    ", "TAP"},
      {"archive", "ARCHIVE ", "   "},
      {"a.b.c", "A.B     ", "C  "},
      {"verylongname.basic", "VERYLONG", "BAS"},
  };
  for (const auto& c : cases) {
    auto [n, e] = splitFilename(c.in);
    EXPECT_EQ(std::string(n.begin(), n.end()), c.name) << c.in;
    EXPECT_EQ(std::string(e.begin(), e.end()), c.ext) << c.in;
  }
}

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto img = Load(test::standardImage());
    ASSERT_TRUE(img);
    disk = std::move(*img);
  }
  std::string host(std::string_view name, const std::vector<u8>& bytes) { return dir.Write(name, bytes); }
  std::vector<u8> readAll(std::string_view name) {
    auto f = disk.OpenFile(name, false);
    EXPECT_TRUE(f) << f.error().Message();
    if (!f) return {};
    std::vector<u8> out(static_cast<std::size_t>(f->size - f->position));
    auto n = f->Read(out);
    EXPECT_TRUE(n);
    out.resize(n ? *n : 0);
    return out;
  }
  DiskImage disk;
  tarvo::test::TempDir dir{"diskfile"};
};

TEST_F(DiskFileTest, WritingANewFileTakesBlocksAndSetsTheRecordCountOnClose) {
  auto f = disk.OpenFile("new.bin", true);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->position, 0);
  EXPECT_EQ(f->size, 0);
  const auto data = pattern(1500, 3);
  ASSERT_EQ(*f->Write(data), 1500u);
  EXPECT_EQ(f->blocks, (std::vector<int>{3, 4}));
  ASSERT_TRUE(f->Close());
  const DirectoryEntry& e = disk.directory.Entries[static_cast<std::size_t>(*disk.directory.FindFile("NEW.BIN"))];
  EXPECT_EQ(e.RecordCount, 12);
  EXPECT_EQ(e.AllocationBlocks[0], 3);
  EXPECT_EQ(e.AllocationBlocks[1], 4);
  EXPECT_EQ(e.AllocationBlocks[2], 0);
  auto g = disk.OpenFile("new.bin", false);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size, 1536);  // whole records without a header
  std::vector<u8> back(1500);
  ASSERT_EQ(*g->ReadAt(back, 0), 1500u);
  EXPECT_EQ(back, data);
}

TEST_F(DiskFileTest, ReadingPastTheEndGivesNothingAndEndOfFile) {
  ASSERT_TRUE(disk.ImportFile(host("a.bin", pattern(300, 1)), "A.BIN"));
  auto f = disk.OpenFile("a.bin", false);
  ASSERT_TRUE(f);
  std::vector<u8> buf(200);
  ASSERT_EQ(*f->ReadAt(buf, 384), 0u);
  EXPECT_TRUE(f->eof);
  ASSERT_EQ(*f->ReadAt(buf, 300), 84u);  // the last record's tail
  EXPECT_TRUE(f->eof);
  ASSERT_EQ(*f->ReadAt(buf, 0), 200u);
  EXPECT_FALSE(f->eof);
  EXPECT_EQ(*f->Seek(-10, 2), 374);
  EXPECT_EQ(f->Seek(0, 3).error().Message(), "invalid whence");
  EXPECT_EQ(f->Seek(-1, 0).error().Message(), "negative position");
}

TEST_F(DiskFileTest, HeadedFilesOpenAfterTheirHeader) {
  ImportOptions code{.AddHeader = true, .FileType = 3, .LoadAddress = 16384};
  const auto screen = pattern(6912, 9);
  ASSERT_TRUE(disk.ImportFile(host("scr", screen), "SCREEN.SCR", &code));
  auto f = disk.OpenFile("screen.scr", false);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->isHeadered);
  EXPECT_EQ(f->position, 128);
  EXPECT_EQ(f->size, 7040);
  EXPECT_EQ(f->header->String(), "Type: Code/Screen$, Length: 6912, Load address: 16384");
  EXPECT_EQ(readAll("screen.scr"), screen);
  ImportOptions bad{.AddHeader = true, .FileType = 1};
  EXPECT_EQ(disk.ImportFile(host("arr", pattern(10, 0)), "ARR", &bad).error().Message(),
            "unsupported file type for header");
}

TEST_F(DiskFileTest, LongFilesSpanSeveralEntriesAndReadBackWhole) {
  const auto big = pattern(40 * 1024 + 77, 5);
  ASSERT_TRUE(disk.ImportFile(host("big", big), "BIG.BIN"));
  int extents = 0;
  for (const auto& e : disk.directory.Entries)
    if (!e.isFree() && e.fileName() == "BIG.BIN") extents++;
  EXPECT_EQ(extents, 3);
  auto bytes = disk.Save();
  ASSERT_TRUE(bytes);
  auto again = Load(*bytes);
  ASSERT_TRUE(again);
  disk = std::move(*again);
  auto back = readAll("big.bin");
  ASSERT_GE(back.size(), big.size());
  back.resize(big.size());
  EXPECT_EQ(back, big);
  EXPECT_EQ(disk.fileAlloc.lowestFree(), 3 + 41);
}

TEST_F(DiskFileTest, ImportingANameTheDiskHoldsReplacesTheOldFile) {
  ASSERT_TRUE(disk.ImportFile(host("one", pattern(20 * 1024, 1)), "GAME.BIN"));
  const auto two = pattern(600, 2);
  ASSERT_TRUE(disk.ImportFile(host("two", two), "game.bin"));
  const auto back = readAll("GAME.BIN");
  ASSERT_EQ(back.size(), 640u);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), back.begin()));
  // The last record is padded as on a formatted disk, not with the old file.
  EXPECT_TRUE(std::all_of(back.begin() + 600, back.end(), [](u8 b) { return b == 0xE5; }));
  int entries = 0;
  for (const auto& e : disk.directory.Entries) entries += e.isFree() ? 0 : 1;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(disk.fileAlloc.lowestFree(), 4);  // block 3 holds the new file; the old 20 are free
}

TEST_F(DiskFileTest, ImportRefusals) {
  // Names CP/M and +3DOS cannot open are refused before the disk changes.
  const std::pair<const char*, const char*> badNames[] = {
      {"MY FILE.TXT", "\"MY FILE.TXT\" cannot be a +3DOS name: it holds \" \""},
      {"A.B.C", "\"A.B.C\" cannot be a +3DOS name: it holds \".\""},
      {"X<Y", "\"X<Y\" cannot be a +3DOS name: it holds \"<\""},
      {"NAME.T*T", "\"NAME.T*T\" cannot be a +3DOS name: it holds \"*\""},
      {"CAF\xc3\xa9", "\"CAF\xc3\xa9\" cannot be a +3DOS name: it holds \"\xc3\xa9\""},
      {"A\x01", "\"A\\x01\" cannot be a +3DOS name: it holds \"\\x01\""},
  };
  for (const auto& [name, want] : badNames) {
    const auto before = disk.Save();
    EXPECT_EQ(disk.ImportFile(host("bad", pattern(10, 0)), name).error().Message(), want);
    EXPECT_TRUE(*disk.Save() == *before) << name << ": the disk changed";
  }
  EXPECT_EQ(disk.ImportFile(host(".profile", pattern(10, 0)), ".PRO").error().Message(),
            ".PRO has nothing before its dot");
  EXPECT_EQ(disk.ImportFile(dir / "missing", "MISSING").error().Message(),
            "open " + (dir / "missing") + ": no such file or directory");
  const auto tooBig = std::vector<u8>(200 * 1024, 1);
  EXPECT_EQ(disk.ImportFile(host("huge", tooBig), "HUGE").error().Message(),
            "failed to allocate space: no free blocks available");
}

}  // namespace
}  // namespace diskimg
