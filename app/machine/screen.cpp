#include "app/machine/screen.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvo {

void SpectrumScreen::updateFlashAt(Clock::time_point now) {
  if (!flashEnabled) return;
  if (now - lastFlashTime < kFlashPeriod) return;
  flashTickTock = !flashTickTock;
  lastFlashTime = now;
}

Result<void> SpectrumScreen::LoadFromFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    const int err = errno;
    if (err == ENOENT) return Fail(Error(ErrNotExist, fmt::format("open {}: {}", path, std::strerror(err))));
    return Failf("open {}: {}", path, std::strerror(err));
  }
  // Each area takes what one read gives; a short or failed read keeps the
  // bytes it did not reach.
  (void)std::fread(bitmap.data(), 1, bitmap.size(), f.get());
  (void)std::fread(attributes.data(), 1, attributes.size(), f.get());
  return {};
}

}  // namespace tarvo
