// ULA contention and the floating bus, as pure functions of the T-state
// counted from the start of the frame.
//
// While the ULA fetches screen data it holds the processor off addresses
// 0x4000-0x7FFF and the ULA port. Within each of the 192 screen lines the
// fetches take 128 T-states in groups of eight, and an access that falls in a
// group waits until the group's fetches end: 6, 5, 4, 3, 2, 1, 0, 0 T-states by
// position in the group.
//
// The processor's contention hooks take (address, cycle); the machine binds
// these functions with its frame origin subtracted:
//   int memDelay(u16 a, u64 cycle) { return contendedMemDelay48(a, i64(cycle - frameOrigin)); }
// Everything here is arithmetic on its arguments: no state, no allocation.
#pragma once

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

// The ULA's delay at frame-relative T-state t under the timing: 0 outside the
// 192 x 128 T-states of screen fetches.
constexpr int contentionDelay(const ContentionTiming& timing, i64 t) {
  constexpr int kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  t %= timing.frameLength;
  if (t < 0) t += timing.frameLength;
  if (t < timing.firstContended) return 0;
  const i64 rel = t - timing.firstContended;
  const i64 line = rel / timing.lineLength;
  if (line >= 192) return 0;
  const i64 position = rel - line * timing.lineLength;
  if (position >= 128) return 0;
  return kPattern[position % 8];
}

// Delay of a memory access: only 0x4000-0x7FFF is contended; the bank paged at
// 0xC000 never is, on any model.
constexpr int contendedMemDelay(const ContentionTiming& timing, u16 address, i64 t) {
  return (address & 0xC000) == 0x4000 ? contentionDelay(timing, t) : 0;
}

// Delay of a port access at frame-relative T-state t.
constexpr int contendedIODelay(const ContentionTiming& timing, u16 port, i64 t) {
  const int high = port >> 8;
  if (high >= 0x40 && high <= 0x7F) {
    // The port's address looks like contended memory: the ULA sees four
    // accesses, each one T-state after the previous one's wait.
    int total = 0;
    i64 s = t;
    for (int round = 0; round < 4; round++) {
      const int d = contentionDelay(timing, s);
      total += d;
      s += d + 1;
    }
    return total;
  }
  if (port & 1) return 0;
  return contentionDelay(timing, t + 1);  // the ULA port, contended from its second T-state
}

constexpr int contentionDelay48(i64 t) { return contentionDelay(kTiming48, t); }
constexpr int contentionDelay128(i64 t) { return contentionDelay(kTiming128, t); }
constexpr int contendedMemDelay48(u16 address, i64 t) { return contendedMemDelay(kTiming48, address, t); }
constexpr int contendedMemDelay128(u16 address, i64 t) { return contendedMemDelay(kTiming128, address, t); }
constexpr int contendedIODelay48(u16 port, i64 t) { return contendedIODelay(kTiming48, port, t); }
constexpr int contendedIODelay128(u16 port, i64 t) { return contendedIODelay(kTiming128, port, t); }

// The byte an unattached odd port reads at frame-relative T-state t while the
// ULA fetches the screen (the 48K fetch timing, used on the 128K too): in each
// group of eight T-states bitmap, attribute, bitmap, attribute, then four idle
// 0xFF. 0xFF outside the fetches or without a screen. The machine answers 0xFF
// itself on the +3 class and the TS2068, whose buses do not float.
constexpr u8 floatingBusAt(const SpectrumScreen* screen, i64 t) {
  constexpr i64 kFirstFetch = 14336;
  constexpr i64 kLine = 224;
  if (t < kFirstFetch) return 0xFF;
  const i64 line = (t - kFirstFetch) / kLine;
  if (line >= 192) return 0xFF;
  const i64 position = (t - kFirstFetch) - line * kLine;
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
