// Test helper: a time zone with summer time, so that tests of local dates do
// not depend on the machine's zone. Include only from tests.
#pragma once

#include <chrono>

#include "pkg/snapshot/names.hpp"

namespace snapshot::test {

// Central European time of 2024: +1 h, and +2 h from 31 March 01:00 UTC to
// 27 October 01:00 UTC.
class CentralEurope final : public TimeZone {
 public:
  [[nodiscard]] std::chrono::seconds OffsetAt(std::chrono::sys_seconds t) const override {
    using namespace std::chrono;
    const sys_seconds from = sys_days(2024y / March / 31) + 1h, to = sys_days(2024y / October / 27) + 1h;
    return t >= from && t < to ? 2h : 1h;
  }
};

// The instant of a UTC date and time.
inline std::chrono::sys_seconds utc(std::chrono::year_month_day d, int h = 0, int m = 0, int s = 0) {
  return std::chrono::sys_days(d) + std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s);
}

}  // namespace snapshot::test
