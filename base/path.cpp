/*
 * Works on paths as text; only AbsPath asks the system, for the working folder. CleanPath does the
 * normalising, JoinPath and AbsPath build a string and pass it through, and same compares two
 * AbsPath results.
 */
#include "base/path.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarvo {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // A ".." cancels the element before it unless that is itself a kept "..". So "a/../../b"
      // becomes "../b", while in "/../b" the ".." is dropped, as nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (auto e : elems) {
    // Skipping empty elements keeps {"", "b"} from turning into the rooted "/b".
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  return joined.empty() ? "" : CleanPath(joined);
}

std::string AbsPath(std::string_view p) {
  if (!p.empty() && p.front() == '/') return CleanPath(p);
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return "";
  return JoinPath({cwd.string(), p});
}

bool same(std::string_view a, std::string_view b) {
  const std::string x = AbsPath(a), y = AbsPath(b);
  return !x.empty() && !y.empty() && x == y;
}

Result<std::string> ConfigHomeFrom(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0') {
    // A relative value is an error even when $HOME is usable; there is no fallback.
    if (xdgConfigHome[0] != '/') return Failf("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdgConfigHome);
  }
  if (home != nullptr && *home != '\0') return (std::filesystem::path(home) / ".config").string();
  return Failf("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

Result<std::string> ConfigHome() { return ConfigHomeFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

}  // namespace tarvo
