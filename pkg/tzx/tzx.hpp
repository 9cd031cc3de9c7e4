// tzx: the TZX tape image, a signature and a run of typed blocks (data at
// standard or custom timings, tones, pulse runs, recordings, and blocks that
// only describe the tape). Decoding flattens it into one list of records:
// loops are expanded, so callers never see loop blocks.
//
// HOWTO:
//   tzx::Decoded d = tzx::Decode(bytes);
//   for (const tzx::Block& b : d.blocks) ...b.ID...
//   if (d.error) ...only an unknown block ID keeps the blocks before it...
//
// The package has no state; every function is safe to call from any thread.
// Hostile images are bounded: the expanded block list, the bytes the records
// hold and the pulses of CSW recordings each have a limit below, and going
// over one is a decoding error like any other.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tzx {

// Limits on what one image may expand to.
inline constexpr std::size_t kMaxBlocks = 1 << 20;              // records and loop steps, loops expanded
inline constexpr std::size_t kMaxDataBytes = 64 * 1024 * 1024;  // bytes held by all records, loops expanded
inline constexpr std::size_t kMaxPulses = 16 * 1024 * 1024;     // CSW pulses of all records
inline constexpr std::size_t kMaxInflated = 64 * 1024 * 1024;   // one Z-RLE recording, inflated

// One decoded block; a field that its ID does not use stays zero or empty.
struct Block {
  u8 ID = 0;
  u16 Pause = 0;            // ms after the block
  std::vector<u8> Data;     // data bytes (0x10, 0x11, 0x14) or samples (0x15)
  u16 PilotPulse = 0;       // pilot (0x11) or tone (0x12) pulse, T-states
  u16 PilotLength = 0;      // pilot (0x11) or tone (0x12) pulse count
  std::vector<int> Pulses;  // T-states (0x13, and 0x18 decoded)
  u16 SyncPulse1 = 0;
  u16 SyncPulse2 = 0;
  u16 DataPulse0 = 0;  // each of the two pulses of a 0 bit
  u16 DataPulse1 = 0;  // each of the two pulses of a 1 bit
  u8 BitsInLastByte = 0;
  u16 SampleStep = 0;        // T-states per sample (0x15)
  bool SignalLevel = false;  // 0x2B
  // 0x19: TOTP, NPP, ASP (0 read as 256), TOTD, NPD, ASD (0 read as 256).
  u32 SymbolsInPilot = 0;
  u32 MaxPilotSymLen = 0;
  u32 PilotAlphabetSize = 0;
  u32 SymbolsInData = 0;
  u32 MaxDataSymLen = 0;
  u32 DataAlphabetSize = 0;
  std::vector<u8> AlphabetData;  // 0x19: the tables after the fixed fields
};

// The blocks and the error that stopped decoding (none when the image
// decoded to its end). Only an unknown block ID keeps the blocks before it;
// every other error leaves no blocks.
struct Decoded {
  std::vector<Block> blocks;
  std::optional<tarvo::Error> error;
};

// Decodes a whole image held in memory.
[[nodiscard]] Decoded Decode(std::span<const u8> image);

}  // namespace tzx
