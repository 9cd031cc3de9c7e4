// snapshot: the container of the program's own snapshot format (.tvs).
//
// An image is a 24-byte SnapshotHeader, a chain of chunks (a 6-byte
// ChunkHeader and its payload) and the end chunk. Everything is little-endian
// and packed. This package reads and writes the container, names the chunks,
// sums them, packs the gzip payloads and tells the classes of machine a
// snapshot needs; what each payload holds is the machine's business
// (app/snapshot).
//
// HOWTO:
//   std::vector<u8> img;
//   appendHeader(img, {.Flags = 0x0020, .Model = 0});
//   appendChunk(img, kChunkCPU, payload);
//   appendChunk(img, kChunkEnd, {});
//   auto read = ReadImage(img);             // header and every chunk, checked
//
// Sections (file that defines them):
//   format.cpp   header, chunk headers, catalogue, checksum, ReadImage, gzip
//   classes.cpp  machineClass, snapshotMismatch, DetectSnapshotFormat
//   metadata.cpp the JSON sidecar (metadata.hpp)
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace snapshot {

using tarvo::Result;

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kChunkHeaderSize = 6;
inline constexpr u8 kVersion = 3;

// Header flags.
inline constexpr u16 kFlag128K = 0x0002;
inline constexpr u16 kFlagPlus3 = 0x0004;
inline constexpr u16 kFlagFDC = 0x0008;
inline constexpr u16 kFlagDisk = 0x0010;
inline constexpr u16 kFlagAlways = 0x0020;
inline constexpr u16 kFlagNext = 0x0040;
// A TS2068. Its memory is in the 48K's chunk (with model 0), so a reader that
// does not know the flag takes it for a 48K.
inline constexpr u16 kFlagTS2068 = 0x0080;

// Header models.
inline constexpr u8 kModel48K = 0, kModel128K = 1, kModelPlus3 = 4, kModelNext = 5;

struct SnapshotHeader {
  std::string Magic = "TARVO";  // five bytes
  u8 Version = kVersion;
  u16 Flags = 0;
  u64 Timestamp = 0;  // Unix seconds; 0 for an image made in memory
  u8 Model = 0;
  friend bool operator==(const SnapshotHeader&, const SnapshotHeader&) = default;
};

struct ChunkHeader {
  u16 ID = 0;
  u32 Size = 0;
};

// The chunk identifiers: two letters, the first in the high byte.
inline constexpr u16 kChunkCPU = 0x4350;       // CP
inline constexpr u16 kChunkMem48 = 0x4D34;     // M4
inline constexpr u16 kChunkMem128 = 0x4D31;    // M1
inline constexpr u16 kChunkMemPlus3 = 0x4D33;  // M3
inline constexpr u16 kChunkScreen = 0x5343;    // SC
inline constexpr u16 kChunkIO = 0x494F;        // IO
inline constexpr u16 kChunkPaging = 0x5047;    // PG
inline constexpr u16 kChunkAudio = 0x4155;     // AU
inline constexpr u16 kChunkFDC = 0x4644;       // FD
inline constexpr u16 kChunkDisk = 0x4453;      // DS
inline constexpr u16 kChunkDSK = 0x444B;       // DK: the disk as a DSK file, while one is in use
inline constexpr u16 kChunkTS2068 = 0x5453;    // TS: the TS2068's ports 0xF4 and 0xFF and its extension ROM
inline constexpr u16 kChunkCards = 0x4E43;     // NC
inline constexpr u16 kChunkNext = 0x4E58;      // NX
inline constexpr u16 kChunkEnd = 0x454E;       // EN

// The sidecar name of a chunk ("cpu", "memory", ...), or nothing for NC, EN
// and unknown identifiers.
[[nodiscard]] std::optional<std::string_view> chunkName(u16 id);

// Appends the 24-byte header.
void appendHeader(std::vector<u8>& out, const SnapshotHeader& h);
// Appends a chunk header with the payload's size, then the payload.
void appendChunk(std::vector<u8>& out, u16 id, std::span<const u8> payload);

// The sum of the bytes as little-endian 32-bit words (a short last word
// padded with zeros) modulo 2^32, as "%08X".
[[nodiscard]] std::string calculateChecksum(std::span<const u8> bytes);

// One chunk of a read image; the payload points into the image.
struct ChunkRef {
  u16 ID = 0;
  std::span<const u8> Payload;
};

struct ImageRead {
  SnapshotHeader Header;
  std::vector<ChunkRef> Chunks;  // in image order, the end chunk left out
};

// The header alone: "reading header: EOF" for no bytes, "reading header:
// unexpected EOF" for fewer than 24, "invalid snapshot magic: %s",
// "unsupported snapshot version: %d" above 3.
[[nodiscard]] Result<SnapshotHeader> ReadHeader(std::span<const u8> image);
// The header and every chunk up to the end chunk or the end of the data.
// Errors: ReadHeader's, "reading chunk header: unexpected EOF", "reading
// chunk data: unexpected EOF" (a size beyond the bytes left, refused before
// anything is made of that size).
[[nodiscard]] Result<ImageRead> ReadImage(std::span<const u8> image);

// A single gzip member at the default level, no file name, time 0.
[[nodiscard]] Result<std::vector<u8>> Gzip(std::span<const u8> data);
// Inflates a gzip stream into at most limit bytes. Fails with "unexpected
// EOF" when the stream ends early (truncated), with zlib's own message for
// damaged data, and with "gzip: the data is longer than %d bytes" past limit.
// Bytes after the first member are ignored.
[[nodiscard]] Result<std::vector<u8>> Gunzip(std::span<const u8> stream, size_t limit);
// The first n bytes of a gzip stream's data; a stream that ends before n
// bytes fails with "unexpected EOF" (damaged data with zlib's message), and
// the rest is not inflated.
[[nodiscard]] Result<std::vector<u8>> GunzipPrefix(std::span<const u8> stream, size_t n);

// The causes that end a short read.
[[nodiscard]] tarvo::Error ErrEOF();
[[nodiscard]] tarvo::Error ErrShort();

}  // namespace snapshot
