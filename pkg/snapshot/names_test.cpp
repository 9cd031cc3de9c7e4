/*
 * Checks snapshot names and time conversion against a Central European zone passed in, so the
 * results do not depend on the TZ of the machine running them. Most tests walk a table of cases,
 * with SCOPED_TRACE or a message naming the row that failed. Expected instants are given in UTC,
 * which keeps them independent of the conversion under test.
 */
#include "pkg/snapshot/names.hpp"

#include <gtest/gtest.h>

#include "pkg/snapshot/zone_testing.hpp"

namespace snapshot {
namespace {

using namespace std::chrono;

using test::CentralEurope;
using test::utc;

// The accepted rows cover winter and summer offsets, a leap day and extensions in upper case. The
// rejected ones cover the prefix's case, a short stem, dates and times that do not exist, a wrong
// separator, a letter among the digits, and extensions that are missing or not saved formats.
TEST(TimestampedNames, AreReadOnlyWhenWholeAndRealInTheLocalZone) {
  const CentralEurope zone;
  struct Case {
    const char* name;
    bool ok;
    const char* format;
    // Rejected rows leave out format and when, which are then null and zero.
    sys_seconds when;
  };
  const Case cases[] = {
      {"snapshot_20240315_142501.tvs", true, "tvs", utc(2024y / March / 15, 13, 25, 1)},
      {"snapshot_20240315_142501.SNA", true, "sna", utc(2024y / March / 15, 13, 25, 1)},
      {"snapshot_20240715_000000.Z80", true, "z80", utc(2024y / July / 14, 22, 0, 0)},
      {"snapshot_20240229_235959.tvs", true, "tvs", utc(2024y / February / 29, 22, 59, 59)},
      {"Snapshot_20240315_142501.sna", false},
      {"snapshot_20240315_1425.sna", false},
      {"snapshot_20240230_120000.tvs", false},
      {"snapshot_20230229_120000.tvs", false},
      {"snapshot_20241315_120000.tvs", false},
      {"snapshot_20240315_240000.tvs", false},
      {"snapshot_20240315_126000.tvs", false},
      {"snapshot_20240315_120060.tvs", false},
      {"snapshot_20240315-142501.tvs", false},
      {"snapshot_2024031a_142501.tvs", false},
      {"snapshot_20240315_142501.tms", false},
      {"snapshot_20240315_142501.szx", false},
      {"snapshot_20240315_142501", false},
      {"snapshot_20240315_142501.tvs.bak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseTimestampedName(c.name, zone);
    ASSERT_EQ(got.has_value(), c.ok);
    // A rejected name has no value to look into, and its row has no expected one.
    if (!c.ok) continue;
    EXPECT_EQ(got->Format, c.format);
    EXPECT_EQ(floor<seconds>(got->When.instant), c.when);
  }
}

TEST(TimestampedNames, AreWrittenFromTheWallClockAndReadBack) {
  const CentralEurope zone;
  // The second instant is 00:30:09 on 2 August on the zone's clocks, so the date in the name
  // differs from the UTC date.
  for (sys_seconds t : {utc(2024y / March / 15, 13, 25, 1), utc(2024y / August / 1, 22, 30, 9)}) {
    const std::string name = timestampedName({Instant(t), &zone}, "z80");
    auto back = parseTimestampedName(name, zone);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->When.instant, Instant(t)) << name;
  }
  // The loop would also pass if writer and reader shared a mistake; the literal pins the format
  // itself.
  EXPECT_EQ(timestampedName({Instant(utc(2024y / March / 15, 13, 25, 1)), &zone}, "tvs"),
            "snapshot_20240315_142501.tvs");
  EXPECT_EQ(quickSaveName("sna"), "quicksave.sna");
}

TEST(CivilTimes, CrossSummerTimeChanges) {
  const CentralEurope zone;
  struct Case {
    const char* what;
    year_month_day date;
    int h, m;
    sys_seconds want;
  };
  // The spring row lies in the skipped hour: 02:30 less the earlier offset of 1 h is 01:30 UTC,
  // which the clocks show as 03:30. The autumn row occurs at 00:30 and 01:30 UTC, and the first is
  // expected.
  const Case cases[] = {
      {"winter", 2024y / January / 10, 12, 0, utc(2024y / January / 10, 11, 0, 0)},
      {"summer", 2024y / July / 10, 12, 0, utc(2024y / July / 10, 10, 0, 0)},
      {"in the spring gap: an hour later", 2024y / March / 31, 2, 30, utc(2024y / March / 31, 1, 30, 0)},
      {"twice in autumn: the earlier", 2024y / October / 27, 2, 30, utc(2024y / October / 27, 0, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZonedTime t = fromCivil({c.date, hours(c.h) + minutes(c.m)}, zone);
    EXPECT_EQ(t.instant, Instant(c.want));
  }
  // The other direction: 22:30 UTC plus 2 h passes midnight, so the date must move on too.
  const CivilTime back = civil({Instant(utc(2024y / July / 10, 22, 30, 0)), &zone});
  EXPECT_EQ(back.date, 2024y / July / 11);
  EXPECT_EQ(back.timeOfDay, 30min);
}

TEST(FileNames, SplitAtTheLastDotOfTheName) {
  struct Case {
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"a.tvs", ".tvs"}, {"a.tms.tvs", ".tvs"}, {"quicksave", ""}, {"dir.d/quicksave", ""}, {".tvs", ".tvs"}};
  for (const Case& c : cases) {
    EXPECT_EQ(extensionOf(c.name), c.ext) << c.name;
    // Stem and extension together must give the name back, with no character lost or doubled at
    // the split.
    EXPECT_EQ(std::string(stemOf(c.name)) + std::string(extensionOf(c.name)), c.name);
  }
}

}  // namespace
}  // namespace snapshot
