/*
 * Tests the flash timing, the bitmap address formula and the loading of screen files. Time is
 * passed in as offsets from the screen's own last flip, so no test sleeps. The file tests fill the
 * shadow with marker bytes first, which shows what a load replaced and what it left alone.
 */
#include "app/machine/screen.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(Screen, FlashPhase) {
  struct Case {
    const char* name;
    bool enabled;
    std::chrono::milliseconds after;
    bool flipped;
  };
  const Case cases[] = {
      {"319 ms", true, 319ms, false},
      {"320 ms", true, 320ms, true},
      {"disabled", false, 5000ms, false},
  };
  for (const Case& c : cases) {
    SpectrumScreen s;
    s.flashEnabled = c.enabled;
    // The constructor stamps this from the real clock, so the case's delay is measured from the
    // value the screen holds.
    const auto start = s.lastFlashTime;
    s.updateFlashAt(start + c.after);
    EXPECT_EQ(s.flashTickTock, c.flipped) << c.name;
    // A call that does not flip must leave the time alone; otherwise frequent calls would keep
    // postponing the flip.
    EXPECT_EQ(s.lastFlashTime, c.flipped ? start + c.after : start) << c.name;
  }
}

TEST(Screen, FlashCountsFromTheLastFlip) {
  SpectrumScreen s;
  const auto t0 = s.lastFlashTime;
  s.updateFlashAt(t0 + 400ms);
  s.updateFlashAt(t0 + 700ms);  // 300 ms after the flip
  EXPECT_TRUE(s.flashTickTock);
  // 720 - 400 is exactly 320 ms, so the phase flips back. Counting from t0 in steps of 320 would
  // have flipped at 640 already.
  s.updateFlashAt(t0 + 720ms);
  EXPECT_FALSE(s.flashTickTock);
}

TEST(Screen, BitmapOffsets) {
  struct Case {
    int y, column, offset;
  };
  // Row 191, column 31 is the last byte: 2048*2 + 256*7 + 32*7 + 31 = 6143.
  const Case cases[] = {{0, 0, 0}, {1, 0, 256}, {8, 0, 32}, {64, 0, 2048}, {191, 31, 6143}, {7, 1, 1793}};
  for (const Case& c : cases) EXPECT_EQ(screenBitmapOffset(c.y, c.column), c.offset) << c.y << "," << c.column;
}

class ScreenFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<u8>& bytes) { return dir.Write(name, bytes); }
  test::TempDir dir{"screen"};
};

TEST_F(ScreenFile, Loads) {
  struct Case {
    size_t size;
    bool attributesReplaced;
  };
  // 6144 ends right at the bitmap, 7000 has 88 bytes too many, and 100 stops inside the bitmap.
  const Case cases[] = {{6144, false}, {6912, true}, {7000, true}, {100, false}};
  for (const Case& c : cases) {
    SpectrumScreen s;
    s.bitmap.fill(0x11);
    s.attributes.fill(0x22);
    std::vector<u8> bytes(c.size);
    // The pattern gives 99, 119, 120 and 134 at the positions checked, none equal to the fills
    // 0x11 (17) and 0x22 (34).
    for (size_t i = 0; i < c.size; i++) bytes[i] = static_cast<u8>(i % 251);
    ASSERT_TRUE(s.LoadFromFile(write("s.scr", bytes))) << c.size;
    const size_t inBitmap = std::min<size_t>(c.size, 6144);
    EXPECT_EQ(s.bitmap[inBitmap - 1], bytes[inBitmap - 1]) << c.size;
    if (inBitmap < 6144) {
      EXPECT_EQ(s.bitmap[inBitmap], 0x11) << c.size;
    }
    EXPECT_EQ(s.attributes[0], c.attributesReplaced ? bytes[6144] : 0x22) << c.size;
    EXPECT_EQ(s.attributes[767], c.attributesReplaced ? bytes[6911] : 0x22) << c.size;
  }
}

TEST_F(ScreenFile, MissingFileChangesNothing) {
  SpectrumScreen s;
  s.bitmap.fill(0x11);
  auto r = s.LoadFromFile(dir / "none.scr");
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotExist));
  EXPECT_EQ(s.bitmap[0], 0x11);
}

TEST_F(ScreenFile, FoldersAndOversizedFilesChangeNothing) {
  const std::string big = write("big.scr", std::vector<u8>(kMaxSCRFileBytes + 1, 0x33));
  const std::pair<std::string, std::string> cases[] = {
      {dir.Path(), "open " + dir.Path() + ": is a directory"},
      {big, "read " + big + ": the file is 12290 bytes, more than the 12289 accepted"},
  };
  for (const auto& [path, err] : cases) {
    SpectrumScreen s;
    s.bitmap.fill(0x11);
    auto r = s.LoadFromFile(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), err);
    EXPECT_EQ(s.bitmap[0], 0x11);
  }
}

}  // namespace
}  // namespace tarvo
