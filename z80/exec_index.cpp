// DD and FD prefixes: the same instructions with IX or IY in place of HL.
// Most opcodes run as the unprefixed instruction with HL temporarily replaced
// by the index register (4 T-states more); the forms with a displacement, the
// IXH/IXL (IYH/IYL) forms and the DD CB group have handlers of their own.
//
//   DD DD / DD FD: the first prefix is a 4-T step of its own; only the last
//          prefix of a run applies to the instruction that follows. The
//          byte after a prefix is fetched once: when it is another index
//          prefix the step ends there, and the next step runs that prefix
//          without fetching it again and without taking an interrupt first
//          (the processor accepts none between a prefix and its opcode, so a
//          long run of prefixes holds interrupts off).
//   DD ED: the following ED instruction, plus 4.
//   DD D9: EXX, plus 4.
//   DD EB: EX DE,HL on the real HL, plus 4.
#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

template <class M>
int Z80::executeDD() {
  return executeIndex<M>(IXH, IXL);
}
template <class M>
int Z80::executeFD() {
  return executeIndex<M>(IYH, IYL);
}

// hi:lo is IX or IY.
template <class M>
int Z80::executeIndex(u8& hi, u8& lo) {
  Q = 0;
  const u16 at = PC;
  const std::string_view kind = &hi == &IXH ? "post-DD" : "post-FD";
  u8 op;
  if (mode0Active && mode0Index < int(mode0Buffer.size())) [[unlikely]] {
    // An IM 0 instruction: another prefix in the buffer is taken by the
    // next step, which runs the buffer before any interrupt.
    op = mode0Buffer[size_t(mode0Index)];
    if (op == 0xDD || op == 0xFD) return 4;
    mode0Index++;
    incR();
    m1(at, op, kind);
  } else {
    op = opcodeRead<M>();
    if (op == 0xDD || op == 0xFD) [[unlikely]] {
      m1(at, op, kind);
      // This prefix ends here, a 4-T step; the one just fetched starts the
      // next step (its wait for the bus, if any, is counted in this one).
      // Between the two, PC and R read as before that fetch.
      PC = at;
      prefixFetched = op;
      prefixFetchedAt = at;
      return 4;
    }
    incR();
    m1(at, op, kind);
  }
  const u16 index = u16(hi << 8 | lo);
  switch (op) {
    case 0xCB: return executeDDFDCB<M>(index);
    case 0xED: return executeED<M>() + 4;
    case 0xEB: std::swap(D, H), std::swap(E, L); return 8;
    case 0xD9:
      std::swap(B, B_), std::swap(C, C_), std::swap(D, D_);
      std::swap(E, E_), std::swap(H, H_), std::swap(L, L_);
      return 8;
    case 0x36: {  // LD (IX+d),n
      const i8 d = i8(fetchByte<M>());
      const u8 n = fetchByte<M>();
      internal<M>(u16(PC - 1), 2);
      WZ = u16(index + d);
      memWrite<M>(WZ, n);
      return 19;
    }
    case 0x34:
    case 0x35: {  // INC (IX+d), DEC (IX+d)
      const i8 d = i8(fetchByte<M>());
      internal<M>(u16(PC - 1), 5);
      WZ = u16(index + d);
      const u8 v = memRead<M>(WZ);
      internal<M>(WZ, 1);
      memWrite<M>(WZ, op == 0x34 ? inc8(v) : dec8(v));
      return 23;
    }
    default: break;
  }
  if (const int t = handleIndexHalves<M>(op, hi, lo)) return t;
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
  if (op != 0x76 && ((x == 1 && (y == 6 || z == 6)) || (x == 2 && z == 6))) {
    const i8 d = i8(fetchByte<M>());
    internal<M>(u16(PC - 1), 5);
    const u16 address = u16(index + d);
    WZ = address;
    if (x == 2) {
      alu(y, memRead<M>(address));
    } else if (y == 6) {
      memWrite<M>(address, getReg<M>(z));  // LD (IX+d),r: H and L are the real ones
    } else {
      setReg<M>(y, memRead<M>(address));
    }
    return 19;
  }
  // Substitution: run the unprefixed instruction with IX in place of HL.
  const u8 h = H, l = L;
  H = hi, L = lo;
  const int t = execute<M>(op);
  hi = H, lo = L;
  H = h, L = l;
  return t + 4;
}

// The step after one that fetched an index prefix of a run: the prefix at PC
// is not fetched again; its opcode fetch (4 T-states, with its refresh) is the
// start of this step, and the byte after it is fetched next.
template <class M>
int Z80::runFetchedPrefix() {
  const u8 prefix = prefixFetched;
  prefixFetched = 0;
  if (!NMI) nmiEdge = false;
  PC++;
  incR();
  if constexpr (M::slow)
    if (M::mode == detail::BusMode::Contended || contentionActive) accessOffset = 4;
  lastPrefix = prefix;
  return prefix == 0xDD ? executeDD<M>() : executeFD<M>();
}

// The forms that name IXH and IXL (IYH, IYL) in place of H and L; returns 0
// when op is not one of them.
template <class M>
int Z80::handleIndexHalves(u8 op, u8& hi, u8& lo) {
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
  auto half = [&](int r) -> u8& { return r == 4 ? hi : lo; };
  switch (x) {
    case 0:
      if (y != 4 && y != 5) return 0;
      switch (z) {
        case 4: half(y) = inc8(half(y)); return 8;
        case 5: half(y) = dec8(half(y)); return 8;
        case 6: half(y) = fetchByte<M>(); return 11;
        default: return 0;
      }
    case 1:
      if ((y == 4 || y == 5) && z != 6) {
        half(y) = (z == 4 || z == 5) ? half(z) : getReg<M>(z);
        return 8;
      }
      if ((z == 4 || z == 5) && y != 6) {
        setReg<M>(y, half(z));
        return 8;
      }
      return 0;
    case 2:
      if (z != 4 && z != 5) return 0;
      alu(y, half(z));
      return 8;
    default: return 0;
  }
}

#define INSTANTIATE_ACCESS(M)       \
  template int Z80::executeDD<M>(); \
  template int Z80::executeFD<M>(); \
  template int Z80::runFetchedPrefix<M>();
#define INSTANTIATE(Mem)                       \
  INSTANTIATE_ACCESS(detail::PlainAccess<Mem>) \
  INSTANTIATE_ACCESS(detail::ContendedAccess<Mem>) INSTANTIATE_ACCESS(detail::GeneralAccess<Mem>)
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE
#undef INSTANTIATE_ACCESS

}  // namespace z80
