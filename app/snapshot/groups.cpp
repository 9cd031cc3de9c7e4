/*
 * Splits a newest-first list of snapshots into ten direct menu entries and groups for the rest,
 * and writes the row labels. The split passes its tail to the grouping, which turns file times and
 * now into calendar day numbers and picks a kind and label from their difference. Adjacent files
 * with the same kind and label share a group, so the input must already be sorted.
 */
#include "app/snapshot/groups.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace tarvo {

namespace {

using snapshot::CivilTime;
using snapshot::ZonedTime;
using std::chrono::days;
using std::chrono::hh_mm_ss;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// month() counts from 1, so March (3) reads index 2; the date must hold a valid month.
std::string_view monthName(const year_month_day& d) { return kMonths[unsigned(d.month()) - 1]; }
std::string_view monthAbbr(const year_month_day& d) { return monthName(d).substr(0, 3); }

// "Fri 15 Mar".
std::string dayLabel(const CivilTime& c) {
  return fmt::format("{} {} {}", kWeekdays[c.Weekday().c_encoding()], unsigned(c.date.day()), monthAbbr(c.date));
}

struct KindLabel {
  int kind;
  std::string label;
};

KindLabel groupOf(const ZonedTime& when, i64 today) {
  // A file dated after today gives a negative difference, which is clamped to 0 and so lands in
  // "Today".
  const i64 d = std::max<i64>(0, today - dayNumber(when));
  if (d == 0) return {1, "Today"};
  if (d == 1) return {2, "Yesterday"};
  if (d <= 6) return {2, dayLabel(snapshot::civil(when))};
  // Days 7 to 34 group by week. On 20 March 2024, 15 February is 34 days back and gives "Week of
  // 12 Feb"; 14 February is 35 back and falls to its month.
  if (d <= 34) {
    const CivilTime m = snapshot::civil(monday(when));
    return {3, fmt::format("Week of {} {}", unsigned(m.date.day()), monthAbbr(m.date))};
  }
  const CivilTime c = snapshot::civil(when);
  return {4, fmt::format("{} {}", monthName(c.date), int(c.date.year()))};
}

}  // namespace

SnapshotMenuPlan planSnapshotMenu(const std::vector<snapshotFile>& files, const ZonedTime& now) {
  if (files.size() <= kNewestSnapshots) return {files, {}};
  SnapshotMenuPlan plan;
  plan.Newest.assign(files.begin(), files.begin() + kNewestSnapshots);
  plan.Groups = groupSnapshots({files.begin() + kNewestSnapshots, files.end()}, now);
  return plan;
}

std::vector<snapshotGroup> groupSnapshots(const std::vector<snapshotFile>& files, const ZonedTime& now) {
  if (files.empty()) return {};
  if (files.size() <= kUnlabelledSnapshots) return {snapshotGroup{0, "", files}};
  std::vector<snapshotGroup> groups;
  const i64 today = dayNumber(now);
  for (const snapshotFile& f : files) {
    KindLabel g = groupOf(f.When, today);
    // Only the last group is compared, which is enough for a sorted list; an unsorted one would
    // repeat groups.
    if (!groups.empty() && groups.back().Kind == g.kind && groups.back().Label == g.label)
      groups.back().Items.push_back(f);
    else
      groups.push_back({g.kind, std::move(g.label), {f}});
  }
  return groups;
}

i64 dayNumber(const ZonedTime& t) { return sys_days(snapshot::civil(t).date).time_since_epoch().count(); }

ZonedTime monday(const ZonedTime& t) {
  const CivilTime c = snapshot::civil(t);
  // c_encoding() has Sunday as 0, so Monday goes back 0 days and Sunday (0 + 6) % 7 = 6.
  const unsigned back = (c.Weekday().c_encoding() + 6) % 7;
  return snapshot::fromCivil({year_month_day(sys_days(c.date) - days(back)), seconds(0)}, *t.zone);
}

std::string snapshotRowLabel(bool withDay, const snapshotFile& f) {
  const CivilTime c = snapshot::civil(f.When);
  const hh_mm_ss<seconds> hms(c.timeOfDay);
  std::string label =
      fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (withDay) label = dayLabel(c) + " " + label;
  if (f.Format != "tvs") {
    std::string upper = f.Format;
    // Only ASCII a to z change, so digits stay: "z80" becomes "Z80".
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    label += " (" + upper + ")";
  }
  return label;
}

}  // namespace tarvo
