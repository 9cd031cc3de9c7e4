/*
 * Inflates a zlib stream through a 16 KiB buffer into a vector whose size is held to one byte past
 * the limit.
 */
#include "pkg/inflate/inflate.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <zlib.h>

namespace tarvo::inflate {

Result<std::vector<u8>> UpTo(std::span<const u8> in, std::size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Fail(Error(zs.msg != nullptr ? zs.msg : "cannot start"));
  // Made only after inflateInit succeeded; it frees zlib's state on each return below.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  std::vector<u8> out;
  std::array<u8, 16384> buf{};
  std::size_t fed = 0;
  for (;;) {
    // zlib counts its input in 32 bits: feed a huge stream in slices.
    if (zs.avail_in == 0 && fed < in.size()) {
      const std::size_t n = std::min<std::size_t>(in.size() - fed, std::size_t{1} << 30);
      zs.next_in = const_cast<Bytef*>(in.data() + fed);
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    // Never more than one byte past the limit.
    const std::size_t room = std::min(buf.size(), limit - out.size() + 1);
    // With limit 100000 and 98304 bytes already out, room is 1697, so the total can reach 100001.
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(room);
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = room - zs.avail_out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    if (out.size() > limit || rc == Z_STREAM_END) return out;
    // Z_BUF_ERROR only means no progress was possible. It is final once all input is used up,
    // which for an empty input is the first call.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed == in.size()) return Fail(Error("unexpected end of data"));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail(Error(zs.msg != nullptr ? zs.msg : "damaged data"));
  }
}

}  // namespace tarvo::inflate
