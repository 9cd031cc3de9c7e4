/*
 * Turns a place in a pulse list into T-states and back without summing the whole list. refresh
 * stores a running sum at every chunk's first pulse; elapsed and seek start from such a sum and
 * walk on pulse by pulse. Both use the total left by refresh, so it has to run first whenever the
 * list changes.
 */
#include "app/tape/tape_clock.hpp"

#include <algorithm>

namespace tarvo {

void tapeClock::clear() {
  indexed = false;
  first = 0;
  n = 0;
  chunks.clear();
  total = 0;
}

void tapeClock::refresh(std::span<const int> pulses, u64 generation) {
  if (pulses.empty()) {
    clear();
    return;
  }
  const int len = static_cast<int>(pulses.size());
  // Only generation and length are compared: pulses edited in place need a new generation, or the
  // old sums stay.
  if (indexed && len == n && generation == first) return;
  indexed = true;
  first = generation;
  n = len;
  chunks.clear();
  chunks.reserve(pulses.size() / kTapeClockChunk + 1);
  i64 sum = 0;
  for (int i = 0; i < len; i++) {
    if (i % kTapeClockChunk == 0) chunks.push_back(sum);
    sum += pulses[static_cast<std::size_t>(i)];
  }
  total = sum;
}

i64 tapeClock::elapsed(std::span<const int> pulses, int position, int edgeOffset) const {
  if (pulses.empty() || position <= 0) return std::max(edgeOffset, 0);
  const int count = static_cast<int>(pulses.size());
  if (position >= count) return total;
  const std::size_t chunk = static_cast<std::size_t>(position / kTapeClockChunk);
  // An index of another list (never refreshed) would point anywhere: walk from 0.
  if (!indexed || n != count || chunk >= chunks.size()) {
    i64 sum = 0;
    for (int i = 0; i < position; i++) sum += pulses[static_cast<std::size_t>(i)];
    return sum + edgeOffset;
  }
  i64 sum = chunks[chunk];
  for (int i = static_cast<int>(chunk) * kTapeClockChunk; i < position; i++) sum += pulses[static_cast<std::size_t>(i)];
  return sum + edgeOffset;
}

std::pair<int, int> tapeClock::seek(std::span<const int> pulses, i64 t) const {
  const int count = static_cast<int>(pulses.size());
  if (pulses.empty() || t < 1) return {0, 0};
  if (t >= total || chunks.empty()) return {count, 0};
  // The last chunk starting at or before t.
  const auto it = std::upper_bound(chunks.begin(), chunks.end(), t);
  // chunks[0] is 0 and t is at least 1 here, so upper_bound cannot return begin and the
  // subtraction cannot wrap.
  const std::size_t k = static_cast<std::size_t>(it - chunks.begin()) - 1;
  i64 start = chunks[k];
  for (int i = static_cast<int>(k) * kTapeClockChunk; i < count; i++) {
    const int len = pulses[static_cast<std::size_t>(i)];
    // A t on a boundary belongs to the next pulse: with pulses 100 and 50, t = 100 gives (1, 0).
    if (start + len > t) return {i, static_cast<int>(t - start)};
    start += len;
  }
  return {count, 0};
}

}  // namespace tarvo
