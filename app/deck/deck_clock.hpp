// The clock the deck's animations and the dock read: the system's steady
// clock in the program, a clock that tests move by hand.
#pragma once

#include <chrono>

namespace tarvo {

class DeckClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~DeckClock() = default;
  [[nodiscard]] virtual time_point Now() const = 0;
};

// The system's monotonic clock.
class SteadyDeckClock final : public DeckClock {
 public:
  [[nodiscard]] time_point Now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that stands still until advanced.
class FakeDeckClock final : public DeckClock {
 public:
  [[nodiscard]] time_point Now() const override { return t; }
  void Advance(std::chrono::nanoseconds d) { t += d; }
  time_point t{std::chrono::seconds(1000)};
};

}  // namespace tarvo
