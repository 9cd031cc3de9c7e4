// Whole-file reads with a size bound, for every file the program reads whole
// (ROM images, binaries, screens, settings).
//
//   auto rom = ReadFile(path, 64 * 1024);   // Result<std::vector<u8>>
//   if (!rom) return Fail(Wrap("loading the ROM", rom.error()));
//
// Only regular files are read: a folder, a named pipe, a device or a socket is
// refused without being opened for reading, so nothing blocks and nothing
// endless is read. A file larger than the bound is refused by its size before
// any byte is read. Errors read "open <path>: <cause>" or "read <path>: <cause>"
// with the system's cause in small letters ("no such file or directory",
// "permission denied"); a missing file is also of kind ErrNotExist and a file
// over the bound of kind ErrTooLarge. Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr ErrorKind ErrTooLarge{"file too large"};

// The whole contents of the regular file at path, when it holds at most maxBytes.
[[nodiscard]] Result<std::vector<u8>> ReadFile(const std::string& path, std::size_t maxBytes);

// The system's text for an errno value in small letters, as the errors above
// print it ("permission denied").
[[nodiscard]] std::string ErrnoText(int err);

}  // namespace tarvo
