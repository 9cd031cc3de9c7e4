// Host file names as a drop on the +3's drive turns them into +3DOS names:
// whatever the name, the +3DOS one is empty before its dot (refused on
// import) or a name CP/M and +3DOS can open, 8.3 at most.
#include <algorithm>

#include "app/disk/disk_images.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/diskimg/diskimg.hpp"

TARVO_FUZZ_TARGET(disk_names) {
  std::string host(fuzz::AsText(data, size));
  std::replace(host.begin(), host.end(), '/', '-');
  std::replace(host.begin(), host.end(), '\0', '-');
  const std::string name = tarvo::diskName("/drop/" + host);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view ext = dot == std::string::npos ? "" : std::string_view(name).substr(dot + 1);
  if (stem.size() > 8 || ext.size() > 3) __builtin_trap();
  if (!std::all_of(stem.begin(), stem.end(), diskimg::isNameChar)) __builtin_trap();
  if (!std::all_of(ext.begin(), ext.end(), diskimg::isNameChar)) __builtin_trap();
  // Split as the library stores it, the name comes back whole.
  const auto [n, e] = diskimg::splitFilename(name);
  if (!std::equal(stem.begin(), stem.end(), n.begin()) || !std::equal(ext.begin(), ext.end(), e.begin()))
    __builtin_trap();
  return 0;
}
