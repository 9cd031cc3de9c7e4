// A key of the Spectrum keyboard matrix.
#pragma once

#include "base/types.hpp"

namespace tarvo {

// Half-row 0-7 (CAPS SHIFT-V, A-G, Q-T, 1-5, 0-6, P-Y, ENTER-H, SPACE-B) and
// bit 0-4 counted from the outer key of the half-row.
struct matrixPos {
  u8 row = 0;
  u8 col = 0;
  friend bool operator==(const matrixPos&, const matrixPos&) = default;
};

}  // namespace tarvo
