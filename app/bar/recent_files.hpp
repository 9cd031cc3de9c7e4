// Recent files and the file dialog's folders: which files count as openable,
// the recent list's rule, and where the bar's dialogs start. The bar's own
// half (noting a file, configuring a dialog from the remembered view,
// remembering the view and the folders) is in recent_files.cpp as well.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/openable.hpp"

namespace tarvo {

// The recent list's length after an addition.
inline constexpr std::size_t kMaxRecentFiles = 20;
// The sort names of the remembered view, by the kit's sort position.
inline constexpr std::array<std::string_view, 4> kSortNames = {"name", "size", "date", "type"};

// The text after the last dot of the path's last element, lower-cased; empty
// without such a dot.
[[nodiscard]] std::string pathExtension(std::string_view path);
// The extension is one of kOpenableExts.
[[nodiscard]] bool isOpenableFile(std::string_view path);
// The extension is "sym" or "map".
[[nodiscard]] bool isSymbolFile(std::string_view path);
// The path's extension (after its last dot past its last "/" or "\\") is
// ".dsk" in any case.
[[nodiscard]] bool isDiskPath(std::string_view path);
// The paths that exist as regular files, in their order.
[[nodiscard]] std::vector<std::string> existingFiles(const std::vector<std::string>& paths);
// Menu labels of paths: each base name, with " (" + its folder's name + ")"
// added where two of the paths share a base name.
[[nodiscard]] std::vector<std::string> recentLabels(const std::vector<std::string>& paths);
// The list with path (made absolute) in front and no other copy of it, at
// most kMaxRecentFiles long; unchanged for an empty or unopenable path.
[[nodiscard]] std::vector<std::string> addRecentFile(const std::vector<std::string>& list, std::string_view path);
// folder when it is an existing folder; else the home folder; else ".".
[[nodiscard]] std::string openStartDir(std::string_view folder);

}  // namespace tarvo
