/*
 * Checks the border arithmetic with plain numbers, without a window or a texture. One table covers
 * how texture rows map to beam lines, another how timed colour changes become bands, and a last
 * test covers the colour before the first change. The row mappings below are the expected results
 * of the first table and inputs to the others.
 */
#include "app/display/border_stripes.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Not zero, so that a change can be stamped before the origin and times must be taken relative to
// it.
constexpr u64 kOrigin = 500000;

// The standard renderer's bordered picture: 256 rows, the picture from row 32.
constexpr BorderRows kRows48{32, 1};     // 48K: picture from line 64
constexpr BorderRows kRows128{31, 1};    // 128K class: picture from line 63
constexpr BorderRows kRowsTS2068{8, 1};  // TS2068: picture from line 40

TEST(BorderStripes, RowsOfTheTexture) {
  const struct {
    const char* name;
    BeamTiming beam;
    double pictureTop, screenH, borderedH;
    int textureH;
    BorderRows rows;
  } cases[] = {
      {"48K, standard picture", {224, 64}, 32, 192, 256, 256, kRows48},
      {"128K, standard picture", {228, 63}, 32, 192, 256, 256, kRows128},
      {"TS2068, standard picture", {224, 40}, 32, 192, 256, 256, kRowsTS2068},
      {"48K, hi-colour picture (24 rows above)", {224, 64}, 24, 192, 248, 248, {40, 1}},
      {"a texture made for 256 rows under a 248-row picture", {224, 64}, 24, 192, 248, 256, {40, 248.0 / 256}},
      {"a texture of twice the rows", {228, 63}, 32, 192, 256, 512, {31, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(borderRows(c.beam, c.pictureTop, c.screenH, c.borderedH, c.textureH), c.rows);
  }
}

TEST(BorderStripes, EachRowShowsTheColourItsLineWasDrawnIn) {
  const struct {
    const char* name;
    std::vector<BorderChange> changes;
    i64 cyclesPerFrame, lineLength;
    BorderRows rows;
    std::vector<BorderBand> bands;
  } cases[] = {
      {"only the frame-start entry", {{kOrigin, 3}}, 69888, 224, kRows48, {{0, 256, 3}}},
      // Line 40,000 / 224 = 178.6: from line 179 (row 147) on, the lower 43 %.
      {"black at the start, red from T-state 40,000",
       {{kOrigin, 2}, {kOrigin + 60, 0}, {kOrigin + 40000, 2}},
       69888,
       224,
       kRows48,
       {{0, 147, 0}, {147, 109, 2}}},
      {"the same on the 128K: from line 176 (row 145)",
       {{kOrigin, 2}, {kOrigin + 60, 0}, {kOrigin + 40000, 2}},
       70908,
       228,
       kRows128,
       {{0, 145, 0}, {145, 111, 2}}},
      {"a change at the very start of a row's line shows on that row",
       {{kOrigin, 1}, {kOrigin + 100 * 224, 6}},
       69888,
       224,
       kRows48,
       {{0, 68, 1}, {68, 188, 6}}},
      {"changes above the top row and below the bottom row",
       {{kOrigin, 1}, {kOrigin + 1000, 5}, {kOrigin + 300 * 224, 4}},
       69888,
       224,
       kRows48,
       {{0, 256, 5}}},
      {"a change at origin + T and one before the origin are skipped",
       {{kOrigin, 1}, {kOrigin - 1, 4}, {kOrigin + 69888, 6}},
       69888,
       224,
       kRows48,
       {{0, 256, 1}}},
      {"two changes at one T-state: the last shows",
       {{kOrigin, 1}, {kOrigin + 20000, 3}, {kOrigin + 20000, 4}},
       69888,
       224,
       kRows48,
       {{0, 58, 1}, {58, 198, 4}}},
      {"bright colours are painted plain",
       {{kOrigin, 9}, {kOrigin + 35000, 10}},
       69888,
       224,
       kRows48,
       {{0, 125, 1}, {125, 131, 2}}},
      // Lines 262 and 263 come after the frame's end: the colour at its end.
      {"TS2068: the last rows are drawn after the frame's end",
       {{kOrigin, 0}, {kOrigin + 58000, 2}},
       58688,
       224,
       kRowsTS2068,
       {{0, 251, 0}, {251, 5, 2}}},
      {"no frame length counts as 70,000 T-states",
       {{kOrigin, 1}, {kOrigin + 69950, 2}},
       0,
       224,
       kRows48,
       {{0, 256, 1}}},
      {"a texture of twice the rows: two rows a line",
       {{kOrigin, 1}, {kOrigin + 100 * 228, 2}},
       70908,
       228,
       {31, 0.5},
       {{0, 138, 1}, {138, 374, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int H = 0;
    // The texture height is the sum of the expected bands, so the bands of a new case must add up
    // to the full height meant: 256 rows, or 512 for the doubled texture.
    for (const BorderBand& b : c.bands) H += b.rows;
    // Each case has a change at kOrigin, so the starting colour 7 would show only if that entry
    // were missed.
    EXPECT_EQ(borderBands(c.changes, kOrigin, c.cyclesPerFrame, c.lineLength, c.rows, 7, H), c.bands);
  }
}

// Without a frame-start entry the rows keep the starting colour up to the
// first change.
TEST(BorderStripes, StartingColourUntilTheFirstChange) {
  const std::vector<BorderChange> changes = {{kOrigin + 100 * 224, 2}};
  EXPECT_EQ(borderBands(changes, kOrigin, 69888, 224, kRows48, 13, 256),
            (std::vector<BorderBand>{{0, 68, 5}, {68, 188, 2}}));
}

}  // namespace
}  // namespace tarvo
