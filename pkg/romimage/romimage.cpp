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

// Unsigned digits in the given base; underscores only between digits when
// allowed. Nothing else is accepted, and the value must not pass limit.
std::optional<u64> parseDigits(std::string_view s, int base, bool underscores, u64 limit) {
  if (s.empty()) return std::nullopt;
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
  return v;
}

// At most one sign, then "$", a base prefix (0x, 0o, 0b) or nothing, then
// unsigned digits. The magnitude is checked against the signed range before
// it is converted, so the most negative value is reachable and nothing wraps.
std::optional<i64> parse(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool underscores = false;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X': base = 16; break;
      case 'o':
      case 'O': base = 8; break;
      case 'b':
      case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) {
      underscores = true;
      s.remove_prefix(2);
      if (!s.empty() && s[0] == '_') s.remove_prefix(1);  // "0x_1F" is allowed
    }
  }
  const u64 limit = neg ? u64{1} << 63 : static_cast<u64>(std::numeric_limits<i64>::max());
  auto v = parseDigits(s, base, underscores, limit);
  if (!v) return std::nullopt;
  if (!neg) return static_cast<i64>(*v);
  return *v == (u64{1} << 63) ? std::numeric_limits<i64>::min() : -static_cast<i64>(*v);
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
  return fmt::format("{} at 0x{:04X} {} at 0x{:04X}, past the {} KiB ROM (0x{:04X}); cut at 0x{:04X}, {} left out",
                     tarvo::CountOf(length, "byte"), at, length == 1 ? "ends" : "end", at + length - 1, romSize / 1024,
                     romSize - 1, romSize - 1, tarvo::CountOf(cut, "byte"));
}

}  // namespace romimage
