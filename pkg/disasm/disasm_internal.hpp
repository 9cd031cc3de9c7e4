// Pieces shared by the decoder's pages; only disasm.cpp and ed.cpp include it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pkg/disasm/disasm.hpp"

namespace disasm::detail {

// The standard opcode decomposition: x bits 7-6, y bits 5-3, z bits 2-0,
// p bits 5-4, q bit 3.
struct Decompose {
  int x, y, z, p, q;
  explicit constexpr Decompose(u8 op) : x(op >> 6), y((op >> 3) & 7), z(op & 7), p((op >> 4) & 3), q((op >> 3) & 1) {}
};

inline constexpr std::array<std::string_view, 8> r = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
inline constexpr std::array<std::string_view, 4> rp = {"BC", "DE", "HL", "SP"};
inline constexpr std::array<std::string_view, 4> rp2 = {"BC", "DE", "HL", "AF"};
inline constexpr std::array<std::string_view, 8> cc = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
inline constexpr std::array<std::string_view, 8> alu = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
inline constexpr std::array<std::string_view, 8> rot = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
inline constexpr std::array<std::string_view, 8> im = {"0", "0/1", "1", "2", "0", "0/1", "1", "2"};

// ADD, ADC and SBC show their accumulator operand.
constexpr bool aluShowsA(int y) { return y == 0 || y == 1 || y == 3; }

// Reads the bytes of one instruction. A read past the end of the slice gives
// 0 and marks the instruction truncated; the caller reports that once decoding
// is over, so no page has to unwind on every read. The index counts the bytes
// consumed, so after the last read it is the instruction's length.
class Cursor {
 public:
  Cursor(std::span<const u8> code, i64 start) : code_(code), start_(start) {}

  u8 Byte() {
    const i64 at = start_ + index_;
    ++index_;
    if (at < 0 || at >= static_cast<i64>(code_.size())) {
      truncated_ = true;
      return 0;
    }
    return code_[static_cast<size_t>(at)];
  }
  u16 Word() {
    const u8 lo = Byte();
    return static_cast<u16>(lo | (Byte() << 8));
  }
  [[nodiscard]] int Index() const { return index_; }
  [[nodiscard]] bool Truncated() const { return truncated_; }

 private:
  std::span<const u8> code_;
  i64 start_;
  int index_ = 0;
  bool truncated_ = false;
};

// What a page produces before the common fields are filled in.
struct Decoded {
  std::string mnemonic;
  std::string operands;
  Prefix prefix = Prefix::None;
  bool undefined = false;
  std::string possibleZ80N;
  bool prefixError = false;  // a prefix byte reached the unprefixed table
};

// ed.cpp: the ED page; the cursor stands after the opcode byte's ED.
Decoded decodeED(Cursor& c, Target target);

}  // namespace disasm::detail
