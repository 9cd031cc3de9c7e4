// BootDetector: tells from the screen memory alone when a freshly started
// machine has finished its start-up: the picture changed, then stayed still
// for more than 14 updates, shows ink in its two bottom character rows and,
// on the models whose start-up menu carries the 128K rainbow stripe, has
// shown that stripe. A stripe already on the screen at the first update is
// the start-up before's (a reset keeps the screen memory): it counts only
// once it has gone and come again.
//
// HOWTO:
//   BootDetector boot{.expectRainbow = bootRainbow(model)};
//   each frame: boot.Update(m); if (boot.ready) ...
//
// A machine's boot watch (boot_watch.hpp) holds one for each start of the
// machine, and everything that waits for the start-up reads that one; it
// runs on the thread that runs the machine's frames.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/machine/machine.hpp"
#include "base/types.hpp"

namespace tarvo {

struct BootDetector {
  bool expectRainbow = false;
  u64 lastHash = 0;     // the previous update's screen hash
  i64 frame = 0;        // updates so far
  i64 lastChange = -1;  // the update count at the last change
  bool seenChange = false, seenRainbow = false, ready = false;
  bool staleRainbow = false;  // the stripe of the first update is still there
  i64 readyFrame = -1;        // lastChange when it became ready

  // One observation of m's screen shadow, once per frame.
  void Update(const Tarvo& m);
};

// A frame number recorded with the model's start-up, and whether its start-up
// menu shows the rainbow stripe.
struct bootBaseline {
  int frame = 0;
  bool rainbow = false;
};
[[nodiscard]] const std::map<std::string, bootBaseline, std::less<>>& bootBaselines();
// Whether a detector for the model waits for the rainbow (false for a model
// without a baseline).
[[nodiscard]] bool bootRainbow(std::string_view model);

// FNV-1a 64 over the bitmap and then the attributes.
[[nodiscard]] u64 screenHash(const SpectrumScreen& s);
// An attribute row with more than three colours (ink and paper of BRIGHT
// cells, black and white not counted) and a run of more than three BRIGHT
// cells.
[[nodiscard]] bool hasRainbowBand(const Tarvo& m);
// Any ink in pixel rows 176 to 191.
[[nodiscard]] bool bottomRowsHaveText(const Tarvo& m);

}  // namespace tarvo
