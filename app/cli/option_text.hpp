// Small text helpers shared by the command-line parsers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "base/types.hpp"

namespace tarvo::detail {

// The pieces between commas (one piece for a text without commas).
inline std::vector<std::string_view> splitComma(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    auto c = s.find(',');
    out.push_back(s.substr(0, c));
    if (c == std::string_view::npos) return out;
    s.remove_prefix(c + 1);
  }
}

// A whole decimal number with an optional sign that fits 64 bits; else none.
inline std::optional<i64> wholeNumber(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  u64 n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = unsigned(c - '0');
    if (n > (u64(INT64_MAX) + 1 - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (!neg && n > u64(INT64_MAX)) return std::nullopt;
  return neg ? i64(0 - n) : i64(n);
}

}  // namespace tarvo::detail
