// The listing of the screenshots folder.
#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include "app/capture/capture.hpp"
#include "app/capture/pictures.hpp"
#include "base/path.hpp"

namespace tarvo {

// Takes the entries in whatever order readdir gives them, keeps regular files with a known
// extension and returns them newest first; a folder that cannot be opened gives an empty list.
std::vector<screenshotFile> listScreenshots(const std::string& folder) {
  std::vector<screenshotFile> out;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string ext = shotExtOf(name);
    if (std::ranges::find(shotExtensions, ext) == shotExtensions.end()) continue;
    screenshotFile f;
    f.Path = JoinPath({folder, name});
    // A link, device, pipe, socket or folder is left out, as is an entry
    // whose details cannot be read.
    struct stat st {};
    if (::lstat(f.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.Name = name;
    f.Ext = ext;
    f.Size = static_cast<i64>(st.st_size);
    f.When = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // The time in the name outranks the file's own, which may only tell when a copy was made. A
    // name that does not parse keeps the file time and an empty machine.
    if (const ParsedShotName parsed = parseScreenshotName(name); parsed.ok) {
      f.Machine = parsed.machine;
      f.When = parsed.time;
    }
    out.push_back(std::move(f));
  }
  std::ranges::sort(out, [](const screenshotFile& a, const screenshotFile& b) {
    // Equal times fall back on the name, since readdir promises no order.
    return a.When != b.When ? a.When > b.When : a.Name < b.Name;
  });
  return out;
}

}  // namespace tarvo
