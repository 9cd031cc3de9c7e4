// Picture files: a Spectrum screen, a BMP, a Next palette and bitmap, and the
// Timex screens. The first byte picks the format and, for a Next bitmap, its
// shape; the rest is the file.
#include "fuzz/fuzz_target.hpp"
#include "pkg/scr/scr.hpp"
#include "pkg/zxn/zxn.hpp"

TARVO_FUZZ_TARGET(pictures) {
  if (size == 0) return 0;
  const u8 pick = data[0];
  const std::span<const u8> file(data + 1, size - 1);
  switch (pick % 6) {
    case 0:
      if (auto s = scr::Decode(file)) (void)scr::ToImage(*s);
      break;
    case 1: {
      tarvo::ByteReader r(file);
      if (auto p = scr::decodeBMP(r); p && std::holds_alternative<scr::PalettedPicture>(*p))
        (void)scr::toRGBA(std::get<scr::PalettedPicture>(*p));
      break;
    }
    case 2:
      if (auto p = zxn::DecodeNXP(file)) (void)zxn::EncodeNXP(*p);
      break;
    case 3: {
      // Shapes around the real ones: 256x192, 320x256 and 640x256 at 8 or 4 bits, and odd ones.
      static constexpr int kShapes[][3] = {{256, 192, 8}, {320, 256, 8}, {640, 256, 4}, {3, 5, 4}, {16, 2, 1}};
      const auto& s = kShapes[(pick / 6) % 5];
      if (auto b = zxn::DecodeNXI(file, s[0], s[1], s[2], (pick & 0x80) ? zxn::kByColumns : zxn::kByRows))
        (void)zxn::BitmapImage(*b, nullptr, pick & 0x3F);
      break;
    }
    case 4: (void)zxn::DecodeHiRes(file, pick & 7); break;
    default:
      if (auto h = zxn::DecodeHiColour(file)) (void)h->Image();
      break;
  }
  return 0;
}
