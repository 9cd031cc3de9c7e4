// basic: BASIC program text tokenised into the Spectrum's stored program form
// (line number, length, keyword codes, hidden numbers), and wrapped in a TAP
// image that runs it.
//
// HOWTO:
//   auto program = basic::Tokenise("10 PRINT \"HI\"\n20 GO TO 10");
//   auto image = basic::BasicTape("hello", text);   // a TAP that auto-starts
//
// The package keeps no state but its keyword table, built once; every function
// is safe to call from any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace basic {

// A keyword of the 128 character set and its code.
struct tokenEntry {
  std::string_view text;
  u8 token = 0;
};

// The keywords 0xA3 "SPECTRUM" to 0xFF "COPY", in code order.
[[nodiscard]] std::span<const tokenEntry> keywordTable();
// The keywords sorted longest first, then by code: the first one that matches
// is the longest.
[[nodiscard]] std::vector<tokenEntry> buildTokenValues();

// The tokeniser's setting.
struct config {
  bool caseInsensitive = true;
};
using Option = std::function<void(config&)>;

// The keyword that starts rest, or nullptr. A keyword ending in a letter
// matches only at the end of rest or before a character that is no letter.
[[nodiscard]] const tokenEntry* matchToken(std::string_view rest, const config& c);

// One line: the line number and the tokenised body, 0x0D at its end.
struct tokenisedLine {
  int number = 0;
  std::vector<u8> body;
};
[[nodiscard]] tarvo::Result<tokenisedLine> tokeniseLine(std::string_view line, const config& c);

// The stored program form of text, its lines in the text's order; empty for a
// text without lines.
[[nodiscard]] tarvo::Result<std::vector<u8>> Tokenise(std::string_view text, std::span<const Option> options = {});

// A TAP image of a Program header named name that auto-starts the program's
// first line, and its data block.
[[nodiscard]] tarvo::Result<std::vector<u8>> BasicTape(std::string_view name, std::string_view text);

}  // namespace basic
