// disasm: Z80 and Z80N machine code as text, one instruction at a time.
//
//   const u8 code[] = {0xDD, 0x36, 0x05, 0x10};
//   auto in = disasm::DecodeTarget(code, 0, 0x8000, disasm::TargetZ80);
//   if (in) fmt::print("{} {}\n", in->Mnemonic, in->Operands);   // LD (IX+0x05),0x10
//   if (auto to = in->BranchTarget()) ...                         // JP/CALL nn, JR, DJNZ
//
// The mnemonic and the operand text stay apart; callers put their own spacing
// between them. Numbers are written "0x" plus upper-case hexadecimal digits, and
// callers that name addresses find them by that text ("0x%04X", "(0x%04X)").
//
// Nothing here keeps state between calls: the only table (the Z80N extension
// rows) is constant data, so any number of threads may decode at once.
//
// Files: disasm.cpp (value texts, dispatch, unprefixed, CB and index pages,
// branch targets), ed.cpp (the ED page and the Z80N extension table).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace disasm {

// The processor the code is decoded for. Only the value 1 turns the Z80N
// extensions on; any other value decodes as a plain Z80.
struct Target {
  int value = 0;

  // "z80" for 0, "z80n" for 1, "?" for anything else.
  [[nodiscard]] std::string_view String() const;
  [[nodiscard]] constexpr bool IsZ80N() const { return value == 1; }
  friend constexpr bool operator==(Target, Target) = default;
};
inline constexpr Target TargetZ80{0};
inline constexpr Target TargetZ80N{1};

// Which opcode page decoded an instruction.
enum class Prefix : int {
  None = 0,  // unprefixed
  CB = 1,
  ED = 2,
  DD = 3,    // IX
  FD = 4,    // IY
  DDCB = 5,  // indexed bit operations on IX
  FDCB = 6,  // indexed bit operations on IY
};

// One decoded instruction.
struct Instruction {
  u16 Address = 0;        // the address the caller gave for the first byte
  std::vector<u8> Bytes;  // a copy of the Length bytes, prefixes included
  std::string Mnemonic;   // upper case; "???" for an undefined ED opcode
  std::string Operands;   // no spaces inside, except "ED %02X" of an undefined opcode
  int Length = 0;         // 1 to 4
  disasm::Prefix Prefix = disasm::Prefix::None;
  bool Undefined = false;    // an ED opcode with no meaning on the chosen target
  std::string PossibleZ80N;  // for such an opcode decoded as Z80: what it is on the Z80N

  // The destination of JP or CALL to a direct address (conditional ones too),
  // of JR and of DJNZ; nothing for every other instruction, JP (HL) included.
  [[nodiscard]] std::optional<u16> BranchTarget() const;
};

// Decodes the one instruction that starts at code[offset], which the machine
// holds at address. Reads no byte before offset and none after the
// instruction's end. Fails with
//   "disasm: offset %d out of range (len %d)" when offset is outside code,
//   "disasm: truncated instruction at offset %d (need 1 more byte)" when code
//     ends before the instruction does (naming the instruction's start),
//   "disasm: internal error, prefix byte reached decodeUnprefixedCore" for DD
//     or FD followed by DD, ED or FD.
// An undefined ED opcode is no error: it decodes as "???".
[[nodiscard]] tarvo::Result<Instruction> DecodeTarget(std::span<const u8> code, i64 offset, u16 address, Target target);

// Value texts: "0x%02X", "0x%04X", and an index displacement as "+0x05",
// "-0x03" or "-0x80".
[[nodiscard]] std::string HexByte(u8 n);
[[nodiscard]] std::string HexWord(u16 nn);
[[nodiscard]] std::string DispText(i8 d);

// ---- the Z80N extension table (ed.cpp) ----

// Which immediate bytes follow the two opcode bytes of a Z80N instruction.
enum class Z80NOperandKind : int {
  None = 0,      // length 2
  Byte = 1,      // one byte, "0x%02X"; length 3
  TwoBytes = 2,  // two bytes, "0x%02X,0x%02X"; length 4
  WordLE = 3,    // a word, low byte first, "0x%04X"; length 4
  WordBE = 4,    // a word, high byte first, "0x%04X"; length 4
};

// One row: the operand text is Pre, the immediate text of Kind, then Post.
struct Z80NEntry {
  std::string_view Mnemonic;
  std::string_view Pre;
  Z80NOperandKind Kind = Z80NOperandKind::None;
  std::string_view Post;
};

// The row of an ED opcode that the Z80N defines, or null (29 opcodes have one).
[[nodiscard]] const Z80NEntry* Z80NLookup(u8 op);

// The short name of a row used as the hint on a plain Z80: the mnemonic, with
// Pre after a space for rows without an immediate ("MUL D,E", "NEXTREG").
[[nodiscard]] std::string Z80NName(const Z80NEntry& e);

}  // namespace disasm
