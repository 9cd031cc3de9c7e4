/*
 * Supplies the real rename, folder-making and temporary-file operations as plain functions and
 * hands them out in one FileLayer, built at the first systemFiles call and shared by later ones.
 */
#include "app/snapshot/file_layer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"

namespace tarvo {

namespace {

Result<void> renameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return Fail(Errorf("rename {} {}: {}", from, to, ErrnoText(errno)));
}

Result<void> makeDirs(const std::string& dir) {
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(dir).lexically_normal()) {
    made /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(made.c_str(), 0755) == 0) continue;
    // stat may overwrite errno, so mkdir's error is kept first. A directory that already exists,
    // or a link to one, is accepted.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Fail(Errorf("mkdir {}: {}", made.string(), err == EEXIST ? "not a directory" : ErrnoText(err)));
  }
  return {};
}

Result<TempFile> createTemp(const std::string& dir, const std::string& prefix) {
  std::string path = (std::filesystem::path(dir.empty() ? "." : dir) / (prefix + "XXXXXX")).string();
  // mkstemp writes the random part over the X's in path itself; the caller must close the fd.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return Fail(Errorf("open {}: {}", path, ErrnoText(errno)));
  return TempFile{fd, std::move(path)};
}

}  // namespace

const FileLayer& systemFiles() {
  static const FileLayer layer{renameFile, makeDirs, createTemp};
  return layer;
}

}  // namespace tarvo
