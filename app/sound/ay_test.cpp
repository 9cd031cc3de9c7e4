#include "app/sound/ay.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// At the chip's own clock rate every output sample is the mixed level of
// exactly one chip clock.
constexpr int kOneClockPerSample = static_cast<int>(kAYClock);

// The 4-bit level whose table value / 3 is v (channel A alone sounding).
int levelOf(float v) {
  for (int l = 0; l < 16; ++l) {
    if (std::fabs(ayVolumeTable[l] / 3.0f - v) < 1e-6f) return l;
  }
  return -1;
}

TEST(AYChip, RegistersKeepTheirMaskedBits) {
  const u8 kMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
  AYChip ay;
  for (u8 r = 0; r < 16; ++r) ay.WriteRegister(r, 0xFF);
  for (u8 r = 0; r < 16; ++r) EXPECT_EQ(ay.Registers()[r], kMask[r]) << "register " << int(r);

  AYChip other;
  other.WriteRegister(16, 0x55);
  other.WriteRegister(255, 0x55);
  std::array<u8, 16> fresh{};
  fresh[7] = 0xFF;
  EXPECT_EQ(other.Registers(), fresh);
}

// Envelope levels after 0, 1, 2, ... steps, channel A following the envelope
// with tone and noise off (the channel sounds on every clock).
std::vector<int> envelopeLevels(u8 shape, int steps) {
  AYChip ay;
  ay.WriteRegister(8, 0x10);
  ay.WriteRegister(11, 1);  // one step every 16 clocks
  ay.WriteRegister(13, shape);
  const std::vector<float> s = ay.GenerateN(steps * 16, kOneClockPerSample);
  std::vector<int> out;
  for (int j = 0; j < steps; ++j) out.push_back(levelOf(s[16 * j]));  // clock 16j+1: after j steps
  return out;
}

std::vector<int> ramp(int from, int to) {
  std::vector<int> r;
  for (int v = from;; v += from < to ? 1 : -1) {
    r.push_back(v);
    if (v == to) break;
  }
  return r;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

TEST(AYChip, EnvelopeShapesFollowTheDataSheet) {
  const std::vector<int> still0(8, 0), still15(8, 15);
  struct Case {
    u8 shape;
    std::vector<int> levels;
  };
  const Case kCases[] = {
      {0, join({ramp(15, 0), still0})},        // \___
      {4, join({ramp(0, 15), still0})},        // /___
      {8, join({ramp(15, 0), ramp(15, 8)})},   // \\\\ .
      {10, join({ramp(15, 0), ramp(0, 8)})},   // \/\/ (ends last two steps)
      {11, join({ramp(15, 0), still15})},      // \"""
      {13, join({ramp(0, 15), still15})},      // /"""
      {14, join({ramp(0, 15), ramp(15, 8)})},  // /\/\ .
      {15, join({ramp(0, 15), still0})},       // /___
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(envelopeLevels(c.shape, static_cast<int>(c.levels.size())), c.levels) << "shape " << int(c.shape);
  }
}

// Lengths of the runs of equal samples, without the first (partial) run.
std::vector<std::size_t> runLengths(const std::vector<float>& s) {
  std::vector<std::size_t> runs;
  std::size_t start = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != s[i - 1]) {
      if (start != 0) runs.push_back(i - start);
      start = i;
    }
  }
  return runs;
}

TEST(AYChip, TonePeriodSetsTheHalfPeriodInClocks) {
  struct Case {
    u16 period;
    std::size_t halfPeriodClocks;  // 8 clocks per period unit; 0 counts as 1
  };
  const Case kCases[] = {{0, 8}, {1, 8}, {5, 40}, {0x123, 0x123 * 8}, {0xFFF, 0xFFF * 8}};
  for (const Case& c : kCases) {
    AYChip ay;
    ay.WriteRegister(0, c.period & 0xFF);
    ay.WriteRegister(1, c.period >> 8);
    ay.WriteRegister(7, 0x3E);  // tone A on, noise off everywhere
    ay.WriteRegister(8, 15);
    const std::vector<float> s = ay.GenerateN(static_cast<int>(c.halfPeriodClocks * 7), kOneClockPerSample);
    const auto runs = runLengths(s);
    ASSERT_GE(runs.size(), 4u) << "period " << c.period;
    for (std::size_t r : runs) EXPECT_EQ(r, c.halfPeriodClocks) << "period " << c.period;
    EXPECT_FLOAT_EQ(*std::max_element(s.begin(), s.end()), 1.0f / 3);
    EXPECT_FLOAT_EQ(*std::min_element(s.begin(), s.end()), 0.0f);
  }
}

TEST(AYChip, NoiseIsAMaximalSeventeenBitSequence) {
  constexpr int kPeriod = (1 << 17) - 1;
  AYChip ay;
  ay.WriteRegister(6, 1);     // one shift every 16 clocks
  ay.WriteRegister(7, 0x37);  // noise A on, tones off
  ay.WriteRegister(8, 15);
  const std::vector<float> s = ay.GenerateN((kPeriod + 64) * 16, kOneClockPerSample);
  auto bit = [&](int shift) { return s[static_cast<std::size_t>(16 * shift + 15)] > 0; };  // after shift+1 shifts
  int ones = 0;
  for (int k = 0; k < kPeriod; ++k) ones += bit(k);
  EXPECT_EQ(ones, 1 << 16);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(bit(k), bit(k + kPeriod)) << k;
}

TEST(AYChip, AveragesTheClocksOfEachSample) {
  AYChip ay;
  ay.WriteRegister(7, 0x3E);
  ay.WriteRegister(8, 15);
  ay.WriteRegister(0, 1);  // tone A: 8 clocks low, 8 high
  // Two samples of 8 clocks each: all low, then all high.
  const auto s = ay.GenerateN(3, kOneClockPerSample / 8);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0], (7 * 0 + 1 * 1.0f / 3) / 8);  // flips high on its 8th clock
  EXPECT_FLOAT_EQ(s[1], (7 * 1.0f / 3 + 0) / 8);      // and low again on the 16th
  EXPECT_TRUE(ay.GenerateN(-1, 44100).empty());
}

TEST(AYChip, ResetSilencesAndRestoresTheMixer) {
  AYChip ay;
  const u8 setup[][2] = {{0, 3}, {7, 0x38}, {8, 15}, {9, 0x1F}, {10, 12}, {11, 2}, {13, 14}, {6, 4}};
  for (auto [r, v] : setup) ay.WriteRegister(r, v);
  const auto before = ay.GenerateN(200, 44100);
  ASSERT_GT(*std::max_element(before.begin(), before.end()), 0.0f);
  ay.Reset();
  EXPECT_EQ(ay.GenerateN(1, 44100).at(0), 0.0f);
  std::array<u8, 16> fresh{};
  fresh[7] = 0xFF;
  EXPECT_EQ(ay.Registers(), fresh);
}

}  // namespace
}  // namespace tarvo
