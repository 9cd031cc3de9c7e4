// The tape's two text reports and the file-name helper they use.
#include <fmt/format.h>

#include "app/machine/program_name.hpp"
#include "app/tape/tape.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// The type byte comes straight from the tape and can hold any value, so the default gives a word
// for those above 3.
std::string_view headerKind(u8 type) {
  switch (type) {
    case 0: return "Program";
    case 1: return "Num Array";
    case 2: return "Char Array";
    case 3: return "Code";
    default: return "Unknown";
  }
}

}  // namespace

std::string getFilenameOnly(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Goes on to the next program header when programName finds nothing usable in a name; an empty
// result means that no header had one.
std::string TapePlayer::firstProgramName() const {
  for (const TapeBlock& b : st.Blocks) {
    if (!b.IsHeader || b.HeaderType != 0) continue;
    if (std::string name = programName(b.HeaderName); !name.empty()) return name;
  }
  return "";
}

std::string TapePlayer::GetStatus() const {
  if (!st.Loaded) return "No tape loaded";
  // A pulse mode without pulses falls back to blocks, so there is still something to measure
  // against.
  const bool byBlocks = st.countsBlocks() || st.Pulses.empty();
  const long long count = static_cast<long long>(byBlocks ? st.Blocks.size() : st.Pulses.size());
  // The multiplication is done in 64 bits because Position times 100 would overflow an int above
  // about 21 million pulses. A count of 0 gives 0% instead of a division by zero.
  const long long percent = count == 0 ? 0 : static_cast<long long>(st.Position) * 100 / count;
  // Any mode but the fast one reads as "Accurate", turbo included. A fast tape that is pulsing
  // still reads "Fast", though its percentage then counts pulses.
  return fmt::format("{} [{}, {}, {}%]", getFilenameOnly(st.Filename), st.Mode == kTapeFast ? "Fast" : "Accurate",
                     st.Playing ? "Playing" : "Stopped", percent);
}

std::vector<std::string> TapePlayer::GetBlockInfo() const {
  std::vector<std::string> lines;
  if (!st.Loaded) return lines;
  // The block being played: Position itself in the fast mode, the block whose
  // pulses hold Position in the others.
  const int current = !st.Playing ? -1 : st.countsBlocks() ? st.Position : blockAtPulse();
  for (std::size_t i = 0; i < st.Blocks.size(); i++) {
    const TapeBlock& b = st.Blocks[i];
    // The index is cast to int so that -1, the value for a stopped tape, matches no block.
    const std::string_view mark = static_cast<int>(i) == current ? "> " : "  ";
    if (b.IsHeader)
      lines.push_back(fmt::format("{}{}: Header '{}' {} {}", mark, i, b.HeaderName, headerKind(b.HeaderType),
                                  CountOf(b.DataLength, "byte")));
    else
      lines.push_back(fmt::format("{}{}: Data {}", mark, i, CountOf(b.Data.size(), "byte")));
  }
  return lines;
}

}  // namespace tarvo
