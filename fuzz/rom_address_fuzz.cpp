// A -rom-at address, and the ROM built with a payload there.
#include "fuzz/fuzz_target.hpp"
#include "pkg/romimage/romimage.hpp"

TARVO_FUZZ_TARGET(rom_address) {
  auto at = romimage::ParseAddress(fuzz::AsText(data, size));
  if (at) {
    static const std::vector<u8> base(16384, 0xEE);
    const u8 payload[40] = {};
    if (auto img = romimage::Build(payload, *at, base); img && img->cut > 0)
      (void)romimage::CutWarning(40, *at, i64(base.size()), img->cut);
  }
  return 0;
}
