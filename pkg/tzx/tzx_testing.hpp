// Test images: TZX blocks built byte by byte, for the decoder's and the
// player's tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "base/types.hpp"

namespace tzx::testing {

inline void put(std::vector<u8>& v, u64 x, int n) {
  for (int i = 0; i < n; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// The ten header bytes, with the given revision, followed by the blocks.
inline std::vector<u8> Image(std::initializer_list<std::vector<u8>> blocks, u8 major = 1, u8 minor = 20) {
  std::vector<u8> v{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, major, minor};
  for (const auto& b : blocks) v.insert(v.end(), b.begin(), b.end());
  return v;
}

// 0x10: pause, then the data (flag, payload, checksum as given).
inline std::vector<u8> Standard(u16 pause, const std::vector<u8>& data) {
  std::vector<u8> v{0x10};
  put(v, pause, 2);
  put(v, data.size(), 2);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// 0x11: turbo speed data with its timings.
struct TurboTimings {
  u16 pilot = 2168, sync1 = 667, sync2 = 735, zero = 855, one = 1710, pilotLength = 3223;
  u8 bits = 8;
};
inline std::vector<u8> Turbo(TurboTimings t, u16 pause, const std::vector<u8>& data) {
  std::vector<u8> v{0x11};
  for (u16 x : {t.pilot, t.sync1, t.sync2, t.zero, t.one, t.pilotLength}) put(v, x, 2);
  v.push_back(t.bits);
  put(v, pause, 2);
  put(v, data.size(), 3);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// 0x14: pure data.
inline std::vector<u8> PureData(u16 zero, u16 one, u8 bits, u16 pause, const std::vector<u8>& data) {
  std::vector<u8> v{0x14};
  put(v, zero, 2);
  put(v, one, 2);
  v.push_back(bits);
  put(v, pause, 2);
  put(v, data.size(), 3);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

inline std::vector<u8> Tone(u16 pulse, u16 count) {
  std::vector<u8> v{0x12};
  put(v, pulse, 2);
  put(v, count, 2);
  return v;
}

inline std::vector<u8> PulseRun(std::initializer_list<u16> pulses) {
  std::vector<u8> v{0x13, static_cast<u8>(pulses.size())};
  for (u16 p : pulses) put(v, p, 2);
  return v;
}

inline std::vector<u8> Pause(u16 ms) { return {0x20, static_cast<u8>(ms), static_cast<u8>(ms >> 8)}; }
inline std::vector<u8> LoopStart(u16 n) { return {0x24, static_cast<u8>(n), static_cast<u8>(n >> 8)}; }
inline std::vector<u8> LoopEnd() { return {0x25}; }
inline std::vector<u8> Text(std::initializer_list<u8> text) {
  std::vector<u8> v{0x30, static_cast<u8>(text.size())};
  v.insert(v.end(), text);
  return v;
}

// 0x18: a CSW recording of the given compression over the given bytes.
inline std::vector<u8> CSW(u32 rate, u8 compression, const std::vector<u8>& body) {
  std::vector<u8> v{0x18};
  put(v, body.size() + 10, 4);
  put(v, 0, 2);
  put(v, rate, 3);
  v.push_back(compression);
  put(v, 0, 4);
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

}  // namespace tzx::testing
