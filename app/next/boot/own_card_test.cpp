/*
 * Checks the embedded example programs, the path of the own card and the making of empty cards,
 * the last with real files on disk. Error texts are compared whole, so a change of wording in
 * ownCardPath must be made here too.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "app/next/boot/boot_testing.hpp"
#include "app/next/boot/chain.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The examples are NEX files: the "Next" header, a version, and a start
// address in the banks the file holds.
TEST(NextExamples, AreThreeNEXProgramsInTheirOrder) {
  auto ex = nextExamples();
  ASSERT_TRUE(ex) << ex.error().Message();
  ASSERT_EQ(ex->size(), 3u);
  const char* names[] = {"gallop.nex", "fuji.nex", "orbit.nex"};
  for (size_t i = 0; i < 3; ++i) {
    const nextcard::File& f = (*ex)[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(f.Name, names[i]);
    // An ASSERT, because the header bytes read below must exist.
    ASSERT_GE(f.Data.size(), 512u + 16384u);
    EXPECT_EQ(std::string(f.Data.begin(), f.Data.begin() + 8), "NextV1.2");
    const u8 banks = f.Data[9];
    // A 512-byte header, then 16K for each bank: 3 banks would give 49664 bytes.
    EXPECT_EQ(f.Data.size(), 512u + banks * 16384u);
    // Low byte first: 0x00 then 0x80 gives 0x8000.
    const u16 pc = static_cast<u16>(f.Data[14] | f.Data[15] << 8);
    EXPECT_EQ(pc, 0x8000);
    EXPECT_EQ(f.Data[18 + 2], 1) << "bank 2, where the program starts, is in the file";
  }
}

// Takes ownCardPath through its three outcomes: nothing found, files found but unusable, and a
// usable folder.
TEST(OwnCardPath, SaysWhyThereIsNone) {
  test::EmptySearch search;
  auto none = ownCardPath("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "the Next's boot files were not found: get them first (the GUI offers to when the Next is chosen; "
            "-next-firmware setup does it from the command line)");
  const std::string bad = search.dir() / "bad";
  test::writeBootFiles(bad, test::markerBootROM(10));
  auto unusable = ownCardPath(bad);
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().Message(),
            "the Next's boot files cannot be used (" + bad + ": nextboot.rom is 10 bytes, not the 8192 of an 8K ROM)");
  const std::string good = search.dir() / "good";
  test::writeBootFiles(good);
  // With value_or a failure shows up as a mismatch with an empty string.
  EXPECT_EQ(ownCardPath(good).value_or(""), good + "/tarvo-card.img");
}

TEST(NewEmptyCard, AddsImgOnlyToANameWithoutExtension) {
  test::TempDir dir("own");
  // The folder's own dot must not be taken for the card's extension.
  fs::create_directory(dir / "dir.d");
  struct Case {
    std::string given, used;
  };
  const Case cases[] = {
      {dir / "mycard", dir / "mycard.img"},
      {dir / "my.card", dir / "my.card"},
      {dir / "dir.d/card", dir / "dir.d/card.img"},
  };
  for (const Case& c : cases) {
    auto made = newEmptyCard(c.given, static_cast<i64>(nextcard::kOwnCardBytes));
    ASSERT_TRUE(made) << made.error().Message();
    EXPECT_EQ(*made, c.used);
    // Looks the file up under the expected name, so the returned path alone cannot satisfy the
    // test.
    auto id = nextcard::IdentityOfFile(c.used);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->Size, static_cast<i64>(nextcard::kOwnCardBytes));
  }
}

}  // namespace
}  // namespace tarvo
