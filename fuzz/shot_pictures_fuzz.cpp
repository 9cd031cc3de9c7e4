// Pictures loaded back from the screenshots folder: GIF (every frame or the
// first alone), PNG, and the screen and Next bitmap files by their loader.
// The first byte picks the decoder; the rest is the file. The size limit is
// lowered so that a run stays quick; the checks are the same at any limit.
#include "app/capture/pictures.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(shot_pictures) {
  if (size == 0) return 0;
  constexpr std::size_t kLimit = std::size_t{16} << 20;
  const std::span<const u8> file(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: (void)tarvo::decodeShotGIF(file, false, kLimit); break;
    case 1: (void)tarvo::decodeShotGIF(file, true, kLimit); break;
    case 2: (void)tarvo::decodePNG(file, kLimit); break;
    case 3: (void)tarvo::decodeShotSCR(file); break;
    case 4: (void)tarvo::decodeShotNXI(file); break;
    case 5: (void)tarvo::decodeShotHiRes(file); break;
    default: (void)tarvo::decodeShotHiColour(file); break;
  }
  return 0;
}
