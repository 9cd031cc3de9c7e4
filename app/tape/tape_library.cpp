// The tape library's listing and the recent tapes rule.
#include "app/tape/tape_library.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <sys/stat.h>

#include "base/path.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be in a plain char.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Both kinds of slash count on any platform. A path without one is returned whole, and one ending
// in a slash gives an empty name.
std::string lastElement(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The size and time of a regular file (links followed when follow is set).
bool regularFile(const std::string& path, bool follow, i64& size, fs::file_time_type& when) {
  std::error_code ec;
  // Without follow a symbolic link is judged as itself, so it is not a regular file and is
  // refused.
  const fs::file_status st = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const auto n = fs::file_size(path, ec);
  if (ec) return false;
  const auto t = fs::last_write_time(path, ec);
  if (ec) return false;
  size = static_cast<i64>(n);
  when = t;
  return true;
}

}  // namespace

// Only the last element is searched, so a dot in a folder name does not count: "/my.tapes/game"
// has no extension, "Game.TAP" has "tap".
std::string tapeExt(std::string_view path) {
  const std::string name = lastElement(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : lower(std::string_view(name).substr(dot + 1));
}

bool isTapePath(std::string_view path) {
  const std::string ext = tapeExt(path);
  return std::ranges::find(kTapeExts, ext) != kTapeExts.end();
}

tapeFile newTapeFile(std::string path, i64 size, fs::file_time_type when) {
  tapeFile f{.Name = lastElement(path), .Ext = tapeExt(path), .Size = size, .When = when};
  // Moved last, because Name and Ext are read from path above.
  f.Path = std::move(path);
  return f;
}

// Recent tapes come first in their own order, then the folder's by name. A folder that cannot be
// opened still leaves the recent ones.
std::vector<tapeFile> tapeLibrary(const std::string& dir, const std::vector<std::string>& recent) {
  const std::string abs = AbsPath(dir);
  std::set<std::string> seen;
  std::vector<tapeFile> out;
  for (const std::string& p : recent) {
    if (seen.contains(p) || !isTapePath(p)) continue;
    i64 size = 0;
    fs::file_time_type when;
    if (!regularFile(p, true, size, when)) continue;
    seen.insert(p);
    out.push_back(newTapeFile(p, size, when));
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    std::string name = it->path().filename().string();
    if (isTapePath(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified. Sorting by bytes first lets the stable sort below keep
  // "GAME.tap" before "game.tap" every time.
  std::ranges::sort(names);  // the listing's byte order
  std::vector<tapeFile> folder;
  for (const std::string& name : names) {
    std::string full = JoinPath({abs, name});
    // Matched as text, so a recent tape is recognised only when stored under this same full path.
    if (seen.contains(full)) continue;
    i64 size = 0;
    fs::file_time_type when;
    if (!regularFile(full, false, size, when)) continue;
    folder.push_back(newTapeFile(std::move(full), size, when));
  }
  std::ranges::stable_sort(folder, [](const tapeFile& a, const tapeFile& b) { return lower(a.Name) < lower(b.Name); });
  out.insert(out.end(), std::make_move_iterator(folder.begin()), std::make_move_iterator(folder.end()));
  return out;
}

// Moves the path to the front and drops its older entry; a path that is not a tape leaves the list
// unchanged.
std::vector<std::string> addRecentTape(const std::vector<std::string>& list, std::string_view path) {
  if (path.empty() || !isTapePath(path)) return list;
  std::string p = AbsPath(path);
  if (p.empty()) p = std::string(path);
  std::vector<std::string> out{p};
  for (const std::string& e : list) {
    if (out.size() >= kMaxRecentTapes) break;
    if (e != p) out.push_back(e);
  }
  return out;
}

}  // namespace tarvo
