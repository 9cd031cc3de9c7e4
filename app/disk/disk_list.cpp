// The disk images of a folder, described for a list.
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

#include "app/disk/disk_images.hpp"
#include "app/disk/dsk.hpp"
#include "base/file.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kNotADisk = "not a DSK image nor a 180K sector dump";

}  // namespace

// Runs the checks from cheapest to dearest and leaves at the first that decides, with either kind
// or why filled in. The size is kept even for a file that is then refused.
diskEntry describeDisk(const std::string& path) {
  diskEntry e{.path = path};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    e.why = fmt::format("stat {}: {}", path, ErrnoText(errno));
    return e;
  }
  e.size = st.st_size;
  if (e.size > kMaxListedDisk) {
    e.why = "too large to be a +3 disk";
    return e;
  }
  // The limit is given again because the file may have grown since the stat.
  auto bytes = ReadFile(path, static_cast<std::size_t>(kMaxListedDisk));
  if (!bytes) {
    e.why = bytes.error().Message();
    return e;
  }
  // Comes before the magic test, so a file of exactly this length counts as raw whatever its first
  // bytes are.
  if (bytes->size() == kRawDiskBytes) {
    e.kind = "raw 180K";
    return e;
  }
  // 257 is the 256-byte disk header and at least one byte after it.
  if (bytes->size() < 257 || !hasDSKMagic(*bytes)) {
    e.why = std::string(kNotADisk);
    return e;
  }
  auto disk = ParseDSK(*bytes);
  if (!disk) {
    e.why = disk.error().Message();
    return e;
  }
  e.kind = fmt::format("{} {}x{}", disk->Extended ? "EDSK" : "DSK", disk->NumTracks, disk->NumSides);
  return e;
}

std::vector<diskEntry> listDisks(const std::string& folder, const std::vector<std::string>& extra) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::error_code ec;
  // Any error ends the walk without a throw: a missing folder gives no paths, and those found
  // before a later error are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".dsk") && !name.ends_with(".DSK")) continue;
    if (std::string abs = AbsPath(it->path().string()); !abs.empty()) paths.push_back(abs);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const std::string& p : extra) {
    std::error_code e2;
    if (!fs::exists(p, e2)) continue;
    const std::string abs = AbsPath(p);
    // Extras go after the sorted part in the order given, so the search is linear; it also catches
    // an extra named twice.
    if (abs.empty() || std::find(paths.begin(), paths.end(), abs) != paths.end()) continue;
    paths.push_back(abs);
  }
  std::vector<diskEntry> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(describeDisk(p));
  return out;
}

}  // namespace tarvo
