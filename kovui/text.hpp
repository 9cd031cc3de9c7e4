// Text utilities of the kit: UTF-8 walking, FitTail and WrapText.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovui/renderer.hpp"

namespace kovui {

// One decoded code point and the bytes it took.
struct Rune {
  char32_t cp = 0;
  int size = 0;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The first code point of s (s must not be empty). A byte that does not
// begin a valid sequence (a stray byte, an overlong form, a surrogate, a
// value past U+10FFFF, a cut sequence) gives U+FFFD with size 1.
[[nodiscard]] Rune DecodeRune(std::string_view s);
// The number of code points of s, counted as DecodeRune walks it.
[[nodiscard]] int RuneCount(std::string_view s);
// s as code points, counted as DecodeRune walks it.
[[nodiscard]] std::vector<char32_t> Runes(std::string_view s);
// c as UTF-8 (U+FFFD for a value that is not a scalar value).
[[nodiscard]] std::string EncodeRune(char32_t c);

// The shortest tail of text whose TextWidth at scale fits width: whole
// leading characters are dropped while it is too wide. Nothing marks the cut;
// a width below one character gives the empty text.
[[nodiscard]] std::string FitTail(Renderer& r, std::string_view text, int scale, int width);

// Wraps text to lines of at most width bytes, each starting with prefix. A
// line is cut after the last space, "/" or "\" in the second half of the
// width, else hard at width; spaces (only) are trimmed at each cut. A width
// of 1 or less gives the whole text as one line; the empty text gives one
// line holding only prefix.
[[nodiscard]] std::vector<std::string> WrapText(std::string_view text, int width, std::string_view prefix);

}  // namespace kovui
