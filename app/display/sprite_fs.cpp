// The carried-pictures file system and the PNG sprite reader (libpng's
// simplified API, which checks the stream's bounds and CRCs itself).
#include "app/display/sprite_fs.hpp"

#include <fmt/format.h>
#include <png.h>

namespace tarvo {

namespace {

Error notExist(std::string_view name) { return Error(ErrNotExist, fmt::format("open {}: file does not exist", name)); }

}  // namespace

Result<std::vector<std::string>> emptyFS::Names() const { return std::vector<std::string>{}; }

Result<std::vector<u8>> emptyFS::Open(std::string_view name) const { return Fail(notExist(name)); }

Result<std::vector<std::string>> MemFS::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) names.push_back(name);
  return names;
}

Result<std::vector<u8>> MemFS::Open(std::string_view name) const {
  const auto it = files_.find(name);
  if (it == files_.end()) return Fail(notExist(name));
  return std::vector<u8>(it->second.begin(), it->second.end());
}

std::optional<RGBAImage> readSpritePNG(const SpriteFS& fs, std::string_view name) {
  auto bytes = fs.Open(name);
  if (!bytes || bytes->empty()) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // Pictures are small sprites; a header claiming a huge one is refused
  // before any memory is taken for it.
  constexpr png_uint_32 kMaxSide = 4096;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  RGBAImage out(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace tarvo
