#include "app/tape/tape_summary.hpp"

#include <algorithm>

#include "app/tape/tape.hpp"

namespace tarvo {

namespace {

// The block the tape is at, counted from 0: in the fast mode Position itself;
// in the pulse modes the first block whose pulses have not all played.
int currentBlock(const TapeState& st) {
  if (st.countsBlocks() || st.blockPulses.empty()) return st.Position;
  int b = 0;
  const int n = static_cast<int>(st.blockPulses.size());
  while (b < n && st.blockPulses[static_cast<std::size_t>(b)].end <= st.Position) b++;
  return b;
}

}  // namespace

std::optional<TapeSummary> summarizeTape(const TapePlayer& tape) {
  const TapeState& st = tape.st;
  if (!st.Loaded) return std::nullopt;
  TapeSummary s;
  s.file = st.Filename;
  s.mode = st.Mode;
  s.playing = st.Playing;
  s.paused = st.Paused;
  s.blocks = static_cast<int>(st.Blocks.size());
  s.block = std::max(0, std::min(currentBlock(st) + 1, s.blocks));
  for (const TapeBlock& b : st.Blocks) s.bytes += static_cast<i64>(b.Data.size());
  s.lines = tape.GetBlockInfo();
  return s;
}

std::optional<TapeSummary> tapeSummaryOf(Tarvo& m) {
  const TapePlayer* tape = tapeOf(m);
  return tape ? summarizeTape(*tape) : std::nullopt;
}

}  // namespace tarvo
