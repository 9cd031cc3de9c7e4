// CB-prefixed opcodes and the indexed DD CB d op / FD CB d op group.
//
//   x = 0: rot[y] r[z]   RLC RRC RL RR SLA SRA SLL SRL    8 T, (HL) 15
//   x = 1: BIT y,r[z]                                      8 T, (HL) 12
//   x = 2: RES y,r[z]                                      8 T, (HL) 15
//   x = 3: SET y,r[z]                                      8 T, (HL) 15
//
// BIT of a memory operand takes flag bits 5 and 3 from the high byte of WZ,
// the internal address register (the visible trace of that register).
#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

template <class M>
int Z80::executeCB() {
  const u16 at = PC;
  const u8 op = fetchOpcode<M>();
  incR();
  m1(at, op, "post-CB");
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
  const u8 v = getReg<M>(z);
  if (z == 6) internal<M>(HL(), 1);
  switch (x) {
    case 0: setReg<M>(z, rot(y, v)); break;
    case 1:
      bit(y, v);
      if (z == 6) {
        F = u8((F & ~(Flag5 | Flag3)) | ((WZ >> 8) & (Flag5 | Flag3)));
        return 12;
      }
      return 8;
    case 2: setReg<M>(z, u8(v & ~(1 << y))); break;
    default: setReg<M>(z, u8(v | (1 << y))); break;
  }
  return z == 6 ? 15 : 8;
}

// After DD CB or FD CB: the displacement and the final opcode are fetched
// without advancing R and without an M1 report. The result of a rotate, RES or
// SET is written back and, for z != 6, also copied into r[z] (the real H and L).
template <class M>
int Z80::executeDDFDCB(u16 base) {
  const i8 d = i8(fetchByte<M>());
  const u8 op = fetchByte<M>();
  internal<M>(u16(PC - 1), 2);
  const u16 address = u16(base + d);
  WZ = address;
  const u8 v = memRead<M>(address);
  internal<M>(address, 1);
  const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
  u8 r;
  switch (x) {
    case 0: r = rot(y, v); break;
    case 1:
      bit(y, v);
      F = u8((F & ~(Flag5 | Flag3)) | ((address >> 8) & (Flag5 | Flag3)));
      return 20;
    case 2: r = u8(v & ~(1 << y)); break;
    default: r = u8(v | (1 << y)); break;
  }
  memWrite<M>(address, r);
  if (z != 6) setReg<M>(z, r);
  return 23;
}

#define INSTANTIATE_ACCESS(M)       \
  template int Z80::executeCB<M>(); \
  template int Z80::executeDDFDCB<M>(u16);
#define INSTANTIATE(Mem)                       \
  INSTANTIATE_ACCESS(detail::PlainAccess<Mem>) \
  INSTANTIATE_ACCESS(detail::ContendedAccess<Mem>) INSTANTIATE_ACCESS(detail::GeneralAccess<Mem>)
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE
#undef INSTANTIATE_ACCESS

}  // namespace z80
