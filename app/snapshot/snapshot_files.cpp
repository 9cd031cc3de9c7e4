/*
 * Forwards the machine's snapshot seam to the free load and save functions, and turns a class
 * mismatch into two words.
 */
#include "app/snapshot/snapshot_files.hpp"

#include "pkg/snapshot/classes.hpp"

namespace tarvo {

Result<void> MachineSnapshotFiles::LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) {
  // The qualifier matters: the bare name would find this member and call itself without end.
  return tarvo::LoadSnapshotFormat(m, path, format);
}

Result<SavedSnapshot> MachineSnapshotFiles::SaveSnapshotFormat(Tarvo& m, const std::string& path,
                                                               const std::string& format) {
  return tarvo::SaveSnapshotFormat(m, path, format);
}

std::optional<SnapshotMismatch> MachineSnapshotFiles::Mismatch(const Error& err) const {
  auto m = snapshot::AsMismatch(err);
  if (!m) return std::nullopt;
  return SnapshotMismatch{std::string(m->Snapshot.String()), std::string(m->Machine.String())};
}

}  // namespace tarvo
