#include "app/snapshot/neighbours.hpp"

#include <fmt/format.h>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

void rzxStop(Tarvo& m, std::string_view message) {
  if (!m.rzx) return;
  m.rzx->Stop();
  if (!message.empty()) fmt::print("{}\n", message);
}

std::optional<std::vector<u8>> cardChunk(Tarvo&) { return std::nullopt; }

Result<void> checkSnapshotCards(Tarvo&, std::span<const u8>) { return {}; }

Result<void> saveNextSnapshot(Tarvo&, const std::string&, snapshot::SnapshotMetadata&) {
  return Failf("snapshot: this program cannot save a Next in its own format yet");
}

Result<std::vector<u8>> nextSnapshotImage(Tarvo&) {
  return Failf("snapshot: this program cannot save a Next in its own format yet");
}

Result<void> loadNextChunk(Tarvo&, std::span<const u8>) {
  return Failf("snapshot: this program cannot restore a Next's state yet");
}

}  // namespace tarvo
