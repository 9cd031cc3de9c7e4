// The Next's 256 NextREG registers: their stored values, reset values and
// access kinds, the four clip windows, and the -nextreg-log trace selection.
// The dispatch of a register write to the devices it affects lives with the
// devices (devices.cpp); this file holds the storage alone.
#pragma once

#include <array>
#include <string_view>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// Access kind of a register: writes to a read-only register are ignored after
// their side effects; a write-only register reads 0xFF.
enum class nextRegAccess : u8 { ReadWrite = 0, ReadOnly = 1, WriteOnly = 2 };

// One clip window: X1, X2, Y1, Y2 and the index of the next byte written.
struct ClipWindow {
  std::array<u8, 4> bytes{};
  u8 index = 0;
};

struct NextRegisterFile {
  u8 selected = 0;
  std::array<u8, 256> regs{};
  std::array<nextRegAccess, 256> access{};
  std::array<u8, 8> mmuSlots{};
  // Registers 0x18-0x1B: Layer 2, sprites, ULA, tilemap.
  std::array<ClipWindow, 4> clip{};
};

// The slot registers 0x50-0x57 after a reset.
inline constexpr std::array<u8, 8> kNextResetSlots{0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};

// A register file in its reset state, with the clip windows of a new port
// decoder (Layer 2, sprites and ULA 0-255 x 0-191, tilemap 0-159 x 0-255).
[[nodiscard]] NextRegisterFile newNextRegisterFile();

// The bits of a register that a write keeps and a read gives back; the others
// read as 0.
[[nodiscard]] u8 nextRegKeepMask(u8 reg);

// The -nextreg-log selection: on, and which registers are traced.
struct nextRegLog {
  bool on = false;
  std::array<bool, 256> watch{};
};

// Applies the -nextreg-log text to log: comma-separated hexadecimal register
// numbers (an optional "0x") or "all". Fails with "-nextreg-log: %q is not a
// register number in hex"; the pieces before the bad one keep their effect.
[[nodiscard]] Result<void> setNextRegLog(nextRegLog& log, std::string_view text);

}  // namespace tarvo
