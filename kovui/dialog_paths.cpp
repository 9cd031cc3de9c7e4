/*
 * Cleans up pasted text and takes paths apart purely as strings, accepting both separators and
 * drive letters on any platform; nothing here consults the file system.
 */
#include "kovui/dialog_paths.hpp"

#include <optional>

#include "kovui/dialog_text.hpp"

namespace kovui {

namespace {

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each %XX to its byte; none when a '%' is not followed by two hex digits.
std::optional<std::string> unescapePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A digit beyond the end counts as invalid, so a trailing "%4" rejects the whole text.
    const int hi = i + 1 < s.size() ? hexVal(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? hexVal(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::string normalizePasted(std::string_view text) {
  std::string_view t = detail::trimSpace(text);
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    t = detail::trimSpace(t.substr(1, t.size() - 2));
  }
  if (!t.starts_with("file://")) return std::string(t);
  t.remove_prefix(7);
  if (const auto slash = t.find('/'); slash != std::string_view::npos) t.remove_prefix(slash);
  // On a malformed escape the text is kept undecoded.
  std::string out = unescapePath(t).value_or(std::string(t));
  // "/C:/x" becomes "C:/x".
  if (out.size() > 2 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
  return out;
}

// Trailing separators are ignored: "/a/b/" gives "b", and "/" gives an empty name.
std::string baseOf(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool isAbsPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  const char c = path.front();
  // A drive letter and colon suffice, so "C:x" counts as absolute too.
  return path.size() >= 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
}

}  // namespace kovui
