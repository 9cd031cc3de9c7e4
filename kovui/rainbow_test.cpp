/*
 * Checks when the stripes are drawn at all and where each row of them lands, using the recorded
 * fills.
 */
#include "kovui/rainbow.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;

// The stripe settings are globals shared by the whole program, so they are put back to 16 and 24
// both before and after each test.
struct RainbowSettings : ::testing::Test {
  void SetUp() override { kovui::RainbowStripeWidth = 16, kovui::RainbowRows = 24; }
  void TearDown() override { SetUp(); }
};

TEST_F(RainbowSettings, DrawsOnlyWhenClearOfTheLabels) {
  // right 400: start 336; the lowest of 24 rows begins 24 + 7 further left.
  const struct {
    // The limit is inclusive: with 24 rows, minX 305 still draws and 306 does not.
    int minX, height;
    bool drawn;
  } cases[] = {
      {400 - 64 - 24 - 7, 24, true},  {400 - 64 - 24 - 6, 24, false},
      {400 - 64 - 24 - 7, 40, true},  // rows are capped at RainbowRows
      {400 - 64 - 10 - 7, 10, true},  // a lower bar needs less room
      {400 - 64 - 10 - 6, 10, false},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;
    kovui::drawRainbow(r, c.minX, 0, 400, c.height);
    EXPECT_EQ(!r.Draws().empty(), c.drawn) << c.minX << " " << c.height;
  }
}

TEST_F(RainbowSettings, RowsSlantLeftInStripeOrder) {
  kovui::RainbowStripeWidth = 5, kovui::RainbowRows = 3;
  kovui::RecordingRenderer r;
  kovui::drawRainbow(r, 0, 10, 100, 30);
  const auto d = r.Draws();
  // Three rows of four stripes, recorded row by row, so stripe k of row i is d[4 * i + k]. The
  // height of 30 is capped by RainbowRows.
  ASSERT_EQ(d.size(), 12u);
  const kovui::Colour red{255, 0, 0, 255}, cyan{0, 255, 255, 255};
  EXPECT_EQ(d[0], Call::FillRect({72, 10, 5, 1}, red));   // 100 - 20 - 0 - 8
  EXPECT_EQ(d[3], Call::FillRect({87, 10, 5, 1}, cyan));  // fourth stripe
  EXPECT_EQ(d[8], Call::FillRect({70, 12, 5, 1}, red));   // row 2, two pixels left
  EXPECT_EQ(d[11], Call::FillRect({85, 12, 5, 1}, cyan));
}

}  // namespace
