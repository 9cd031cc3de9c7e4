// Small text helpers: trimming, small letters, and numbers in the notations
// the Spectrum tools use for addresses ("0x8000", "$8000", "#32768", "%1010").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.hpp"

namespace tarvo {

// The text without the white space (space, tab, newline, CR, VT, FF) around it.
[[nodiscard]] std::string_view TrimSpace(std::string_view s);

// The text with ASCII capitals made small; other bytes stay as they are.
[[nodiscard]] std::string ToLower(std::string_view s);

// A count and its noun agreeing in number: "1 file", "0 files", "2 files";
// the plural is the noun with an "s" unless one is given ("entry",
// "entries").
[[nodiscard]] std::string CountOf(u64 n, std::string_view noun, std::string_view plural = {});

// Why digits were not a number: a character that is no digit of the base (or
// no digits at all), or a value that passed the limit.
enum class DigitsFault { NotDigits, TooLarge };

// The value of digits in base (2 to 16; "a"-"f" in either case), at most max.
// Digits are read from the left and the first fault found is the one given.
[[nodiscard]] std::expected<u64, DigitsFault> ParseDigits(std::string_view digits, int base, u64 max);

// The base a number's prefix names and the digits after it: "0x"/"0X" and "$"
// hexadecimal, "#" decimal, "%" binary, and no prefix hexadecimal.
struct Radix {
  int base = 16;
  std::string_view digits;
};
[[nodiscard]] Radix SplitRadix(std::string_view text);

// A number written as SplitRadix reads it, at most max; nothing on an empty
// or bad text or a larger value.
[[nodiscard]] std::optional<u64> ParseRadixNumber(std::string_view text, u64 max);

// The first UTF-8 sequence of s (which is not empty): its code point and
// length in bytes. A byte that starts no valid sequence (a stray continuation,
// an overlong form, a surrogate, a value above U+10FFFF, a sequence cut short)
// is one U+FFFD of length 1.
struct Utf8Rune {
  char32_t cp = 0;
  int size = 0;
};
[[nodiscard]] Utf8Rune DecodeUTF8Rune(std::string_view s);

}  // namespace tarvo
