/*
 * Checks that nullDisplay stores the border data of the latest frame and carries the border colour
 * over a frame without changes.
 */
#include "app/machine/display.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(NullDisplay, KeepsTheFrameBorderAndItsLastColour) {
  SpectrumScreen screen;
  nullDisplay d(&screen);
  // The display keeps a span, not a copy, so this vector must outlive the checks.
  const std::vector<BorderChange> changes = {{100, 7}, {2000, 2}, {3000, 5}};
  d.SetBorderChanges(changes, 100, 69888, {228, 63});
  EXPECT_EQ(d.borderColor, 5);
  EXPECT_EQ(d.frameOrigin, 100u);
  EXPECT_EQ(d.cyclesPerFrame, 69888);
  EXPECT_EQ(d.beam, (BeamTiming{228, 63}));
  EXPECT_EQ(d.borderChanges.size(), 3u);

  // An empty frame keeps the colour it had.
  d.SetBorderChanges({}, 70000, 69888, {});
  EXPECT_EQ(d.borderColor, 5);
  EXPECT_TRUE(d.borderChanges.empty());
}

}  // namespace
}  // namespace tarvo
