/*
 * Builds the quoted text in one pass, taking one UTF-8 sequence at a time. Each sequence gets a
 * short escape, is copied as it stands when isPrint accepts it, or is written as a hexadecimal
 * escape whose width depends on the code point.
 */
#include "base/quote.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace tarvo {
namespace {

// Printable as Go's unicode.IsPrint: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool isPrint(utf8proc_int32_t r) {
  // Other space characters, such as U+00A0, fall in a category that is not listed below, so they
  // come out escaped.
  if (r == ' ') return true;
  switch (utf8proc_category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t r = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &r);
    // Stepping a single byte lets decoding pick up again at the next one, so valid text after a
    // bad byte is kept.
    if (n <= 0) {  // invalid UTF-8: one byte escaped
      out += fmt::format("\\x{:02x}", *p);
      ++p;
      --left;
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (isPrint(r)) {
          // Copies the n source bytes of the sequence, so printable text needs no encoding again.
          out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        } else if (r < 0x80) {
          // ASCII controls without a short escape land here: 0x1b gives \x1b and a zero byte \x00.
          out += fmt::format("\\x{:02x}", r);
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", r);
        } else {
          out += fmt::format("\\U{:08x}", r);
        }
    }
    p += n;
    left -= n;
  }
  out += '"';
  return out;
}

}  // namespace tarvo
