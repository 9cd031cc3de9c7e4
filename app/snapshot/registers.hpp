// The Z80's registers into and out of a snapshot's register record: the own
// snapshots' CPUState and the other formats' registers name them alike
// (AF ... IY as pairs, SP, PC, I, R, IFF1, IFF2, IM).
#pragma once

#include "base/types.hpp"
#include "z80/cpu.hpp"

namespace tarvo {

// Puts c's register pairs, SP, PC, I, R, the interrupt flip-flops and the
// interrupt mode into r; the rest of r is left as it is.
template <class R>
void putRegisters(R& r, const z80::Z80& c) {
  const auto pair = [](u8 hi, u8 lo) { return static_cast<u16>(hi << 8 | lo); };
  r.AF = pair(c.A, c.F);
  r.BC = pair(c.B, c.C);
  r.DE = pair(c.D, c.E);
  r.HL = pair(c.H, c.L);
  r.AF_ = pair(c.A_, c.F_);
  r.BC_ = pair(c.B_, c.C_);
  r.DE_ = pair(c.D_, c.E_);
  r.HL_ = pair(c.H_, c.L_);
  r.IX = pair(c.IXH, c.IXL);
  r.IY = pair(c.IYH, c.IYL);
  r.SP = c.SP;
  r.PC = c.PC;
  r.I = c.I;
  r.R = c.R;
  r.IFF1 = c.IFF1;
  r.IFF2 = c.IFF2;
  r.IM = c.IM;
}

// Sets the same registers of c from r, and forgets what the processor keeps
// between two steps of one instruction (an index prefix fetched ahead, an
// LD A,I just run), which no snapshot records; the rest of c is left as it is.
template <class R>
void takeRegisters(z80::Z80& c, const R& r) {
  const auto split = [](u16 v, u8& hi, u8& lo) {
    hi = static_cast<u8>(v >> 8);
    lo = static_cast<u8>(v);
  };
  split(r.AF, c.A, c.F);
  split(r.BC, c.B, c.C);
  split(r.DE, c.D, c.E);
  split(r.HL, c.H, c.L);
  split(r.AF_, c.A_, c.F_);
  split(r.BC_, c.B_, c.C_);
  split(r.DE_, c.D_, c.E_);
  split(r.HL_, c.H_, c.L_);
  split(r.IX, c.IXH, c.IXL);
  split(r.IY, c.IYH, c.IYL);
  c.SP = r.SP;
  c.PC = r.PC;
  c.I = r.I;
  c.R = r.R;
  c.IFF1 = r.IFF1;
  c.IFF2 = r.IFF2;
  c.IM = r.IM;
  c.prefixFetched = 0;
  c.ldAIRJustRan = false;
}

}  // namespace tarvo
