#include "app/snapshot/neighbours.hpp"

#include <fmt/format.h>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

CardChunk cardChunk(Tarvo&) { return {}; }

Result<void> checkSnapshotCards(Tarvo&, std::span<const u8>) { return {}; }

}  // namespace tarvo
