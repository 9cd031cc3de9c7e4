// Arithmetic and logic of z80::Z80: results and the flag register, including
// the undocumented flag bits 5 and 3 as a Zilog Z80 sets them. Each operation
// reads and writes A and F (or returns its result) and touches nothing else
// but WZ for the 16-bit forms.
#pragma once

#include <array>

#include "z80/cpu.hpp"

namespace z80::detail {

// S, Z, 5 and 3 of a result byte.
inline constexpr std::array<u8, 256> sz53 = [] {
  std::array<u8, 256> t{};
  for (int i = 0; i < 256; i++) t[i] = u8((i & (FlagS | Flag5 | Flag3)) | (i == 0 ? FlagZ : 0));
  return t;
}();

// S, Z, 5, 3 and P/V as parity (set when the count of 1 bits is even).
inline constexpr std::array<u8, 256> sz53p = [] {
  std::array<u8, 256> t{};
  for (int i = 0; i < 256; i++) {
    int ones = 0;
    for (int b = 0; b < 8; b++) ones += (i >> b) & 1;
    t[i] = u8(sz53[i] | ((ones & 1) ? 0 : FlagPV));
  }
  return t;
}();

inline constexpr u8 parity(u8 v) { return sz53p[v] & FlagPV; }

}  // namespace z80::detail

namespace z80 {

using detail::sz53;
using detail::sz53p;

inline void Z80::add8(u8 n) {
  const unsigned r = unsigned(A) + n;
  flagsWritten = true;
  F = u8(sz53[r & 0xFF] | ((A ^ n ^ r) & FlagH) | (((A ^ ~n) & (A ^ r) & 0x80) ? FlagPV : 0) | (r >> 8));
  A = u8(r);
}

inline void Z80::adc8(u8 n) {
  const unsigned r = unsigned(A) + n + (F & FlagC);
  flagsWritten = true;
  F = u8(sz53[r & 0xFF] | ((A ^ n ^ r) & FlagH) | (((A ^ ~n) & (A ^ r) & 0x80) ? FlagPV : 0) | (r >> 8));
  A = u8(r);
}

inline void Z80::sub8(u8 n) {
  const unsigned r = unsigned(A) - n;
  flagsWritten = true;
  F = u8(sz53[r & 0xFF] | ((A ^ n ^ r) & FlagH) | (((A ^ n) & (A ^ r) & 0x80) ? FlagPV : 0) | FlagN |
         ((r >> 8) & FlagC));
  A = u8(r);
}

inline void Z80::sbc8(u8 n) {
  const unsigned r = unsigned(A) - n - (F & FlagC);
  flagsWritten = true;
  F = u8(sz53[r & 0xFF] | ((A ^ n ^ r) & FlagH) | (((A ^ n) & (A ^ r) & 0x80) ? FlagPV : 0) | FlagN |
         ((r >> 8) & FlagC));
  A = u8(r);
}

// Flags of A - n; bits 5 and 3 come from the operand.
inline void Z80::cp8(u8 n) {
  const unsigned r = unsigned(A) - n;
  flagsWritten = true;
  F = u8((sz53[r & 0xFF] & (FlagS | FlagZ)) | (n & (Flag5 | Flag3)) | ((A ^ n ^ r) & FlagH) |
         (((A ^ n) & (A ^ r) & 0x80) ? FlagPV : 0) | FlagN | ((r >> 8) & FlagC));
}

inline void Z80::and8(u8 n) {
  A &= n;
  flagsWritten = true;
  F = u8(sz53p[A] | FlagH);
}

inline void Z80::xor8(u8 n) {
  A ^= n;
  flagsWritten = true;
  F = sz53p[A];
}

inline void Z80::or8(u8 n) {
  A |= n;
  flagsWritten = true;
  F = sz53p[A];
}

// The eight accumulator operations by the y field: ADD ADC SUB SBC AND XOR OR CP.
[[gnu::always_inline]] inline void Z80::alu(int op, u8 n) {
  switch (op & 7) {
    case 0: return add8(n);
    case 1: return adc8(n);
    case 2: return sub8(n);
    case 3: return sbc8(n);
    case 4: return and8(n);
    case 5: return xor8(n);
    case 6: return or8(n);
    case 7: return cp8(n);
  }
}

inline u8 Z80::inc8(u8 v) {
  const u8 r = u8(v + 1);
  flagsWritten = true;
  F = u8((F & FlagC) | sz53[r] | ((v & 0x0F) == 0x0F ? FlagH : 0) | (v == 0x7F ? FlagPV : 0));
  return r;
}

inline u8 Z80::dec8(u8 v) {
  const u8 r = u8(v - 1);
  flagsWritten = true;
  F = u8((F & FlagC) | sz53[r] | ((v & 0x0F) == 0 ? FlagH : 0) | (v == 0x80 ? FlagPV : 0) | FlagN);
  return r;
}

inline u16 Z80::add16(u16 x, u16 y) {
  const unsigned r = unsigned(x) + y;
  WZ = u16(x + 1);
  flagsWritten = true;
  F = u8((F & (FlagS | FlagZ | FlagPV)) | ((r >> 8) & (Flag5 | Flag3)) | (((x ^ y ^ r) >> 8) & FlagH) | (r >> 16));
  return u16(r);
}

inline u16 Z80::adc16(u16 x, u16 y) {
  const unsigned r = unsigned(x) + y + (F & FlagC);
  WZ = u16(x + 1);
  flagsWritten = true;
  F = u8(((r >> 8) & (FlagS | Flag5 | Flag3)) | ((r & 0xFFFF) == 0 ? FlagZ : 0) | (((x ^ y ^ r) >> 8) & FlagH) |
         (((x ^ ~y) & (x ^ r) & 0x8000) ? FlagPV : 0) | (r >> 16));
  return u16(r);
}

inline u16 Z80::sbc16(u16 x, u16 y) {
  const unsigned r = unsigned(x) - y - (F & FlagC);
  WZ = u16(x + 1);
  flagsWritten = true;
  F = u8(((r >> 8) & (FlagS | Flag5 | Flag3)) | ((r & 0xFFFF) == 0 ? FlagZ : 0) | (((x ^ y ^ r) >> 8) & FlagH) |
         (((x ^ y) & (x ^ r) & 0x8000) ? FlagPV : 0) | FlagN | ((r >> 16) & FlagC));
  return u16(r);
}

// The CB rotate and shift group by the y field: RLC RRC RL RR SLA SRA SLL SRL.
inline u8 Z80::rot(int op, u8 v) {
  u8 r, c;
  switch (op & 7) {
    case 0: r = u8(v << 1 | v >> 7), c = v >> 7; break;
    case 1: r = u8(v >> 1 | v << 7), c = v & 1; break;
    case 2: r = u8(v << 1 | (F & FlagC)), c = v >> 7; break;
    case 3: r = u8(v >> 1 | (F & FlagC) << 7), c = v & 1; break;
    case 4: r = u8(v << 1), c = v >> 7; break;
    case 5: r = u8((v >> 1) | (v & 0x80)), c = v & 1; break;
    case 6: r = u8(v << 1 | 1), c = v >> 7; break;
    default: r = u8(v >> 1), c = v & 1; break;
  }
  flagsWritten = true;
  F = u8(sz53p[r] | c);
  return r;
}

// BIT b of v; bits 5 and 3 from v (the memory forms then overwrite them from WZ).
inline void Z80::bit(int b, u8 v) {
  const u8 t = u8(v & (1 << b));
  flagsWritten = true;
  F = u8((F & FlagC) | FlagH | (v & (Flag5 | Flag3)) | (t ? 0 : (FlagZ | FlagPV)) | (t & FlagS));
}

inline void Z80::daa() {
  u8 c = 0;
  u8 carry = F & FlagC;
  if ((F & FlagH) || (A & 0x0F) > 9) c = 0x06;
  if (carry || A > 0x99) c |= 0x60, carry = FlagC;
  const u8 r = (F & FlagN) ? u8(A - c) : u8(A + c);
  flagsWritten = true;
  F = u8(sz53p[r] | ((A ^ c ^ r) & FlagH) | (F & FlagN) | carry);
  A = r;
}

}  // namespace z80
