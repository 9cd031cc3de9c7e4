#include "base/file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

// The system's text for an errno value, in small letters as errors print.
std::string causeOf(int err) {
  std::string s = std::generic_category().message(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

std::string ErrnoText(int err) { return causeOf(err); }

namespace {

Error openError(const std::string& path, int err) {
  std::string text = "open " + path + ": " + causeOf(err);
  if (err == ENOENT) return Error(ErrNotExist, std::move(text));
  return Error(std::move(text));
}

// Why a file of this mode is not read, or empty for a regular file.
std::string_view refusal(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a named pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "not a regular file";
}

Error tooLarge(const std::string& path, u64 size, std::size_t maxBytes) {
  return Error(ErrTooLarge,
               fmt::format("read {}: the file is {} bytes, more than the {} accepted", path, size, maxBytes));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::vector<u8>> ReadFile(const std::string& path, std::size_t maxBytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(openError(path, errno));
  if (auto why = refusal(st.st_mode); !why.empty()) return Failf("open {}: {}", path, why);
  if (static_cast<u64>(st.st_size) > maxBytes) return Fail(tooLarge(path, static_cast<u64>(st.st_size), maxBytes));

  // The name may have been replaced since the stat: the open never waits for
  // a writer, and the opened file is checked again.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return Fail(openError(path, errno));
  if (::fstat(fd.get(), &st) != 0) return Failf("read {}: {}", path, causeOf(errno));
  if (auto why = refusal(st.st_mode); !why.empty()) return Failf("open {}: {}", path, why);
  if (static_cast<u64>(st.st_size) > maxBytes) return Fail(tooLarge(path, static_cast<u64>(st.st_size), maxBytes));

  // One byte past the bound shows a file that grew after the checks.
  std::vector<u8> data(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got > maxBytes) return Fail(tooLarge(path, got, maxBytes));
      data.resize(std::min(data.size() * 2 + 4096, maxBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failf("read {}: {}", path, causeOf(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return Fail(tooLarge(path, got, maxBytes));
  data.resize(got);
  return data;
}

}  // namespace tarvo
