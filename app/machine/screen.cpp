#include "app/machine/screen.hpp"

#include <algorithm>
#include <span>

#include "base/file.hpp"

namespace tarvo {

void SpectrumScreen::updateFlashAt(Clock::time_point now) {
  if (!flashEnabled) return;
  if (now - lastFlashTime < kFlashPeriod) return;
  flashTickTock = !flashTickTock;
  lastFlashTime = now;
}

Result<void> SpectrumScreen::LoadFromFile(const std::string& path) {
  auto data = ReadFile(path, kMaxSCRFileBytes);
  if (!data) return Fail(data.error());
  // Each area takes what the file holds for it; a short file keeps the bytes
  // it does not reach.
  const std::span<const u8> all(*data);
  const std::size_t inBitmap = std::min(all.size(), bitmap.size());
  std::ranges::copy(all.first(inBitmap), bitmap.begin());
  const auto rest = all.subspan(inBitmap);
  std::ranges::copy(rest.first(std::min(rest.size(), attributes.size())), attributes.begin());
  return {};
}

}  // namespace tarvo
