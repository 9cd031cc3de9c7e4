/*
 * Replaces a file in steps whose order matters: make a temporary file, set its mode, write, flush
 * to disk, close, and only then rename it over the target. Until the rename, readers of the path
 * still see the old contents.
 */
#include "base/replace_file.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"

namespace tarvo {

namespace {

Result<void> systemWrite(int fd, std::span<const u8> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error(ErrnoText(errno)));
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// The process's umask as the kernel reports it (reading it with umask() would
// change it for a moment under other threads); 022 when it cannot be read.
unsigned CurrentUmask() {
  FILE* f = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (f == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned m = 0;
    // The value is octal, hence %o: "0022" is read as 18 decimal, which is 022.
    if (std::sscanf(line, "Umask: %o", &m) == 1) {
      mask = static_cast<mode_t>(m & 0777);
      break;
    }
  }
  std::fclose(f);
  return mask;
}

Result<void> ReplaceFile(const std::string& path, std::span<const u8> bytes, const WriteHook& write, unsigned newMode) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  // For a new file, 0666 under a umask of 022 gives 0644.
  mode_t mode = static_cast<mode_t>(newMode & 07777) & ~static_cast<mode_t>(CurrentUmask());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // An existing file: write beside what the link points at, keep its bits.
    target = fs::canonical(path, ec);
    if (ec) return Failf("open {}: {}", path, ErrnoText(ec.value()));
    mode = st.st_mode & 07777;
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The same folder as the target, because rename cannot cross file systems.
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Failf("open {}: {}", path, ErrnoText(errno));
  // Callers build the Error argument before this body runs, so close and unlink cannot disturb the
  // errno it reports.
  auto abandon = [&](Error e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(std::move(e));
  };
  // mkstemp creates the file as 0600, and fchmod ignores the umask, which is why mode already has
  // it taken off.
  if (::fchmod(fd, mode) != 0) return abandon(Errorf("chmod {}: {}", path, ErrnoText(errno)));
  if (auto ok = write ? write(fd, bytes) : systemWrite(fd, bytes); !ok)
    return abandon(Wrap(fmt::format("write {}", path), ok.error()));
  if (::fsync(fd) != 0) return abandon(Errorf("write {}: {}", path, ErrnoText(errno)));
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Failf("write {}: {}", path, ErrnoText(errno));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // Saved first, since unlink may change errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failf("rename {}: {}", path, ErrnoText(err));
  }
  return {};
}

}  // namespace tarvo
