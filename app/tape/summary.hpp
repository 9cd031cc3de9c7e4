// Tape summaries: the blocks of a TAP or TZX file in words, one line each,
// and the bytes of its loading screen, for the tapes window. A summary
// decodes the file on its own; it touches no machine and no player.
//
// HOWTO:
//   tapeSummary s = summariseTape(bytes, /*isTZX=*/true);
//   for (const tapeLine& l : s.Lines) ...l.Kind, l.Name, l.Detail...
//   if (!s.Screen.empty()) ...6912 bytes shown as the thumbnail...
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {

// One line of the block list, in three columns.
struct tapeLine {
  std::string Kind;
  std::string Name;
  std::string Detail;
};

struct tapeSummary {
  std::string Format;           // "TAP" or "TZX"
  std::vector<tapeLine> Lines;  // one a block, in tape order
  std::vector<u8> Screen;       // the loading screen's 6912 bytes, or empty
  int ScreenAt = 0;             // its block's line, counted from 1; 0 for none
  std::string Partial;          // the decoder's error when it stopped early
};

// Builds a summary line by line, remembering the last header seen until a
// data line or any other line takes it.
class summariser {
 public:
  // The line of one TAP-style block (a header, or data after the pending
  // header or none).
  void block(const tap::Block& b);
  // A line of any other kind; the pending header is forgotten.
  void other(tapeLine line);

  tapeSummary sum;

 private:
  std::optional<tap::Block> pending;
};

[[nodiscard]] tapeSummary summariseTape(std::span<const u8> bytes, bool isTZX);
// The line of a header block.
[[nodiscard]] tapeLine headerLine(const tap::Block& b);
// Whether the lower-cased name contains "scr".
[[nodiscard]] bool namesAScreen(std::string_view name);

}  // namespace tarvo
