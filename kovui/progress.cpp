/*
 * Turns a done and total byte count into a filled bar and a caption, treating a total of 0 or less
 * as unknown.
 */
#include "kovui/progress.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kovui {

namespace {

std::string megabytes(i64 bytes) { return fmt::format("{:.1f} MB", double(bytes) / 1048576.0); }

}  // namespace

// The outline is drawn last so that the done part does not cover it.
void DrawProgressBar(Renderer& r, Rect rect, i64 done, i64 total, const Theme& theme) {
  r.FillRect(rect, theme.Field);
  if (total > 0 && done > 0) {
    // 128-bit product: byte counts of many gigabytes times a width in pixels.
    const auto w = static_cast<int>(static_cast<__int128>(rect.W) * std::min(done, total) / total);
    r.FillRect({rect.X, rect.Y, w, rect.H}, theme.SelFill);
  }
  r.StrokeRect(rect, theme.Border, 1);
}

std::string ProgressText(i64 done, i64 total) {
  if (total > 0) {
    // Multiplying first keeps the fraction, and 128 bits hold the product. Division truncates, so
    // 1 byte of 3145728 shows as 0%.
    const auto pct = static_cast<i64>(static_cast<__int128>(done) * 100 / total);
    return fmt::format("{:>3}%   {} of {}", pct, megabytes(done), megabytes(total));
  }
  if (done > 0) return megabytes(done);
  return "";
}

}  // namespace kovui
