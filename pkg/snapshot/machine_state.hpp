// snapshot: the neutral machine state every foreign snapshot format passes
// through, and the SNA (48K and 128K) and Z80 (versions 1-3 read, 3 written)
// codecs. Pure: no files, no changing globals.
//
// 48K memory lies in the banks a 128K machine shows at the same addresses:
// bank 5 is 0x4000-0x7FFF, bank 2 0x8000-0xBFFF, bank 0 0xC000-0xFFFF.
//
// HOWTO:
//   auto st = snapshot::DecodeZ80(bytes);          // Result<MachineState>
//   if (st && st->Model.Is128KFamily()) ...
//   auto out = snapshot::EncodeSNA128(*st);        // Result<std::vector<u8>>
//
// Sections (file that defines them):
//   sna.cpp  DecodeSNA, EncodeSNA, DecodeSNA128, EncodeSNA128, the RAM words
//   z80.cpp  DecodeZ80, EncodeZ80v3, compressZ80, decompressZ80
#pragma once

#include <array>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace snapshot {

using tarvo::Result;

// The machine a state belongs to.
struct Model {
  u8 value = 0;
  // Every model but Model48K pages its memory through port 0x7FFD.
  [[nodiscard]] constexpr bool Is128KFamily() const { return value != 0; }
  friend constexpr bool operator==(Model, Model) = default;
};
inline constexpr Model Model48K{0}, Model128K{1}, ModelPlus2{2}, ModelPlus2A{3}, ModelPlus3{4};

// Pairs keep the first-named register in the upper byte (A in AF's upper
// byte); the names ending in an underscore are the alternate set.
struct CPU {
  u16 AF = 0, BC = 0, DE = 0, HL = 0, AF_ = 0, BC_ = 0, DE_ = 0, HL_ = 0, IX = 0, IY = 0, SP = 0, PC = 0;
  u8 I = 0, R = 0;
  bool IFF1 = false, IFF2 = false;
  u8 IM = 0;
  friend bool operator==(const CPU&, const CPU&) = default;
};

struct Paging {
  u8 Port7FFD = 0, Port1FFD = 0;
  bool Locked = false;  // set only by the SZX reader
  friend bool operator==(const Paging&, const Paging&) = default;
};

struct IO {
  u8 Border = 0;
  // The AY sound chip of the 128K family: the register selected through
  // port 0xFFFD (0-15) and the values of its sixteen registers.
  u8 AYRegister = 0;
  std::array<u8, 16> AYRegisters{};
  friend bool operator==(const IO&, const IO&) = default;
};

inline constexpr size_t kBankSize = 16384;
using Bank = std::array<u8, kBankSize>;

struct Memory {
  std::array<Bank, 8> RAM{};  // by 128K bank number
  friend bool operator==(const Memory&, const Memory&) = default;
};

struct MachineState {
  snapshot::Model Model = Model48K;
  snapshot::CPU CPU;
  snapshot::Paging Paging;
  snapshot::IO IO;
  snapshot::Memory Memory;
  friend bool operator==(const MachineState&, const MachineState&) = default;
};

inline constexpr size_t kSNA48Size = 49179;
inline constexpr size_t kSNA128Size = 131103;

// The model of a .sna file of that many bytes: 48K at 49,179, 128K at
// 131,103. Any other size fails as decoding it does: ".sna size %d is not a
// 48K snapshot (want 49179)" below 49,180, else ".sna size %d is not a 128K
// snapshot (want 131103)".
[[nodiscard]] Result<Model> SNAModelOfSize(size_t size);
// A 48K .sna file (exactly 49,179 bytes; PC is pushed on the stack).
[[nodiscard]] Result<MachineState> DecodeSNA(std::span<const u8> data);
[[nodiscard]] Result<std::vector<u8>> EncodeSNA(const MachineState& st);
// A 128K .sna file (exactly 131,103 bytes). Decoding always gives Model128K.
[[nodiscard]] Result<MachineState> DecodeSNA128(std::span<const u8> data);
[[nodiscard]] Result<std::vector<u8>> EncodeSNA128(const MachineState& st);

// A .z80 file of any version; version 1 when the PC field is not zero. Port
// 0x1FFD comes from byte 86 of a 55-byte extended header, or from byte 36 of
// a 54-byte one of a +2A/+3 (as this program wrote it once).
[[nodiscard]] Result<MachineState> DecodeZ80(std::span<const u8> data);
// Always a version 3 file; a +2A or +3 state gets the 55-byte extended
// header with port 0x1FFD in byte 86, any other the 54-byte one.
[[nodiscard]] std::vector<u8> EncodeZ80v3(const MachineState& st);

// Inside the package (and its tests).

// A little-endian word of a 48K RAM image whose first byte is address
// 0x4000; both bytes must lie inside the image, else "address 0x%04X outside
// 48K RAM".
[[nodiscard]] Result<u16> readWordAtSpectrumAddr(std::span<const u8> ram, u16 address);
[[nodiscard]] Result<void> writeWordAtSpectrumAddr(std::span<u8> ram, u16 address, u16 word);

// Versions 2 and 3 (the PC field is zero).
[[nodiscard]] Result<MachineState> decodeZ80Extended(std::span<const u8> data);
// The Z80 run-length code. decompressZ80 stops at the end marker 00 ED ED 00
// or, when limit is given, once it has produced at least limit bytes.
[[nodiscard]] std::vector<u8> decompressZ80(std::span<const u8> data, size_t limit = SIZE_MAX);
[[nodiscard]] std::vector<u8> compressZ80(std::span<const u8> data);

}  // namespace snapshot
