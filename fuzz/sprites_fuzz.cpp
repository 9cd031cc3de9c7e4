// A sprite file: the PNG decoder behind every sprite the window draws.
#include "app/display/sprite_fs.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(sprites) {
  const tarvo::MemFS fs({{"x.png", std::span<const u8>(data, size)}});
  (void)tarvo::readSpritePNG(fs, "x.png");
  return 0;
}
