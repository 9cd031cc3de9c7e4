// Snapshots put into a machine and taken out of it by the input code (dropped
// files, quick save and load): the machine's SnapshotFiles seam over the
// formats this build reads and writes, with the user's sentence for a refusal.
#pragma once

#include <string>

#include "app/machine/media.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/opener.hpp"

namespace tarvo {

class MachineSnapshotFiles final : public SnapshotFiles {
 public:
  // Every format the program reads (an empty format is detected).
  [[nodiscard]] Result<void> LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) override;
  // Every format the program writes.
  [[nodiscard]] Result<SavedSnapshot> SaveSnapshotFormat(Tarvo& m, const std::string& path,
                                                         const std::string& format) override;
  [[nodiscard]] std::optional<SnapshotMismatch> Mismatch(const Error& err) const override;
  // The deck's opener suspends the open of a Next snapshot while the cards
  // dialog asks for its cards; the dialog's answer finishes it.
  [[nodiscard]] bool CardsAsked(const Error& err) const override { return isCardsAsked(err); }
  [[nodiscard]] std::string Refusal(const std::string& name, const Error& err) const override {
    return snapshotRefusal(name, err);
  }
};

}  // namespace tarvo
