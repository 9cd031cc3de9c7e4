// Archives from outside: any bytes unpack or fail, and nothing lands outside
// the target folder, where no symbolic link is ever made.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <stdlib.h>
#include <unistd.h>

#include "fuzz/fuzz_target.hpp"
#include "pkg/fetch/unpack.hpp"

namespace {

// Whether a relative name has a ".." part; "..x" is an ordinary name.
bool climbs(const std::string& rel) {
  for (const std::string& part : fuzz::Split(rel, '/'))
    if (part == "..") return true;
  return false;
}

}  // namespace

TARVO_FUZZ_TARGET(unpack) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "tarvo-unpack-fuzz-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return 0;
  const std::string arc = root + "/in";
  std::ofstream(arc, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const int strip = size > 0 ? data[size - 1] % 3 : 0;
  (void)fetch::Unpack(fetch::CancelToken(), arc, root + "/out", {.Strip = strip});
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.path().filename() != "in" && e.path().filename() != "out") std::abort();
  for (const auto& e : fs::recursive_directory_iterator(root + "/out", ec))
    if (e.is_symlink()) std::abort();
  // Names on their own: a kept name never climbs out.
  for (const std::string& name : fuzz::Split(fuzz::AsText(data, size), '\n')) {
    auto p = fetch::entryPath("/t", name, 0);
    if (p && !p->skip && (climbs(p->rel) || p->rel.starts_with("/") || !p->full.starts_with("/t/"))) std::abort();
    if (fetch::linkStaysInside("a/b", name) && name.empty()) std::abort();
  }
  fs::remove_all(root, ec);
  return 0;
}
