/*
 * Turns the bytes of an RZX file into a File. Decode hands them to a new Decoder, whose run checks
 * the ten-byte header and then steps from block to block by the stored lengths. Blocks with a
 * known id go to body, which reads their fields and passes a recording's table on to frames.
 * Compressed data goes through inflateBounded, and the totals for inflated bytes and frames run on
 * across the blocks of one file. The first error ends the decode, and run puts the block's offset
 * before errors that come from body.
 */
#include "pkg/rzx/rzx.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/text.hpp"
#include "pkg/inflate/inflate.hpp"

namespace rzx {

using tarvo::Error;
using tarvo::Errorf;
using tarvo::Fail;
using tarvo::Result;

namespace {

// Little-endian, with no bounds check: the caller makes sure that four bytes are there. The casts
// come before the shifts so that a top byte of 0x80 or more is not shifted into the sign of an
// int.
u32 le32(std::span<const u8> d, std::size_t at) {
  return static_cast<u32>(d[at]) | static_cast<u32>(d[at + 1]) << 8 | static_cast<u32>(d[at + 2]) << 16 |
         static_cast<u32>(d[at + 3]) << 24;
}
u16 le16(std::span<const u8> d, std::size_t at) { return static_cast<u16>(d[at] | d[at + 1] << 8); }

// Strips zeros from the end alone; a zero between other characters stays in the string.
std::string withoutTrailingZeros(std::span<const u8> s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == 0) n--;
  return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)};
}

class Decoder {
 public:
  Result<File> run(std::span<const u8> bytes);

 private:
  Result<std::vector<u8>> inflateBounded(std::span<const u8> in);
  Result<Block> body(u8 id, std::span<const u8> b);
  Result<std::vector<Frame>> frames(std::span<const u8> table, u32 declared);

  // Running totals for the whole file, not for one block, so many small blocks cannot get round
  // the limits together. One Decoder therefore serves one file.
  std::size_t inflated = 0;
  std::size_t frameCount = 0;
};

Result<std::vector<u8>> Decoder::inflateBounded(std::span<const u8> in) {
  // The subtraction cannot wrap: going over the limit is an error that ends the decode, so
  // inflated is at most kMaxInflated on entry. UpTo may hand back more than it was asked for,
  // which is why the new total is checked again below.
  auto out = tarvo::inflate::UpTo(in, kMaxInflated - inflated);
  if (!out) return Fail(out.error());
  inflated += out->size();
  if (inflated > kMaxInflated) return Fail(Errorf("the recording inflates to more than {} bytes", kMaxInflated));
  return out;
}

// One multi-precision integer at the front of s, with its prefix.
Result<std::vector<u8>> mpi(std::span<const u8> s) {
  if (s.size() < 2) return Fail(Error("truncated MPI bit-count prefix"));
  // The bit count is big-endian, unlike the other numbers of the format read here. It is rounded
  // up to bytes: 9 bits take (9 + 7) / 8 = 2.
  const u32 bits = static_cast<u32>(s[0]) << 8 | s[1];
  const u32 bytes = (bits + 7) / 8;
  if (bytes > s.size() - 2)
    return Fail(Errorf("MPI declares {} ({}) but only {} {}", tarvo::CountOf(bits, "bit"),
                       tarvo::CountOf(bytes, "byte"), tarvo::CountOf(s.size() - 2, "byte"),
                       s.size() - 2 == 1 ? "remains" : "remain"));
  // The prefix stays in the result, so its size is also the distance to the next integer, which
  // body relies on to find s.
  return std::vector<u8>(s.begin(), s.begin() + 2 + bytes);
}

Result<std::vector<Frame>> Decoder::frames(std::span<const u8> table, u32 declared) {
  std::vector<Frame> out;
  std::size_t at = 0;
  for (u32 i = 0; i < declared; i++) {
    // Nothing is reserved from the declared count, since it may be as large as 0xFFFFFFFF. A frame
    // takes at least four bytes, so the loop ends with the table at the latest.
    if (table.size() - at < 4)
      return Fail(Errorf("recording declares {} but frame data ends after {}", tarvo::CountOf(declared, "frame"), i));
    if (++frameCount > kMaxFrames) return Fail(Errorf("the recording holds more than {} frames", kMaxFrames));
    Frame f;
    f.FetchCount = le16(table, at);
    const u16 ins = le16(table, at + 2);
    at += 4;
    // 0xFFFF is a marker and not a count: no port bytes follow it, and the next frame starts right
    // here.
    if (ins == 0xFFFF) {
      f.Repeated = true;
    } else {
      if (ins > table.size() - at) return Fail(Errorf("frame declares {} port reads, past end of frame data", ins));
      f.PortReads.assign(table.begin() + static_cast<std::ptrdiff_t>(at),
                         table.begin() + static_cast<std::ptrdiff_t>(at + ins));
      at += ins;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// b is the block without its five-byte header. Each case checks the size before it reads at fixed
// offsets.
Result<Block> Decoder::body(u8 id, std::span<const u8> b) {
  switch (id) {
    case 0x10: {
      if (b.size() < 24) return Fail(Errorf("creator block is {}, want at least 24", tarvo::CountOf(b.size(), "byte")));
      return CreatorBlock{withoutTrailingZeros(b.first(20)), le16(b, 20), le16(b, 22),
                          std::vector<u8>(b.begin() + 24, b.end())};
    }
    case 0x20: {
      if (b.size() < 8)
        return Fail(Errorf("security info block is {}, want at least 8", tarvo::CountOf(b.size(), "byte")));
      return SecurityInfoBlock{le32(b, 0), le32(b, 4)};
    }
    case 0x21: {
      auto r = mpi(b);
      if (!r) return Fail(tarvo::Wrap("signature block, parameter r", r.error()));
      auto s = mpi(b.subspan(r->size()));
      if (!s) return Fail(tarvo::Wrap("signature block, parameter s", s.error()));
      const std::size_t rest = b.size() - r->size() - s->size();
      if (rest != 0) return Fail(Errorf("signature block has {} trailing bytes after r and s", rest));
      return SecuritySignatureBlock{std::move(*r), std::move(*s)};
    }
    case 0x30: {
      if (b.size() < 12)
        return Fail(Errorf("snapshot block is {}, want at least 12", tarvo::CountOf(b.size(), "byte")));
      const u32 flags = le32(b, 0);
      SnapshotBlock s{(flags & 1) != 0, withoutTrailingZeros(b.subspan(4, 4)), {}};
      const std::span<const u8> data = b.subspan(12);
      // Bit 1 marks compressed data, but an external snapshot keeps its descriptor as stored
      // whatever that bit says.
      if ((flags & 2) != 0 && !s.External) {
        auto z = inflateBounded(data);
        if (!z) return Fail(tarvo::Wrap("snapshot data: zlib", z.error()));
        s.Data = std::move(*z);
      } else {
        s.Data.assign(data.begin(), data.end());
      }
      return s;
    }
    case 0x80: {
      if (b.size() < 13)
        return Fail(Errorf("input recording block is {}, want at least 13", tarvo::CountOf(b.size(), "byte")));
      const u32 declared = le32(b, 0);
      RecordingBlock rec{le32(b, 5), (le32(b, 9) & 1) != 0, {}};
      std::span<const u8> table = b.subspan(13);
      // Declared outside the if because table becomes a view of it and has to stay valid until
      // frames has run.
      std::vector<u8> inflatedTable;
      if ((le32(b, 9) & 2) != 0) {
        auto z = inflateBounded(table);
        if (!z) return Fail(tarvo::Wrap("recording frames: zlib", z.error()));
        inflatedTable = std::move(*z);
        table = inflatedTable;
      }
      auto f = frames(table, declared);
      if (!f) return Fail(f.error());
      rec.Frames = std::move(*f);
      return rec;
    }
    // run lets through just the ids handled above, so a new block type has to be added in both
    // places.
    default: return Fail(Errorf("block id 0x{:02X} has no reader", id));
  }
}

Result<File> Decoder::run(std::span<const u8> bytes) {
  if (bytes.size() < 10)
    return Fail(Errorf("rzx: image too short ({}) to contain a header", tarvo::CountOf(bytes.size(), "byte")));
  if (std::memcmp(bytes.data(), "RZX!", 4) != 0) return Fail(Error("rzx: missing \"RZX!\" signature"));
  File f{bytes[4], bytes[5], (le32(bytes, 6) & 1) != 0, {}};
  std::size_t at = 10;
  while (at < bytes.size()) {
    if (bytes.size() - at < 5) return Fail(Errorf("rzx: truncated block header at offset {}", at));
    const u8 id = bytes[at];
    const u32 len = le32(bytes, at + 1);
    // A length counts its own header. Without this check a length of 0 would leave at where it is
    // for ever, and one below 5 would wrap in the len - 5 further down.
    if (len < 5)
      return Fail(Errorf("rzx: block at offset {} has length {}, must be at least 5 (the header itself)", at, len));
    // Compared with what is left instead of adding len to at, so a huge length cannot overflow the
    // sum.
    if (len > bytes.size() - at)
      return Fail(Errorf("rzx: block at offset {} claims length {}, past end of file", at, len));
    if (id == 0x10 || id == 0x20 || id == 0x21 || id == 0x30 || id == 0x80) {
      auto b = body(id, bytes.subspan(at + 5, len - 5));
      if (!b) return Fail(tarvo::Wrap(fmt::format("rzx: block at offset {}", at), b.error()));
      f.Blocks.push_back(std::move(*b));
    }
    at += len;
  }
  return f;
}

}  // namespace

Result<File> Decode(std::span<const u8> bytes) { return Decoder().run(bytes); }

}  // namespace rzx
