/*
 * Turns operand text into a page and a 16-bit address, and prints both back in the same syntax. A
 * paged operand goes through SplitPage, which cuts off the page, and its rest through
 * ResolveOperand, which tries the symbols before ParseAddr. Errors are passed up as results, and
 * nothing is kept between calls.
 */
#include "pkg/debug/address.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/symbols.hpp"

namespace debug {

using tarvo::Failf;

tarvo::Result<u16> ParseAddr(std::string_view text) {
  const std::string_view token = tarvo::TrimSpace(text);
  const auto [base, digits] = tarvo::SplitRadix(token);
  // The limit is wider than an address, so 10000 still parses and gets the range message below,
  // while 100000000 is refused as not a number.
  const auto v = tarvo::ParseDigits(digits, base, 0xFFFFFFFF);
  if (!v) return Failf("address {}: not a base-{} number", tarvo::Quote(token), base);
  if (*v >= 0x10000) return Failf("address 0x{:X} exceeds the 64K address space", *v);
  return static_cast<u16>(*v);
}

tarvo::Result<int> ParsePageNumber(std::string_view text) {
  const std::string_view t = tarvo::TrimSpace(text);
  // The address prefixes, binary "%" aside: that is no page prefix.
  const auto [base, digits] = t.starts_with('%') ? tarvo::Radix{16, t} : tarvo::SplitRadix(t);
  // A leading % is still among the digits, so %1 fails in base 16 and is not read as binary.
  const auto v = tarvo::ParseDigits(digits, base, 0xFFFF);
  if (!v) return Failf("{} is not a page number (hex, or #ddd for decimal)", tarvo::Quote(digits));
  return static_cast<int>(*v);
}

tarvo::Result<SplitAddr> SplitPage(std::string_view text) {
  const size_t colon = text.find(':');
  // Rest points into the caller's text and must not outlive it.
  if (colon == std::string_view::npos || colon == 0) return SplitAddr{-1, text};
  const std::string_view head = text.substr(0, colon);
  auto page = ParsePageNumber(head);
  if (!page) return Failf("page {}: not a number (hex, or #ddd for decimal)", tarvo::Quote(head));
  return SplitAddr{*page, text.substr(colon + 1)};
}

namespace {
bool startsName(std::string_view t) {
  if (t.empty()) return false;
  const char c = t[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '_' || c == '.';
}
}  // namespace

tarvo::Result<u16> ResolveOperand(const Symbols* symbols, std::string_view text) {
  if (symbols && startsName(text)) {
    // An unknown name falls through to ParseAddr, so beef reads as BEEF unless a symbol has that
    // name.
    if (auto v = symbols->Resolve(text)) return *v;
  }
  return ParseAddr(text);
}

tarvo::Result<std::pair<int, u16>> ResolvePagedOperand(const Symbols* symbols, std::string_view text) {
  auto split = SplitPage(text);
  if (!split) return tarvo::Fail(split.error());
  auto v = ResolveOperand(symbols, split->Rest);
  if (!v) return tarvo::Fail(v.error());
  return std::pair{split->Page, *v};
}

std::string FormatPagedAddr(int page, u16 addr) {
  if (page == -1) return fmt::format("{:04X}", addr);
  return fmt::format("{:X}:{:04X}", page, addr);
}

std::string PageName(std::string_view word, int page) { return fmt::format("{} {:X}", word, page); }

std::string hexByte(u8 b) { return fmt::format("{:02X}", b); }

}  // namespace debug
