/*
 * Checks how TZX images become the tape player's pulse list, data blocks, block boundaries and
 * stop points, and where playback halts on them. Each test assembles an image from block builders,
 * loads it into a fresh player on a machine of its own, and compares the tape state with
 * hand-worked values. The stop tests also play the tape in fixed steps until it stops itself, then
 * look at the position reached. Failed loads are checked by their exact message and by what stays
 * loaded.
 */
#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "base/log_capture_testing.hpp"
#include "pkg/tap/tap.hpp"
#include "pkg/tzx/tzx_testing.hpp"

namespace tarvo {
namespace {

using namespace tzx::testing;

// The machine must be declared before the tape: members initialise in declaration order, and the
// reference is bound to what InstallTape returns for *m.
struct Player {
  std::unique_ptr<Tarvo> m;
  TapePlayer& tape;
  explicit Player(std::unique_ptr<Tarvo> machine = NewTarvo(kAudioBackendSilent))
      : m(std::move(machine)), tape(InstallTape(*m)) {
    tape.SetMode(kTapeAccurate);
  }
  // Plays in steps of t until the tape stops itself.
  void playUntilStopped(int t) {
    tape.st.Loaded = true;
    tape.Play();
    // The step limit makes a tape that never stops fail the caller's position check instead of
    // hanging. Position is not reset here, so a second call carries on from where the tape halted.
    for (int i = 0; i < 100000 && tape.Playing(); i++) tape.Tick(t);
  }
};

// A standard header block as stored: flag, 17 bytes, checksum.
std::vector<u8> headerBytes() {
  const std::vector<u8> tapBlock = tap::headerBlock(3, tap::sinclairName("code"), 6912, 16384, 0);
  // Skips the two length bytes that a TAP image puts before each block, because a TZX block
  // carries its own length field.
  return {tapBlock.begin() + 2, tapBlock.end()};
}

TEST(TZXLoad, StandardBlockPlaysAsInATAP) {
  const std::vector<u8> data = headerBytes();
  ASSERT_EQ(data.size(), 19U);
  // The TAP length prefix, low byte first: 19 bytes follow.
  std::vector<u8> tapImage{19, 0};
  tapImage.insert(tapImage.end(), data.begin(), data.end());
  Player tap, tzx;
  ASSERT_TRUE(tap.tape.loadTAP(tapImage));
  ASSERT_TRUE(tzx.tape.loadTZX(Image({Standard(1000, data)})));
  // Equal lists also show that a pause of 1000 ms gives the same gap as the one the TAP loader
  // adds.
  EXPECT_EQ(tzx.tape.st.Pulses, tap.tape.st.Pulses);
  ASSERT_EQ(tzx.tape.st.Blocks.size(), 1U);
  EXPECT_TRUE(tzx.tape.st.Blocks[0].IsHeader);
  EXPECT_EQ(tzx.tape.st.Blocks[0].HeaderName, "code");
  EXPECT_EQ(tzx.tape.st.Blocks[0].Data, data);
  EXPECT_EQ(tzx.tape.st.BlockBoundaries, std::vector<int>{0});

  // Pause 0: the next block's pulses follow with no gap.
  Player noGap;
  ASSERT_TRUE(noGap.tape.loadTZX(Image({Standard(0, data), Tone(100, 1)})));
  std::vector<int> want = TapePlayer::genPulses(data);
  const int second = static_cast<int>(want.size());
  want.push_back(100);
  EXPECT_EQ(noGap.tape.st.Pulses, want);
  EXPECT_EQ(noGap.tape.st.BlockBoundaries, (std::vector<int>{0, second}));
  // The tone gets a boundary but no blockPulses entry, since only blocks with data have one. The
  // end is exclusive, so it equals the index of the tone's pulse.
  ASSERT_EQ(noGap.tape.st.blockPulses.size(), 1U);
  EXPECT_EQ(noGap.tape.st.blockPulses[0].end, second);
}

TEST(TZXLoad, RawAndCustomPulses) {
  std::vector<u8> turbo{0x11};
  // In order: pilot pulse, two syncs, zero bit, one bit, pilot length. Then come the bits used in
  // the last byte (2), the pause (0), a three-byte data length (1) and the data. Of 0x80 only the
  // top bits 1 and 0 play, giving 1600, 1600, 800, 800.
  for (u16 f : {300, 10, 20, 800, 1600, 2}) put(turbo, f, 2);
  turbo.push_back(2);
  put(turbo, 0, 2);
  put(turbo, 1, 3);
  turbo.push_back(0x80);
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::vector<int> pulses;
    std::size_t blocks;
    std::vector<int> boundaries;
  } cases[] = {
      {"tone and pulse run", Image({Tone(1000, 3), PulseRun({500, 600})}), {1000, 1000, 1000, 500, 600}, 0, {0, 3}},
      {"pure data, 8 bits",
       Image({PureData(800, 1600, 8, 0, {0xA5})}),
       {1600, 1600, 800, 800, 1600, 1600, 800, 800, 800, 800, 1600, 1600, 800, 800, 1600, 1600},
       1,
       {0}},
      {"pure data, 3 bits", Image({PureData(800, 1600, 3, 0, {0xA5})}), {1600, 1600, 800, 800, 1600, 1600}, 1, {0}},
      {"pure data, last byte 0 bits",
       Image({PureData(800, 1600, 0, 0, {0xFF, 0xFF})}),
       std::vector<int>(16, 1600),
       1,
       {0}},
      {"turbo: pilot, syncs, two bits", Image({turbo}), {300, 300, 10, 20, 1600, 1600, 800, 800}, 1, {0}},
  };
  // Bits play from the highest down, two equal pulses each, so 3 bits of 0xA5 (1, 0, 1) make six
  // pulses. With 0 bits in the last byte, only the first 0xFF sounds: 16 pulses.
  for (const auto& c : cases) {
    Player p;
    ASSERT_TRUE(p.tape.loadTZX(c.image)) << c.name;
    EXPECT_EQ(p.tape.st.Pulses, c.pulses) << c.name;
    EXPECT_EQ(p.tape.st.Blocks.size(), c.blocks) << c.name;
    EXPECT_EQ(p.tape.st.BlockBoundaries, c.boundaries) << c.name;
  }
}

TEST(TZXLoad, BlocksThatAddNothing) {
  std::vector<u8> recording{0x15, 79, 0, 0, 0, 8, 1, 0, 0, 0xF0};
  std::vector<u8> generalized{0x19, 14, 0, 0, 0};
  generalized.insert(generalized.end(), 14, 0);
  const std::vector<std::vector<u8>> quiet = {{0x21, 1, 'g'},
                                              {0x22},
                                              Text({'t'}),
                                              {0x32, 0, 0},
                                              recording,
                                              CSW(44100, 1, {10, 20}),
                                              generalized,
                                              {0x2B, 1, 0, 0, 0, 1},
                                              {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  // The tone comes first so that a stray pulse or boundary from the quiet block would show up
  // against known values. The load must also succeed, so the decoder has to step over each body by
  // its right length.
  for (const auto& q : quiet) {
    Player p;
    ASSERT_TRUE(p.tape.loadTZX(Image({Tone(10, 2), q}))) << int{q[0]};
    EXPECT_EQ(p.tape.st.Pulses, (std::vector<int>{10, 10})) << int{q[0]};
    EXPECT_TRUE(p.tape.st.Blocks.empty()) << int{q[0]};
    EXPECT_EQ(p.tape.st.BlockBoundaries, std::vector<int>{0}) << int{q[0]};
  }
}

TEST(TZXLoad, StopBlockHaltsAfterASecondAndPlayGoesOn) {
  test::LogCapture log;
  Player p;
  ASSERT_TRUE(p.tape.loadTZX(Image({Tone(1000, 2), Pause(0), Tone(500, 4)})));
  TapeState& st = p.tape.st;
  // The gap: one second, then the zero-length pulse that ends it.
  EXPECT_EQ(st.Pulses, (std::vector<int>{1000, 1000, 3'500'000, 0, 500, 500, 500, 500}));
  // The stop sits on the zero-length pulse at index 3, after the gap, so the full second plays
  // before the halt. Position then reads 4, the first pulse of the next tone.
  EXPECT_EQ(st.StopPoints, std::set<int>{3});
  EXPECT_EQ(st.BlockBoundaries, (std::vector<int>{0, 2, 4}));
  p.playUntilStopped(1000);
  EXPECT_FALSE(st.Playing);
  EXPECT_EQ(st.Position, 4);
  p.playUntilStopped(100);
  EXPECT_EQ(st.Position, 8);
}

// The 0x2A block adds no pulses and marks the index where the next block begins. The mark is
// recorded on both models, and the model matters only during play. The marked pulse at index 2
// still plays, hence 3. With nothing after the mark, the tape simply ends at 2.
TEST(TZXLoad, StopIn48KMode) {
  const RomFolder roms;
  struct Case {
    std::string name;
    std::string model;
    std::vector<u8> image;
    int stoppedAt;
  } cases[] = {
      {"48K stops after the next block's first pulse", "48k", Image({Tone(1000, 2), {0x2A, 0, 0, 0, 0}, Tone(700, 3)}),
       3},
      {"128K plays on", "128k", Image({Tone(1000, 2), {0x2A, 0, 0, 0, 0}, Tone(700, 3)}), 5},
      {"last on the tape", "48k", Image({Tone(1000, 2), {0x2A, 0, 0, 0, 0}}), 2},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    Player p(ModelMachine(roms, c.model));
    ASSERT_TRUE(p.tape.loadTZX(c.image)) << c.name;
    EXPECT_EQ(p.tape.st.StopPointsIf48K, std::set<int>{2}) << c.name;
    p.playUntilStopped(100);
    EXPECT_EQ(p.tape.st.Position, c.stoppedAt) << c.name;
  }
}

TEST(TZXLoad, PartialLoads) {
  // Each such block takes 24 bytes: id, two for the pause, two for the length and 19 of data.
  // After the 10-byte TZX header, two of them put the unknown id at offset 58.
  const std::vector<u8> good = Standard(0, headerBytes());
  // An unknown id keeps the blocks before it, but a truncated block leaves none, not even the good
  // one ahead of it. The looped tone would need over four thousand million pulses, and is refused
  // by counting before the list is built.
  struct Case {
    std::string name;
    std::vector<u8> image;
    std::size_t blocks;
    std::string error;
  } cases[] = {
      {"unknown id", Image({good, good, {0x40, 0}}), 2,
       "TZX file loaded partially (2 block(s)): unsupported TZX block id 0x40 at offset 58"},
      {"truncated", Image({good, {0x10, 0, 0, 9, 0, 1}}), 0,
       "TZX file loaded partially (0 block(s)): truncated 0x10 block data"},
      {"too many pulses", Image({LoopStart(0xFFFF), Tone(1, 0xFFFF), LoopEnd()}), 0,
       "TZX file loaded partially (0 block(s)): TZX tape needs more than 33554432 pulses"},
  };
  for (const auto& c : cases) {
    Player p;
    auto ok = p.tape.loadTZX(c.image);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error().Message(), c.error) << c.name;
    EXPECT_EQ(p.tape.st.Blocks.size(), c.blocks) << c.name;
    // Blocks and blockPulses must stay the same length, also after a failed load, as each data
    // block adds one entry to both.
    EXPECT_EQ(p.tape.st.blockPulses.size(), c.blocks) << c.name;
    if (c.blocks == 0) {
      EXPECT_TRUE(p.tape.st.Pulses.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvo
