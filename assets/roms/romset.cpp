/*
 * Finds built-in files by a linear scan of one table; the views handed out point at the table's
 * data, and no bytes are copied.
 */
#include "assets/roms/romset.hpp"

#include <utility>

namespace tarvo {
namespace detail {
extern const std::pair<std::string_view, std::span<const unsigned char>> kBuiltInROMs[];
extern const int kBuiltInROMCount;
extern const std::string_view kBuiltInROMFolder;
}  // namespace detail

// The whole path must match exactly. An empty file would still give a value, an empty span, unlike
// an unknown path.
std::optional<std::span<const u8>> BuiltInROM(std::string_view path) {
  for (int i = 0; i < detail::kBuiltInROMCount; ++i) {
    if (detail::kBuiltInROMs[i].first == path) return detail::kBuiltInROMs[i].second;
  }
  return std::nullopt;
}

std::vector<std::string_view> BuiltInROMPaths() {
  std::vector<std::string_view> out;
  for (int i = 0; i < detail::kBuiltInROMCount; ++i) out.push_back(detail::kBuiltInROMs[i].first);
  return out;
}

std::string_view BuiltInROMFolder() { return detail::kBuiltInROMFolder; }

}  // namespace tarvo
