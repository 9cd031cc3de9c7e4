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

CardChunk cardChunk(Tarvo&) { return {}; }

Result<void> checkSnapshotCards(Tarvo&, std::span<const u8>) { return {}; }

}  // namespace tarvo
