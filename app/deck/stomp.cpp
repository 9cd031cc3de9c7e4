/*
 * Turns the seconds since a stop into a pose, using nothing but the time passed in. Ground, shake
 * and boot are worked out separately from the same phase limits, so skipped or repeated frames
 * cannot make them drift apart. The owner's clock reading goes through elapsed, and its result is
 * what stompAt expects.
 */
#include "app/deck/stomp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

namespace {

// When the phases begin and end, in seconds.
constexpr double kRiseEnd = 0.95, kBootDown = 1.45, kBootRest = 1.65, kBootUp = 2.05, kSinkStart = 2.25,
                 kSinkLen = 0.55, kDone = 2.8;

struct Jolt {
  double start, amplitude;
};
// After the ground arrives, when the boot lands, and when the ground sinks.
constexpr Jolt kJolts[] = {{0.41, -2}, {1.45, 5}, {2.25, -2}};

}  // namespace

// The constants follow from the damping: 0.7 * 8 = 5.6 is the decay, 8 * sqrt(1 - 0.49) = 5.713 is
// omega, and k is their ratio.
double riseSpring(double t) {
  constexpr double omega = 5.71314274283428, k = 0.9801960588196068;
  return std::max(0.0, 1 - std::exp(-5.6 * t) * (std::cos(omega * t) + k * std::sin(omega * t)));
}

stompPose stompAt(double t) {
  stompPose p;
  if (t >= kDone) {
    p.done = true;
    return p;
  }
  t = std::max(t, 0.0);
  if (t < kRiseEnd) {
    p.ground = float(riseSpring(t));
  } else if (t < kSinkStart) {
    p.ground = 1;
  } else {
    // Lifts a little first, then falls away.
    const double u = (t - kSinkStart) / kSinkLen;
    // The value peaks at 1.0125 when u is 0.25 and reaches 0 when u is 1.
    p.ground = float(1 - (1.6 * u * u * u - 0.6 * u * u));
  }
  p.shade = std::clamp(p.ground, 0.0f, 1.0f);
  double shake = 0;
  for (const Jolt& j : kJolts) {
    const double d = t - j.start;
    if (d > 0) shake += j.amplitude * std::sin(2 * std::numbers::pi * d / 0.3) * std::exp(-8 * d);
  }
  p.shake = float(shake);
  if (t < kRiseEnd) {
    p.boot = 0;
  } else if (t < kBootDown) {
    const float f = float((t - kRiseEnd) * 2);  // falling, accelerating
    p.boot = f * f;
  } else if (t < kBootRest) {
    p.boot = 1, p.flat = true;
  } else if (t < kBootUp) {
    const float f = float(1 - (t - kBootRest) / 0.4);  // lifting, slowing
    p.boot = f * f, p.flat = true;
  } else {
    p.boot = 0, p.flat = true;
  }
  return p;
}

double stompAnim::elapsed(DeckClock::time_point now) const {
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return double(d / 1'000'000'000) + double(d % 1'000'000'000) / 1e9;
}

}  // namespace tarvo
