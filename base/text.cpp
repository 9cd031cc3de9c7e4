/*
 * Trims, lowers, counts, parses numbers and decodes UTF-8 byte by byte, without the locale.
 * ParseRadixNumber chains two of the others: SplitRadix picks the base and strips the prefix, then
 * ParseDigits checks and adds up what is left.
 */
#include "base/text.hpp"

namespace tarvo {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

// The result is a view into the caller's text, so it must not outlive it.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string CountOf(u64 n, std::string_view noun, std::string_view plural) {
  std::string out = std::to_string(n) + " ";
  if (n == 1)
    out += noun;
  else if (!plural.empty())
    out += plural;
  else
    (out += noun) += 's';
  return out;
}

std::expected<u64, DigitsFault> ParseDigits(std::string_view digits, int base, u64 max) {
  if (digits.empty()) return std::unexpected(DigitsFault::NotDigits);
  u64 v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0 || d >= base) return std::unexpected(DigitsFault::NotDigits);
    // Tests the limit before multiplying, so v cannot overflow. The first half keeps max - d from
    // wrapping below zero. With base 16 and max 255, "ff" passes because 15 is not above 240 / 16,
    // while "100" stops at its last digit, as 16 is above 15.
    if (static_cast<u64>(d) > max || v > (max - static_cast<u64>(d)) / static_cast<u64>(base))
      return std::unexpected(DigitsFault::TooLarge);
    v = v * static_cast<u64>(base) + static_cast<u64>(d);
  }
  return v;
}

Radix SplitRadix(std::string_view text) {
  // A bare prefix leaves no digits, which ParseDigits then refuses.
  if (text.starts_with("0x") || text.starts_with("0X")) return {16, text.substr(2)};
  if (text.starts_with('$')) return {16, text.substr(1)};
  if (text.starts_with('#')) return {10, text.substr(1)};
  if (text.starts_with('%')) return {2, text.substr(1)};
  return {16, text};
}

std::optional<u64> ParseRadixNumber(std::string_view text, u64 max) {
  const Radix r = SplitRadix(text);
  auto v = ParseDigits(r.digits, r.base, max);
  if (!v) return std::nullopt;
  return *v;
}

Utf8Rune DecodeUTF8Rune(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  const Utf8Rune bad{0xFFFD, 1};
  int n;
  char32_t cp, min;
  // The lead byte gives the length, the first bits and the smallest value that needs that length.
  // 0xC0 and 0xC1 could only start overlong forms, so they are left out.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (s.size() < std::size_t(n)) return bad;
  for (int i = 1; i < n; ++i) {
    if ((b(std::size_t(i)) & 0xC0) != 0x80) return bad;
    // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
    cp = cp << 6 | (b(std::size_t(i)) & 0x3F);
  }
  // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, n};
}

}  // namespace tarvo
