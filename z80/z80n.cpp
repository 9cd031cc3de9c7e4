// The Z80N extension of the ZX Spectrum Next: ED-prefixed opcodes decoded only
// while Z80N is set (on other models they are the ED no-operations). None of
// them touches WZ. Immediate operands follow the opcode.
#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

namespace {

constexpr std::array<bool, 256> z80nOpcodes = [] {
  std::array<bool, 256> t{};
  for (int op : {0x23, 0x24, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                 0x8A, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x98, 0xA4, 0xA5, 0xAC, 0xB4, 0xB7, 0xBC})
    t[op] = true;
  return t;
}();

constexpr u16 NextRegSelectPort = 0x243B;
constexpr u16 NextRegAccessPort = 0x253B;

}  // namespace

bool Z80::isZ80NOpcode(u8 op) { return z80nOpcodes[op]; }

template <class M>
int Z80::executeZ80N(u8 op) {
  const u16 de = DE();
  const int shift = B & 31;
  auto nextreg = [&](u8 reg, u8 value) {
    if (NextregWrite) {
      NextregWrite(reg, value);
      if (contentionActive) takeDelaySlots();  // the register may page
    } else {
      ioOut<M>(NextRegSelectPort, reg);
      ioOut<M>(NextRegAccessPort, value);
    }
  };
  // LDIX / LDDX / LDIRX / LDDRX: copy unless the byte equals A.
  auto ldx = [&](bool down) {
    const u8 v = memRead<M>(HL());
    if (v != A) memWrite<M>(DE(), v);
    SetDE(u16(DE() + 1));
    SetHL(u16(HL() + (down ? -1 : 1)));
    SetBC(u16(BC() - 1));
    flagsWritten = true;
    F = u8((F & (FlagS | FlagZ | FlagC)) | (BC() ? FlagPV : 0) | (v & Flag3) | ((v & 0x02) << 4));
  };
  auto repeat = [&] {
    if (BC() == 0) return 16;
    PC = u16(PC - 2);
    return 21;
  };
  switch (op) {
    case 0x23: A = u8(A << 4 | A >> 4); return 8;  // SWAPNIB
    case 0x24: {                                   // MIRROR A
      u8 r = 0;
      for (int i = 0; i < 8; i++) r = u8(r | ((A >> i & 1) << (7 - i)));
      A = r;
      return 8;
    }
    case 0x27: {  // TEST n
      const u8 t = u8(A & fetchByte<M>());
      flagsWritten = true;
      F = u8((F & (Flag5 | Flag3)) | (sz53p[t] & (FlagS | FlagZ | FlagPV)) | FlagH);
      return 11;
    }
    case 0x28: SetDE(shift >= 16 ? 0 : u16(de << shift)); return 8;  // BSLA DE,B
    case 0x29:                                                       // BSRA DE,B
      SetDE(shift >= 16 ? ((de & 0x8000) ? 0xFFFF : 0) : u16(i16(de) >> shift));
      return 8;
    case 0x2A: SetDE(shift >= 16 ? 0 : u16(de >> shift)); return 8;  // BSRL DE,B
    case 0x2B:                                                       // BSRF DE,B
      SetDE(shift >= 16 ? 0xFFFF : u16(~(u16(~de) >> shift)));
      return 8;
    case 0x2C: {  // BRLC DE,B
      const int n = B & 15;
      SetDE(u16(de << n | de >> ((16 - n) & 15)));
      return 8;
    }
    case 0x30: SetDE(u16(D * E)); return 8;                   // MUL D,E
    case 0x31: SetHL(u16(HL() + A)); return 8;                // ADD HL,A
    case 0x32: SetDE(u16(DE() + A)); return 8;                // ADD DE,A
    case 0x33: SetBC(u16(BC() + A)); return 8;                // ADD BC,A
    case 0x34: SetHL(u16(HL() + fetchWord<M>())); return 16;  // ADD HL,nn
    case 0x35: SetDE(u16(DE() + fetchWord<M>())); return 16;  // ADD DE,nn
    case 0x36: SetBC(u16(BC() + fetchWord<M>())); return 16;  // ADD BC,nn
    case 0x8A: {                                              // PUSH nn, operand high byte first
      const u8 hi = fetchByte<M>();
      push<M>(u16(hi << 8 | fetchByte<M>()));
      return 23;
    }
    case 0x90: {  // OUTINB: as OUTI with B unchanged
      const u8 v = memRead<M>(HL());
      ioOut<M>(BC(), v);
      SetHL(u16(HL() + 1));
      const unsigned k = v + L;
      flagsWritten = true;
      F = u8(sz53[B] | ((v & 0x80) ? FlagN : 0) | (k > 255 ? (FlagH | FlagC) : 0) | detail::parity(u8((k & 7) ^ B)));
      return 16;
    }
    case 0x91: {  // NEXTREG reg,val
      const u8 reg = fetchByte<M>();
      nextreg(reg, fetchByte<M>());
      return 20;
    }
    case 0x92: nextreg(fetchByte<M>(), A); return 17;  // NEXTREG reg,A
    case 0x93:                                         // PIXELDN
      if ((H & 7) != 7) {
        H++;
      } else if ((L & 0xE0) != 0xE0) {
        H &= 0xF8;
        L = u8(L + 0x20);
      } else {
        H = u8((H & 0xF8) + 8);
        L &= 0x1F;
      }
      return 8;
    case 0x94:  // PIXELAD
      SetHL(u16(0x4000 + (D & 0xC0) * 32 + (D & 7) * 256 + (D & 0x38) * 4 + E / 8));
      return 8;
    case 0x95: A = u8(0x80 >> (E & 7)); return 8;  // SETAE
    case 0x98: {                                   // JP (C)
      const u8 v = ioIn<M>(BC());
      PC = u16((PC & 0xC000) + v * 64);
      return 13;
    }
    case 0xA4: ldx(false); return 16;  // LDIX
    case 0xA5: {                       // LDWS
      memWrite<M>(DE(), memRead<M>(HL()));
      L++;
      D = inc8(D);
      return 14;
    }
    case 0xAC: ldx(true); return 16;         // LDDX
    case 0xB4: ldx(false); return repeat();  // LDIRX
    case 0xB7: {                             // LDPIRX
      const u8 v = memRead<M>(u16((HL() & 0xFFF8) + (E & 7)));
      if (v != A) memWrite<M>(DE(), v);
      SetDE(u16(DE() + 1));
      SetBC(u16(BC() - 1));
      return repeat();
    }
    case 0xBC: ldx(true); return repeat();  // LDDRX
    default: return 8;
  }
}

#define INSTANTIATE_ACCESS(M) template int Z80::executeZ80N<M>(u8);
#define INSTANTIATE(Mem)                       \
  INSTANTIATE_ACCESS(detail::PlainAccess<Mem>) \
  INSTANTIATE_ACCESS(detail::ContendedAccess<Mem>) INSTANTIATE_ACCESS(detail::GeneralAccess<Mem>)
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE
#undef INSTANTIATE_ACCESS

}  // namespace z80
