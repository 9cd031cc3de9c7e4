// The web links of the Custom ROM menu's "Download more ROMs" submenu: read
// from rom-archives.json in the custom ROM folder (a JSON array of
// {"text_label", "url"} objects), or two built-in links when the file is
// absent or unusable. The program only ever reads the file.
//
// HOWTO:
//   auto [links, warning] = loadROMArchives("custom-roms");
//   if (!warning.empty()) fmt::print("Warning: {}\n", warning);
// The bar keeps the links and reads the file again only when
// romArchivesStamp changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

// One link of the submenu.
struct romArchive {
  std::string Label;
  std::string URL;
  bool operator==(const romArchive&) const = default;
};

// The name of the links file in the custom ROM folder.
inline constexpr std::string_view kROMArchivesFile = "rom-archives.json";

// The built-in links: an author's page of modified Spectrum ROMs, free to
// use, and a public archive of Spectrum ROM images.
[[nodiscard]] std::vector<romArchive> builtInROMArchives();

// "absent" when folder/rom-archives.json cannot be examined; otherwise its
// modification time in nanoseconds since 1970 and its size, as "%d:%d".
[[nodiscard]] std::string romArchivesStamp(const std::string& folder);

// The links from the file's bytes, and a warning (empty when there is
// nothing to report); the warning names the file as rom-archives.json.
[[nodiscard]] std::pair<std::vector<romArchive>, std::string> parseROMArchives(std::span<const u8> bytes);

// The links of folder/rom-archives.json: the built-in ones without a warning
// when it does not exist, else parseROMArchives of its bytes (or the
// built-in ones with a warning when it cannot be read).
[[nodiscard]] std::pair<std::vector<romArchive>, std::string> loadROMArchives(const std::string& folder);

// An http(s) address with a host, in its written form with the scheme in
// lower case; nothing for any other text (blanks and control characters
// included).
[[nodiscard]] std::optional<std::string> normalWebURL(std::string_view text);

}  // namespace tarvo
