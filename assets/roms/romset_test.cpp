/*
 * Compares four built-in files with those on disk, byte for byte, and checks that unknown paths
 * give nothing. The comparison is skipped when the shared folder has no 48.rom.
 */
#include "assets/roms/romset.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A file that cannot be opened reads as an empty vector, which then fails the comparison with a
// non-empty image.
std::vector<u8> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(BuiltInROMs, MatchTheFilesOfTheBuildFolder) {
  const std::filesystem::path dir = std::filesystem::path(TARVO_SHARED_DIR) / "roms";
  if (!std::filesystem::exists(dir / "48.rom")) GTEST_SKIP() << "no ROM images at " << dir;
  // With ../shared/roms beside the sources the build takes the set from there.
  EXPECT_EQ(BuiltInROMFolder(), dir.string());
  struct Case {
    const char* path;
    const char* file;
    size_t size;
  };
  const Case cases[] = {
      {"rom/48.rom", "48.rom", 16384},
      {"rom/128-1.rom", "128-1.rom", 16384},
      {"rom/plus3-3.rom", "plus3-3.rom", 16384},
      {"rom/ts2068-1.rom", "ts2068-1.rom", 8192},
  };
  for (const auto& c : cases) {
    auto rom = BuiltInROM(c.path);
    ASSERT_TRUE(rom.has_value()) << c.path;
    ASSERT_EQ(rom->size(), c.size) << c.path;
    auto want = readFile(dir / c.file);
    // Both ranges are given with their ends, so a file of another length compares unequal instead
    // of being read past its end.
    EXPECT_TRUE(std::equal(rom->begin(), rom->end(), want.begin(), want.end())) << c.path;
  }
}

TEST(BuiltInROMs, UnknownPathsAreAbsent) {
  EXPECT_FALSE(BuiltInROM("rom/nosuch.rom").has_value());
  EXPECT_FALSE(BuiltInROM("48.rom").has_value());  // only under "rom/"
  EXPECT_FALSE(BuiltInROM("").has_value());
}

}  // namespace
}  // namespace tarvo
