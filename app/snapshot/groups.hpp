// The timestamped saves of the Snapshot menu: the newest ten shown directly,
// the rest grouped by how long ago they were made (today, yesterday, the days
// of the last week, weeks, months), and the label of one snapshot row.
// Pure computation over a newest-first list and the current time.
#pragma once

#include <string>
#include <vector>

#include "app/snapshot/library.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {

// Files shown before "More...", and the count above which the rest are
// grouped with labels.
inline constexpr size_t kNewestSnapshots = 10, kUnlabelledSnapshots = 20;

// One group of the More... popup.
struct snapshotGroup {
  int Kind = 0;  // 0 the one unlabelled group, 1 today, 2 a day, 3 a week, 4 a month
  std::string Label;
  std::vector<snapshotFile> Items;  // newest first
};

struct SnapshotMenuPlan {
  std::vector<snapshotFile> Newest;
  std::vector<snapshotGroup> Groups;
};

// The newest ten of the timestamped files (newest first) and the groups of the rest.
[[nodiscard]] SnapshotMenuPlan planSnapshotMenu(const std::vector<snapshotFile>& files, const snapshot::ZonedTime& now);
// The groups of a newest-first list.
[[nodiscard]] std::vector<snapshotGroup> groupSnapshots(const std::vector<snapshotFile>& files,
                                                        const snapshot::ZonedTime& now);
// The calendar date of t in its own zone as days since 1970-01-01.
[[nodiscard]] i64 dayNumber(const snapshot::ZonedTime& t);
// Midnight, in t's zone, of the Monday on or before t's date.
[[nodiscard]] snapshot::ZonedTime monday(const snapshot::ZonedTime& t);
// "14:25:01", with the day "Fri 15 Mar 14:25:01"; " (SNA)" after it for a
// format other than tvs.
[[nodiscard]] std::string snapshotRowLabel(bool withDay, const snapshotFile& f);

}  // namespace tarvo
