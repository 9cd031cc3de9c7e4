/*
 * Runs the setup code on made-up cards and archives in temporary folders. The Rebuild tests build
 * a card in memory, rebuild it into a file and read that file back through OpenImage, Open and
 * ReadFile. The Distribution tests share one source card, made once for the suite, and pack it
 * into zips that FromZip or Setup takes apart. Where Setup is called, a test server records the
 * requests, which shows what was downloaded and what was not. Error messages are compared as text,
 * so rewording one in the code means changing it here too.
 */
#include "pkg/nextcard/setup.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"
#include "pkg/nextcard/setup_testing.hpp"

namespace nextcard {
namespace {

namespace fs = std::filesystem;
using tarvo::test::TempDir;

// A file that cannot be opened gives an empty vector, which fails the comparison with the expected
// bytes.
std::vector<u8> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
std::string text(const std::vector<u8>& b) { return {b.begin(), b.end()}; }
std::vector<u8> rom(size_t n, u8 fill) { return std::vector<u8>(n, fill); }

// A rebuilt card's content at path, read back.
std::vector<u8> fileOnCard(const std::string& card, std::string_view path) {
  auto img = OpenImage(card);
  EXPECT_TRUE(img);
  auto vol = Open(**img);
  EXPECT_TRUE(vol);
  const Node* n = vol->Root.Find(path);
  // A missing path and a failed read both come back empty, so a test can only tell success by
  // comparing with content that is not empty.
  if (!n) return {};
  auto bytes = vol->ReadFile(*n);
  return bytes ? *bytes : std::vector<u8>{};
}

struct RebuildCase {
  // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
  const char* name;
  std::string config;
  std::string want;  // the new config.ini, or the error
  bool ok;
};

class Rebuilds : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuilds, SetTheOneTimingLineToZero) {
  const RebuildCase& c = GetParam();
  TempDir dir("rebuild");
  test::MemImage img(kOwnCardBytes);
  Node root = test::DistributionRoot(c.config);
  // The source card has one volume that starts at kNewCardStart and takes every sector after it,
  // hence the total sector count less the start.
  ASSERT_TRUE(Build(img, NewMBR(kOwnCardBytes), kNewCardStart,
                    static_cast<u32>(kOwnCardBytes / kSectorBytes - kNewCardStart), root, nullptr, nullptr));
  const std::string out = dir.Path() + "/card.img";
  // Passes no progress function, so this also covers the guards against calling an empty one.
  auto r = Rebuild(fetch::CancelToken(), img, static_cast<i64>(kOwnCardBytes), out, nullptr);
  if (!c.ok) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    return;
  }
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(text(fileOnCard(out, "machines/next/config.ini")), c.want);
  std::vector<u8> twice = test::ZX81ROM();
  // A separate copy is needed because a vector must not be given its own range to insert.
  const std::vector<u8> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(fileOnCard(out, "machines/next/zx81.rom"), twice);
  auto card = OpenImage(out);
  ASSERT_TRUE(card);
  // The distribution's sector 0 (signature and partition table) is kept.
  std::array<u8, kSectorBytes> a{}, b{};
  // Compares the first sector as raw bytes, which reading files through the volume would not
  // cover.
  ASSERT_TRUE(img.ReadAt(a, 0));
  ASSERT_TRUE((*card)->ReadAt(b, 0));
  EXPECT_EQ(a, b);
}

// The same message stands for no timing line and for more than one.
const char kNoLine[] = "config.ini on the card does not have exactly one timing line";

// The rows cover a match in another case with text after it, a match on the very first line with
// its line ending kept, two lines that count as 2 replacements, and a commented line that counts
// as 0.
INSTANTIATE_TEST_SUITE_P(Table, Rebuilds,
                         ::testing::Values(RebuildCase{"Timing3", "a=1\nTiming=3 ; why\nb=2\n",
                                                       "a=1\ntiming=0 ; why\nb=2\n", true},
                                           RebuildCase{"FirstLine", "timing=12\r\n", "timing=0\r\n", true},
                                           RebuildCase{"TwoLines", "timing=1\nTIMING=2\n", kNoLine, false},
                                           RebuildCase{"None", "scandoubler=1\n# timing=1\n", kNoLine, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rebuild, AZX81ROMOfAnotherSizeIsCopiedUnchanged) {
  TempDir dir("rebuild");
  test::MemImage img(kOwnCardBytes);
  Node root = test::DistributionRoot();
  // 8192 bytes is not the 16384 that Rebuild doubles, so the file has to come out at its old
  // length and content.
  root.Find("machines/next/zx81.rom")->SetData(rom(8192, 0x5A));
  ASSERT_TRUE(Build(img, NewMBR(kOwnCardBytes), kNewCardStart,
                    static_cast<u32>(kOwnCardBytes / kSectorBytes - kNewCardStart), root, nullptr, nullptr));
  ASSERT_TRUE(Rebuild(fetch::CancelToken(), img, static_cast<i64>(kOwnCardBytes), dir.Path() + "/c.img", nullptr));
  EXPECT_EQ(fileOnCard(dir.Path() + "/c.img", "machines/next/zx81.rom"), rom(8192, 0x5A));
}

// The rebuilt card keeps the distribution card's label; one without a label
// gets the program's.
TEST(Rebuild, TheCardKeepsTheDistributionsLabelOrGetsNext) {
  // The given label goes to Build as its last argument; want is what the rebuilt volume must
  // report. The first label is padded with spaces to eleven characters.
  const struct {
    const char* name;
    VolumeLabel given, want;
  } cases[] = {
      {"labelled", test::Short11("TBBLUE     "), test::Short11("TBBLUE     ")},
      {"without a label", kNoLabel, kNextLabel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("rebuild");
    test::MemImage img(kOwnCardBytes);
    Node root = test::DistributionRoot();
    ASSERT_TRUE(Build(img, NewMBR(kOwnCardBytes), kNewCardStart,
                      static_cast<u32>(kOwnCardBytes / kSectorBytes - kNewCardStart), root, nullptr, nullptr, c.given));
    const std::string out = dir.Path() + "/c.img";
    ASSERT_TRUE(Rebuild(fetch::CancelToken(), img, static_cast<i64>(kOwnCardBytes), out, nullptr));
    auto card = OpenImage(out);
    ASSERT_TRUE(card);
    auto vol = Open(**card);
    ASSERT_TRUE(vol) << vol.error().Message();
    EXPECT_EQ(vol->Label, c.want);
  }
}

// One distribution card for the whole suite: making it takes a moment.
class Distribution : public ::testing::Test {
 protected:
  // gtest runs this once, before the first test of the suite. The tests only pack the card into
  // their zips, so sharing it keeps them independent.
  static void SetUpTestSuite() {
    work_ = std::make_unique<TempDir>("distribution");
    card_ = work_->Path() + "/tbblue.img";
    test::DistributionCard(card_);
  }
  // Waits for the last test, since the file that card_ names lies in this folder.
  static void TearDownTestSuite() { work_.reset(); }
  static std::string card_;
  static std::unique_ptr<TempDir> work_;
  // Each test gets its own fixture object and so its own folder. This must stay above zip_, whose
  // initialiser calls dir_.Path(): members are initialised in the order they are declared.
  TempDir dir_{"setup"};
  std::string zip_ = dir_.Path() + "/distribution.zip";
};
std::string Distribution::card_;
std::unique_ptr<TempDir> Distribution::work_;

TEST_F(Distribution, TheLaterImageAndAnUpperCaseROMAreTakenAndTheFolderVerifies) {
  // The images are entries 0 and 2 with the ROM between them, so the test shows that the later
  // image replaces the earlier one, that letter case does not matter and that folders in the names
  // are ignored.
  test::WriteZip(
      zip_, {{"cspect/old.img", rom(4096, 1)}, {"cspect/ENNXTMMC.ROM", rom(8192, 0x33)}, {"cspect/tbblue.IMG", card_}});
  std::vector<int> stages;
  auto r = FromZip(fetch::CancelToken(), zip_, dir_.Path(), [&](Stage s, i64, i64) {
    // Progress comes many times per stage; only a change of stage is recorded. FromZip itself
    // reports just unpacking (2) and building (3).
    if (stages.empty() || stages.back() != static_cast<int>(s)) stages.push_back(static_cast<int>(s));
  });
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(stages, (std::vector<int>{2, 3}));
  EXPECT_EQ(slurp(dir_.Path() + "/enNxtmmc.rom"), rom(8192, 0x33));
  EXPECT_EQ(text(fileOnCard(dir_.Path() + "/next-card.img", "machines/next/config.ini")), "timing=0\nscandoubler=1\n");
  EXPECT_FALSE(fs::exists(dir_.Path() + "/distribution.img.part"));
  EXPECT_FALSE(fs::exists(dir_.Path() + "/next-card.img.part"));
  // FromZip does not supply the boot ROM, so the test puts one of 8192 bytes there before Verify
  // looks at the whole folder.
  std::ofstream(dir_.Path() + "/nextboot.rom", std::ios::binary).write(std::string(8192, 'b').data(), 8192);
  auto v = Verify(dir_.Path());
  EXPECT_TRUE(v) << v.error().Message();
}

TEST_F(Distribution, FsckFindsNothingToMendOnTheCardBuilt) {
  // Skipped, not failed, on a machine that lacks the tool.
  if (!tarvo::test::HaveCommands({"fsck.fat"})) GTEST_SKIP() << "dosfstools is needed (scripts/setup.sh)";
  test::WriteZip(zip_, {{"enNxtmmc.rom", rom(8192, 0x33)}, {"tbblue.img", card_}});
  ASSERT_TRUE(FromZip(fetch::CancelToken(), zip_, dir_.Path(), nullptr));
  // Comparing with an empty list makes a failure print the findings themselves.
  EXPECT_EQ(test::FsckFindings(dir_.Path() + "/next-card.img", dir_.Path() + "/part.img"), std::vector<std::string>{});
}

TEST_F(Distribution, AUsedCardIsKeptByteForByteWhenOnlyTheROMIsMissing) {
  test::WriteZip(zip_, {{"enNxtmmc.rom", rom(8192, 0x44)}, {"tbblue.img", card_}});
  // These 3000 bytes are no card image at all: FromZip goes by the file being there and does not
  // look inside.
  const std::vector<u8> used = rom(3000, 0x77);
  std::ofstream(dir_.Path() + "/next-card.img", std::ios::binary)
      .write(reinterpret_cast<const char*>(used.data()), static_cast<std::streamsize>(used.size()));
  ASSERT_TRUE(FromZip(fetch::CancelToken(), zip_, dir_.Path(), nullptr));
  EXPECT_EQ(slurp(dir_.Path() + "/next-card.img"), used);
  EXPECT_EQ(slurp(dir_.Path() + "/enNxtmmc.rom"), rom(8192, 0x44));
}

TEST_F(Distribution, ArchivesThatCannotServeAreRefusedAndChangeNothing) {
  struct Case {
    std::vector<test::ZipEntry> entries;
    std::string want;
  };
  // The sizes 8193 and 8191 lie one byte either side of a valid ROM. The 512 zero bytes are no
  // real card, but the archive is refused before any image is unpacked.
  const std::vector<Case> cases = {
      {{{"enNxtmmc.rom", rom(8193, 1)}, {"c.img", rom(512, 0)}}, "enNxtmmc.rom in the distribution is not an 8K ROM"},
      {{{"enNxtmmc.rom", rom(8191, 1)}, {"c.img", rom(512, 0)}}, "enNxtmmc.rom in the distribution is not an 8K ROM"},
      {{{"enNxtmmc.rom", rom(8192, 1)}}, "the distribution holds no card image or no enNxtmmc.rom"},
      {{{"c.img", rom(512, 0)}}, "the distribution holds no card image or no enNxtmmc.rom"},
  };
  for (const Case& c : cases) {
    // Every case writes over the same zip, and as none may leave a file behind, they can share one
    // folder.
    test::WriteZip(zip_, c.entries);
    auto r = FromZip(fetch::CancelToken(), zip_, dir_.Path(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_FALSE(fs::exists(dir_.Path() + "/enNxtmmc.rom"));
    EXPECT_FALSE(fs::exists(dir_.Path() + "/next-card.img"));
  }
  std::ofstream(zip_) << "not a zip at all";
  auto r = FromZip(fetch::CancelToken(), zip_, dir_.Path(), nullptr);
  ASSERT_FALSE(r);
  // Only the beginning is fixed, as the rest of the message comes from libarchive.
  EXPECT_TRUE(r.error().Message().starts_with("the distribution is not a zip file: ")) << r.error().Message();
}

TEST_F(Distribution, APresentBootROMIsNotDownloadedAgainAndVerifyNamesIt) {
  fetch::test::Server srv;
  // Served from a copy under another name, because zip_ is the very path Setup downloads to; the
  // check below that zip_ is gone then speaks of Setup's own file.
  test::WriteZip(zip_ + ".served", {{"enNxtmmc.rom", rom(8192, 2)}, {"tbblue.img", card_}});
  srv.Serve("/dist.zip", text(slurp(zip_ + ".served")));
  // Twice the valid size: being there is enough to prevent a download, and the wrong size comes
  // out only in Verify at the end.
  std::ofstream(dir_.Path() + "/nextboot.rom", std::ios::binary).write(std::string(16384, 'b').data(), 16384);
  auto r =
      nextcard::Setup(fetch::CancelToken(), {.Dir = dir_.Path(), .DistributionURL = srv.URL("/dist.zip")}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "nextboot.rom is 16384 bytes, not the 8192 of an 8K ROM");
  // Stops the test on a mismatch, since the next line reads the first request.
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].path, "/dist.zip");
  // The zip is removed and the card stays although Setup as a whole fails, because Verify runs
  // after both steps.
  EXPECT_FALSE(fs::exists(zip_));
  EXPECT_TRUE(fs::exists(dir_.Path() + "/next-card.img"));
}

TEST(Setup, WithoutAnAddressForAMissingFileNothingIsDownloaded) {
  TempDir dir("setup");
  fetch::test::Server srv;
  // The distribution has an address here, yet it must not be fetched: both addresses are checked
  // before the first download.
  auto r = nextcard::Setup(fetch::CancelToken(), {.Dir = dir.Path(), .DistributionURL = srv.URL("/dist.zip")}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the boot ROM: there is no address to download it from (-next-bootrom-url, or the Boot ROM field of the "
            "first-start window, names one)");
  // With the boot ROM in place its address no longer matters, so the second call gets as far as
  // the distribution's.
  std::ofstream(dir.Path() + "/nextboot.rom", std::ios::binary).write(std::string(8192, 'b').data(), 8192);
  r = nextcard::Setup(fetch::CancelToken(), {.Dir = dir.Path()}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the distribution: there is no address to download it from (-next-distribution, or the Distribution "
            "field of the first-start window, names one)");
  // Covers both calls, the first of which did name this server.
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(Setup, StageNames) {
  EXPECT_EQ(String(Stage::BootROM), "Downloading the boot ROM");
  EXPECT_EQ(String(Stage::Distribution), "Downloading the distribution");
  EXPECT_EQ(String(Stage::Unpacking), "Unpacking the card image");
  EXPECT_EQ(String(Stage::Building), "Building the SD card");
  EXPECT_EQ(String(Stage::Verifying), "Verifying");
}

}  // namespace
}  // namespace nextcard
