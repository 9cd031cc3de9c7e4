// Snapshots put into a machine and taken out of it by the input code (dropped
// files, quick save and load): the machine's SnapshotFiles seam over the
// formats this build reads and writes, and the user's sentence for a refusal.
#pragma once

#include <string>

#include "app/machine/media.hpp"

namespace tarvo {

// The sentence for a failed load of the snapshot called name (a base name):
// "%s is a %s snapshot and this machine is a %s" for a snapshot of another
// class of machine, name + " was saved by another build of Tarvo and cannot
// be loaded" for a Next state of another layout, else name + " could not be
// loaded as a snapshot".
[[nodiscard]] std::string snapshotRefusal(const std::string& name, const Error& err);

class MachineSnapshotFiles final : public SnapshotFiles {
 public:
  // The program's own format ("tvs"); another format fails with
  // "%s snapshots cannot be read by this build yet" (the format in capitals).
  [[nodiscard]] Result<void> LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) override;
  // The own format; another fails with "%s snapshots cannot be written by this build yet".
  [[nodiscard]] Result<void> SaveSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) override;
  [[nodiscard]] std::optional<SnapshotMismatch> Mismatch(const Error& err) const override;
  // The snapshot's cards are never asked for: no snapshot of this build names cards yet.
  [[nodiscard]] bool CardsAsked(const Error&) const override { return false; }
  [[nodiscard]] std::string Refusal(const std::string& name, const Error& err) const override {
    return snapshotRefusal(name, err);
  }
};

}  // namespace tarvo
