// Card images as host files, read and written at byte offsets.
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Failf;

// Backs card images with host files: the open functions turn a path into a descriptor and a
// length, which an ImageFile then owns. Reads and writes pass their own offset to the system, so
// no file position is shared between calls. Failures become text naming the step, the path and the
// system's cause, with a small first letter to follow the colon.
std::string detail::causeOf(int err) {
  std::string s = std::generic_category().message(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

using detail::causeOf;

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ImageFile::Close() {
  const int fd = fd_;
  // Cleared before the close, so even after an error the destructor can't close a number that may
  // since belong to another file; a second Close succeeds.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Failf("close {}: {}", path_, causeOf(errno));
  return {};
}

Result<size_t> ImageFile::ReadAt(std::span<u8> buf, u64 offset) {
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::pread(fd_, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failf("read {}: {}", path_, causeOf(errno));
    // End of file: 512 bytes asked at offset 1000 of a 1200-byte file give 200, without an error.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Result<void> ImageFile::WriteAt(std::span<const u8> buf, u64 offset) {
  size_t put = 0;
  while (put < buf.size()) {
    const ssize_t n = ::pwrite(fd_, buf.data() + put, buf.size() - put, static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would loop forever, so it counts as EIO. Bytes put by
    // earlier rounds stay in the file.
    if (n <= 0) return Failf("write {}: {}", path_, causeOf(n < 0 ? errno : EIO));
    put += static_cast<size_t>(n);
  }
  return {};
}

namespace {

struct openedFile {
  int fd = -1;
  u64 size = 0;
};

// An existing image opened with access (O_RDONLY or O_RDWR). Never waits on a
// pipe or a device: only an ordinary file is an image.
Result<openedFile> openExisting(const std::string& path, int access) {
  const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Failf("open {}: {}", path, causeOf(errno));
  struct stat st {};
  // Checks the open descriptor, not the path, so the file tested is the one used.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failf("open {}: not an ordinary file", path);
  }
  return openedFile{fd, static_cast<u64>(st.st_size)};
}

}  // namespace

Result<std::unique_ptr<ImageFile>> OpenImage(const std::string& path) {
  auto f = openExisting(path, O_RDONLY);
  if (!f) return tarvo::Fail(f.error());
  return std::make_unique<ImageFile>(ImageFile::Key{}, f->fd, f->size, path);
}

Result<std::unique_ptr<ImageFile>> OpenImageRW(const std::string& path) {
  auto f = openExisting(path, O_RDWR);
  if (!f) return tarvo::Fail(f.error());
  return std::make_unique<ImageFile>(ImageFile::Key{}, f->fd, f->size, path);
}

Result<std::unique_ptr<ImageFile>> CreateImage(const std::string& path, u64 size, unsigned mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Failf("open {}: {}", path, causeOf(errno));
  // O_TRUNC has emptied the file, so extending it makes every byte read as zero, as Build
  // requires.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return Failf("truncate {}: {}", path, causeOf(err));
  }
  return std::make_unique<ImageFile>(ImageFile::Key{}, fd, size, path);
}

}  // namespace nextcard
