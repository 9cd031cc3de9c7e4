// The tape deck's time index of a pulse list: one running sum per 4,096
// pulses, so that the elapsed time of a tape of millions of pulses costs at
// most one chunk's walk each frame and a seek one binary search.
//
//   clock.refresh(st.Pulses, st.PulsesGeneration);
//   i64 t = clock.elapsed(st.Pulses, st.Position, st.EdgeOffset);
//   auto [pos, off] = clock.seek(st.Pulses, t / 2);
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

inline constexpr int kTapeClockChunk = 4096;
inline constexpr double kTapeClockHz = 3'500'000.0;

struct tapeClock {
  bool indexed = false;     // a list is indexed (first and n are valid)
  u64 first = 0;            // the indexed list's load generation
  int n = 0;                // its length when indexed
  std::vector<i64> chunks;  // chunks[k]: the sum of the pulses before pulse k * 4096
  i64 total = 0;            // the sum of all pulses: the tape's length in T-states

  // Rebuilds the index when the list is another one (a new generation) or
  // has another length; an empty list clears it.
  void refresh(std::span<const int> pulses, u64 generation);
  void clear();
  // T-states played at (position, edgeOffset) of the indexed list.
  [[nodiscard]] i64 elapsed(std::span<const int> pulses, int position, int edgeOffset) const;
  // The pulse playing t T-states into the tape and how far into it:
  // (0, 0) before the start, (pulse count, 0) at or past the end.
  [[nodiscard]] std::pair<int, int> seek(std::span<const int> pulses, i64 t) const;
};

}  // namespace tarvo
