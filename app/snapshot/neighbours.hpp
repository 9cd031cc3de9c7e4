// What the own snapshots use of subsystems that fill these in themselves:
// the RZX replay (rzx_replay.cpp) and a Next's card records (the card
// folder's records, checked by checkSnapshotCards of card_records.hpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/card/card_records.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class Tarvo;

// Ends an RZX playback; a non-empty message is printed and passed on
// (rzx_replay.cpp).
void rzxStop(Tarvo& m, std::string_view message);
// What the card records give a snapshot: the payload of the "NC" chunk (the
// records as a JSON list, or nothing when the machine has none) and notes for
// the user.
struct CardChunk {
  std::optional<std::vector<u8>> records;
  std::vector<std::string> notes;
};
[[nodiscard]] CardChunk cardChunk(Tarvo& m);

}  // namespace tarvo
