// The ROM images built into the program (the built-in set), addressed by the
// path "rom/" + file name, e.g. "rom/48.rom". Which files are present depends on
// the ROM folder the program was built with.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

// The bytes of a built-in file, or nothing when the set does not hold it.
[[nodiscard]] std::optional<std::span<const u8>> BuiltInROM(std::string_view path);

// The paths of every built-in file, in table order.
[[nodiscard]] std::vector<std::string_view> BuiltInROMPaths();

// The folder the build took the set from (absolute), whether or not it held any.
[[nodiscard]] std::string_view BuiltInROMFolder();

}  // namespace tarvo
