// PNG encoding through libpng's simplified interface, which reports its
// failures as values (no longjmp crosses our code).
#include <png.h>

#include "app/capture/capture.hpp"

namespace tarvo {

// Encodes in two passes over the same pixels: one to learn the size, one to fill a buffer of that
// size.
Result<std::vector<u8>> shotPNG(const RGBAImage& picture) {
  // libpng gets a bare pointer and trusts the dimensions, so the buffer must match them: 2x3 needs
  // 24 bytes.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    return Failf("png: picture of {}x{} has no pixels to encode", picture.width, picture.height);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng just stores the needed size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) {
    return Failf("png: {}", image.message);
  }
  std::vector<u8> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
    return Failf("png: {}", image.message);
  }
  // The second call sets size to the bytes written.
  out.resize(size);
  return out;
}

}  // namespace tarvo
