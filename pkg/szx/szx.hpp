// szx: reads SZX snapshot files into a snapshot::MachineState. Only what the
// state can hold is read: the registers (Z80R), the border and paging
// latches (SPCR), RAM banks 0-7 (RAMP) and, for the 128K family, the AY's
// selected register and registers (AY); every other block is passed over.
// There is no writer. Machines outside the 48K and 128K families (16K,
// Pentagon, Scorpion, Timex, SE) are refused.
//
// HOWTO:
//   auto st = szx::Decode(bytes);   // Result<snapshot::MachineState>
#pragma once

#include <span>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace szx {

using snapshot::MachineState;
using tarvo::Result;

// Block identifiers: four letters read as one little-endian word.
inline constexpr u32 blockID(const char (&s)[5]) {
  return static_cast<u32>(static_cast<u8>(s[0])) | (static_cast<u32>(static_cast<u8>(s[1])) << 8) |
         (static_cast<u32>(static_cast<u8>(s[2])) << 16) | (static_cast<u32>(static_cast<u8>(s[3])) << 24);
}
inline constexpr u32 kCRTR = blockID("CRTR");
inline constexpr u32 kZ80R = blockID("Z80R");
inline constexpr u32 kSPCR = blockID("SPCR");
inline constexpr u32 kRAMP = blockID("RAMP");
inline constexpr u32 kAY = blockID("AY\0\0");

[[nodiscard]] Result<MachineState> Decode(std::span<const u8> data);

// Inside the package (and its tests); each block function writes into st.
[[nodiscard]] Result<snapshot::Model> machineIDToModel(u8 id);
[[nodiscard]] Result<void> decodeZ80Regs(std::span<const u8> block, MachineState& st);
[[nodiscard]] Result<void> decodeSpecRegs(std::span<const u8> block, MachineState& st);
[[nodiscard]] Result<void> decodeRAMPage(std::span<const u8> block, MachineState& st);
[[nodiscard]] Result<void> decodeAY(std::span<const u8> block, MachineState& st);

}  // namespace szx
