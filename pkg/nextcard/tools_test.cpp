// Cards against the outside FAT tools: dosfstools checks and makes volumes,
// mtools lists and copies files on them.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "base/text.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

using test::Shell;

// The partition starts 1 MiB in, at 2048 sectors of 512 bytes. mtools() spells the same place
// "@@1M" and the mkfs.fat calls spell it "--offset 2048", so a change here has to reach those
// strings too.
constexpr u32 kToolsStart = 2048;
constexpr u32 kTools280MiB = 573440;

bool haveCardTools() {
  return Shell(
             "command -v mdir && command -v mcopy && command -v mmd && command -v minfo && "
             "command -v mkfs.fat && command -v fsck.fat")
             .status == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in:
// inside a helper it would leave just the helper, and the test would run on.
#define NEED_TOOLS() \
  if (!haveCardTools()) GTEST_SKIP() << "dosfstools and mtools are needed (scripts/setup.sh)"

// mtools on the partition at 1 MiB, without its drive-geometry checks.
std::string mtools(const std::string& tool, const std::string& img, const std::string& args) {
  // The image path is quoted here, but args goes to the shell as it is, so callers quote names
  // with blanks themselves.
  return "MTOOLS_SKIP_CHECK=1 " + tool + " -i '" + img + "@@1M' " + args;
}

// Some bytes that differ from file to file.
std::vector<u8> content(size_t n, u32 seed) {
  // A linear congruential step that wraps modulo 2^32. The byte comes from bits 16 to 23, since
  // the lowest bits of such a generator repeat after a few steps. Seed 1 becomes 1103527590, which
  // gives 198 as the first byte; the same seed gives the same bytes on each run.
  std::vector<u8> b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = static_cast<u8>(seed >> 16);
  }
  return b;
}

// An empty image of the given sectors with one FAT32 partition at sector 2048.
std::string emptyImage(const tarvo::test::TempDir& dir, u32 sectors) {
  const std::string path = dir / "card.img";
  auto img = CreateImage(path, u64{sectors} * kSectorBytes);
  // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. The test
  // below then keeps a failed result from being dereferenced.
  EXPECT_TRUE(img);
  if (img) {
    EXPECT_TRUE((*img)->WriteAt(test::MBR(0x0C, kToolsStart, sectors - kToolsStart), 0));
  }
  return path;
}

std::string buildCard(const tarvo::test::TempDir& dir, Node& root) {
  const std::string path = dir / "card.img";
  auto img = CreateImage(path, u64{kTools280MiB} * kSectorBytes);
  EXPECT_TRUE(img);
  // One count, 573440 - 2048 = 571392, goes to both the partition table and Build, so that the two
  // agree.
  const u32 sectors = kTools280MiB - kToolsStart;
  auto r = Build(**img, test::MBR(0x0C, kToolsStart, sectors), kToolsStart, sectors, root, nullptr, nullptr);
  EXPECT_TRUE(r) << r.error().Message();
  return path;
}

TEST(Tools, FsckFindsNothingAndMtoolsReadTheLayoutAndTheLabel) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("nextcard");
  Node root = NewDir("");
  root.Add("hello.txt", content(5000, 1));
  root.AddDir("sub").Add("X.BIN", content(10, 2));
  const std::string img = buildCard(dir, root);

  EXPECT_EQ(test::FsckFindings(img, dir / "part.img"), std::vector<std::string>{});
  const auto label = Shell(mtools("mlabel", img, "-s ::"));
  ASSERT_EQ(label.status, 0) << label.out;
  // A FAT label field holds 11 characters, so NEXT is followed by seven blanks.
  EXPECT_EQ(label.out, " Volume label is NEXT       \n");

  const auto info = Shell(mtools("minfo", img, ""));
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("cluster size: 8 sectors"), std::string::npos) << info.out;
  // 571392 sectors at 8 a cluster give at most 71424 clusters, and at 128 four-byte entries a
  // sector that would take 558 FAT sectors. The reserved sectors and the FATs themselves use up
  // some of the space, which brings it down to 557.
  EXPECT_NE(info.out.find("Big fatlen=557"), std::string::npos) << info.out;
}

TEST(Tools, MtoolsListAndCopyOutWhatTheBuilderWrote) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("nextcard");
  // The sizes sit around the 4096-byte cluster: 4097 spills one byte into a second cluster, 8192
  // fills two exactly, 70000 needs a chain of 18, and 0 has no data at all.
  const std::map<std::string, std::vector<u8>> files = {
      {"README.TXT", content(100, 1)},
      {"a long file name.txt", content(4097, 2)},
      {"Mixed Case.Bin", content(0, 3)},
      {"games/Space Invaders/run.nex", content(70000, 4)},
      {"games/Space Invaders/readme.txt", content(12, 5)},
      {"games/GAME1.NEX", content(8192, 6)},
  };
  Node root = NewDir("");
  for (const auto& [path, bytes] : files) {
    Node* at = &root;
    std::string_view rest = path;
    // Takes one directory name off the front of rest per round, so "games/GAME1.NEX" leaves
    // "GAME1.NEX" for the Add below. A directory made for an earlier file is found again and
    // reused instead of being added twice.
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
      const std::string part(rest.substr(0, slash));
      Node* next = at->Find(part);
      at = next != nullptr ? next : &at->AddDir(part);
    }
    at->Add(rest, bytes);
  }
  const std::string img = buildCard(dir, root);

  const auto list = Shell(mtools("mdir", img, "-/ -b ::/"));
  ASSERT_EQ(list.status, 0) << list.out;
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    // The newline in the search ties the match to the end of a listed line, so a longer name that
    // merely starts the same does not pass.
    EXPECT_NE(list.out.find("::/" + path + "\n"), std::string::npos) << list.out;
    const std::string out = dir / "out.bin";
    // out.bin is reused from file to file; -n lets mcopy overwrite it without asking, which would
    // otherwise stall the test.
    const auto copy = Shell(mtools("mcopy", img, "-n '::/" + path + "' " + out));
    ASSERT_EQ(copy.status, 0) << copy.out;
    auto back = tarvo::ReadFile(out, 1 << 20);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Tools, TheReaderReadsAVolumeMadeByMkfsAndFilledByMtools) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("nextcard");
  constexpr u32 kSectors = 90000;  // about 44 MiB of 512-byte clusters
  const std::string img = emptyImage(dir, kSectors);
  // mkfs.fat takes its offset in sectors but its size in 1 KiB blocks, hence the halving: 87952
  // sectors are 43976 blocks. One-sector clusters keep the volume above the 65525 clusters FAT32
  // needs although the image is small.
  const auto mkfs =
      Shell("mkfs.fat -F 32 -s 1 --offset 2048 " + img + " " + std::to_string((kSectors - kToolsStart) / 2));
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;

  const std::map<std::string, std::vector<u8>> files = {
      {"/AUTOEXEC.BAS", content(300, 1)},
      {"/a long name with spaces.txt", content(2000, 2)},
      {"/nested/deeper/still/file.bin", content(123456, 3)},
      {"/nested/Short.x", content(1, 4)},
      {"/nested/empty", {}},
  };
  // Parents come first, because mmd does not make missing ones.
  for (const char* d : {"::/nested", "::/nested/deeper", "::/nested/deeper/still"}) {
    ASSERT_EQ(Shell(mtools("mmd", img, d)).status, 0);
  }
  int n = 0;
  for (const auto& [path, bytes] : files) {
    const std::string src = dir.Write("src" + std::to_string(n++), bytes);
    const auto copy = Shell(mtools("mcopy", img, src + " '::" + path + "'"));
    ASSERT_EQ(copy.status, 0) << copy.out;
  }

  auto file = OpenImage(img);
  ASSERT_TRUE(file) << file.error().Message();
  auto v = Open(**file);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->SectorsPerCluster(), 1u);
  std::map<std::string, std::vector<u8>> read;
  std::vector<std::string> dirs;
  // An ASSERT inside the lambda returns from the lambda alone and the walk goes on; the file is
  // then absent from read, so the comparison of the maps fails too.
  v->Root.Walk([&](const std::string& path, const Node& node) {
    if (node.IsDir()) {
      dirs.push_back(path);
      return;
    }
    auto bytes = v->ReadFile(node);
    ASSERT_TRUE(bytes) << path << ": " << bytes.error().Message();
    read[path] = *bytes;
  });
  EXPECT_EQ(read, files);
  EXPECT_EQ(dirs, (std::vector<std::string>{"", "/nested", "/nested/deeper", "/nested/deeper/still"}));
}

TEST(Tools, ACardOfTooFewClustersIsNotOneTheFirmwareBootsFrom) {
  NEED_TOOLS();
  tarvo::test::TempDir dir("nextfiles");
  const std::string img = emptyImage(dir, kTools280MiB);
  // mkfs.fat only warns about so few clusters for FAT32 (and mtools then
  // takes the volume for FAT16, so it stays empty: the count is checked first).
  const auto mkfs =
      Shell("mkfs.fat -F 32 -s 16 --offset 2048 " + img + " " + std::to_string((kTools280MiB - kToolsStart) / 2));
  ASSERT_EQ(mkfs.status, 0) << mkfs.out;
  // The volume stays the same; it just gets the file name that the message from Usable is expected
  // to show.
  std::filesystem::rename(img, dir / "next-card.img");
  dir.Write("nextboot.rom", content(8192, 2));
  dir.Write("enNxtmmc.rom", content(8192, 3));

  auto file = OpenImage(dir / "next-card.img");
  ASSERT_TRUE(file);
  auto v = Open(**file);
  ASSERT_TRUE(v) << v.error().Message();
  const u32 clusters = v->ClusterCount();
  EXPECT_LT(clusters, kMinClusters);
  // 571392 sectors at 16 a cluster come to a little under 35712 clusters. The lower bound shows
  // that the count was really read from the volume and is not merely some small wrong number.
  EXPECT_GT(clusters, 30000u);
  auto usable = Usable(dir.Path());
  ASSERT_FALSE(usable);
  EXPECT_EQ(usable.error().Message(),
            fmt::format("next-card.img has {} clusters; the firmware wants at least 65525", clusters));
  auto verify = VerifyCard(**file);
  ASSERT_FALSE(verify);
  EXPECT_EQ(verify.error().Message(),
            fmt::format("the card has {} clusters; the firmware wants at least 65525", clusters));
}

}  // namespace
}  // namespace nextcard

#undef NEED_TOOLS
