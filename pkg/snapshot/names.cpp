/*
 * Builds and parses snapshot file names and converts between instants and wall-clock times.
 * Writing a timestamped name goes through civil to get the digits; parsing checks extension,
 * length, digits and calendar in turn and hands the result to fromCivil. Both conversions ask a
 * TimeZone for its offset, so the same code serves the process's zone and a fixed or injected one.
 */
#include "pkg/snapshot/names.hpp"

#include <ctime>

#include <fmt/format.h>

namespace snapshot {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::hh_mm_ss;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::month;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::system_clock;
using std::chrono::year;
using std::chrono::year_month_day;

class SystemZone final : public TimeZone {
 public:
  [[nodiscard]] seconds OffsetAt(sys_seconds t) const override {
    const std::time_t secs = system_clock::to_time_t(t);
    std::tm local{};
    // An instant the C library cannot convert is treated as UTC.
    if (localtime_r(&secs, &local) == nullptr) return seconds(0);
    return seconds(local.tm_gmtoff);
  }
};

// Two digits at s[at], or -1.
int twoDigits(std::string_view s, size_t at) {
  const char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace

const TimeZone& LocalZone() {
  // A function-local static lives until the program ends, so a ZonedTime may keep a pointer to it.
  static const SystemZone zone;
  return zone;
}

const TimeZone& UTCZone() {
  static const FixedZone zone{seconds(0)};
  return zone;
}

CivilTime civil(const ZonedTime& t) {
  // floor, unlike a cast, rounds down before 1970 too, and with the day's floor below it keeps the
  // time of day within 0 to 86,399 seconds.
  const auto secs = std::chrono::floor<seconds>(t.instant);
  const auto wall = secs + t.zone->OffsetAt(secs);
  const auto day = std::chrono::floor<days>(wall);
  return {year_month_day(day), wall - day};
}

ZonedTime fromCivil(const CivilTime& c, const TimeZone& zone) {
  const sys_seconds wall = sys_days(c.date) + c.timeOfDay;
  // The wall time is used as if it were UTC to probe a day either side, which brackets a change of
  // offset near it. This relies on at most one change between the probes.
  const seconds before = zone.OffsetAt(wall - days(1)), after = zone.OffsetAt(wall + days(1));
  const sys_seconds early = wall - std::max(before, after), late = wall - std::min(before, after);
  sys_seconds chosen = wall - before;  // in a gap: the offset before it
  // An offset is right if the zone has it at the instant it leads to. With offsets of 2 h before
  // and 1 h after a change at 01:00 UTC, 02:30 tries 00:30 UTC first, which fits, so the earlier
  // of the two wins.
  if (zone.OffsetAt(early) == wall - early)
    chosen = early;
  else if (zone.OffsetAt(late) == wall - late)
    chosen = late;
  return {Instant(chosen), &zone};
}

std::string_view extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const size_t sep = name.find_last_of("/\\");
  // In "dir.d/quicksave" the dot belongs to the directory, so there is no extension.
  if (sep != std::string_view::npos && sep > dot) return {};
  return name.substr(dot);
}

std::string_view stemOf(std::string_view name) { return name.substr(0, name.size() - extensionOf(name).size()); }

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool isSavedFormat(std::string_view format) {
  for (std::string_view f : kSavedFormats)
    if (f == format) return true;
  return false;
}

std::string quickSaveName(std::string_view format) { return fmt::format("{}.{}", kQuickSaveStem, format); }

std::string timestampedName(const ZonedTime& t, std::string_view format) {
  const CivilTime c = civil(t);
  const hh_mm_ss<seconds> hms(c.timeOfDay);
  return fmt::format("snapshot_{:04}{:02}{:02}_{:02}{:02}{:02}.{}", int(c.date.year()), unsigned(c.date.month()),
                     unsigned(c.date.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count(), format);
}

std::optional<TimestampedName> parseTimestampedName(std::string_view name, const TimeZone& zone) {
  const std::string_view ext = extensionOf(name);
  if (ext.empty()) return std::nullopt;
  std::string format = lowerASCII(ext.substr(1));
  if (!isSavedFormat(format)) return std::nullopt;
  const std::string_view stem = stemOf(name);
  constexpr std::string_view prefix = "snapshot_";
  // 24 is the 9 characters of the prefix plus 15 of date and time. It makes the fixed indexes
  // below valid and rejects a name with a directory in front.
  if (stem.size() != 24 || !stem.starts_with(prefix)) return std::nullopt;
  const std::string_view s = stem.substr(prefix.size());  // YYYYMMDD_HHMMSS
  if (s[8] != '_') return std::nullopt;
  const int century = twoDigits(s, 0), yy = twoDigits(s, 2), mo = twoDigits(s, 4), d = twoDigits(s, 6);
  const int h = twoDigits(s, 9), mi = twoDigits(s, 11), sec = twoDigits(s, 13);
  if (century < 0 || yy < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return std::nullopt;
  const year_month_day date{year(century * 100 + yy), month(unsigned(mo)), day(unsigned(d))};
  // ok() knows month lengths and leap years, so 30 February fails here.
  if (!date.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // The result points to zone, which must outlive it.
  return TimestampedName{fromCivil({date, hours(h) + minutes(mi) + seconds(sec)}, zone), std::move(format)};
}

}  // namespace snapshot
