// ED-prefixed opcodes: port I/O through BC, 16-bit ADC/SBC, 16-bit loads,
// NEG, RETN/RETI, IM, the I and R transfers, RRD/RLD and the block
// instructions. Every other byte after ED is an 8-T no-operation (the Z80N
// opcodes too, unless Z80N is set).
//
// Block instructions: 16 T-states a pass; a repeating one whose condition
// holds moves PC back to its ED byte and takes 21. The next step fetches ED and
// the opcode again, so R advances by 2 per pass, as on the hardware.
#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

template <class M>
int Z80::executeED() {
  const u16 at = PC;
  const u8 op = fetchOpcode<M>();
  incR();
  m1(at, op, "post-ED");
  if (Z80N && isZ80NOpcode(op)) [[unlikely]]
    return executeZ80N<M>(op);
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7, p = op >> 4 & 3;
  if (x == 2 && y >= 4 && z <= 3) return executeBlockInstruction<M>(op);
  if (x != 1) return 8;
  switch (z) {
    case 0: {  // IN r,(C); IN (C) sets the flags only
      const u8 v = ioIn<M>(BC());
      WZ = u16(BC() + 1);
      flagsWritten = true;
      F = u8((F & FlagC) | sz53p[v]);
      if (y != 6) setReg<M>(y, v);
      return 12;
    }
    case 1:  // OUT (C),r; OUT (C),0
      ioOut<M>(BC(), y == 6 ? 0 : getReg<M>(y));
      WZ = u16(BC() + 1);
      return 12;
    case 2:  // SBC HL,rp / ADC HL,rp
      internal<M>(ir(), 7);
      SetHL((op & 8) ? adc16(HL(), getRP(p)) : sbc16(HL(), getRP(p)));
      return 15;
    case 3: {  // LD (nn),rp / LD rp,(nn)
      const u16 nn = fetchWord<M>();
      if (op & 8)
        setRP(p, readWord<M>(nn));
      else
        writeWord<M>(nn, getRP(p));
      WZ = u16(nn + 1);
      return 20;
    }
    case 4: {  // NEG
      const u8 a = A;
      A = 0;
      sub8(a);
      return 8;
    }
    case 5:  // RETN, RETI: both copy IFF2 into IFF1
      PC = WZ = pop<M>();
      IFF1 = IFF2;
      if (op == 0x4D)
        LastStep.RETIExecuted = true;
      else
        LastStep.RETNExecuted = true;
      return 14;
    case 6: IM = (y & 3) < 2 ? 0 : (y & 3) - 1; return 8;
    default:
      if (y < 4) internal<M>(ir(), 1);
      switch (y) {
        case 0: I = A; return 9;
        case 1: R = A; return 9;
        case 2:
        case 3:  // LD A,I / LD A,R
          A = y == 2 ? I : R;
          flagsWritten = true;
          F = u8((F & FlagC) | sz53[A] | (IFF2 ? FlagPV : 0));
          ldAIRJustRan = true;  // an interrupt accepted next may clear P/V
          return 9;
        case 4: {  // RRD
          const u16 hl = HL();
          const u8 m = memRead<M>(hl);
          internal<M>(hl, 4);
          const u8 a = A;
          A = u8((a & 0xF0) | (m & 0x0F));
          memWrite<M>(hl, u8((a & 0x0F) << 4 | m >> 4));
          flagsWritten = true;
          F = u8((F & FlagC) | sz53p[A]);
          WZ = u16(hl + 1);
          return 18;
        }
        case 5: {  // RLD
          const u16 hl = HL();
          const u8 m = memRead<M>(hl);
          internal<M>(hl, 4);
          const u8 a = A;
          A = u8((a & 0xF0) | m >> 4);
          memWrite<M>(hl, u8((m & 0x0F) << 4 | (a & 0x0F)));
          flagsWritten = true;
          F = u8((F & FlagC) | sz53p[A]);
          WZ = u16(hl + 1);
          return 18;
        }
        default: return 8;
      }
  }
}

// LDI/LDD, CPI/CPD, INI/IND, OUTI/OUTD and their repeating forms (y >= 6).
template <class M>
int Z80::executeBlockInstruction(u8 op) {
  const bool dec = op & 8;
  const bool repeat = op & 0x10;
  const u16 step = dec ? 0xFFFF : 1;
  bool again = false;
  u16 busAddress = 0;  // held on the bus while a repeating form moves back
  u8 ioValue = 0;
  flagsWritten = true;
  switch (op & 3) {
    case 0: {  // LDI, LDD
      const u8 v = memRead<M>(HL());
      memWrite<M>(DE(), v);
      internal<M>(DE(), 2);
      busAddress = DE();
      SetHL(u16(HL() + step));
      SetDE(u16(DE() + step));
      SetBC(u16(BC() - 1));
      const u8 n = u8(A + v);
      flagsWritten = true;
      F = u8((F & (FlagS | FlagZ | FlagC)) | (BC() ? FlagPV : 0) | (n & Flag3) | ((n & 0x02) << 4));
      again = BC() != 0;
      break;
    }
    case 1: {  // CPI, CPD
      const u8 v = memRead<M>(HL());
      internal<M>(HL(), 5);
      busAddress = HL();
      const u8 r = u8(A - v);
      const u8 h = u8(((A & 0x0F) - (v & 0x0F)) & FlagH);
      const u8 n = u8(r - (h ? 1 : 0));
      SetHL(u16(HL() + step));
      SetBC(u16(BC() - 1));
      WZ = u16(WZ + step);
      flagsWritten = true;
      F = u8((F & FlagC) | FlagN | (sz53[r] & (FlagS | FlagZ)) | h | (BC() ? FlagPV : 0) | (n & Flag3) |
             ((n & 0x02) << 4));
      again = BC() != 0 && !(F & FlagZ);
      break;
    }
    case 2: {  // INI, IND: port BC before B is decremented
      internal<M>(ir(), 1);
      const u8 v = ioIn<M>(BC());
      WZ = u16(BC() + step);
      memWrite<M>(HL(), v);
      busAddress = HL();
      ioValue = v;
      B--;
      SetHL(u16(HL() + step));
      const unsigned k = v + u8(C + step);
      flagsWritten = true;
      F = u8(sz53[B] | ((v & 0x80) ? FlagN : 0) | (k > 255 ? (FlagH | FlagC) : 0) | detail::parity(u8((k & 7) ^ B)));
      again = B != 0;
      break;
    }
    default: {  // OUTI, OUTD: port BC after B is decremented
      internal<M>(ir(), 1);
      const u8 v = memRead<M>(HL());
      B--;
      ioOut<M>(BC(), v);
      busAddress = BC();
      ioValue = v;
      SetHL(u16(HL() + step));
      WZ = u16(BC() + step);
      const unsigned k = v + L;
      flagsWritten = true;
      F = u8(sz53[B] | ((v & 0x80) ? FlagN : 0) | (k > 255 ? (FlagH | FlagC) : 0) | detail::parity(u8((k & 7) ^ B)));
      again = B != 0;
      break;
    }
  }
  if (!repeat || !again) return 16;
  // Moving back: five more T-states with the last address on the bus; flag
  // bits 5 and 3 come from the instruction's own address (bits 13 and 11).
  internal<M>(busAddress, 5);
  PC = u16(PC - 2);
  WZ = u16(PC + 1);
  flagsWritten = true;
  F = u8((F & ~(Flag5 | Flag3)) | ((PC >> 8) & (Flag5 | Flag3)));
  if (op & 2) {
    // INIR, INDR, OTIR, OTDR: the repeat changes P/V and H once more, from the
    // carry of the step's sum and bit 7 of the byte moved.
    u8 pv = F & FlagPV;
    u8 h = 0;
    if (F & FlagC) {
      if (ioValue & 0x80) {
        pv ^= u8(detail::parity(u8((B - 1) & 7)) ^ FlagPV);
        h = (B & 0x0F) == 0x00 ? FlagH : 0;
      } else {
        pv ^= u8(detail::parity(u8((B + 1) & 7)) ^ FlagPV);
        h = (B & 0x0F) == 0x0F ? FlagH : 0;
      }
    } else {
      pv ^= u8(detail::parity(u8(B & 7)) ^ FlagPV);
    }
    flagsWritten = true;
    F = u8((F & ~(FlagPV | FlagH)) | pv | h);
  }
  return 21;
}

#define INSTANTIATE_ACCESS(M) template int Z80::executeED<M>();
#define INSTANTIATE(Mem)                       \
  INSTANTIATE_ACCESS(detail::PlainAccess<Mem>) \
  INSTANTIATE_ACCESS(detail::ContendedAccess<Mem>) INSTANTIATE_ACCESS(detail::GeneralAccess<Mem>)
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE
#undef INSTANTIATE_ACCESS

}  // namespace z80
