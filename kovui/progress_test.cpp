/*
 * Checks the caption's exact text and the bar's exact drawing calls, including counts near the top
 * of 64 bits, where multiplying in 64 bits would overflow.
 */
#include "kovui/progress.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;

TEST(Progress, Text) {
  const struct {
    i64 done, total;
    std::string want;
  } cases[] = {
      {1572864, 3145728, " 50%   1.5 MB of 3.0 MB"},
      {3145728, 3145728, "100%   3.0 MB of 3.0 MB"},
      {1, 3145728, "  0%   0.0 MB of 3.0 MB"},
      {0, 0, ""},
      {-5, -1, ""},
      {2097152, 0, "2.0 MB"},
      {i64(1) << 62, i64(1) << 62, "100%   4398046511104.0 MB of 4398046511104.0 MB"},  // no overflow
  };
  // 1572864 bytes are 1.5 * 1048576, hence 1.5 MB. Negative counts behave like zero and give no
  // text.
  for (const auto& c : cases) EXPECT_EQ(kovui::ProgressText(c.done, c.total), c.want) << c.done << "/" << c.total;
}

TEST(Progress, Bar) {
  const kovui::Theme th = kovui::DarkTheme();
  const kovui::Rect rect{5, 6, 100, 10};
  const struct {
    i64 done, total;
    // Widths out of 100 pixels: 1 of 3 truncates to 33, and 500 of 100 is capped at the full 100.
    int fillW;  // -1: no done part
  } cases[] = {
      {1, 3, 33}, {500, 100, 100}, {5, 0, -1}, {0, 100, -1}, {i64(1) << 61, i64(1) << 62, 50},
  };
  for (const auto& c : cases) {
    kovui::RecordingRenderer r;
    kovui::DrawProgressBar(r, rect, c.done, c.total, th);
    // The whole list is compared, so the order of background, done part and outline matters as
    // well.
    std::vector<Call> want = {Call::FillRect(rect, th.Field)};
    if (c.fillW >= 0) want.push_back(Call::FillRect({5, 6, c.fillW, 10}, th.SelFill));
    want.push_back(Call::StrokeRect(rect, th.Border, 1));
    EXPECT_EQ(r.Draws(), want) << c.done << "/" << c.total;
  }
}

}  // namespace
