// Quick save (F9), the timestamped save (Shift+F11) and quick load (F10), in
// the snapshots folder.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include "app/input/files.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {

namespace {

// Changes ASCII letters only, whatever the locale; it serves the format name shown in notices.
std::string upperCase(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// The path is normalised as text, without touching the disk: folder "snaps/." and name "a.sna"
// give "snaps/a.sna".
std::string inFolder(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).lexically_normal().string();
}

std::chrono::system_clock::time_point now(const MachineFiles& f) {
  return f.clock ? f.clock() : std::chrono::system_clock::now();
}

// Saves under name (quick save) or the timestamped name, the pause state
// kept.
void saveSnapshot(Tarvo& m, MachineFiles& f, bool quick) {
  // The machine is held paused while its state is written, and the last line puts back the earlier
  // value whether or not the save worked.
  const bool wasPaused = m.paused;
  m.paused = true;
  std::string format = m.snapshotFormat;
  // "auto" is settled before the name is built, so the file's name, its contents and the notice
  // agree on one format.
  if (format == "auto") format = "tvs";
  const std::string name =
      quick ? snapshot::quickSaveName(format)
            : snapshot::timestampedName(
                  {std::chrono::time_point_cast<snapshot::Instant::duration>(now(f)), &snapshot::LocalZone()}, format);
  const std::string path = inFolder(f.snapshotsDir, name);
  // Making the folder and writing the file share one result, so a failure of either reaches the
  // same notice below.
  const auto save = [&]() -> Result<SavedSnapshot> {
    if (auto made = makeSnapshotsDir(f.snapshotsDir); !made) return Fail(made.error());
    return f.media.snapshots.SaveSnapshotFormat(m, path, format);
  };
  const Result<SavedSnapshot> saved = save();
  if (saved) {
    std::string said =
        fmt::format(fmt::runtime(quick ? "Quick saved to {} ({} format)" : "Saved snapshot: {} ({} format)"), path,
                    upperCase(format));
    if (!saved->elsewhere.empty()) said += ". " + saved->elsewhere;
    m.notice(said);
  } else {
    m.notice(fmt::format(fmt::runtime(quick ? "Quick save failed: {}" : "Save snapshot failed: {}"), saved.error()));
  }
  m.paused = wasPaused;
}

}  // namespace

// Local time to the second: 09:07:02 ends the stamp with _090702. Two calls within one second give
// the same text.
std::string localStamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return buf;
}

// Creates each missing level in turn: "a/b" makes "a", then "a/b". It stops at the first failure
// and leaves the levels already made. An empty dir makes nothing and succeeds.
Result<void> makeSnapshotsDir(const std::string& dir) {
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(dir).lexically_normal()) {
    made /= part;
    // The root needs no making, and a trailing slash yields an empty last part.
    if (part.empty() || part == "/") continue;
    if (::mkdir(made.c_str(), 0755) == 0) continue;
    // errno is copied at once because the stat call below may overwrite it.
    const int err = errno;
    struct stat st {};
    // An existing directory counts as made, and so does a symbolic link to one, since stat follows
    // links.
    if (err == EEXIST && ::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Failf("mkdir {}: {}", made.string(), err == EEXIST ? "not a directory" : std::strerror(err));
  }
  return {};
}

void handleQuickSave(Tarvo& m, MachineFiles& f) { saveSnapshot(m, f, true); }

void handleAutoSave(Tarvo& m, MachineFiles& f) { saveSnapshot(m, f, false); }

void handleQuickLoad(Tarvo& m, MachineFiles& f) {
  std::vector<std::string> candidates;
  // The chosen format is tried first, so its quick save wins over those in other formats. It may
  // come up again in the list below, which merely repeats the attempt.
  if (!m.snapshotFormat.empty() && m.snapshotFormat != "auto") candidates.push_back(m.snapshotFormat);
  for (std::string_view ext : snapshot::kSavedFormats) candidates.emplace_back(ext);
  for (const std::string& ext : candidates) {
    const std::string path = inFolder(f.snapshotsDir, snapshot::quickSaveName(ext));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    auto ok = openSnapshot(m, f, path, ext, true);
    if (ok) {
      m.notice(fmt::format("Quick loaded from {} ({} format)", path, upperCase(ext)));
      return;
    }
    // The cards dialog is open for the snapshot's cards: its answer finishes the load.
    if (f.media.snapshots.CardsAsked(ok.error())) return;
    // A snapshot for another machine ends the search with its own notice; older quick saves in
    // other formats are not tried in its place.
    if (auto mismatch = f.media.snapshots.Mismatch(ok.error())) {
      m.notice(fmt::format("The quick save is a {} snapshot and this machine is a {}", mismatch->Snapshot,
                           mismatch->Machine));
      return;
    }
  }
  m.notice("No quick save found (tried .tvs, .sna, .z80)");
}

}  // namespace tarvo
