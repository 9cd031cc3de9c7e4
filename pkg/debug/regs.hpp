// A copy of the processor's registers as the debugger shows them.
#pragma once

#include <string>

#include "base/types.hpp"

namespace debug {

struct Regs {
  u8 A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  u8 Ap = 0, Fp = 0, Bp = 0, Cp = 0, Dp = 0, Ep = 0, Hp = 0, Lp = 0;  // the alternate set
  u8 IXH = 0, IXL = 0, IYH = 0, IYL = 0, I = 0, R = 0;
  u16 SP = 0, PC = 0, WZ = 0;
  u8 IM = 0;
  bool IFF1 = false, IFF2 = false, Halted = false;
  u64 Cycles = 0;  // the processor's running T-state count

  // Pairs, the first-named register high.
  [[nodiscard]] u16 AF() const { return pair(A, F); }
  [[nodiscard]] u16 BC() const { return pair(B, C); }
  [[nodiscard]] u16 DE() const { return pair(D, E); }
  [[nodiscard]] u16 HL() const { return pair(H, L); }
  [[nodiscard]] u16 AFp() const { return pair(Ap, Fp); }
  [[nodiscard]] u16 BCp() const { return pair(Bp, Cp); }
  [[nodiscard]] u16 DEp() const { return pair(Dp, Ep); }
  [[nodiscard]] u16 HLp() const { return pair(Hp, Lp); }
  [[nodiscard]] u16 IX() const { return pair(IXH, IXL); }
  [[nodiscard]] u16 IY() const { return pair(IYH, IYL); }
  [[nodiscard]] u16 IR() const { return pair(I, R); }
  // F as ten characters: "[", S Z 5 H 3 P N C (bit 7 to 0, "." when clear), "]".
  [[nodiscard]] std::string FlagString() const;

  friend bool operator==(const Regs&, const Regs&) = default;

 private:
  static u16 pair(u8 hi, u8 lo) { return static_cast<u16>(hi << 8 | lo); }
};

}  // namespace debug
