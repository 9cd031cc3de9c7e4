// The address syntax of the whole program, and how it prints addresses.
//
//   8000, $8000, 0x8000, #32768   the address 0x8000 (hex is the default)
//   %101                          binary
//   5:C000, #10:0                 offset C000 of page 5, offset 0 of page 16
//   main, .loop                   a symbol, where the caller has symbols
//
// Page -1 stands for the processor's 64K space; pages 0 and up are the
// banks or pages of the machine's Pager. FormatPagedAddr writes what
// ParseAddr and SplitPage read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace debug {

class Symbols;

// One stretch of bytes read from one page (Page -1: the processor's space).
struct PageRun {
  int Page = -1;
  u16 Off = 0;
  std::vector<u8> Data;
  friend bool operator==(const PageRun&, const PageRun&) = default;
};

// An address of the 64K space. Fails with "address %q: not a base-%d number"
// or "address 0x%X exceeds the 64K address space".
[[nodiscard]] tarvo::Result<u16> ParseAddr(std::string_view text);
// A page number: hex, "$" or "0x" hex, "#" decimal; at most 0xFFFF. Fails
// with "%q is not a page number (hex, or #ddd for decimal)".
[[nodiscard]] tarvo::Result<int> ParsePageNumber(std::string_view text);

struct SplitAddr {
  int Page = -1;          // -1 when the text names no page
  std::string_view Rest;  // the text after the colon, or the whole text
};
// Splits "PAGE:ADDR" at the first colon; a text without one, or starting with
// one, names no page. Fails with "page %q: not a number (hex, or #ddd for
// decimal)".
[[nodiscard]] tarvo::Result<SplitAddr> SplitPage(std::string_view text);

// A symbol name (when symbols is given and the text starts with a letter,
// "@", "_" or ".") or else an address.
[[nodiscard]] tarvo::Result<u16> ResolveOperand(const Symbols* symbols, std::string_view text);
// SplitPage, then ResolveOperand of the rest: (page or -1, value).
[[nodiscard]] tarvo::Result<std::pair<int, u16>> ResolvePagedOperand(const Symbols* symbols, std::string_view text);

// "C000" for page -1, "5:C000" or "1A:0100" for a page.
[[nodiscard]] std::string FormatPagedAddr(int page, u16 addr);
// "bank 5", "page 1A".
[[nodiscard]] std::string PageName(std::string_view word, int page);
// A byte as two upper-case hex digits.
[[nodiscard]] std::string hexByte(u8 b);

}  // namespace debug
