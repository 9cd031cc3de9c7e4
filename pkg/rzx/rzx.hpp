// rzx: the RZX input recording, a starting snapshot and, for every frame of
// the recorded run, the opcode fetches up to the next interrupt and the bytes
// every IN returned. The decoder reads a whole file into typed blocks,
// inflating compressed snapshots and frame tables; it keeps the creator and
// the security blocks and verifies nothing. Unknown blocks are stepped over.
//
// HOWTO:
//   auto f = rzx::Decode(bytes);                  // whole, or an error
//   for (const rzx::Block& b : f->Blocks)
//     if (auto* rec = std::get_if<rzx::RecordingBlock>(&b)) ...rec->Frames...
//
// The package has no state. Inflated data and frames are bounded by the
// limits below; going over one is a decoding error.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace rzx {

// Limits on what one file may expand to.
inline constexpr std::size_t kMaxInflated = 64 * 1024 * 1024;  // all inflated snapshots and frame tables
inline constexpr std::size_t kMaxFrames = 1 << 22;             // frames of all recording blocks

struct CreatorBlock {
  std::string ID;  // the creator's name, trailing zero bytes removed
  u16 Major = 0;
  u16 Minor = 0;
  std::vector<u8> Data;  // custom data
};

struct SecurityInfoBlock {
  u32 KeyID = 0;
  u32 Week = 0;
};

// The two integers as stored, each with its 2-byte bit-count prefix.
struct SecuritySignatureBlock {
  std::vector<u8> R;
  std::vector<u8> S;
};

struct SnapshotBlock {
  bool External = false;  // Data describes a file outside the recording
  std::string Extension;  // trailing zero bytes removed
  std::vector<u8> Data;   // inflated unless External
};

struct Frame {
  u16 FetchCount = 0;
  bool Repeated = false;      // the frame repeats the previous frame's IN bytes
  std::vector<u8> PortReads;  // empty when Repeated
};

struct RecordingBlock {
  u32 TStatesStart = 0;
  bool Protected = false;  // encrypted
  std::vector<Frame> Frames;
};

using Block = std::variant<CreatorBlock, SecurityInfoBlock, SecuritySignatureBlock, SnapshotBlock, RecordingBlock>;

struct File {
  u8 MajorVersion = 0;
  u8 MinorVersion = 0;
  bool Signed = false;
  std::vector<Block> Blocks;
};

// Decodes a whole file held in memory; any error gives no file.
[[nodiscard]] tarvo::Result<File> Decode(std::span<const u8> bytes);

}  // namespace rzx
