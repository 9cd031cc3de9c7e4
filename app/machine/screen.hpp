// SpectrumScreen: the machine's copy of the screen memory the ULA shows, and
// the FLASH phase.
//
// The memory mirrors every processor write to the displayed bank's first 6,912
// bytes into this shadow and serves reads of that area from it, so the
// renderers, screenshots and the floating bus read one flat area and never
// look at paging. One screen is made per machine and shared by reference
// between the machine, its memory, its port decoder and its display; all of
// them use it on the thread that runs the machine's frames, without a lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr int kScreenBitmapSize = 6144;
inline constexpr int kScreenAttributeSize = 768;
inline constexpr int kScreenSize = kScreenBitmapSize + kScreenAttributeSize;  // 6,912
// The largest screen file read (-scr): a Timex dump of two 6,144-byte halves
// and its mode byte.
inline constexpr std::size_t kMaxSCRFileBytes = 2 * kScreenBitmapSize + 1;

// Offset in the 6,144-byte bitmap of the byte that holds pixels 8*column to
// 8*column+7 of pixel row y (y 0-191, column 0-31; bit 7 is the leftmost
// pixel). The ULA interleaves rows: thirds of 64 rows, then the pixel row
// within a character cell, then the character row within the third.
constexpr int screenBitmapOffset(int y, int column) {
  return 2048 * (y / 64) + 256 * (y % 8) + 32 * ((y / 8) % 8) + column;
}

// Offset in the 768-byte attribute area of the 8x8 cell holding pixel row y.
constexpr int screenAttributeOffset(int y, int column) { return 32 * (y / 8) + column; }

struct SpectrumScreen {
  using Clock = std::chrono::steady_clock;
  // The FLASH attribute swaps ink and paper every 16 frames of 20 ms on the
  // real machine; here the phase runs on wall-clock time.
  static constexpr auto kFlashPeriod = std::chrono::milliseconds(320);

  std::array<u8, kScreenBitmapSize> bitmap{};
  std::array<u8, kScreenAttributeSize> attributes{};
  i64 multiplier = 2;          // zoom of the window display showing this screen (1-5)
  bool flashTickTock = false;  // while set, flashing cells show ink and paper swapped
  bool flashEnabled = true;    // the phase advances and the renderers honour it
  Clock::time_point lastFlashTime = Clock::now();

  // Flips the flash phase when flashing is enabled and at least 320 ms have
  // passed since the last flip.
  void updateFlash() { updateFlashAt(Clock::now()); }
  // updateFlash with the clock read by the caller.
  void updateFlashAt(Clock::time_point now);

  // Reads a screen file into the shadow: up to 6,144 bytes into the bitmap,
  // then up to 768 into the attributes; a short file leaves the rest as it was
  // and bytes past 6,912 are ignored. Fails, changing nothing, when the file
  // cannot be read or is larger than kMaxSCRFileBytes.
  [[nodiscard]] Result<void> LoadFromFile(const std::string& path);
};

}  // namespace tarvo
