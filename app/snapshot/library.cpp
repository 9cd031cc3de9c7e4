/*
 * Lists a snapshots folder and moves old quick and timestamped saves into it from the working
 * folder. Both walks start from entryNames and judge a file by its name first and by its type on
 * disk after that. migrateLegacySnapshots resolves the target, leaves the moving to
 * migrateSnapshots and turns its result into log lines and notes. Failures come back as empty
 * lists, "none" or an Err, and no state is held between calls.
 */
#include "app/snapshot/library.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include "base/text.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;
using snapshot::Instant;

// The entry names of dir in byte order; empty when it cannot be read.
std::vector<std::string> entryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code forms do not throw; a folder that cannot be opened gives the end iterator, and
  // so no names.
  fs::directory_iterator it(dir.empty() ? "." : dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  // A directory is read in no set order; sorting makes the moves, and the log lines naming them,
  // come out the same each time.
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

Instant modified(const struct stat& st) {
  return Instant(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The absolute, cleaned form of a path, without a trailing separator.
std::string absoluteForm(const fs::path& p, bool& ok) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec).lexically_normal();
  // Only ever cleared, so one flag can gather the outcome of several calls.
  if (ec) ok = false;
  // Normalising "/work/sub/.." gives "/work/" with a slash at its end, which has to go before two
  // forms are compared; the root "/" keeps its own.
  std::string s = a.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::vector<snapshotFile> listSnapshots(const std::string& dir, const snapshot::TimeZone& zone) {
  std::vector<snapshotFile> files;
  for (const std::string& name : entryNames(dir)) {
    const std::string_view ext = snapshot::extensionOf(name);
    if (ext.empty()) continue;
    std::string format = snapshot::lowerASCII(ext.substr(1));
    if (!snapshot::isSavedFormat(format) && format != snapshot::kMultiFormat) continue;
    const std::string path = joined(dir, name);
    struct stat st {};
    // lstat does not follow links, so a link to a snapshot is passed over, as are folders and
    // pipes with a fitting name.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // When keeps the address of zone, so the zone must outlive the returned list.
    snapshotFile f{
        .Path = path, .Name = name, .Format = format, .Size = i64(st.st_size), .When = {modified(st), &zone}};
    // A time in the name wins over the modification time. A name with an impossible date, such as
    // 20240230, does not parse and keeps the file's own time.
    if (auto stamp = snapshot::parseTimestampedName(name, zone)) {
      f.When = stamp->When;
      f.Timestamped = true;
    }
    if (format != snapshot::kMultiFormat)
      f.Quick = snapshot::lowerASCII(snapshot::stemOf(name)) == snapshot::kQuickSaveStem;
    files.push_back(std::move(f));
  }
  std::stable_sort(files.begin(), files.end(), [](const snapshotFile& a, const snapshotFile& b) {
    if (a.When.instant != b.When.instant) return a.When.instant > b.When.instant;
    return a.Name < b.Name;
  });
  return files;
}

std::string snapshotSignature(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return fmt::format("{}/{}", modified(st).time_since_epoch().count(), i64(st.st_size));
}

bool isLegacySnapshotName(std::string_view name) {
  const std::string_view ext = snapshot::extensionOf(name);
  if (ext.empty() || !snapshot::isSavedFormat(ext.substr(1))) return false;
  return snapshot::stemOf(name) == snapshot::kQuickSaveStem || snapshot::parseTimestampedName(name).has_value();
}

SnapshotMove migrateSnapshots(const std::string& source, const std::string& target, const FileLayer& files) {
  SnapshotMove out;
  for (const std::string& name : entryNames(source)) {
    const std::string from = joined(source, name);
    if (!isLegacySnapshotName(name) || isDirectory(from)) continue;
    const std::string to = joined(target, name);
    struct stat st {};
    // rename would replace an existing file, so this check is what protects the target. With lstat
    // even a link that leads nowhere counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
      out.LeftInPlace.push_back(name);
      continue;
    }
    // Made only once there is a file to move, so a start without old saves creates no folder.
    if (auto made = files.makeDirs(target); !made) {
      out.Err = made.error();
      return out;
    }
    if (auto moved = files.rename(from, to); !moved) {
      // The files moved so far stay moved and listed in out.Moved; the later names are not tried.
      out.Err = Wrap(fmt::format("moving {}", name), moved.error());
      return out;
    }
    out.Moved.push_back(name);
  }
  return out;
}

std::vector<std::string> migrateLegacySnapshots(const std::string& snapshotsDir, Writer& log,
                                                const std::string& workDir, const FileLayer& files) {
  const fs::path target =
      fs::path(snapshotsDir).is_absolute() ? fs::path(snapshotsDir) : fs::path(workDir) / snapshotsDir;
  bool known = true;
  // && reads known after both calls have had their chance to clear it. Within one folder each file
  // would find itself at the target and be reported as left in place.
  if (absoluteForm(workDir, known) == absoluteForm(target, known) && known) return {};
  const SnapshotMove move = migrateSnapshots(workDir, target.string(), files);
  std::vector<std::string> notes;
  if (!move.Moved.empty()) {
    Fprintf(log, "Snapshots: {} moved into {}/ ({})\n", move.Moved.size(), snapshotsDir, fmt::join(move.Moved, ", "));
    notes.push_back(fmt::format("{} from before the snapshots folder {} moved into {}/",
                                CountOf(move.Moved.size(), "snapshot"), move.Moved.size() == 1 ? "was" : "were",
                                snapshotsDir));
  }
  for (const std::string& name : move.LeftInPlace) {
    Fprintf(log, "Snapshots: {} stays where it is: {}/{} is there already\n", name, snapshotsDir, name);
    notes.push_back(fmt::format("{} was not moved into {}/: it has one of that name already", name, snapshotsDir));
  }
  if (move.Err) {
    Fprintf(log, "Snapshots: {}\n", *move.Err);
    notes.push_back(fmt::format("The snapshots could not all be moved into {}/: {}", snapshotsDir, *move.Err));
  }
  return notes;
}

}  // namespace tarvo
