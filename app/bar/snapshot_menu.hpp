// The Snapshot menu's path rules: which files are named snapshots, the
// recent list's rule, and the signature that tells the menu to rebuild.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/snapshot/names.hpp"

namespace tarvo {

// The recent snapshots kept, newest first.
inline constexpr std::size_t kMaxRecentSnapshots = 15;

// The extension is tvs, sna, z80, szx or tms (any case) and the name is
// neither timestamped nor the quick save.
[[nodiscard]] bool isNamedSnapshot(std::string_view path);
// The list with the path (made absolute) first and no other copy, at most 15
// long; unchanged for a path that is not a named snapshot.
[[nodiscard]] std::vector<std::string> addRecentSnapshot(const std::vector<std::string>& list, std::string_view path);
// The paths that exist as regular files (links followed), in order.
[[nodiscard]] std::vector<std::string> existingSnapshots(const std::vector<std::string>& paths);
// The folder's signature and "|YYYYMMDD" of now's local date.
[[nodiscard]] std::string snapshotStamp(const std::string& dir, const snapshot::ZonedTime& now);

}  // namespace tarvo
