// What the own snapshots use of subsystems that fill these in themselves:
// the RZX replay, a Next's card records, and the Next's own snapshots.
// Until those land: ending a replay stops the machine's RZX companion, a
// machine has no card records (and nothing to check), and a Next cannot be
// saved or restored in this format.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/metadata.hpp"

namespace tarvo {

class Tarvo;

// Ends an RZX playback; a non-empty message is printed.
void rzxStop(Tarvo& m, std::string_view message);
// The payload of the "NC" chunk: the machine's card records, or nothing.
[[nodiscard]] std::optional<std::vector<u8>> cardChunk(Tarvo& m);
// Checks an "NC" payload against the machine's cards.
[[nodiscard]] Result<void> checkSnapshotCards(Tarvo& m, std::span<const u8> payload);
// A Next's file and sidecar, its image in memory, and its "NX" chunk.
[[nodiscard]] Result<void> saveNextSnapshot(Tarvo& m, const std::string& path, snapshot::SnapshotMetadata& meta);
[[nodiscard]] Result<std::vector<u8>> nextSnapshotImage(Tarvo& m);
[[nodiscard]] Result<void> loadNextChunk(Tarvo& m, std::span<const u8> payload);

}  // namespace tarvo
