/*
 * Turns ROM names into bytes. The disk is tried first, and a read that fails for whatever reason
 * falls through to the embedded set, so the disk error matters only when both come up empty. The
 * four-bank loader repeats that lookup per name, which lets one set mix banks from disk with
 * embedded ones.
 */
#include "app/machine/rom_sources.hpp"

#include <string>

#include "assets/roms/romset.hpp"
#include "base/file.hpp"
#include "base/path.hpp"

namespace tarvo {

Result<std::vector<u8>> resolveROMBytes(std::string_view name, std::string_view folder) {
  const std::string path = JoinPath({folder, name});
  auto data = ReadFile(path, kMaxROMFileBytes);
  if (data) return std::move(*data);
  if (auto rom = BuiltInROM(std::string("rom/") + std::string(name))) {
    return std::vector<u8>(rom->begin(), rom->end());
  }
  // Only an absent file gets the message naming both places; another failure, such as an oversized
  // file, keeps its own reason.
  if (!Is(data.error(), ErrNotExist)) return Fail(Wrap(std::string(name), data.error()));
  return Failf("{}: not found on disk at {}, and not in the embedded set", name, path);
}

Result<std::array<std::vector<u8>, 4>> loadPlus3Bytes(std::string_view folder, std::string_view name0,
                                                      std::string_view name1, std::string_view name2,
                                                      std::string_view name3) {
  std::array<std::vector<u8>, 4> banks;
  const std::string_view names[4] = {name0, name1, name2, name3};
  for (int i = 0; i < 4; ++i) {
    auto bytes = resolveROMBytes(names[i], folder);
    if (!bytes) return Fail(bytes.error());
    banks[static_cast<size_t>(i)] = std::move(*bytes);
  }
  return banks;
}

}  // namespace tarvo
