// TapeSummary: what the reports say about a loaded tape, in one record that
// every image format fills the same way (a TAP tape from its blocks; other
// formats from their own block lists). The reports read only this record,
// so a new tape format plugs in by filling it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/tape/tape_types.hpp"
#include "base/types.hpp"

namespace tarvo {

struct TapeSummary {
  std::string file;  // the path the tape was loaded from
  TapeMode mode = kTapeFast;
  bool playing = false;
  bool paused = false;
  int block = 0;                   // the current block, counted from 1, at most blocks
  int blocks = 0;                  // the number of blocks
  i64 bytes = 0;                   // all blocks' data as stored (flag and checksum included)
  std::vector<std::string> lines;  // the player's one line per block
};

// The summary of the player's tape; nothing when no tape is loaded.
[[nodiscard]] std::optional<TapeSummary> summarizeTape(const TapePlayer& tape);
// The summary of m's tape; nothing without a player or a loaded tape.
[[nodiscard]] std::optional<TapeSummary> tapeSummaryOf(Tarvo& m);

}  // namespace tarvo
