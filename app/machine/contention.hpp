// ULA and gate-array contention and the floating bus, as pure functions of
// the T-state counted from the start of the frame.
//
// While the ULA fetches screen data it holds the processor off the contended
// memory. Within each of the 192 screen lines the fetches take 128 T-states in
// groups of eight, and a memory access or internal bus cycle that falls in a
// group waits until the group's fetches end: 6, 5, 4, 3, 2, 1, 0, 0 T-states
// by position in the group. The +2A/+3 gate array delays memory cycles by 1,
// 0, 7, 6, 5, 4, 3, 2 instead.
//
// The processor asks its contention hooks (address, cycle) at every T-state
// where the hardware can hold it; the machine binds these functions with its
// frame origin subtracted and its memory's contended banks applied.
// Everything here is arithmetic on its arguments: no state, no allocation.
#pragma once

#include <array>

#include "app/machine/screen.hpp"
#include "base/types.hpp"

namespace tarvo {

// The frame geometry that contention depends on.
struct ContentionTiming {
  i64 frameLength;     // T-states per frame, for wrapping
  i64 firstContended;  // first contended T-state of the frame
  i64 lineLength;      // T-states per line
};

inline constexpr ContentionTiming kTiming48{69888, 14335, 224};
inline constexpr ContentionTiming kTiming128{70908, 14361, 228};

// Delays by position in a group of eight T-states.
using ContentionPattern = std::array<u8, 8>;
inline constexpr ContentionPattern kPatternULA{6, 5, 4, 3, 2, 1, 0, 0};
inline constexpr ContentionPattern kPatternGateArray{1, 0, 7, 6, 5, 4, 3, 2};

// The delay at frame-relative T-state t under the timing: 0 outside the
// 192 x 128 T-states of screen fetches.
constexpr int contentionDelay(const ContentionTiming& timing, i64 t, const ContentionPattern& pattern = kPatternULA) {
  t %= timing.frameLength;
  if (t < 0) t += timing.frameLength;
  if (t < timing.firstContended) return 0;
  const i64 rel = t - timing.firstContended;
  const i64 line = rel / timing.lineLength;
  if (line >= 192) return 0;
  const i64 position = rel - line * timing.lineLength;
  if (position >= 128) return 0;
  return pattern[static_cast<size_t>(position % 8)];
}

// Delay of a memory access on a 48K-style map, where only 0x4000-0x7FFF is
// contended (the machine itself asks its memory which banks are).
constexpr int contendedMemDelay(const ContentionTiming& timing, u16 address, i64 t) {
  return (address & 0xC000) == 0x4000 ? contentionDelay(timing, t) : 0;
}

constexpr int contentionDelay48(i64 t) { return contentionDelay(kTiming48, t); }
constexpr int contentionDelay128(i64 t) { return contentionDelay(kTiming128, t); }
constexpr int contentionDelayPlus3(i64 t) { return contentionDelay(kTiming128, t, kPatternGateArray); }
constexpr int contendedMemDelay48(u16 address, i64 t) { return contendedMemDelay(kTiming48, address, t); }
constexpr int contendedMemDelay128(u16 address, i64 t) { return contendedMemDelay(kTiming128, address, t); }

// The byte an unattached odd port reads at frame-relative T-state t (the
// T-state of the port cycle's read) while the ULA fetches the screen: from
// the T-state after the timing's first contended one, in each group of eight
// T-states bitmap, attribute, bitmap, attribute, then four idle 0xFF. 0xFF
// outside the fetches or without a screen. The machine answers 0xFF itself on
// the +3 class and the TS2068, whose buses do not float.
constexpr u8 floatingBusAt(const ContentionTiming& timing, const SpectrumScreen* screen, i64 t) {
  const i64 firstFetch = timing.firstContended + 1;
  if (t < firstFetch) return 0xFF;
  const i64 line = (t - firstFetch) / timing.lineLength;
  if (line >= 192) return 0xFF;
  const i64 position = (t - firstFetch) - line * timing.lineLength;
  if (position >= 128 || screen == nullptr) return 0xFF;
  const int column = static_cast<int>(position / 8) * 2;
  const int y = static_cast<int>(line);
  switch (position % 8) {
    case 0: return screen->bitmap[screenBitmapOffset(y, column)];
    case 1: return screen->attributes[screenAttributeOffset(y, column)];
    case 2: return screen->bitmap[screenBitmapOffset(y, column + 1)];
    case 3: return screen->attributes[screenAttributeOffset(y, column + 1)];
    default: return 0xFF;
  }
}

}  // namespace tarvo
