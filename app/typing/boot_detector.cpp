/*
 * Judges from the screen memory whether a start-up is over. Update hashes the screen once a call
 * and keeps the time of the last change and the history of the stripe; ready is set once and not
 * taken back. The two screen tests below it keep no state.
 */
#include "app/typing/boot_detector.hpp"

#include <bit>

namespace tarvo {

namespace {
constexpr u64 kFNVOffset = 0xCBF29CE484222325ULL;
constexpr u64 kFNVPrime = 0x100000001B3ULL;
constexpr i64 kStillUpdates = 14;  // ready once more than this many updates passed without a change
constexpr u8 kBright = 0x40;
}  // namespace

u64 screenHash(const SpectrumScreen& s) {
  u64 h = kFNVOffset;
  for (u8 b : s.bitmap) h = (h ^ b) * kFNVPrime;
  for (u8 b : s.attributes) h = (h ^ b) * kFNVPrime;
  return h;
}

void BootDetector::Update(const Tarvo& m) {
  const i64 f = frame;
  frame = f + 1;
  const u64 hash = screenHash(m.screen);
  // The first update has nothing to compare with, so it only records the hash and whether a stripe
  // is already there.
  if (f == 0) {
    lastHash = hash;
    staleRainbow = hasRainbowBand(m);
    return;
  }
  if (hash != lastHash) {
    seenChange = true;
    lastChange = frame;
  }
  lastHash = hash;
  if (!hasRainbowBand(m))
    staleRainbow = false;
  else if (!staleRainbow)
    seenRainbow = true;
  // With the last change at update 2, update 16 gives 14 and still waits; update 17 gives 15 and
  // is ready.
  if (!ready && seenChange && frame - lastChange > kStillUpdates && bottomRowsHaveText(m) &&
      (!expectRainbow || seenRainbow)) {
    ready = true;
    readyFrame = lastChange;
  }
}

const std::map<std::string, bootBaseline, std::less<>>& bootBaselines() {
  static const std::map<std::string, bootBaseline, std::less<>> table = {
      {"48k", {85, false}},   {"128k", {61, true}},        {"plus2", {62, true}},        {"plus2a", {55, true}},
      {"plus3", {135, true}}, {"spanish48k", {85, false}}, {"spanish128k", {44, false}},
  };
  return table;
}

bool bootRainbow(std::string_view model) {
  const auto& t = bootBaselines();
  const auto it = t.find(model);
  return it != t.end() && it->second.rainbow;
}

bool hasRainbowBand(const Tarvo& m) {
  const auto& attrs = m.screen.attributes;
  for (int row = 0; row < 24; row++) {
    unsigned colours = 0;  // bit c: colour c seen
    int run = 0, longest = 0;
    for (int col = 0; col < 32; col++) {
      const u8 a = attrs[std::size_t(row * 32 + col)];
      if (!(a & kBright)) {
        // A cell without BRIGHT ends the run but keeps the colours, which are gathered over the
        // whole row.
        run = 0;
        continue;
      }
      run++;
      if (run > longest) longest = run;
      for (const int c : {a & 7, (a >> 3) & 7})
        if (c != 0 && c != 7) colours |= 1u << c;
    }
    if (std::popcount(colours) > 3 && longest > 3) return true;
  }
  return false;
}

bool bottomRowsHaveText(const Tarvo& m) {
  // The bitmap is interleaved: row 176 starts at 0x10C0, and row 177 lies 256 bytes on, not 32.
  for (int y = 176; y < 192; y++)
    for (int x = 0; x < 32; x++)
      if (m.screen.bitmap[std::size_t(0x1000 + (y & 7) * 256 + ((y / 8) - 16) * 32 + x)] != 0) return true;
  return false;
}

}  // namespace tarvo
