// The snapshots folder: what it lists, the names that give a file a role
// (the quick save and the timestamped saves), the signature by which a menu
// notices changes, and the one-time move of snapshots that older versions
// left in the working folder.
//
//   for (const snapshotFile& f : listSnapshots(dir)) ...   // newest first
//   notes = migrateLegacySnapshots(o.snapshotsDir, logOut());
//
// Nothing is kept between calls: every call reads the folder again. Runs on
// the window thread (the move: at start-up, before any machine exists).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot/file_layer.hpp"
#include "base/error.hpp"
#include "base/log_writers.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {

// One file of the snapshots folder.
struct snapshotFile {
  std::string Path;    // the folder joined with the name
  std::string Name;    // as listed
  std::string Format;  // "tvs", "sna", "z80" or "tms"
  i64 Size = 0;
  // The time of the timestamped name, else the modification time.
  snapshot::ZonedTime When;
  bool Timestamped = false;
  bool Quick = false;  // quicksave.<format> in any case, not tms
};

// The snapshot files of dir (regular files only), newest first, equal times
// by name; empty when the folder cannot be read. Times are shown in zone.
[[nodiscard]] std::vector<snapshotFile> listSnapshots(const std::string& dir,
                                                      const snapshot::TimeZone& zone = snapshot::LocalZone());

// "<modification time in nanoseconds>/<size>" of the path (links followed),
// "none" when it cannot be examined.
[[nodiscard]] std::string snapshotSignature(const std::string& path);

// Whether a file of the working folder is a quick or timestamped save made
// before there was a snapshots folder (exact case: quicksave.tvs, not
// QuickSave.TVS).
[[nodiscard]] bool isLegacySnapshotName(std::string_view name);

struct SnapshotMove {
  std::vector<std::string> Moved, LeftInPlace;
  std::optional<Error> Err;  // what ended the walk early
};

// Moves the legacy snapshots of source into target (made when needed),
// in name order; never overwrites and never copies.
[[nodiscard]] SnapshotMove migrateSnapshots(const std::string& source, const std::string& target,
                                            const FileLayer& files = systemFiles());

// The start-up move from the working folder (workDir) into snapshotsDir (a
// relative one taken from workDir): its lines on log, its notes returned.
// Nothing happens when the two are one folder.
[[nodiscard]] std::vector<std::string> migrateLegacySnapshots(const std::string& snapshotsDir, Writer& log,
                                                              const std::string& workDir = ".",
                                                              const FileLayer& files = systemFiles());

}  // namespace tarvo
