// The step's ordinary path and the unprefixed opcodes. The opcode is split
// into x (bits 7-6), y (5-3), z (2-0), p (5-4) and q (bit 3); one switch over
// all 256 opcodes holds the families, which decode their operands from those
// fields. Counts returned are the documented T-states; contention is added by
// the step.
//
//   r:   B C D E H L (HL) A        rp:  BC DE HL SP      rp2: BC DE HL AF
//   cc:  NZ Z NC C PO PE P M       alu: ADD ADC SUB SBC AND XOR OR CP
#include <cstdio>
#include <cstring>

#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

// LD r[Y],r[Z] and alu[Y] A,r[Z], instantiated per opcode so that the
// register choice folds away.
template <class M, int Y, int Z>
[[gnu::always_inline]] inline int Z80::ldRR() {
  setReg<M>(Y, getReg<M>(Z));
  return (Y == 6 || Z == 6) ? 7 : 4;
}

template <class M, int Y, int Z>
[[gnu::always_inline]] inline int Z80::aluR() {
  alu(Y, getReg<M>(Z));
  return Z == 6 ? 7 : 4;
}

// One switch over all 256 opcodes (one jump table); the families decode their
// operands from the opcode fields.
template <class M>
[[gnu::always_inline]] inline int Z80::dispatch(u8 op) {
  // Opcode fields, computed only in the cases that use them.
  const auto y = [op] { return op >> 3 & 7; };
  const auto p = [op] { return op >> 4 & 3; };
  switch (op) {
      // 0x00-0x3F: relative jumps, 16-bit loads and arithmetic, INC/DEC, LD r,n
      // and the accumulator rotates and flag instructions.

    case 0x00: return 4;  // NOP
    case 0x08:            // EX AF,AF'
      std::swap(A, A_), std::swap(F, F_);
      return 4;
    case 0x10: {  // DJNZ e
      internal<M>(ir(), 1);
      const i8 e = i8(fetchByte<M>());
      if (--B == 0) return 8;
      internal<M>(u16(PC - 1), 5);
      PC = WZ = u16(PC + e);
      return 13;
    }
    case 0x18: {  // JR e
      const i8 e = i8(fetchByte<M>());
      internal<M>(u16(PC - 1), 5);
      PC = WZ = u16(PC + e);
      return 12;
    }
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: {  // JR cc,e
      const i8 e = i8(fetchByte<M>());
      if (!testCondition(y() - 4)) return 7;
      internal<M>(u16(PC - 1), 5);
      PC = WZ = u16(PC + e);
      return 12;
    }
    case 0x01:
    case 0x09:
    case 0x11:
    case 0x19:
    case 0x21:
    case 0x29:
    case 0x31:
    case 0x39:
      if (op & 8) {  // ADD HL,rp
        internal<M>(ir(), 7);
        SetHL(add16(HL(), getRP(p())));
        return 11;
      }
      setRP(p(), fetchWord<M>());  // LD rp,nn
      return 10;
    case 0x02:  // LD (BC),A
      memWrite<M>(BC(), A);
      WZ = u16(A << 8 | ((BC() + 1) & 0xFF));
      return 7;
    case 0x0A:  // LD A,(BC)
      A = memRead<M>(BC());
      WZ = u16(BC() + 1);
      return 7;
    case 0x12:  // LD (DE),A
      memWrite<M>(DE(), A);
      WZ = u16(A << 8 | ((DE() + 1) & 0xFF));
      return 7;
    case 0x1A:  // LD A,(DE)
      A = memRead<M>(DE());
      WZ = u16(DE() + 1);
      return 7;
    case 0x22: {  // LD (nn),HL
      const u16 nn = fetchWord<M>();
      writeWord<M>(nn, HL());
      WZ = u16(nn + 1);
      return 16;
    }
    case 0x2A: {  // LD HL,(nn)
      const u16 nn = fetchWord<M>();
      SetHL(readWord<M>(nn));
      WZ = u16(nn + 1);
      return 16;
    }
    case 0x32: {  // LD (nn),A
      const u16 nn = fetchWord<M>();
      memWrite<M>(nn, A);
      WZ = u16(A << 8 | ((nn + 1) & 0xFF));
      return 13;
    }
    case 0x3A: {  // LD A,(nn)
      const u16 nn = fetchWord<M>();
      A = memRead<M>(nn);
      WZ = u16(nn + 1);
      return 13;
    }
    case 0x03:
    case 0x0B:
    case 0x13:
    case 0x1B:
    case 0x23:
    case 0x2B:
    case 0x33:
    case 0x3B:  // INC rp / DEC rp
      internal<M>(ir(), 2);
      setRP(p(), u16(getRP(p()) + ((op & 8) ? -1 : 1)));
      return 6;
    case 0x04:
    case 0x0C:
    case 0x14:
    case 0x1C:
    case 0x24:
    case 0x2C:
    case 0x34:
    case 0x3C:  // INC r
      if (y() == 6) {
        const u16 a = HL();
        const u8 v = memRead<M>(a);
        internal<M>(a, 1);
        memWrite<M>(a, inc8(v));
        return 11;
      }
      setReg<M>(y(), inc8(getReg<M>(y())));
      return 4;
    case 0x05:
    case 0x0D:
    case 0x15:
    case 0x1D:
    case 0x25:
    case 0x2D:
    case 0x35:
    case 0x3D:  // DEC r
      if (y() == 6) {
        const u16 a = HL();
        const u8 v = memRead<M>(a);
        internal<M>(a, 1);
        memWrite<M>(a, dec8(v));
        return 11;
      }
      setReg<M>(y(), dec8(getReg<M>(y())));
      return 4;
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E: {  // LD r,n
      const u8 n = fetchByte<M>();
      setReg<M>(y(), n);
      return y() == 6 ? 10 : 7;
    }
    case 0x07:
    case 0x0F:
    case 0x17:
    case 0x1F:
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F: {
      constexpr u8 keep = FlagS | FlagZ | FlagPV;
      flagsWritten = true;
      switch (y()) {
        case 0:  // RLCA
          A = u8(A << 1 | A >> 7);
          F = u8((F & keep) | (A & (Flag5 | Flag3 | FlagC)));
          break;
        case 1:  // RRCA
          F = u8((F & keep) | (A & FlagC));
          A = u8(A >> 1 | A << 7);
          F |= A & (Flag5 | Flag3);
          break;
        case 2: {  // RLA
          const u8 c = A >> 7;
          A = u8(A << 1 | (F & FlagC));
          F = u8((F & keep) | (A & (Flag5 | Flag3)) | c);
          break;
        }
        case 3: {  // RRA
          const u8 c = A & 1;
          A = u8(A >> 1 | (F & FlagC) << 7);
          F = u8((F & keep) | (A & (Flag5 | Flag3)) | c);
          break;
        }
        case 4: daa(); break;
        case 5:  // CPL
          A = u8(~A);
          F = u8((F & (keep | FlagC)) | FlagH | FlagN | (A & (Flag5 | Flag3)));
          break;
        case 6:  // SCF: bits 5 and 3 from A, or from F when the last instruction left F alone
          F = u8((F & keep) | (((Q ^ F) | A) & (Flag5 | Flag3)) | FlagC);
          break;
        default:  // CCF
          F = u8((F & keep) | (((Q ^ F) | A) & (Flag5 | Flag3)) | ((F & FlagC) ? FlagH : FlagC));
          break;
      }
      return 4;
    }
    // 0x40-0x7F: LD r,r' and HALT.
    case 0x76:  // HALT: PC stays after the opcode
      Halted = true;
      return 4;
    case 0x40: return ldRR<M, 0, 0>();  // LD B,B
    case 0x41: return ldRR<M, 0, 1>();  // LD B,C
    case 0x42: return ldRR<M, 0, 2>();  // LD B,D
    case 0x43: return ldRR<M, 0, 3>();  // LD B,E
    case 0x44: return ldRR<M, 0, 4>();  // LD B,H
    case 0x45: return ldRR<M, 0, 5>();  // LD B,L
    case 0x46: return ldRR<M, 0, 6>();  // LD B,(HL)
    case 0x47: return ldRR<M, 0, 7>();  // LD B,A
    case 0x48: return ldRR<M, 1, 0>();  // LD C,B
    case 0x49: return ldRR<M, 1, 1>();  // LD C,C
    case 0x4A: return ldRR<M, 1, 2>();  // LD C,D
    case 0x4B: return ldRR<M, 1, 3>();  // LD C,E
    case 0x4C: return ldRR<M, 1, 4>();  // LD C,H
    case 0x4D: return ldRR<M, 1, 5>();  // LD C,L
    case 0x4E: return ldRR<M, 1, 6>();  // LD C,(HL)
    case 0x4F: return ldRR<M, 1, 7>();  // LD C,A
    case 0x50: return ldRR<M, 2, 0>();  // LD D,B
    case 0x51: return ldRR<M, 2, 1>();  // LD D,C
    case 0x52: return ldRR<M, 2, 2>();  // LD D,D
    case 0x53: return ldRR<M, 2, 3>();  // LD D,E
    case 0x54: return ldRR<M, 2, 4>();  // LD D,H
    case 0x55: return ldRR<M, 2, 5>();  // LD D,L
    case 0x56: return ldRR<M, 2, 6>();  // LD D,(HL)
    case 0x57: return ldRR<M, 2, 7>();  // LD D,A
    case 0x58: return ldRR<M, 3, 0>();  // LD E,B
    case 0x59: return ldRR<M, 3, 1>();  // LD E,C
    case 0x5A: return ldRR<M, 3, 2>();  // LD E,D
    case 0x5B: return ldRR<M, 3, 3>();  // LD E,E
    case 0x5C: return ldRR<M, 3, 4>();  // LD E,H
    case 0x5D: return ldRR<M, 3, 5>();  // LD E,L
    case 0x5E: return ldRR<M, 3, 6>();  // LD E,(HL)
    case 0x5F: return ldRR<M, 3, 7>();  // LD E,A
    case 0x60: return ldRR<M, 4, 0>();  // LD H,B
    case 0x61: return ldRR<M, 4, 1>();  // LD H,C
    case 0x62: return ldRR<M, 4, 2>();  // LD H,D
    case 0x63: return ldRR<M, 4, 3>();  // LD H,E
    case 0x64: return ldRR<M, 4, 4>();  // LD H,H
    case 0x65: return ldRR<M, 4, 5>();  // LD H,L
    case 0x66: return ldRR<M, 4, 6>();  // LD H,(HL)
    case 0x67: return ldRR<M, 4, 7>();  // LD H,A
    case 0x68: return ldRR<M, 5, 0>();  // LD L,B
    case 0x69: return ldRR<M, 5, 1>();  // LD L,C
    case 0x6A: return ldRR<M, 5, 2>();  // LD L,D
    case 0x6B: return ldRR<M, 5, 3>();  // LD L,E
    case 0x6C: return ldRR<M, 5, 4>();  // LD L,H
    case 0x6D: return ldRR<M, 5, 5>();  // LD L,L
    case 0x6E: return ldRR<M, 5, 6>();  // LD L,(HL)
    case 0x6F: return ldRR<M, 5, 7>();  // LD L,A
    case 0x70: return ldRR<M, 6, 0>();  // LD (HL),B
    case 0x71: return ldRR<M, 6, 1>();  // LD (HL),C
    case 0x72: return ldRR<M, 6, 2>();  // LD (HL),D
    case 0x73: return ldRR<M, 6, 3>();  // LD (HL),E
    case 0x74: return ldRR<M, 6, 4>();  // LD (HL),H
    case 0x75: return ldRR<M, 6, 5>();  // LD (HL),L
    case 0x77: return ldRR<M, 6, 7>();  // LD (HL),A
    case 0x78: return ldRR<M, 7, 0>();  // LD A,B
    case 0x79: return ldRR<M, 7, 1>();  // LD A,C
    case 0x7A: return ldRR<M, 7, 2>();  // LD A,D
    case 0x7B: return ldRR<M, 7, 3>();  // LD A,E
    case 0x7C: return ldRR<M, 7, 4>();  // LD A,H
    case 0x7D: return ldRR<M, 7, 5>();  // LD A,L
    case 0x7E: return ldRR<M, 7, 6>();  // LD A,(HL)
    case 0x7F:
      return ldRR<M, 7, 7>();  // LD A,A
    // 0x80-0xBF: accumulator arithmetic with a register or (HL).
    case 0x80: return aluR<M, 0, 0>();  // ADD A,B
    case 0x81: return aluR<M, 0, 1>();  // ADD A,C
    case 0x82: return aluR<M, 0, 2>();  // ADD A,D
    case 0x83: return aluR<M, 0, 3>();  // ADD A,E
    case 0x84: return aluR<M, 0, 4>();  // ADD A,H
    case 0x85: return aluR<M, 0, 5>();  // ADD A,L
    case 0x86: return aluR<M, 0, 6>();  // ADD A,(HL)
    case 0x87: return aluR<M, 0, 7>();  // ADD A,A
    case 0x88: return aluR<M, 1, 0>();  // ADC A,B
    case 0x89: return aluR<M, 1, 1>();  // ADC A,C
    case 0x8A: return aluR<M, 1, 2>();  // ADC A,D
    case 0x8B: return aluR<M, 1, 3>();  // ADC A,E
    case 0x8C: return aluR<M, 1, 4>();  // ADC A,H
    case 0x8D: return aluR<M, 1, 5>();  // ADC A,L
    case 0x8E: return aluR<M, 1, 6>();  // ADC A,(HL)
    case 0x8F: return aluR<M, 1, 7>();  // ADC A,A
    case 0x90: return aluR<M, 2, 0>();  // SUB B
    case 0x91: return aluR<M, 2, 1>();  // SUB C
    case 0x92: return aluR<M, 2, 2>();  // SUB D
    case 0x93: return aluR<M, 2, 3>();  // SUB E
    case 0x94: return aluR<M, 2, 4>();  // SUB H
    case 0x95: return aluR<M, 2, 5>();  // SUB L
    case 0x96: return aluR<M, 2, 6>();  // SUB (HL)
    case 0x97: return aluR<M, 2, 7>();  // SUB A
    case 0x98: return aluR<M, 3, 0>();  // SBC A,B
    case 0x99: return aluR<M, 3, 1>();  // SBC A,C
    case 0x9A: return aluR<M, 3, 2>();  // SBC A,D
    case 0x9B: return aluR<M, 3, 3>();  // SBC A,E
    case 0x9C: return aluR<M, 3, 4>();  // SBC A,H
    case 0x9D: return aluR<M, 3, 5>();  // SBC A,L
    case 0x9E: return aluR<M, 3, 6>();  // SBC A,(HL)
    case 0x9F: return aluR<M, 3, 7>();  // SBC A,A
    case 0xA0: return aluR<M, 4, 0>();  // AND B
    case 0xA1: return aluR<M, 4, 1>();  // AND C
    case 0xA2: return aluR<M, 4, 2>();  // AND D
    case 0xA3: return aluR<M, 4, 3>();  // AND E
    case 0xA4: return aluR<M, 4, 4>();  // AND H
    case 0xA5: return aluR<M, 4, 5>();  // AND L
    case 0xA6: return aluR<M, 4, 6>();  // AND (HL)
    case 0xA7: return aluR<M, 4, 7>();  // AND A
    case 0xA8: return aluR<M, 5, 0>();  // XOR B
    case 0xA9: return aluR<M, 5, 1>();  // XOR C
    case 0xAA: return aluR<M, 5, 2>();  // XOR D
    case 0xAB: return aluR<M, 5, 3>();  // XOR E
    case 0xAC: return aluR<M, 5, 4>();  // XOR H
    case 0xAD: return aluR<M, 5, 5>();  // XOR L
    case 0xAE: return aluR<M, 5, 6>();  // XOR (HL)
    case 0xAF: return aluR<M, 5, 7>();  // XOR A
    case 0xB0: return aluR<M, 6, 0>();  // OR B
    case 0xB1: return aluR<M, 6, 1>();  // OR C
    case 0xB2: return aluR<M, 6, 2>();  // OR D
    case 0xB3: return aluR<M, 6, 3>();  // OR E
    case 0xB4: return aluR<M, 6, 4>();  // OR H
    case 0xB5: return aluR<M, 6, 5>();  // OR L
    case 0xB6: return aluR<M, 6, 6>();  // OR (HL)
    case 0xB7: return aluR<M, 6, 7>();  // OR A
    case 0xB8: return aluR<M, 7, 0>();  // CP B
    case 0xB9: return aluR<M, 7, 1>();  // CP C
    case 0xBA: return aluR<M, 7, 2>();  // CP D
    case 0xBB: return aluR<M, 7, 3>();  // CP E
    case 0xBC: return aluR<M, 7, 4>();  // CP H
    case 0xBD: return aluR<M, 7, 5>();  // CP L
    case 0xBE: return aluR<M, 7, 6>();  // CP (HL)
    case 0xBF:
      return aluR<M, 7, 7>();  // CP A
    // 0xC0-0xFF: returns, jumps, calls, stack, ports, exchanges, prefixes, RST.
    case 0xC0:
    case 0xC8:
    case 0xD0:
    case 0xD8:
    case 0xE0:
    case 0xE8:
    case 0xF0:
    case 0xF8:  // RET cc
      internal<M>(ir(), 1);
      if (!testCondition(y())) return 5;
      PC = WZ = pop<M>();
      return 11;
    case 0xC1:
    case 0xC9:
    case 0xD1:
    case 0xD9:
    case 0xE1:
    case 0xE9:
    case 0xF1:
    case 0xF9:
      if (!(op & 8)) {  // POP rp2
        const u16 v = pop<M>();
        if (p() == 3)
          SetAF(v);
        else
          setRP(p(), v);
        return 10;
      }
      switch (p()) {
        case 0:  // RET
          PC = WZ = pop<M>();
          return 10;
        case 1:  // EXX
          std::swap(B, B_), std::swap(C, C_), std::swap(D, D_);
          std::swap(E, E_), std::swap(H, H_), std::swap(L, L_);
          return 4;
        case 2:  // JP (HL)
          PC = HL();
          return 4;
        default:  // LD SP,HL
          internal<M>(ir(), 2);
          SP = HL();
          return 6;
      }
    case 0xC2:
    case 0xCA:
    case 0xD2:
    case 0xDA:
    case 0xE2:
    case 0xEA:
    case 0xF2:
    case 0xFA: {  // JP cc,nn
      const u16 nn = fetchWord<M>();
      WZ = nn;
      if (testCondition(y())) PC = nn;
      return 10;
    }
    case 0xC3:  // JP nn
      PC = WZ = fetchWord<M>();
      return 10;
    case 0xCB: lastPrefix = 0xCB; return executeCB<M>();
    case 0xD3: {  // OUT (n),A
      const u8 n = fetchByte<M>();
      ioOut<M>(u16(A << 8 | n), A);
      WZ = u16(A << 8 | ((n + 1) & 0xFF));
      return 11;
    }
    case 0xDB: {  // IN A,(n)
      const u16 port = u16(A << 8 | fetchByte<M>());
      WZ = u16(port + 1);
      A = ioIn<M>(port);
      return 11;
    }
    case 0xE3: {  // EX (SP),HL: the high byte is written first
      const u16 v = readWord<M>(SP);
      internal<M>(u16(SP + 1), 1);
      memWrite<M>(u16(SP + 1), H);
      memWrite<M>(SP, L);
      internal<M>(SP, 2);
      SetHL(v);
      WZ = v;
      return 19;
    }
    case 0xEB: {  // EX DE,HL
      std::swap(D, H), std::swap(E, L);
      return 4;
    }
    case 0xF3:  // DI
      pendingDI = true;
      return 4;
    case 0xFB:  // EI
      pendingEI = true;
      return 4;
    case 0xC4:
    case 0xCC:
    case 0xD4:
    case 0xDC:
    case 0xE4:
    case 0xEC:
    case 0xF4:
    case 0xFC: {  // CALL cc,nn
      const u16 nn = fetchWord<M>();
      WZ = nn;
      if (!testCondition(y())) return 10;
      internal<M>(u16(PC - 1), 1);
      push<M>(PC);
      PC = nn;
      return 17;
    }
    case 0xC5:
    case 0xCD:
    case 0xD5:
    case 0xDD:
    case 0xE5:
    case 0xED:
    case 0xF5:
    case 0xFD:
      if (!(op & 8)) {  // PUSH rp2
        internal<M>(ir(), 1);
        push<M>(p() == 3 ? AF() : getRP(p()));
        return 11;
      }
      switch (p()) {
        case 0: {  // CALL nn
          const u16 nn = fetchWord<M>();
          internal<M>(u16(PC - 1), 1);
          push<M>(PC);
          PC = WZ = nn;
          return 17;
        }
        case 1: lastPrefix = 0xDD; return executeDD<M>();
        case 2: lastPrefix = 0xED; return executeED<M>();
        default: lastPrefix = 0xFD; return executeFD<M>();
      }
    case 0xC6:
    case 0xCE:
    case 0xD6:
    case 0xDE:
    case 0xE6:
    case 0xEE:
    case 0xF6:
    case 0xFE:  // alu A,n
      alu(y(), fetchByte<M>());
      return 7;
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF:  // RST y*8
      internal<M>(ir(), 1);
      push<M>(PC);
      PC = WZ = u16(y() * 8);
      return 11;
  }
  std::unreachable();
}

template <class M>
int Z80::execute(u8 op) {
  return dispatch<M>(op);
}

// ---------------------------------------------------------------------------
// The step. Its ordinary path (no interrupt line high, not halted, no EI/DI
// pending, no IM 0 instruction buffered, no index prefix fetched, not right
// after LD A,I / LD A,R) fetches and dispatches inline; the others go through
// stepSpecial (cpu.cpp).

// Step 5: an instruction fetched in the ordinary way.
template <class M>
[[gnu::always_inline]] inline int Z80::fetchAndExecute(bool verify) {
  const u16 at = PC;
  const u8 op = opcodeRead<M>();
  incR();
  m1(at, op, "normal");
  lastPrefix = 0;  // the prefixes' cases set it
  // The plain and contended modes dispatch inline; the general one calls
  // the executors.
  int base;
  if constexpr (M::mode != detail::BusMode::General)
    base = dispatch<M>(op);
  else
    base = execute<M>(op);
  if (verify) [[unlikely]] {
    if (!VerifyInstructionTiming(op, lastPrefix, base))
      std::fprintf(stderr, "WARNING: Cycle count mismatch at PC=%04X, opcode=%02X, prefix=%02X, cycles=%d\n", at, op,
                   lastPrefix, base);
  }
  return base;
}

// accessOffset and pendingContention are 0 between steps; only the
// contended and general modes move them. verify is the timing self-check's
// switch, read once by the caller.
template <class Mem>
[[gnu::always_inline]] inline int Z80::step(bool verify) {
  using Plain = detail::PlainAccess<Mem>;
  using Contended = detail::ContendedAccess<Mem>;
  using General = detail::GeneralAccess<Mem>;
  // Bitwise ORs: one branch instead of one per flag.
  const bool contention = bool(ContendedMemDelay) | bool(ContendedIODelay);
  contentionActive = contention;
  const bool flat = (FastMem != nullptr) | (FastPort != nullptr);
  LastStep = {};
  // The eight neighbouring bytes of conditions from NMI on, in one read
  // (cpu_test.cpp holds them together).
  u64 special;
  std::memcpy(&special, reinterpret_cast<const unsigned char*>(this) + conditionsOffset(), sizeof special);

  int base;
  if (!(special | flat | contention)) [[likely]] {
    // The plain ordinary step: no delays to add.
    nmiEdge = false;
    base = fetchAndExecute<Plain>(verify);
  } else {
    if (contention) takeDelaySlots();
    base = -1;
    if (special)
      base = flat ? stepSpecial<General>() : contentionActive ? stepSpecial<Contended>() : stepSpecial<Plain>();
    else
      nmiEdge = false;
    if (base < 0) {
      if (flat) [[unlikely]]
        base = fetchAndExecute<General>(verify);
      else if (contentionActive)
        base = fetchAndExecute<Contended>(verify);
      else
        base = fetchAndExecute<Plain>(verify);
    }
    base += pendingContention;
    pendingContention = 0;
    accessOffset = 0;  // outside a step, Cycles alone is the time
  }

  Q = flagsWritten ? F : 0;
  flagsWritten = false;
  lastCycles = base;
  Cycles += u64(base);
  return base;
}

template <class Mem>
int Z80::StepTyped() {
  return step<Mem>(verifyTiming.load(std::memory_order_relaxed));
}

// The steps inlined into one loop: no call and no reload of the processor
// between them.
template <class Mem>
int Z80::StepForTyped(int budget) {
  const bool verify = verifyTiming.load(std::memory_order_relaxed);
  int run = 0;
  do {
    run += step<Mem>(verify);
  } while (run < budget && !LastStep.IM2Accepted);
  return run;
}

#define INSTANTIATE_ACCESS(M) template int Z80::execute<M>(u8);
#define INSTANTIATE(Mem)                       \
  INSTANTIATE_ACCESS(detail::PlainAccess<Mem>) \
  INSTANTIATE_ACCESS(detail::ContendedAccess<Mem>) INSTANTIATE_ACCESS(detail::GeneralAccess<Mem>)
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE
#undef INSTANTIATE_ACCESS

#define INSTANTIATE(Mem)              \
  template int Z80::StepTyped<Mem>(); \
  template int Z80::StepForTyped<Mem>(int);
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE

}  // namespace z80
