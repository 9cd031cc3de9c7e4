// Path texts of the file chooser that need no file system: cleaning pasted
// text (quotes, file URLs, %XX escapes), the last element of a path and the
// absolute-path test. Both '/' and '\' count as separators here, so paths
// pasted from another host are taken apart the same way.
//
//   kovui::normalizePasted(" 'file:///C:/A%20B' ");  // "C:/A B"
//   kovui::baseOf("/games/jet.tap/");                  // "jet.tap"
#pragma once

#include <string>
#include <string_view>

namespace kovui {

// text with white space trimmed; one pair of matching surrounding double or
// single quotes dropped (and the rest trimmed again); a "file://" URL turned
// into its path: the host part dropped, %XX escapes decoded (kept as they are
// when an escape is malformed) and the '/' before a drive letter dropped.
[[nodiscard]] std::string normalizePasted(std::string_view text);

// The last element of path, trailing separators dropped first; the whole text
// when it holds no separator.
[[nodiscard]] std::string baseOf(std::string_view path);

// Whether path begins with '/' or '\', or with an ASCII letter and ':'.
[[nodiscard]] bool isAbsPath(std::string_view path);

}  // namespace kovui
