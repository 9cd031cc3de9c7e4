/*
 * Builds whole cards, in memory or in a temporary folder, spoils one thing in each and compares
 * the exact message that the checks give back, with an empty string standing for a pass. bootTree
 * makes the folder tree and buildInto lays it out behind a partition table, so a case differs from
 * a bootable card only where it means to. Each card case gets a fresh image, so nothing spoiled
 * carries over to the next. The later tests need real files, and there Verify and Usable look at
 * the same folder to show where the strict check and the lenient one part.
 */
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

using test::MemImage;

constexpr u32 kChecksStart = 2048;
constexpr u32 kSectors = 525256;  // the smallest card that builds
// The gap before the partition plus the partition itself, with nothing behind it: (2048 + 525256)
// * 512 = 269979648 bytes.
constexpr u64 kImageBytes = (u64{kChecksStart} + kSectors) * kSectorBytes;

std::vector<u8> checksBytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The tree of a card a Next boots from, with its config.ini text.
Node bootTree(std::string_view config, size_t firmwareBytes = 1000) {
  Node root = NewDir("");
  // With firmwareBytes 0 the entry is there but has no length, which hasFirmware refuses just like
  // a missing one.
  root.Add("TBBLUE.FW", std::vector<u8>(firmwareBytes, 0xC9));
  root.AddDir("machines").AddDir("next").Add("config.ini", checksBytesOf(config));
  return root;
}

// Takes the tree by value so that callers can pass a temporary. A failing ASSERT leaves only this
// function, so the caller still runs on with an image that is not fully built, though the test is
// marked as failed.
void buildInto(ImageWriter& img, Node root) {
  auto r = Build(img, test::MBR(0x0C, kChecksStart, kSectors), kChecksStart, kSectors, root, nullptr, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
}

// Turns a pass into an empty string, so that a table needs one expected string for both outcomes.
std::string verifyCard(MemImage& img) {
  auto r = VerifyCard(img);
  return r ? std::string() : r.error().Message();
}

constexpr std::string_view kNoTiming =
    "config.ini on the card does not say timing=0, so the firmware would stop at its video-mode test";

TEST(Checks, VerifyCardWantsALineThatIsExactlyTimingZero) {
  struct Case {
    std::string config;
    std::string err;
  };
  // The pattern ignores case and anchors at line ends, and its \s* takes trailing blanks and the
  // \r of a CRLF line. In "timing=00" a second 0 stands where only blanks may follow, and in "#
  // timing=0" the line does not start with the key.
  const Case cases[] = {
      {"timing=0  ", ""},
      {"scandoubler=1\r\nTIMING=0\r\nfrequency=0\r\n", ""},
      {"timing=00\n", std::string(kNoTiming)},
      {"timing=1\n", std::string(kNoTiming)},
      {"# timing=0\n", std::string(kNoTiming)},
      {"", std::string(kNoTiming)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    MemImage img(kImageBytes);
    buildInto(img, bootTree(c.config));
    EXPECT_EQ(verifyCard(img), c.err);
  }
}

TEST(Checks, VerifyCardComparesTheFATCopiesAndTheFreeSpaceRecord) {
  // A card with the same tree as the cases below, built only to learn the geometry and the free
  // count that they share.
  MemImage probe(kImageBytes);
  buildInto(probe, bootTree("timing=0\n"));
  auto v = Open(probe);
  ASSERT_TRUE(v) << v.error().Message();
  const geometry g = v->geo;
  // The free space record is taken to be sector 1 of the partition, so it starts at 2049 * 512 =
  // 1049088. The count of free clusters is at 488 in it.
  const u64 info = u64{kChecksStart + 1} * kSectorBytes;
  const u32 freeClusters = probe.U32(info + 488);

  struct Case {
    const char* what;
    std::function<void(MemImage&)> spoil;
    std::string err;
  };
  // 0xFFFFFFFF means that no count is kept, so VerifyCard skips the comparison. Clearing byte 484
  // breaks the record's second mark. Entry 100 of the second FAT lies in the compared part, at 4 *
  // 100 bytes from its start, and the copies are compared before the record is read.
  const Case cases[] = {
      {"as built", [](MemImage&) {}, ""},
      {"no count kept", [&](MemImage& m) { m.SetU32(info + 488, 0xFFFFFFFF); }, ""},
      {"one free too many", [&](MemImage& m) { m.SetU32(info + 488, freeClusters + 1); },
       fmt::format("the card's free space record says {} clusters and the FAT has {} free", freeClusters + 1,
                   freeClusters)},
      {"no record", [&](MemImage& m) { m.SetByte(info + 484, 0); }, "the card has no free space record"},
      {"copies differ", [&](MemImage& m) { m.SetU32(g.fatOffset(1) + 4 * 100, 0x0FFFFFFF); },
       "the card's two FAT copies differ"},
      // One copy: the first copy's sectors become reserved ones, so the
      // data stays where it is; nothing is compared with what follows.
      {"one copy",
       [&](MemImage& m) {
         // In the boot sector, byte 16 is the number of FATs and bytes 14 and 15 are the reserved
         // sectors, low byte first. With R reserved sectors and F to a FAT, the data started at R
         // + 2F and now starts at (R + F) + F, which is the same sector.
         const u64 boot = u64{kChecksStart} * kSectorBytes;
         m.SetByte(boot + 16, 1);
         m.SetByte(boot + 14, static_cast<u8>(g.reserved + g.fatSectors));
         m.SetByte(boot + 15, static_cast<u8>((g.reserved + g.fatSectors) >> 8));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemImage img(kImageBytes);
    buildInto(img, bootTree("timing=0\n"));
    c.spoil(img);
    EXPECT_EQ(verifyCard(img), c.err);
  }
}

TEST(Checks, VerifyCardWantsTheFirmwareAndTheConfig) {
  struct Case {
    const char* what;
    std::function<Node()> tree;
    std::string err;
  };
  // VerifyCard looks for the firmware before the config, so the last case has to bring a firmware
  // file to get as far as the config message.
  const Case cases[] = {
      {"empty firmware", [] { return bootTree("timing=0\n", 0); }, "the card has no TBBLUE.FW, the firmware"},
      {"no firmware",
       [] {
         Node root = NewDir("");
         root.AddDir("machines").AddDir("next").Add("config.ini", checksBytesOf("timing=0\n"));
         return root;
       },
       "the card has no TBBLUE.FW, the firmware"},
      {"no config",
       [] {
         Node root = NewDir("");
         // Ten zero bytes are enough, as only the length is checked. The lower-case name also
         // shows that the lookup of TBBLUE.FW ignores case.
         root.Add("tbblue.fw", std::vector<u8>(10));
         return root;
       },
       "the card has no /machines/next/config.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemImage img(kImageBytes);
    buildInto(img, c.tree());
    EXPECT_EQ(verifyCard(img), c.err);
  }
  // Nothing is built here, so Open itself fails, and its message comes back behind the prefix that
  // VerifyCard puts on it.
  MemImage garbage(kImageBytes);
  EXPECT_EQ(verifyCard(garbage), "the card: the image has no partition table");
}

// A folder of boot files: ROMs of the given sizes (0: none) and a card.
struct Folder {
  tarvo::test::TempDir dir{"nextfiles"};
  // A nullptr card becomes an empty std::function, and then no card file is made. The ROMs are
  // filled with zeros, since the checks look at their length and not at what is in them.
  Folder(size_t bootROM, size_t divMMCROM, std::function<void(const std::string&)> card) {
    if (bootROM) dir.Write("nextboot.rom", std::vector<u8>(bootROM));
    if (divMMCROM) dir.Write("enNxtmmc.rom", std::vector<u8>(divMMCROM));
    if (card) card(dir / "next-card.img");
  }
};

void goodCard(const std::string& path) {
  auto img = CreateImage(path, kImageBytes);
  ASSERT_TRUE(img) << img.error().Message();
  buildInto(**img, bootTree("timing=0\n"));
}

TEST(Checks, VerifyAndUsableLookAtTheROMsAndTheCard) {
  struct Case {
    const char* what;
    size_t bootROM, divMMCROM;
    std::function<void(const std::string&)> card;
    std::string verifyErr, usableErr;
  };
  // Both functions check the ROMs first and with the same code, so those messages are equal. Card
  // errors differ in their prefix: Verify says "the card", Usable names the file. A card that
  // cannot be opened is reported as missing, even when a folder has its name.
  const Case cases[] = {
      {"all good", 8192, 8192, goodCard, "", ""},
      {"16K boot ROM", 16384, 8192, goodCard, "nextboot.rom is 16384 bytes, not the 8192 of an 8K ROM",
       "nextboot.rom is 16384 bytes, not the 8192 of an 8K ROM"},
      {"no DivMMC ROM", 8192, 0, goodCard, "enNxtmmc.rom is missing", "enNxtmmc.rom is missing"},
      {"no card", 8192, 8192, nullptr, "next-card.img is missing", "next-card.img is missing"},
      {"card is a folder", 8192, 8192, [](const std::string& p) { std::filesystem::create_directory(p); },
       "next-card.img is missing", "next-card.img is missing"},
      {"card of zeros", 8192, 8192, [](const std::string& p) { ASSERT_TRUE(CreateImage(p, 4096)); },
       "the card: the image has no partition table", "next-card.img: the image has no partition table"},
      {"card in use, timing changed", 8192, 8192,
       [](const std::string& p) {
         auto img = CreateImage(p, kImageBytes);
         ASSERT_TRUE(img);
         // Only this case splits the two: Verify reads config.ini and refuses timing=2, while
         // Usable does not look at that file and passes the card.
         buildInto(**img, bootTree("timing=2\n"));
       },
       std::string(kNoTiming), ""},
      {"card without firmware", 8192, 8192,
       [](const std::string& p) {
         auto img = CreateImage(p, kImageBytes);
         ASSERT_TRUE(img);
         buildInto(**img, bootTree("timing=0\n", 0));
       },
       "the card has no TBBLUE.FW, the firmware", "next-card.img has no TBBLUE.FW, the firmware"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(c.bootROM, c.divMMCROM, c.card);
    auto v = Verify(f.dir.Path());
    auto u = Usable(f.dir.Path());
    EXPECT_EQ(v ? std::string() : v.error().Message(), c.verifyErr);
    EXPECT_EQ(u ? std::string() : u.error().Message(), c.usableErr);
  }
}

TEST(Checks, FilesOfAFolderArePresentWhenNoneIsAFolder) {
  tarvo::test::TempDir dir("nextfiles");
  const Files f = In(dir.Path());
  EXPECT_EQ(f.Dir, dir.Path());
  EXPECT_EQ(f.BootROM, dir / "nextboot.rom");
  EXPECT_EQ(f.DivMMCROM, dir / "enNxtmmc.rom");
  EXPECT_EQ(f.Card, dir / "next-card.img");
  EXPECT_FALSE(f.Present());
  // One byte will do for each file, because Present asks only whether the paths exist and are not
  // folders; the 8192 bytes are a matter for checkROMs.
  dir.Write("nextboot.rom", "x");
  dir.Write("enNxtmmc.rom", "x");
  std::filesystem::create_directory(f.Card);
  EXPECT_FALSE(f.Present());
  std::filesystem::remove(f.Card);
  dir.Write("next-card.img", "x");
  EXPECT_TRUE(f.Present());
}

TEST(Checks, TheDefaultFolderIsInTheUsersConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;
    std::string err;
  };
  // The values are passed as arguments, so the test need not touch the environment. An empty
  // XDG_CONFIG_HOME counts as unset and falls back to .config in the home folder, but a relative
  // one is an error even with a good HOME.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/tarvo/next", ""},
      {"", "/home/u", "/home/u/.config/tarvo/next", ""},
      {nullptr, "/home/u", "/home/u/.config/tarvo/next", ""},
      {"relative", "/home/u", "", "path in $XDG_CONFIG_HOME is relative"},
      {nullptr, nullptr, "", "neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const auto& c : cases) {
    auto r = detail::defaultDirFrom(c.xdg, c.home);
    EXPECT_EQ(r ? *r : r.error().Message(), c.err.empty() ? c.want : c.err);
  }
}

}  // namespace
}  // namespace nextcard
