#include "app/display/border_stripes.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

constexpr u64 kOrigin = 500000;
constexpr i64 kFrame = 70000;

TEST(BorderStripes, StripesAndBands) {
  const struct {
    std::string_view name;
    std::vector<BorderChange> changes;
    i64 cyclesPerFrame;
    std::vector<BorderStripe> stripes;
    std::vector<BorderBand> bands;
  } cases[] = {
      {"only the frame-start entry", {{kOrigin, 3}}, kFrame, {}, {}},
      {"2, 5, 2 at a quarter, half and three quarters",
       {{kOrigin, 1}, {kOrigin + 17500, 2}, {kOrigin + 35000, 5}, {kOrigin + 52500, 2}},
       kFrame,
       {{0.25, 1}, {0.25, 2}, {0.25, 5}},
       {{0, 64, 1}, {64, 64, 2}, {128, 64, 5}, {192, 64, 1}}},
      {"a change at origin + T and one before the origin are skipped",
       {{kOrigin, 1}, {kOrigin - 1, 4}, {kOrigin + 35000, 2}, {kOrigin + kFrame, 6}},
       kFrame,
       {{0.5, 1}},
       {{0, 128, 1}, {128, 128, 1}}},
      {"no frame length counts as 70,000 T-states",
       {{kOrigin, 1}, {kOrigin + 35000, 2}},
       0,
       {{0.5, 1}},
       {{0, 128, 1}, {128, 128, 1}}},
      {"two changes at one cycle make no stripe of their own",
       {{kOrigin, 1}, {kOrigin + 35000, 3}, {kOrigin + 35000, 4}, {kOrigin + 52500, 0}},
       kFrame,
       {{0.5, 1}, {0.25, 4}},
       {{0, 128, 1}, {128, 64, 4}, {192, 64, 1}}},
      {"bright colours are painted plain", {{kOrigin, 9}, {kOrigin + 35000, 2}}, kFrame, {{0.5, 9}},
       {{0, 128, 1}, {128, 128, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double last = -1;
    const auto stripes = borderStripes(c.changes, kOrigin, c.cyclesPerFrame, 7, last);
    EXPECT_EQ(stripes, c.stripes);
    EXPECT_EQ(borderBands(stripes, last, 256), c.bands);
  }
}

// A single change a few T-states in: the stripe is thinner than a row, and
// the repeat count bounds the painting.
TEST(BorderStripes, ThinStripeDrawsNothing) {
  const std::vector<BorderChange> changes = {{kOrigin, 1}, {kOrigin + 3, 2}};
  double last = 0;
  const auto stripes = borderStripes(changes, kOrigin, kFrame, 1, last);
  ASSERT_EQ(stripes.size(), 1u);
  EXPECT_TRUE(borderBands(stripes, last, 256).empty());
}

}  // namespace
}  // namespace tarvo
