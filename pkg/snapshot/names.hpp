// The names the program gives its snapshot files, and the local times they
// carry.
//
// The quick save is "quicksave.<format>"; a timestamped save is "snapshot_"
// with the local date and time as YYYYMMDD_HHMMSS, then "." and the format
// (snapshot_20240315_142501.tvs). Times are instants with the zone they are
// read in, so a test can inject a zone of its own instead of the process's.
//
//   const TimeZone& here = LocalZone();
//   std::string name = timestampedName({now, &here}, "tvs");
//   auto stamp = parseTimestampedName(name, here);   // the time, "tvs"
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace snapshot {

// The formats the program writes as single-machine snapshots, in this order.
inline constexpr std::array<std::string_view, 3> kSavedFormats = {"tvs", "sna", "z80"};
// The format of multi-machine snapshots.
inline constexpr std::string_view kMultiFormat = "tms";
inline constexpr std::string_view kQuickSaveStem = "quicksave";

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// A time zone: the offset from UTC in force at each instant.
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  [[nodiscard]] virtual std::chrono::seconds OffsetAt(std::chrono::sys_seconds t) const = 0;
};

// The process's own zone (the TZ variable, else the system's).
[[nodiscard]] const TimeZone& LocalZone();
// UTC.
[[nodiscard]] const TimeZone& UTCZone();

// A zone of one offset all year.
class FixedZone final : public TimeZone {
 public:
  explicit FixedZone(std::chrono::seconds offset) : offset_(offset) {}
  [[nodiscard]] std::chrono::seconds OffsetAt(std::chrono::sys_seconds) const override { return offset_; }

 private:
  std::chrono::seconds offset_;
};

// An instant and the zone it is shown in (never null; zones outlive their times).
struct ZonedTime {
  Instant instant{};
  const TimeZone* zone = &UTCZone();
};

// A wall-clock date and time.
struct CivilTime {
  std::chrono::year_month_day date{};
  std::chrono::seconds timeOfDay{};  // from midnight
  [[nodiscard]] std::chrono::weekday Weekday() const { return std::chrono::weekday(std::chrono::sys_days(date)); }
};

// The wall-clock date and time of t in its zone.
[[nodiscard]] CivilTime civil(const ZonedTime& t);
// The instant when the zone's clocks show c; of two (clocks put back) the
// earlier, and in a gap (clocks put forward) the time the gap's length later.
[[nodiscard]] ZonedTime fromCivil(const CivilTime& c, const TimeZone& zone);

// The extension of a file name from its last dot ("" without one, or when the
// last dot lies before a path separator), and the name without it.
[[nodiscard]] std::string_view extensionOf(std::string_view name);
[[nodiscard]] std::string_view stemOf(std::string_view name);
// Lower-cases ASCII letters.
[[nodiscard]] std::string lowerASCII(std::string_view s);
// Whether the format (lower case, no dot) is one of kSavedFormats.
[[nodiscard]] bool isSavedFormat(std::string_view format);

// "quicksave.<format>".
[[nodiscard]] std::string quickSaveName(std::string_view format);
// "snapshot_YYYYMMDD_HHMMSS.<format>" of t's wall clock.
[[nodiscard]] std::string timestampedName(const ZonedTime& t, std::string_view format);

struct TimestampedName {
  ZonedTime When;
  std::string Format;  // lower case, no dot
};
// The time and format of a timestamped name, read in zone; none when the
// name is not one: the extension (any case) must be a saved format and the
// stem "snapshot_" (exact case) and a real date and time.
[[nodiscard]] std::optional<TimestampedName> parseTimestampedName(std::string_view name,
                                                                  const TimeZone& zone = LocalZone());

}  // namespace snapshot
