/*
 * Decides whether two paths lead to one card file, first by path text and then by asking the file
 * system.
 */
#include "app/card/card_use.hpp"

#include <string>

#include <sys/stat.h>

#include "base/path.hpp"

namespace tarvo {

bool sameCardFile(std::string_view a, std::string_view b) {
  struct stat sa {
  }, sb{};
  if (::stat(std::string(a).c_str(), &sa) != 0 || ::stat(std::string(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameCardPath(std::string_view a, std::string_view b) {
  // An empty path matches nothing, not even another empty path.
  if (a.empty() || b.empty()) return false;
  return same(a, b) || sameCardFile(a, b);
}

}  // namespace tarvo
