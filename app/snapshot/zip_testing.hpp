// Test helper: zip archives made by hand, whose entries may declare sizes
// they do not hold (an entry that a reader must refuse by its size is never
// read, so it needs no data). Include only from tests.
//
//   std::vector<u8> zip = test::MakeZip({{.name = "manifest.json", .data = text},
//                                        {.name = "machine01.tvs", .zeros = 250 << 20},
//                                        {.name = "machine02.tvs", .declared = 400 << 20}});
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "base/assert.hpp"
#include "base/types.hpp"

namespace tarvo::test {

struct ZipItem {
  std::string name;
  std::string data;  // the entry's bytes, followed by
  u64 zeros = 0;     // this many zero bytes
  // The uncompressed size the archive declares for it; by default the true one.
  std::optional<u64> declared;
  bool deflate = true;
  bool badCRC = false;  // a checksum that does not match the data
};

namespace detail {
inline void le(std::vector<u8>& out, u64 v, int bytes) {
  for (int i = 0; i < bytes; i++) out.push_back(u8(v >> (8 * i)));
}
}  // namespace detail

inline std::vector<u8> MakeZip(const std::vector<ZipItem>& items) {
  using detail::le;
  std::vector<u8> out, central;
  for (const ZipItem& it : items) {
    // The data, compressed or stored, and its checksum.
    std::vector<u8> packed;
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(it.data.data()), uInt(it.data.size()));
    const std::vector<u8> zeroChunk(1 << 20, 0);
    z_stream z{};
    if (it.deflate) TARVO_ASSERT(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::vector<u8> buf(1 << 16);
    auto feed = [&](const u8* p, size_t n, bool last) {
      if (!it.deflate) {
        packed.insert(packed.end(), p, p + n);
        return;
      }
      z.next_in = const_cast<Bytef*>(p);
      z.avail_in = uInt(n);
      int r;
      do {
        z.next_out = buf.data();
        z.avail_out = uInt(buf.size());
        r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        packed.insert(packed.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
      } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    };
    feed(reinterpret_cast<const u8*>(it.data.data()), it.data.size(), it.zeros == 0);
    for (u64 left = it.zeros; left > 0;) {
      const size_t n = size_t(std::min<u64>(left, zeroChunk.size()));
      crc = crc32(crc, zeroChunk.data(), uInt(n));
      left -= n;
      feed(zeroChunk.data(), n, left == 0);
    }
    if (it.deflate) deflateEnd(&z);
    if (it.badCRC) crc ^= 1;
    const u64 size = it.declared.value_or(it.data.size() + it.zeros);
    const u16 method = it.deflate ? 8 : 0;
    const u64 offset = out.size();
    // Local header.
    le(out, 0x04034b50, 4);
    le(out, 20, 2);
    le(out, 0, 2);
    le(out, method, 2);
    le(out, 0, 2);
    le(out, 0x21, 2);  // 1 January 1980
    le(out, crc, 4);
    le(out, packed.size(), 4);
    le(out, size, 4);
    le(out, it.name.size(), 2);
    le(out, 0, 2);
    out.insert(out.end(), it.name.begin(), it.name.end());
    out.insert(out.end(), packed.begin(), packed.end());
    // Its central directory record.
    le(central, 0x02014b50, 4);
    le(central, 20, 2);
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, method, 2);
    le(central, 0, 2);
    le(central, 0x21, 2);
    le(central, crc, 4);
    le(central, packed.size(), 4);
    le(central, size, 4);
    le(central, it.name.size(), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, offset, 4);
    central.insert(central.end(), it.name.begin(), it.name.end());
  }
  const u64 cdOffset = out.size();
  out.insert(out.end(), central.begin(), central.end());
  le(out, 0x06054b50, 4);
  le(out, 0, 2);
  le(out, 0, 2);
  le(out, items.size(), 2);
  le(out, items.size(), 2);
  le(out, central.size(), 4);
  le(out, cdOffset, 4);
  le(out, 0, 2);
  return out;
}

// The names and methods of an archive's entries in its central directory
// (an archive without a comment).
struct CentralEntry {
  std::string name;
  u16 method = 0;
};
inline std::vector<CentralEntry> CentralEntries(const std::vector<u8>& zip) {
  auto rd = [&](size_t at, int bytes) {
    u64 v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | zip.at(at + size_t(i));
    return v;
  };
  std::vector<CentralEntry> out;
  if (zip.size() < 22 || rd(zip.size() - 22, 4) != 0x06054b50) return out;
  const size_t count = rd(zip.size() - 12, 2);
  size_t at = rd(zip.size() - 6, 4);
  for (size_t i = 0; i < count && rd(at, 4) == 0x02014b50; i++) {
    const size_t nameLen = rd(at + 28, 2), extraLen = rd(at + 30, 2), commentLen = rd(at + 32, 2);
    out.push_back(
        {std::string(zip.begin() + long(at + 46), zip.begin() + long(at + 46 + nameLen)), u16(rd(at + 10, 2))});
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

}  // namespace tarvo::test
