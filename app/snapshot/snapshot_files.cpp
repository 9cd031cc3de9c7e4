#include "app/snapshot/snapshot_files.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "app/snapshot/next.hpp"
#include "app/snapshot/own.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

}  // namespace

std::string snapshotRefusal(const std::string& name, const Error& err) {
  if (auto m = snapshot::AsMismatch(err))
    return fmt::format("{} is a {} snapshot and this machine is a {}", name, m->Snapshot.String(), m->Machine.String());
  if (Is(err, ErrNextLayout)) return name + " was saved by another build of Tarvo and cannot be loaded";
  return name + " could not be loaded as a snapshot";
}

Result<void> MachineSnapshotFiles::LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) {
  if (format == "tvs") return LoadSnapshot(m, path);
  return Failf("{} snapshots cannot be read by this build yet", upper(format));
}

Result<void> MachineSnapshotFiles::SaveSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) {
  if (format == "tvs") return SaveSnapshot(m, path);
  return Failf("{} snapshots cannot be written by this build yet", upper(format));
}

std::optional<SnapshotMismatch> MachineSnapshotFiles::Mismatch(const Error& err) const {
  auto m = snapshot::AsMismatch(err);
  if (!m) return std::nullopt;
  return SnapshotMismatch{std::string(m->Snapshot.String()), std::string(m->Machine.String())};
}

}  // namespace tarvo
