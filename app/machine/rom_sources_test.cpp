/*
 * Checks the order in which ROM bytes are looked up and the wording of the errors, using files
 * written to a temporary folder against the images embedded in the build. The fixture prepares the
 * folder, and each test writes just the files that should win over, or fail beside, the embedded
 * ones.
 */
#include "app/machine/rom_sources.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "assets/roms/romset.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

class RomSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // One image from each family stands for the whole set. Skipping in SetUp also keeps the test
    // body from running, so the bodies can dereference built-in images unchecked.
    if (!BuiltInROM("rom/128-0.rom") || !BuiltInROM("rom/plus3-0.rom")) {
      GTEST_SKIP() << "the build embedded no 128K/+3 ROM images (TARVO_ROM_DIR)";
    }
    dir_ = tmp_.Path();
  }
  void write(const std::string& name, const std::vector<u8>& bytes) { tmp_.Write(name, bytes); }
  test::TempDir tmp_{"roms"};
  fs::path dir_;
};

TEST_F(RomSources, FolderFileWinsOneFileAtATime) {
  // Only bank 1 is on disk, so bank 0 has to come from the embedded set through the same folder.
  write("128-1.rom", std::vector<u8>(16384, 0xAA));
  auto bank0 = resolveROMBytes("128-0.rom", dir_.string());
  auto bank1 = resolveROMBytes("128-1.rom", dir_.string());
  ASSERT_TRUE(bank0 && bank1);
  auto builtin0 = *BuiltInROM("rom/128-0.rom");
  EXPECT_TRUE(std::equal(bank0->begin(), bank0->end(), builtin0.begin(), builtin0.end()));
  EXPECT_EQ(*bank1, std::vector<u8>(16384, 0xAA));
}

TEST_F(RomSources, SizeIsNotCheckedHere) {
  // Five bytes are no usable ROM, yet they come back as they are: judging the length is left to
  // the caller.
  write("48.rom", {1, 2, 3, 4, 5});
  auto rom = resolveROMBytes("48.rom", dir_.string());
  ASSERT_TRUE(rom.has_value());
  EXPECT_EQ(*rom, (std::vector<u8>{1, 2, 3, 4, 5}));
}

TEST_F(RomSources, MissingFolderAndMissingFiles) {
  auto fromSet = resolveROMBytes("plus3-1.rom", (dir_ / "absent").string());
  ASSERT_TRUE(fromSet.has_value());
  EXPECT_EQ(fromSet->size(), 16384u);

  // Joining the path drops the leading "./", so the message shows rom/nosuch.rom.
  auto missing = resolveROMBytes("nosuch.rom", "./rom");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "nosuch.rom: not found on disk at rom/nosuch.rom, and not in the embedded set");

  // A folder in place of the file falls back to the built-in set too.
  fs::create_directories(dir_ / "plus3-0.rom");
  EXPECT_TRUE(resolveROMBytes("plus3-0.rom", dir_.string()).has_value());
}

// A file that is there but cannot be used is named with its reason when the
// built-in set has nothing in its place.
TEST_F(RomSources, UnreadableFileWithoutABuiltInSaysWhy) {
  fs::create_directories(dir_ / "odd.rom");
  // One byte over the limit, 65537, must fail, while full.rom at exactly 65536 must load.
  write("huge.rom", std::vector<u8>(kMaxROMFileBytes + 1, 0));
  write("full.rom", std::vector<u8>(kMaxROMFileBytes, 0x5A));
  const std::string d = dir_.string();
  auto errText = [&](std::string_view name) {
    auto r = resolveROMBytes(name, d);
    return r ? std::string("read") : r.error().Message();
  };
  EXPECT_EQ(errText("odd.rom"), "odd.rom: open " + d + "/odd.rom: is a directory");
  EXPECT_EQ(errText("huge.rom"),
            "huge.rom: read " + d + "/huge.rom: the file is 65537 bytes, more than the 65536 accepted");
  // On failure value_or gives an empty vector, which makes the comparison fail instead of reading
  // a missing value.
  EXPECT_EQ(resolveROMBytes("full.rom", d).value_or(std::vector<u8>{}), std::vector<u8>(kMaxROMFileBytes, 0x5A));
}

TEST_F(RomSources, Plus3SetStopsAtTheFirstMissingBank) {
  auto set = loadPlus3Bytes(dir_.string(), "plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom");
  ASSERT_TRUE(set.has_value());
  for (const auto& bank : *set) EXPECT_EQ(bank.size(), 16384u);

  // The first two banks resolve, so the error must carry the third name.
  auto broken = loadPlus3Bytes(dir_.string(), "plus3-0.rom", "plus3-1.rom", "gone-2.rom", "plus3-3.rom");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(),
            fmt::format("gone-2.rom: not found on disk at {}/gone-2.rom, and not in the embedded set", dir_.string()));
}

}  // namespace
}  // namespace tarvo
