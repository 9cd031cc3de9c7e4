// Border stripes: the border colours of one frame as horizontal bands whose
// heights follow the time between the colour changes.
#pragma once

#include <span>
#include <vector>

#include "app/machine/ports.hpp"
#include "base/types.hpp"

namespace tarvo {

// A colour held for a fraction of the frame.
struct BorderStripe {
  double fraction = 0;
  u8 colour = 0;
  bool operator==(const BorderStripe&) const = default;
};

// Rows y to y + rows - 1 of the border texture in plain colour 0-7.
struct BorderBand {
  int y = 0;
  int rows = 0;
  u8 colour = 0;
  bool operator==(const BorderBand&) const = default;
};

// The stripes of a frame's changes up to its last change, starting in colour
// start. Changes at or after origin + T (and before origin) are skipped; T
// below 1 counts as 70,000 T-states. lastFraction receives the fraction of
// the last change taken.
[[nodiscard]] std::vector<BorderStripe> borderStripes(std::span<const BorderChange> changes, u64 origin,
                                                      i64 cyclesPerFrame, u8 start, double& lastFraction);

// The bands that fill a texture of height H with the stripes repeated from the
// top (at most int(1 / lastFraction) + 1 passes). Bands of no rows are left out.
[[nodiscard]] std::vector<BorderBand> borderBands(std::span<const BorderStripe> stripes, double lastFraction, int H);

}  // namespace tarvo
