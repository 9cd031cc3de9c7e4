// UTF-8 helpers of the file chooser: code points, lower-casing, case-blind
// comparison and character counts. Names on disk are bytes: a byte that does
// not start a valid UTF-8 sequence counts as one character (U+FFFD when a code
// point is asked for) and is copied unchanged by the lower-casing, so no name
// is lost or merged with another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kovui::detail {

// One decoded character: its code point (U+FFFD for an invalid byte) and its
// length in bytes (at least 1 while text remains).
struct Rune {
  char32_t cp = 0;
  std::size_t len = 0;
};

// The character at the start of s; {0, 0} when s is empty.
[[nodiscard]] Rune decodeRune(std::string_view s);

// s with every valid character mapped to its lower-case form.
[[nodiscard]] std::string foldLower(std::string_view s);

// s with every valid character mapped to its upper-case form.
[[nodiscard]] std::string foldUpper(std::string_view s);

// Whether two code points are equal without regard to case (simple folding).
[[nodiscard]] bool foldEqualRune(char32_t a, char32_t b);

// Whether two texts are equal character by character without regard to case.
[[nodiscard]] bool foldEqual(std::string_view a, std::string_view b);

// The number of characters in s.
[[nodiscard]] std::size_t charCount(std::string_view s);

// The byte offset of character n of s (s.size() when n is past the end).
[[nodiscard]] std::size_t byteOffset(std::string_view s, std::size_t n);

// s without white space (ASCII and Unicode spaces) at either end.
[[nodiscard]] std::string_view trimSpace(std::string_view s);

// Whether s holds a '/' or a '\'.
[[nodiscard]] bool hasSep(std::string_view s);

}  // namespace kovui::detail
