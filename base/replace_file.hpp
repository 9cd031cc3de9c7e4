// Writing a disk file without risking the old one: the bytes go to a
// temporary file beside the file's real path (symbolic links followed), which
// is then renamed over it. A failed write removes the temporary file and
// leaves the old file whole. A new file gets the permissions newMode less the
// process's umask; an existing one keeps its permission bits.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// Writes all of bytes to the open descriptor fd. Tests put one in that fails
// part-way; empty: the system's write.
using WriteHook = std::function<Result<void>(int fd, std::span<const u8> bytes)>;

// The process's umask (022 when it cannot be read), read without changing it.
[[nodiscard]] unsigned CurrentUmask();

[[nodiscard]] Result<void> ReplaceFile(const std::string& path, std::span<const u8> bytes, const WriteHook& write = {},
                                       unsigned newMode = 0644);

}  // namespace tarvo
