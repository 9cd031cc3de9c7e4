/*
 * Checks the summary record against a real four-block TAP tape loaded from a temporary file, and
 * its absence without a player or a tape. The mode test then moves the tape by writing Mode and
 * Position directly and reads the current block back.
 */
#include "app/tape/tape_summary.hpp"

#include <gtest/gtest.h>

#include "app/tape/tape.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// Two programs: four blocks (header 19 bytes, data 5 + 2 and 3 + 2 bytes).
std::vector<u8> twoPrograms() {
  std::vector<u8> image = tap::EncodeProgram("one", std::vector<u8>{1, 2, 3, 4, 5}, 10);
  const std::vector<u8> second = tap::EncodeProgram("two", std::vector<u8>{6, 7, 8}, 20);
  image.insert(image.end(), second.begin(), second.end());
  return image;
}

// The members depend on their order: the file needs the directory, the player needs the machine,
// and the constructor's body loads the path once all of them exist.
struct Loaded {
  test::TempDir dir{"summary"};
  std::string path = dir.Write("two.tap", twoPrograms());
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  Loaded() { EXPECT_TRUE(tape.LoadFile(path)); }
};

TEST(TapeSummary, NothingWithoutALoadedTape) {
  auto m = NewTarvo(kAudioBackendSilent);
  EXPECT_FALSE(tapeSummaryOf(*m));
  InstallTape(*m);
  EXPECT_FALSE(tapeSummaryOf(*m));
}

TEST(TapeSummary, CountsBlocksAndStoredBytes) {
  Loaded x;
  const auto s = tapeSummaryOf(*x.m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->file, x.path);
  EXPECT_EQ(s->blocks, 4);
  // Two headers of 19 bytes and data blocks of 7 and 5 make 50; the two length bytes before each
  // block in the file are not counted.
  EXPECT_EQ(s->bytes, 19 + 7 + 19 + 5);
  EXPECT_EQ(s->block, 1);
  EXPECT_EQ(s->lines, x.tape.GetBlockInfo());
}

TEST(TapeSummary, CurrentBlockInEveryMode) {
  Loaded x;
  const auto& bp = x.tape.st.blockPulses;
  ASSERT_EQ(bp.size(), 4u);
  // The block is counted from 1 and capped at 4: fast position 7 gives min(8, 4), and the end of
  // the pulses gives min(5, 4).
  struct Case {
    TapeMode mode;
    int position;
    int block;
  } cases[] = {
      {kTapeFast, 0, 1},
      {kTapeFast, 3, 4},
      {kTapeFast, 7, 4},  // past the last block
      {kTapeAccurate, 0, 1},
      {kTapeAccurate, bp[1].first + 3, 2},
      {kTapeTurbo, bp[2].end, 4},  // in the gap after block 3: block 4 is next
      {kTapeAccurate, static_cast<int>(x.tape.st.Pulses.size()), 4},
  };
  for (const Case& c : cases) {
    // Written directly because SetMode would convert Position to the new mode's unit.
    x.tape.st.Mode = c.mode;
    x.tape.st.Position = c.position;
    const auto s = summarizeTape(x.tape);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->block, c.block) << c.mode << " " << c.position;
  }
}

}  // namespace
}  // namespace tarvo
