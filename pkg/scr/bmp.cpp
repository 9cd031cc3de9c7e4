// The BMP reader: uncompressed Windows bitmaps of 1, 4, 8, 16, 24 and 32 bits
// per pixel, with bit fields at 16 and 32 bits. All numbers little-endian.
#include <bit>

#include "base/text.hpp"
#include "pkg/scr/scr.hpp"

namespace scr {
namespace {

using tarvo::ByteReader;
using tarvo::Fail;
using tarvo::Failf;
using tarvo::Result;

// The shifts are done on u32, since a byte of 0x80 or more moved up 24 bits would not fit an int.
u32 le32(std::span<const u8> b, size_t at) {
  return static_cast<u32>(b[at]) | static_cast<u32>(b[at + 1]) << 8 | static_cast<u32>(b[at + 2]) << 16 |
         static_cast<u32>(b[at + 3]) << 24;
}
u16 le16(std::span<const u8> b, size_t at) { return static_cast<u16>(b[at] | b[at + 1] << 8); }

// One channel of a 16- or 32-bit pixel, scaled to 0-255; a zero mask gives
// fallback.
u8 channel(u32 value, u32 mask, u8 fallback) {
  // Returning here also keeps a zero mask from the shift and the division below: countr_zero would
  // give 32, and m is a divisor.
  if (mask == 0) return fallback;
  const int shift = std::countr_zero(mask);
  // m is the largest value the channel can hold, and being u64 it keeps the product with 255 from
  // overflowing under a wide mask. For mask 0x03E0 the shift is 5 and m is 31, so 0x0421 gives 1 *
  // 255 / 31 = 8 and a full channel gives 255.
  const u64 m = mask >> shift;
  return static_cast<u8>(((value >> shift) & m) * 255 / m);
}

}  // namespace

Result<BMPHeaderRead> readBMPHeader(ByteReader& r) {
  auto file = r.Take(14);
  if (!file) return Fail(file.error());
  if ((*file)[0] != 'B' || (*file)[1] != 'M') return Failf("bmp: not a BMP file");
  BMPHeaderRead out;
  bmpHeader& h = out.header;
  h.offset = le32(*file, 10);

  auto size = r.U32();
  if (!size) return Fail(size.error());
  // At least 40 bytes are needed for the fixed offsets read below, the last being the four bytes
  // at 32; the upper limit bounds the copy of the header.
  if (*size < 40 || *size > 1024) return Failf("bmp: header of {} bytes is not supported (OS/2 BMPs are not)", *size);
  h.headerSize = *size;
  auto rest = r.Take(*size - 4);
  if (!rest) return Fail(rest.error());
  out.info.resize(*size);
  // The size field is already consumed, so its four bytes are put back in front; offsets into info
  // then count from the start of the information header.
  for (int i = 0; i < 4; i++) out.info[i] = static_cast<u8>(*size >> (8 * i));
  std::copy(rest->begin(), rest->end(), out.info.begin() + 4);
  const std::span<const u8> info(out.info);

  const i64 width = static_cast<i32>(le32(info, 4));
  i64 height = static_cast<i32>(le32(info, 8));
  h.bpp = le16(info, 14);
  h.compression = le32(info, 16);
  h.colours = le32(info, 32);
  // A negative height marks rows stored top to bottom. In i64 the sign change holds even for the
  // lowest i32 value.
  if (height < 0) {
    h.topDown = true;
    height = -height;
  }
  if (width <= 0 || height <= 0 || width > kMaxBMPSide || height > kMaxBMPSide) {
    return Failf("bmp: image is {}x{}", width, height);
  }
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);

  // read counts the bytes consumed since the start of the file header, and must grow with each
  // later read because the skip to the pixels is computed from it.
  i64 read = 14 + static_cast<i64>(h.headerSize);
  switch (h.compression) {
    case 0:
      if (h.bpp == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
      if (h.bpp == 32) h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
      break;
    case 3:
    case 6:
      if (h.bpp != 16 && h.bpp != 32) return Failf("bmp: bit fields at {} per pixel", tarvo::CountOf(h.bpp, "bit"));
      // A header under 52 bytes has no room for the masks at 40 to 51, so they follow it as 12
      // bytes; 14 + 12 gives the 26 added to read. The alpha mask stays zero here.
      if (h.headerSize < 52) {
        for (int i = 0; i < 3; i++) {
          auto m = r.U32();
          if (!m) return Fail(m.error());
          h.masks[i] = *m;
        }
        read = static_cast<i64>(h.headerSize) + 26;
      } else {
        h.masks = {le32(info, 40), le32(info, 44), le32(info, 48), h.headerSize >= 56 ? le32(info, 52) : 0u};
      }
      break;
    default: return Failf("bmp: compression {} is not supported (only uncompressed BMPs are)", h.compression);
  }

  if (h.bpp == 1 || h.bpp == 4 || h.bpp == 8) {
    const u32 most = 1u << h.bpp;
    const u32 n = h.colours == 0 ? most : h.colours;
    // Checked before the reserve, so no more than 256 entries are asked for.
    if (n > most)
      return Failf("bmp: {} at {} per pixel", tarvo::CountOf(n, "palette entry", "palette entries"),
                   tarvo::CountOf(h.bpp, "bit"));
    std::vector<Colour> palette;
    palette.reserve(n);
    for (u32 i = 0; i < n; i++) {
      auto e = r.Take(4);
      if (!e) return Fail(e.error());
      palette.push_back({(*e)[2], (*e)[1], (*e)[0], 255});
    }
    h.paletteEntries = std::move(palette);
    read += 4 * static_cast<i64>(n);
  }

  switch (h.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return Failf("bmp: {} per pixel is not supported", tarvo::CountOf(h.bpp, "bit"));
  }
  // This keeps the difference below from going negative and turning into a huge size_t. A larger
  // offset is fine: with a 40-byte header and no palette, offset 70 skips 70 - 54 = 16 bytes.
  if (static_cast<i64>(h.offset) < read) return Failf("bmp: pixel data at {} overlaps the header", h.offset);
  if (auto s = r.Skip(static_cast<size_t>(h.offset - read)); !s) return Fail(s.error());
  return out;
}

Result<BMPConfig> decodeBMPConfig(ByteReader& r) {
  auto h = readBMPHeader(r);
  if (!h) return Fail(h.error());
  return BMPConfig{h->header.paletteEntries, h->header.width, h->header.height};
}

Result<std::variant<PalettedPicture, imaging::Picture>> decodeBMP(ByteReader& r) {
  auto read = readBMPHeader(r);
  if (!read) return Fail(read.error());
  const bmpHeader& h = read->header;
  // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes. Width is at least 1, so the result is never zero and can divide below.
  const size_t rowBytes = (static_cast<size_t>(h.width) * h.bpp + 31) / 32 * 4;
  // Every row must be there before the picture is made: a short file that
  // claims a large picture fails here, without that allocation.
  if (r.Remaining() / rowBytes < static_cast<size_t>(h.height)) {
    return Fail(tarvo::Wrap("bmp: pixel data", tarvo::Error(tarvo::ErrUnexpectedEOF)));
  }
  auto rowAt = [&](int i) { return h.topDown ? i : h.height - 1 - i; };

  if (h.paletteEntries) {
    PalettedPicture p{h.width, h.height, *h.paletteEntries, {}};
    p.indices.resize(static_cast<size_t>(h.width) * h.height);
    const int depth = h.bpp;
    for (int i = 0; i < h.height; i++) {
      auto row = r.Take(rowBytes);
      if (!row) return Fail(tarvo::Wrap("bmp: pixel data", row.error()));
      u8* out = &p.indices[static_cast<size_t>(rowAt(i)) * h.width];
      for (int x = 0; x < h.width; x++) {
        const size_t bit = static_cast<size_t>(x) * depth;
        // The leftmost pixel sits in the highest bits. At depth 4, pixel 1 starts at bit 4, so the
        // shift is 8 - 4 - 4 = 0 and byte 0x21 yields 2, then 1.
        const int index = ((*row)[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        if (static_cast<size_t>(index) >= p.palette.size()) {
          return Failf("bmp: pixel index {} past a {}-colour palette", index, p.palette.size());
        }
        out[x] = static_cast<u8>(index);
      }
    }
    return p;
  }

  imaging::Picture pic(h.width, h.height);
  for (int i = 0; i < h.height; i++) {
    auto row = r.Take(rowBytes);
    if (!row) return Fail(tarvo::Wrap("bmp: pixel data", row.error()));
    u8* out = &pic.pixels[static_cast<size_t>(rowAt(i)) * h.width * 4];
    for (int x = 0; x < h.width; x++, out += 4) {
      if (h.bpp == 24) {
        out[0] = (*row)[3 * x + 2], out[1] = (*row)[3 * x + 1], out[2] = (*row)[3 * x], out[3] = 255;
        continue;
      }
      const u32 v = h.bpp == 16 ? le16(*row, 2 * static_cast<size_t>(x)) : le32(*row, 4 * static_cast<size_t>(x));
      out[0] = channel(v, h.masks[0], 0);
      out[1] = channel(v, h.masks[1], 0);
      out[2] = channel(v, h.masks[2], 0);
      out[3] = channel(v, h.masks[3], 255);
    }
  }
  return pic;
}

imaging::Picture toRGBA(const PalettedPicture& p) {
  imaging::Picture pic(p.width, p.height);
  for (size_t i = 0; i < p.indices.size(); i++) {
    // decodeBMP refuses indices past the palette, but a picture built elsewhere may hold them;
    // they become opaque black.
    const Colour c = p.indices[i] < p.palette.size() ? p.palette[p.indices[i]] : Colour{0, 0, 0, 255};
    pic.pixels[4 * i] = c.R, pic.pixels[4 * i + 1] = c.G, pic.pixels[4 * i + 2] = c.B, pic.pixels[4 * i + 3] = c.A;
  }
  return pic;
}

void RegisterFormats() {
  imaging::RegisterFormat({"bmp", "BM", [](std::span<const u8> bytes) -> Result<imaging::Picture> {
                             ByteReader r(bytes);
                             auto d = decodeBMP(r);
                             if (!d) return Fail(d.error());
                             if (auto* p = std::get_if<PalettedPicture>(&*d)) return toRGBA(*p);
                             return std::get<imaging::Picture>(std::move(*d));
                           }});
}

}  // namespace scr
