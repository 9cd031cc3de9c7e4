// When a Next running NextZXOS is at rest in its Browser, waiting for a key:
// the Browser's idle loop (HALT; LD HL,0x5C3B; BIT 5,(HL)) found in the
// bottom 16 KB with the program counter in it, and, for the settle watch,
// nothing in flight and a picture that has stopped changing.
//
// HOWTO:
//   if (nextAtIdlePrompt(m)) ...            // searches the bottom 16 KB on every call
//   m.nextSettle = std::make_unique<nextSettleWatch>(m, onSettled, onGaveUp);
//   // the Next's reset service then steps it once per frame until it
//   // settles or gives up; it takes itself out of the slot before calling.
//
// Threading: everything runs in the machine's frame, on the thread that runs
// it, under the machine's lock.
#pragma once

#include <functional>
#include <optional>

#include "app/machine/machine.hpp"
#include "app/machine/next_state.hpp"
#include "app/machine/video.hpp"
#include "base/types.hpp"

namespace tarvo {

// The first address from 0x0000 to 0x3FF9 where the idle loop's six bytes
// are read through the memory's read path; none when they are nowhere.
[[nodiscard]] std::optional<u16> locateBrowserIdleLoop(Tarvo& m);
// Whether the program counter lies from the idle loop's address to 8 bytes
// after it; false without a boot chain or a loop.
[[nodiscard]] bool nextAtIdlePrompt(Tarvo& m);
// Whether nothing is in flight: no turbo tape frame, autorun, NEX run or
// requested reset, no playing tape, an idle DMA, no delayed DivMMC paging and
// no SD card in the middle of a command or transfer.
[[nodiscard]] bool nextQuiet(Tarvo& m);
// The share of pixels equal in all four channels; 0 for pictures of other
// bounds or empty ones.
[[nodiscard]] double sameShare(const RGBAImage& a, const RGBAImage& b);

class nextSettleWatch final : public NextSettleWatch {
 public:
  nextSettleWatch(Tarvo& m, std::function<void(i64)> settled, std::function<void()> gaveUp)
      : zx(m), onSettled(std::move(settled)), onGaveUp(std::move(gaveUp)) {}

  // One frame of the watch. Ends it (the machine's nextSettle is emptied,
  // then the function called) once settled or after 3,000 frames.
  void step();
  // The firmware has handed over, the idle loop is known (searched at most
  // every 25 frames) with the program counter in it, and the machine is
  // quiet.
  [[nodiscard]] bool atRest();

  Tarvo& zx;
  int frames = 0;
  int idle = 0;
  std::optional<RGBAImage> ref;
  u16 idleAddr = 0;
  bool haveAddr = false;
  int nextScan = 0;
  std::function<void(i64)> onSettled;
  std::function<void()> onGaveUp;

 private:
  // Takes the watch out of the machine's slot (null when it is not there).
  std::unique_ptr<NextSettleWatch> leave();
};

inline constexpr int kSettleMaxFrames = 3000;
inline constexpr int kSettleScanEvery = 25;
inline constexpr int kSettleRefFrame = 10, kSettleCompareFrame = 50;
inline constexpr double kSettleSameShare = 0.98;

}  // namespace tarvo
