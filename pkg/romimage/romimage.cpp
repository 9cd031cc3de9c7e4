#include "pkg/romimage/romimage.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace romimage {
namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Digits in the given base with an optional sign; underscores only between
// digits when allowed. Nothing else is accepted, and the value must fit 64 bits.
std::optional<i64> parseDigits(std::string_view s, int base, bool underscores) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const u64 limit = neg ? u64{1} << 63 : static_cast<u64>(std::numeric_limits<i64>::max());
  u64 v = 0;
  bool lastDigit = false;
  for (char c : s) {
    if (c == '_' && underscores) {
      if (!lastDigit) return std::nullopt;
      lastDigit = false;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) return std::nullopt;
    if (v > (limit - static_cast<u64>(d)) / static_cast<u64>(base)) return std::nullopt;
    v = v * static_cast<u64>(base) + static_cast<u64>(d);
    lastDigit = true;
  }
  if (!lastDigit) return std::nullopt;  // empty or ending in "_"
  if (neg) return v == (u64{1} << 63) ? std::numeric_limits<i64>::min() : -static_cast<i64>(v);
  return static_cast<i64>(v);
}

std::optional<i64> parse(std::string_view s) {
  if (!s.empty() && s[0] == '$') return parseDigits(s.substr(1), 16, false);
  // A base prefix, possibly after a sign: 0x, 0o, 0b.
  size_t i = 0;
  while (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i + 1 < s.size() && s[i] == '0') {
    int base = 0;
    switch (s[i + 1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 0) {
      if (i > 1) return std::nullopt;  // at most one sign
      std::string_view digits = s.substr(i + 2);
      if (!digits.empty() && digits[0] == '_') digits.remove_prefix(1);  // "0x_1F" is allowed
      auto v = parseDigits(digits, base, true);
      if (!v) return std::nullopt;
      return (i == 1 && s[0] == '-') ? -*v : *v;
    }
  }
  return parseDigits(s, 10, false);
}

}  // namespace

tarvo::Result<i64> ParseAddress(std::string_view text) {
  auto v = parse(tarvo::TrimSpace(text));
  if (!v) return tarvo::Failf("{} is not an address (0x1234, $1234 or decimal)", tarvo::Quote(text));
  return *v;
}

tarvo::Result<Image> Build(std::span<const u8> payload, i64 at, std::span<const u8> base) {
  if (base.empty()) return tarvo::Failf("the base image is empty");
  const i64 size = static_cast<i64>(base.size());
  if (at < 0 || at >= size) {
    return tarvo::Failf("address 0x{:04X} is outside the ROM (0x0000 to 0x{:04X})", at, size - 1);
  }
  Image img{std::vector<u8>(base.begin(), base.end()), 0};
  const i64 fit = std::min<i64>(static_cast<i64>(payload.size()), size - at);
  std::copy_n(payload.begin(), fit, img.bytes.begin() + at);
  img.cut = static_cast<i64>(payload.size()) - fit;
  return img;
}

std::string CutWarning(i64 length, i64 at, i64 romSize, i64 cut) {
  return fmt::format("{} bytes at 0x{:04X} end at 0x{:04X}, past the {} KiB ROM (0x{:04X}); cut at 0x{:04X}, {} bytes left out",
                     length, at, at + length - 1, romSize / 1024, romSize - 1, romSize - 1, cut);
}

}  // namespace romimage
