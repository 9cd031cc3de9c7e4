// A font face: parsed, and a few glyphs drawn.
#include "fuzz/fuzz_target.hpp"
#include "pkg/bdf/bdf.hpp"

TARVO_FUZZ_TARGET(bdf) {
  auto f = bdf::Parse(fuzz::AsText(data, size));
  if (f) {
    for (u32 code : {0u, 32u, 65u, 0x2588u}) (void)f->GlyphImage(code, {255, 255, 255, 255});
  }
  return 0;
}
