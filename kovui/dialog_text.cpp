/*
 * Walks UTF-8 text one character at a time for case folding, comparison, counting and trimming.
 * decodeRune is the single decoder: the other walkers advance by the length it returns, which is
 * at least 1 while text remains, so their loops end on malformed input too. An invalid byte comes
 * back as U+FFFD with length 1, and callers test both values, since a genuine U+FFFD in the text
 * is three bytes long.
 */
#include "kovui/dialog_text.hpp"

#include <utf8proc.h>

namespace kovui::detail {

Rune decodeRune(std::string_view s) {
  if (s.empty()) return {};
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                  static_cast<utf8proc_ssize_t>(s.size()), &cp);
  // utf8proc reports malformed input as a negative count; consuming one byte lets the caller pick
  // up again at the next one.
  if (n <= 0 || cp < 0) return {U'\uFFFD', 1};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n)};
}

namespace {

// s with every valid character passed through map; invalid bytes copied.
std::string mapRunes(std::string_view s, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Rune r = decodeRune(s);
    // Writing the byte itself, not an encoded U+FFFD, keeps names with different invalid bytes
    // distinct after folding.
    if (r.cp == U'\uFFFD' && r.len == 1) {
      out += s.front();
    } else {
      utf8proc_uint8_t buf[4];
      const auto n = utf8proc_encode_char(map(static_cast<utf8proc_int32_t>(r.cp)), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    s.remove_prefix(r.len);
  }
  return out;
}

}  // namespace

std::string foldLower(std::string_view s) { return mapRunes(s, utf8proc_tolower); }

std::string foldUpper(std::string_view s) { return mapRunes(s, utf8proc_toupper); }

bool foldEqualRune(char32_t a, char32_t b) {
  if (a == b) return true;
  const auto ia = static_cast<utf8proc_int32_t>(a);
  const auto ib = static_cast<utf8proc_int32_t>(b);
  // Both directions are tried because one may miss a pair: final and medial Greek sigma differ in
  // lower case but share one capital.
  return utf8proc_tolower(ia) == utf8proc_tolower(ib) || utf8proc_toupper(ia) == utf8proc_toupper(ib);
}

bool foldEqual(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const Rune ra = decodeRune(a);
    const Rune rb = decodeRune(b);
    // Two invalid bytes are equal only when they are the same byte.
    if ((ra.cp == U'\uFFFD' && ra.len == 1) || (rb.cp == U'\uFFFD' && rb.len == 1)) {
      if (a.substr(0, ra.len) != b.substr(0, rb.len)) return false;
    } else if (!foldEqualRune(ra.cp, rb.cp)) {
      return false;
    }
    a.remove_prefix(ra.len);
    b.remove_prefix(rb.len);
  }
  return a.empty() && b.empty();
}

std::size_t charCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeRune(s).len);
    ++n;
  }
  return n;
}

std::size_t byteOffset(std::string_view s, std::size_t n) {
  std::size_t off = 0;
  while (n > 0 && off < s.size()) {
    off += decodeRune(s.substr(off)).len;
    --n;
  }
  return off;
}

namespace {

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0': return true;
    default: break;
  }
  // Category lookup is only needed past ASCII, whose spaces are listed above. U+0085 is listed as
  // well because Unicode classes it as a control character.
  if (c < 0x80) return false;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const Rune r = decodeRune(s);
    if (!isSpace(r.cp)) break;
    s.remove_prefix(r.len);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Rune r = decodeRune(s.substr(start));
    // With "a" followed by a lone 0xA0, the step back lands on "a", whose length 1 does not reach
    // the end, so trimming stops.
    if (start + r.len != s.size()) break;  // a stray continuation byte: not a space
    if (!isSpace(r.cp)) break;
    s.remove_suffix(r.len);
  }
  return s;
}

bool hasSep(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

}  // namespace kovui::detail
