/*
 * Checks the menu split, the group boundaries, the Monday calculation and the row labels against
 * fixed dates in one Central European zone. Two helpers build the input: one turns a local date
 * and time into a zoned time, the other wraps that in a snapshot file. Lists are built newest
 * first, as the grouping expects, and need more than twenty files before labels appear.
 */
#include "app/snapshot/groups.hpp"

#include <gtest/gtest.h>

#include "pkg/snapshot/zone_testing.hpp"

namespace tarvo {
namespace {

using namespace std::chrono;
using snapshot::Instant;
using snapshot::ZonedTime;
using snapshot::test::CentralEurope;

const CentralEurope kZone;

// The instant when the zone's clocks show the date and time.
ZonedTime local(year_month_day d, int h, int m, int s = 0) {
  return snapshot::fromCivil({d, hours(h) + minutes(m) + seconds(s)}, kZone);
}

// The code under test reads just When and Format, so the other fields can be the same for all
// files.
snapshotFile at(const ZonedTime& when, std::string format = "tvs") {
  return {.Name = "f", .Format = std::move(format), .When = when, .Timestamped = true};
}

TEST(SnapshotGroups, TenAreShownAndMoreThanTwentyOthersAreLabelled) {
  struct Case {
    size_t files, newest;
    std::vector<int> groupKinds;
    std::vector<size_t> groupSizes;
  };
  // The edges are at 10 and 30 files. With 30, the 20 left after the newest ten still form one
  // unlabelled group of kind 0; with 31, the 21 left are labelled "Today".
  const Case cases[] = {
      {0, 0, {}, {}}, {3, 3, {}, {}}, {10, 10, {}, {}}, {11, 10, {0}, {1}}, {30, 10, {0}, {20}}, {31, 10, {1}, {21}},
  };
  const ZonedTime now = local(2024y / March / 20, 18, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    std::vector<snapshotFile> files;
    // Times run backwards from 17:59 one minute at a time, so the list is newest first. The
    // largest case, 31 files, ends at 17:29, still on the same day and before now.
    for (size_t i = 0; i < c.files; i++) files.push_back(at(local(2024y / March / 20, 17, int(59 - i))));
    const SnapshotMenuPlan plan = planSnapshotMenu(files, now);
    // A fatal check, so a wrong size ends the test before front() is called on what could be an
    // empty vector.
    ASSERT_EQ(plan.Newest.size(), c.newest);
    if (c.newest > 0) {
      EXPECT_EQ(plan.Newest.front().When.instant, files.front().When.instant);
    }
    std::vector<int> kinds;
    std::vector<size_t> sizes;
    for (const snapshotGroup& g : plan.Groups) {
      kinds.push_back(g.Kind);
      sizes.push_back(g.Items.size());
      EXPECT_EQ(g.Label, g.Kind == 0 ? "" : "Today");
    }
    EXPECT_EQ(kinds, c.groupKinds);
    EXPECT_EQ(sizes, c.groupSizes);
    if (!plan.Groups.empty()) {
      // Index 10 is the first file after the ten newest, so this catches a file lost or repeated
      // at the split.
      EXPECT_EQ(plan.Groups.front().Items.front().When.instant, files[10].When.instant);
    }
  }
}

TEST(SnapshotGroups, FilesGroupByDaysWeeksAndMonthsBeforeNow) {
  // Wednesday 20 March 2024, five past midnight.
  const ZonedTime now = local(2024y / March / 20, 0, 5);
  struct Want {
    ZonedTime when;
    int kind;
    const char* label;
  };
  // The 21 rows are just enough to pass the limit of 20; with one row fewer, groupSnapshots would
  // return a single unlabelled group. Rows must stay newest first. Neighbours straddle the
  // boundaries: 14 March is 6 days back and gets a day label, 13 March is 7 back and gets a week.
  const Want files[] = {
      {local(2024y / March / 21, 9, 0), 1, "Today"},  // after now
      {local(2024y / March / 20, 0, 1), 1, "Today"},
      {local(2024y / March / 19, 23, 59), 2, "Yesterday"},
      {local(2024y / March / 18, 8, 0), 2, "Mon 18 Mar"},
      {local(2024y / March / 16, 8, 0), 2, "Sat 16 Mar"},
      {local(2024y / March / 14, 23, 0), 2, "Thu 14 Mar"},
      {local(2024y / March / 14, 1, 0), 2, "Thu 14 Mar"},
      {local(2024y / March / 13, 12, 0), 3, "Week of 11 Mar"},
      {local(2024y / March / 11, 0, 0), 3, "Week of 11 Mar"},
      {local(2024y / March / 10, 12, 0), 3, "Week of 4 Mar"},
      {local(2024y / February / 15, 12, 0), 3, "Week of 12 Feb"},
      {local(2024y / February / 14, 12, 0), 4, "February 2024"},
      {local(2024y / February / 1, 12, 0), 4, "February 2024"},
      {local(2024y / January / 31, 12, 0), 4, "January 2024"},
      {local(2023y / December / 24, 12, 0), 4, "December 2023"},
      {local(2023y / December / 2, 12, 0), 4, "December 2023"},
      {local(2023y / November / 2, 12, 0), 4, "November 2023"},
      {local(2023y / October / 2, 12, 0), 4, "October 2023"},
      {local(2023y / September / 2, 12, 0), 4, "September 2023"},
      {local(2023y / August / 2, 12, 0), 4, "August 2023"},
      {local(2023y / July / 2, 12, 0), 4, "July 2023"},
  };
  std::vector<snapshotFile> list;
  std::vector<std::pair<int, std::string>> want;
  std::vector<size_t> wantSizes;
  for (const Want& w : files) {
    list.push_back(at(w.when));
    // Consecutive rows with the same kind and label count as one expected group, so the two rows
    // of 14 March become one entry of size 2.
    if (!want.empty() && want.back() == std::pair<int, std::string>(w.kind, w.label)) {
      wantSizes.back()++;
      continue;
    }
    want.emplace_back(w.kind, w.label);
    wantSizes.push_back(1);
  }
  const std::vector<snapshotGroup> groups = groupSnapshots(list, now);
  std::vector<std::pair<int, std::string>> got;
  std::vector<size_t> sizes;
  for (const snapshotGroup& g : groups) {
    got.emplace_back(g.Kind, g.Label);
    sizes.push_back(g.Items.size());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(sizes, wantSizes);
}

TEST(SnapshotGroups, SummerTimeDoesNotMoveADay) {
  // Monday 1 April 2024 00:30, the first night of summer time (the day before
  // had 23 hours).
  const ZonedTime now = local(2024y / April / 1, 0, 30);
  struct Case {
    ZonedTime when;
    i64 daysBefore;
    const char* label;
  };
  // Elapsed hours would give wrong days here: from 30 March 23:50 to now is only 23 hours 40
  // minutes, yet the dates are 2 days apart.
  const Case cases[] = {
      {local(2024y / March / 31, 0, 40), 1, "Yesterday"},
      {local(2024y / March / 30, 23, 50), 2, "Sat 30 Mar"},
      {local(2024y / March / 25, 0, 10), 7, "Week of 25 Mar"},
      {local(2024y / March / 24, 23, 50), 8, "Week of 18 Mar"},
  };
  // Twenty files at now lift the list over the labelling limit. They form one "Today" group in
  // front, so the group of case i is at index i + 1.
  std::vector<snapshotFile> list(20, at(now));
  for (const Case& c : cases) {
    EXPECT_EQ(dayNumber(now) - dayNumber(c.when), c.daysBefore) << c.label;
    list.push_back(at(c.when));
  }
  const std::vector<snapshotGroup> groups = groupSnapshots(list, now);
  ASSERT_EQ(groups.size(), 1 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(groups[i + 1].Label, cases[i].label);
}

TEST(SnapshotGroups, WeeksStartOnMondayAtLocalMidnight) {
  struct Case {
    ZonedTime t;
    ZonedTime want;
  };
  // The Sunday rows go back the full six days, and 1 April, itself a Monday, goes back none.
  const Case cases[] = {
      {local(2024y / April / 1, 12, 0), local(2024y / April / 1, 0, 0)},
      {local(2024y / March / 31, 12, 0), local(2024y / March / 25, 0, 0)},
      {local(2024y / March / 20, 0, 5), local(2024y / March / 18, 0, 0)},
      {local(2024y / March / 17, 23, 59), local(2024y / March / 11, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(monday(c.t).instant, c.want.instant) << c.t.instant.time_since_epoch().count();
  // The cases above build both sides with local(), so this one pins the result to UTC. Midnight on
  // 25 March is still in winter time, one hour ahead of UTC, hence 23:00 on the 24th, although the
  // input is in summer time.
  EXPECT_EQ(monday(local(2024y / March / 31, 12, 0)).instant, Instant(snapshot::test::utc(2024y / March / 24, 23)));
}

TEST(SnapshotGroups, RowLabelsGiveTheTimeTheDayAndForeignFormats) {
  struct Case {
    bool withDay;
    const char* format;
    const char* want;
  };
  const Case cases[] = {
      {true, "tvs", "Fri 15 Mar 14:25:01"},
      {false, "tvs", "14:25:01"},
      {false, "z80", "14:25:01 (Z80)"},
      {true, "sna", "Fri 15 Mar 14:25:01 (SNA)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snapshotRowLabel(c.withDay, at(local(2024y / March / 15, 14, 25, 1), c.format)), c.want);
  // Hours and minutes are padded to two digits, but the day of the month is not.
  EXPECT_EQ(snapshotRowLabel(true, at(local(2024y / July / 7, 9, 5, 0))), "Sun 7 Jul 09:05:00");
}

}  // namespace
}  // namespace tarvo
