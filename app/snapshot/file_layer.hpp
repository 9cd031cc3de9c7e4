// The few file-system operations through which the snapshots folder's move
// and the multisnapshot writer change files, gathered so that a test can make
// one of them fail (permissions stop nothing for root).
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"

namespace tarvo {

// A new file open for writing.
struct TempFile {
  int fd = -1;
  std::string path;
};

struct FileLayer {
  // Moves from onto to in one rename; "rename <from> <to>: <cause>".
  std::function<Result<void>(const std::string& from, const std::string& to)> rename;
  // Makes dir and its missing parents with mode 0755; "mkdir <path>: <cause>".
  std::function<Result<void>(const std::string& dir)> makeDirs;
  // Creates a new file in dir named prefix and a random part.
  std::function<Result<TempFile>(const std::string& dir, const std::string& prefix)> createTemp;
};

// The operations on the real file system.
[[nodiscard]] const FileLayer& systemFiles();

}  // namespace tarvo
