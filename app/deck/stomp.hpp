// The stop animation's record and its timeline: for 2.8 seconds the stopped
// machine's area darkens, the ground with a bin rises on a spring, a boot
// stamps the machine flat and lifts away, and the ground sinks again. The
// deck holds at most one animation and ends the stop when the timeline says
// it is done. Time is read from a clock, never counted in frames.
#pragma once

#include <chrono>
#include <memory>

#include "app/deck/deck_clock.hpp"
#include "gfx/types.hpp"

namespace tarvo {

struct deckMachine;
// The animation's pictures as textures; made by its drawing.
struct stompTextures;

// The animation's state at one moment.
struct stompPose {
  bool flat = false;  // the boot has landed: the machine is drawn flattened
  bool done = false;  // the animation is over; every other field is then 0
  float boot = 0;     // 0 sole at the area's top edge, 1 resting on the machine
  float ground = 0;   // 0 below the area, 1 at rest; above 1 while overshooting
  float shake = 0;    // vertical jolt of the bin and the machine, picture pixels
  float shade = 0;    // ground clamped to [0, 1]: the darkening
};

// The ground's spring: the step response of a damped spring (natural angular
// frequency 8 per second, damping ratio 0.7), never below 0.
[[nodiscard]] double riseSpring(double t);

// The pose t seconds after the stop.
[[nodiscard]] stompPose stompAt(double t);

// The animation that runs.
struct stompAnim {
  deckMachine* machine = nullptr;  // the deck's record of the machine being stopped
  DeckClock::time_point start{};
  gfx::RectF target;  // the window area it covers

  // Seconds since start.
  [[nodiscard]] double elapsed(DeckClock::time_point now) const;
};

}  // namespace tarvo
