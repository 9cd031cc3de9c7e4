// The tape library: the tapes loaded recently, wherever they lie, and the
// tape files of the tapes folder. Plain file-system code with no state.
//
//   std::vector<tapeFile> all = tapeLibrary("tapes", recent);   // recent first
//   recent = addRecentTape(recent, "game.tzx");                 // absolute, newest first
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

// The tape extensions, lower case and without the dot; also the filters of
// the "Load Tape" dialog.
inline constexpr std::array<std::string_view, 2> kTapeExts = {"tap", "tzx"};
// The recent tapes list's length after an addition.
inline constexpr std::size_t kMaxRecentTapes = 60;

struct tapeFile {
  std::string Path;  // as listed: a recent entry as stored, or the folder joined with the name
  std::string Name;  // the last element of Path
  std::string Ext;   // "tap" or "tzx"
  i64 Size = 0;
  std::filesystem::file_time_type When{};
};

// The text after the last dot of the last element (after the last "/" or
// "\\"), lower-cased; empty without such a dot.
[[nodiscard]] std::string tapeExt(std::string_view path);
// The last element's extension is one of kTapeExts, in any case.
[[nodiscard]] bool isTapePath(std::string_view path);
[[nodiscard]] tapeFile newTapeFile(std::string path, i64 size, std::filesystem::file_time_type when);
// The recent tapes that are regular files (each once, in their order, as
// stored), then the folder's regular tape files sorted by lower-cased name,
// stably; a file already listed as recent is not listed again.
[[nodiscard]] std::vector<tapeFile> tapeLibrary(const std::string& dir, const std::vector<std::string>& recent);
// path made absolute in front of every other entry of list, at most
// kMaxRecentTapes; list unchanged for an empty path or one that is not a tape.
[[nodiscard]] std::vector<std::string> addRecentTape(const std::vector<std::string>& list, std::string_view path);

}  // namespace tarvo
