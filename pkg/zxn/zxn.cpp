/*
 * Converts between raw Next and Timex picture bytes and unpacked structures, and draws bitmaps and
 * hi-colour screens as four-byte pixels. The decoders check the byte count first and return an
 * error on a mismatch, so the loops after that index without further checks. A bitmap and its
 * palette are decoded separately and meet in BitmapImage.
 */
#include "pkg/zxn/zxn.hpp"

#include "pkg/scr/scr.hpp"

namespace zxn {

using tarvo::Failf;
using tarvo::Result;

Result<std::vector<u8>> EncodeNXP(const Palette& palette) {
  const size_t n = palette.Colors.size();
  if (n > kMaxColours) return Failf("zxn: palette has {} colours, at most {}", n, kMaxColours);
  std::vector<u8> out;
  out.reserve(2 * n);
  for (const Color333& c : palette.Colors) {
    // The first byte is RRRGGGBB with the upper two bits of blue; the lowest blue bit goes into
    // the second byte. R 5, G 3, B 6 gives 0xA0 | 0x0C | 0x03 = 0xAF, then 0x00.
    out.push_back(static_cast<u8>(c.R << 5 | ((c.G << 2) & 0x1F) | ((c.B >> 1) & 3)));
    out.push_back(static_cast<u8>((c.Priority ? 0x80 : 0) | (c.B & 1)));
  }
  return out;
}

Result<Palette> DecodeNXP(std::span<const u8> bytes) {
  const size_t n = bytes.size();
  if (n == 0 || n % 2 != 0 || n > 2 * kMaxColours) {
    return Failf("zxn: a palette is 2 to {} bytes, two per colour; got {}", 2 * kMaxColours, n);
  }
  Palette p;
  p.Colors.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    const u8 b0 = bytes[i], b1 = bytes[i + 1];
    // Joins the split blue again: 0xAF, 0x00 gives 5, 3 and 3 << 1 | 0 = 6. Bits 1 to 6 of the
    // second byte are ignored.
    p.Colors.push_back({static_cast<u8>(b0 >> 5), static_cast<u8>((b0 >> 2) & 7),
                        static_cast<u8>((b0 & 3) << 1 | (b1 & 1)), (b1 & 0x80) != 0});
  }
  return p;
}

Result<void> checkBitmap(int width, int height, int depth) {
  if (depth != 8 && depth != 4) return Failf("zxn: bitmap depth {}, want 8 or 4", depth);
  if (width <= 0 || height <= 0) return Failf("zxn: bitmap is {}x{}", width, height);
  // Two pixels share a byte, so an odd width would end a row in the middle of one.
  if (depth == 4 && width % 2 != 0) return Failf("zxn: a 4-bit bitmap needs an even width; got {}", width);
  return {};
}

Result<Bitmap> DecodeNXI(std::span<const u8> bytes, int width, int height, int depth, PixelOrder order) {
  // Must come before the casts below, which would turn a negative size into a huge one.
  if (auto ok = checkBitmap(width, height, depth); !ok) return tarvo::Fail(ok.error());
  const size_t perRow = depth == 8 ? static_cast<size_t>(width) : static_cast<size_t>(width) / 2;
  const size_t want = perRow * static_cast<size_t>(height);
  if (bytes.size() != want) {
    return Failf("zxn: a {}x{} {}-bit bitmap is {} bytes; got {}", width, height, depth, want, bytes.size());
  }
  Bitmap b{width, height, depth, order, std::vector<u8>(static_cast<size_t>(width) * height), std::nullopt};
  for (size_t i = 0; i < static_cast<size_t>(height); i++) {
    u8* row = &b.Indices[i * width];
    for (size_t j = 0; j < perRow; j++) {
      // Columns are one byte wide, which is two pixels at 4 bits. In a 320 x 256 8-bit bitmap, row
      // 2, byte 3 is at 2 + 256 * 3 = 770 by columns and at 3 + 320 * 2 = 643 by rows.
      const u8 v = bytes[order == kByColumns ? i + height * j : j + perRow * i];
      if (depth == 8) {
        row[j] = v;
      } else {
        // The high half is the left pixel: 0x5A gives 5, then 10.
        row[2 * j] = v >> 4;
        row[2 * j + 1] = v & 0x0F;
      }
    }
  }
  return b;
}

imaging::Picture BitmapImage(const Bitmap& bitmap, const Palette* palette, int transparent) {
  imaging::Picture pic(bitmap.Width, bitmap.Height);
  // The picture is sized from Width and Height but filled from Indices, so their sizes must agree,
  // as they do after DecodeNXI.
  for (size_t i = 0; i < bitmap.Indices.size(); i++) {
    const int index = bitmap.Indices[i];
    u8* p = &pic.pixels[4 * i];
    // Indices are 0 to 255, so passing -1 makes no pixel transparent.
    if (index == transparent) {
      p[0] = p[1] = p[2] = p[3] = 0;
      continue;
    }
    if (palette != nullptr && static_cast<size_t>(index) < palette->Colors.size()) {
      const Color333& c = palette->Colors[index];
      p[0] = level(c.R), p[1] = level(c.G), p[2] = level(c.B);
    } else {
      p[0] = p[1] = p[2] = 0;
    }
    p[3] = 255;
  }
  return pic;
}

Result<HiRes> DecodeHiRes(std::span<const u8> bytes, int ink) {
  if (bytes.size() != kTimexScreenBytes) {
    return Failf("zxn: a HiRes screen is {} bytes; got {}", kTimexScreenBytes, bytes.size());
  }
  HiRes h;
  h.Ink = ink & 7;
  for (int y = 0; y < 192; y++) {
    const int row = scr::rowOffset(y);
    for (int j = 0; j < 64; j++) {
      // Even byte columns come from the first half and odd ones from the second, at the same row
      // offset. Column 5 is byte 2 of the second half and fills pixels 40 to 47, bit 7 leftmost.
      const u8 b = bytes[(j % 2 == 0 ? 0 : kScreenHalf) + row + j / 2];
      for (int k = 0; k < 8; k++) h.Pixels[y][8 * j + k] = (b >> (7 - k)) & 1;
    }
  }
  return h;
}

Result<HiColour> DecodeHiColour(std::span<const u8> bytes) {
  if (bytes.size() != kTimexScreenBytes) {
    return Failf("zxn: a HiColour screen is {} bytes; got {}", kTimexScreenBytes, bytes.size());
  }
  HiColour h;
  for (int y = 0; y < 192; y++) {
    const int row = scr::rowOffset(y);
    for (int c = 0; c < 32; c++) {
      const u8 b = bytes[row + c];
      for (int k = 0; k < 8; k++) h.Pixels[y][8 * c + k] = (b >> (7 - k)) & 1;
      // The second half holds attributes in the same row layout as the pixels, so one offset
      // serves both.
      h.Attr[y][c] = bytes[kScreenHalf + row + c];
    }
  }
  return h;
}

imaging::Picture HiColour::Image() const {
  imaging::Picture pic(256, 192);
  for (int y = 0; y < 192; y++) {
    for (int x = 0; x < 256; x++) {
      const u8 a = Attr[y][x / 8];
      const bool bright = (a & 0x40) != 0;
      // A set pixel takes the ink in bits 0 to 2, a clear one the paper in bits 3 to 5, and bright
      // applies to both. With 0x47 that is bright 7 on bright 0.
      const scr::Colour c = scr::paletteColor(Pixels[y][x] ? (a & 7) : ((a >> 3) & 7), bright);
      u8* p = &pic.pixels[(static_cast<size_t>(y) * 256 + x) * 4];
      p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = c.A;
    }
  }
  return pic;
}

}  // namespace zxn
