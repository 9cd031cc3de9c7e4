/*
 * Builds and parses snapshot images in memory, and packs and unpacks gzip data for them. Writing
 * is plain appending: appendHeader first, then appendChunk for each chunk, with kChunkEnd last.
 * ReadImage goes the same way back, checking sizes before it takes bytes, and returns views
 * instead of copies, so the image must outlive the result. Both unpacking functions share
 * inflateUpTo, which reports how much came out and whether the stream ended; each caller decides
 * what counts as too short or too long.
 */
#include "pkg/snapshot/format.hpp"

#include <array>
#include <cstring>

#include <zlib.h>

#include "base/byte_reader.hpp"

namespace snapshot {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Wrap;

Error ErrEOF() { return Error("EOF"); }
Error ErrShort() { return Error("unexpected EOF"); }

std::optional<std::string_view> chunkName(u16 id) {
  switch (id) {
    case kChunkCPU: return "cpu";
    case kChunkMem48:
    case kChunkMem128:
    case kChunkMemPlus3: return "memory";
    case kChunkScreen: return "screen";
    case kChunkIO: return "io";
    case kChunkPaging: return "paging";
    case kChunkAudio: return "audio";
    case kChunkFDC: return "fdc";
    case kChunkDisk: return "disk";
    case kChunkDSK: return "dsk";
    case kChunkTS2068: return "ts2068";
    case kChunkNext: return "next";
    default: return std::nullopt;
  }
}

namespace {

void put16(std::vector<u8>& out, u16 v) {
  out.push_back(u8(v));
  out.push_back(u8(v >> 8));
}

void put32(std::vector<u8>& out, u32 v) {
  for (int i = 0; i < 4; i++) out.push_back(u8(v >> (8 * i)));
}

}  // namespace

void appendHeader(std::vector<u8>& out, const SnapshotHeader& h) {
  // The fixed array keeps the header's layout whatever Magic holds: a shorter text is padded with
  // zeros, a longer one cut to five bytes.
  std::array<u8, 5> magic{};
  std::memcpy(magic.data(), h.Magic.data(), std::min<size_t>(5, h.Magic.size()));
  out.insert(out.end(), magic.begin(), magic.end());
  out.push_back(h.Version);
  put16(out, h.Flags);
  for (int i = 0; i < 8; i++) out.push_back(u8(h.Timestamp >> (8 * i)));
  out.push_back(h.Model);
  // The fields so far take 5 + 1 + 2 + 8 + 1 = 17 bytes; seven zeros fill the header to 24.
  out.insert(out.end(), 7, 0);
}

void appendChunk(std::vector<u8>& out, u16 id, std::span<const u8> payload) {
  put16(out, id);
  put32(out, u32(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

std::string calculateChecksum(std::span<const u8> bytes) {
  u32 sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    u32 word = 0;
    // The inner bound stops at the last byte and leaves the missing high bytes zero: 0x61, 0x62,
    // 0x63 make 0x00636261.
    for (size_t k = 0; k < 4 && i + k < bytes.size(); k++) word |= u32(bytes[i + k]) << (8 * k);
    sum += word;
  }
  return fmt::format("{:08X}", sum);
}

Result<SnapshotHeader> ReadHeader(std::span<const u8> image) {
  if (image.empty()) return Fail(Wrap("reading header", ErrEOF()));
  // Once 24 bytes are known to be there, the field reads below cannot run short, so their results
  // are used unchecked.
  if (image.size() < kHeaderSize) return Fail(Wrap("reading header", ErrShort()));
  SnapshotHeader h;
  h.Magic.assign(reinterpret_cast<const char*>(image.data()), 5);
  if (h.Magic != "TARVO") return tarvo::Failf("invalid snapshot magic: {}", h.Magic);
  tarvo::ByteReader r(image.subspan(5));
  h.Version = *r.U8();
  if (h.Version > kVersion) return tarvo::Failf("unsupported snapshot version: {}", h.Version);
  h.Flags = *r.U16();
  h.Timestamp = *r.U64();
  h.Model = *r.U8();
  return h;
}

Result<ImageRead> ReadImage(std::span<const u8> image) {
  auto header = ReadHeader(image);
  if (!header) return Fail(header.error());
  ImageRead out{*header, {}};
  tarvo::ByteReader r(image.subspan(kHeaderSize));
  while (!r.Empty()) {
    if (r.Remaining() < kChunkHeaderSize) return Fail(Wrap("reading chunk header", ErrShort()));
    const u16 id = *r.U16();
    const u32 size = *r.U32();
    // The end chunk stops the walk before its size is checked, so neither that size nor the bytes
    // after it matter.
    if (id == kChunkEnd) break;
    if (size > r.Remaining()) return Fail(Wrap("reading chunk data", ErrShort()));
    out.Chunks.push_back({id, *r.Take(size)});
  }
  return out;
}

namespace {

// Inflates the first gzip member into at most limit bytes; done tells
// whether the stream ended within them.
struct Inflated {
  std::vector<u8> data;
  bool done = false;
};

Result<Inflated> inflateUpTo(std::span<const u8> stream, size_t limit) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return tarvo::Failf("gzip: cannot start inflating");
  Inflated out;
  // The full limit is allocated before inflating, so memory use follows the limit, not the length
  // of the stream.
  out.data.resize(limit);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data.data();
  z.avail_out = uInt(limit);
  int rc = Z_OK;
  while (true) {
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      out.done = true;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out > 0) break;  // the stream is cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (z.avail_out == 0) break;  // limit reached
  }
  const std::string msg = z.msg ? z.msg : "";
  const size_t produced = limit - z.avail_out;
  inflateEnd(&z);
  // Z_BUF_ERROR is not in this list: a stream cut short returns what it yielded with done false,
  // and the caller judges it.
  if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
    return Fail(Error("gzip: " + (msg.empty() ? std::string("invalid data") : msg)));
  out.data.resize(produced);
  return out;
}

}  // namespace

Result<std::vector<u8>> GunzipPrefix(std::span<const u8> stream, size_t n) {
  auto got = inflateUpTo(stream, n);
  if (!got) return Fail(got.error());
  // done is not consulted, because n bytes are enough even if the stream is cut off after them.
  if (got->data.size() < n) return Fail(ErrShort());
  return std::move(got->data);
}

Result<std::vector<u8>> Gunzip(std::span<const u8> stream, size_t limit) {
  // One byte past the limit tells a stream that is too long.
  auto got = inflateUpTo(stream, limit + 1);
  if (!got) return Fail(got.error());
  // With limit 99999 and 100000 bytes of data, the buffer of 100000 fills and the size gives it
  // away. This comes before the done test, since an overlong stream may also be unfinished and
  // would be reported as cut short.
  if (got->data.size() > limit) return tarvo::Failf("gzip: the data is longer than {} bytes", limit);
  if (!got->done) return Fail(ErrShort());
  return std::move(got->data);
}

Result<std::vector<u8>> Gzip(std::span<const u8> data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return tarvo::Failf("gzip: cannot start deflating");
  // No name, time 0, unknown system as most writers leave it.
  gz_header head{};
  head.os = 255;
  // zlib keeps the pointer, so head has to live until deflate has written the header.
  deflateSetHeader(&z, &head);
  // deflateBound has to follow deflateSetHeader to count the header in. The room it gives lets one
  // Z_FINISH call complete the stream, which is why any result but Z_STREAM_END is a failure.
  std::vector<u8> out(deflateBound(&z, uLong(data.size())) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return tarvo::Failf("gzip: deflate failed ({})", rc);
  out.resize(produced);
  return out;
}

}  // namespace snapshot
