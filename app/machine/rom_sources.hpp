// Where ROM images come from: a ROM folder on disk, file by file, falling back
// to the set built into the program.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The largest ROM image file read (-rom, -rom0..-rom3, -rom-bin, -bootrom,
// ROM folders, bank overrides): four 16 KiB banks.
inline constexpr std::size_t kMaxROMFileBytes = 64 * 1024;

// The bytes of one ROM file: the file name in folder when it can be read
// (at most kMaxROMFileBytes), else the built-in "rom/<name>". Fails with
// "<name>: not found on disk at <path>, and not in the embedded set" when the
// file is missing, or "<name>: <why the file could not be read>".
[[nodiscard]] Result<std::vector<u8>> resolveROMBytes(std::string_view name, std::string_view folder);

// The four banks of a four-bank set, in bank order; the first name that cannot
// be resolved stops it with that name's error.
[[nodiscard]] Result<std::array<std::vector<u8>, 4>> loadPlus3Bytes(std::string_view folder, std::string_view name0,
                                                                    std::string_view name1, std::string_view name2,
                                                                    std::string_view name3);

}  // namespace tarvo
