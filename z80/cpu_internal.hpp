// The bus funnel of z80::Z80: every memory, port and instruction-byte access
// of the core goes through these inline helpers. Only cpu.cpp and the
// executors include this header.
#pragma once

#include <array>

#include "z80/cpu.hpp"
#include "z80/memory_types.hpp"

namespace z80::detail {

// How the executors reach the bus, fixed for a whole step:
//   Plain      no delay callback, no flat array: straight to the memory
//   Contended  a delay callback, no flat array: queries and bookkeeping
//   General    anything else, decided per access (flat arrays in use)
enum class BusMode { Plain, Contended, General };

// The memory's static type and the bus mode: the executors are compiled once
// for each pair (the memory types in memory_types.hpp).
template <class Mem, BusMode Mode>
struct Access {
  using Memory = Mem;
  static constexpr BusMode mode = Mode;
  static constexpr bool slow = Mode != BusMode::Plain;
};
template <class Mem>
using PlainAccess = Access<Mem, BusMode::Plain>;
template <class Mem>
using ContendedAccess = Access<Mem, BusMode::Contended>;
template <class Mem>
using GeneralAccess = Access<Mem, BusMode::General>;

}  // namespace z80::detail

namespace z80 {

[[gnu::always_inline]] inline void Z80::incR() { R = u8((R & 0x80) | ((R + 1) & 0x7F)); }

template <class M>
[[gnu::always_inline]] inline u8 Z80::memRead(u16 address) {
  if constexpr (M::slow) return memReadSlow<M>(address);
  return static_cast<typename M::Memory*>(Memory)->Read(address);
}

template <class M>
[[gnu::always_inline]] inline void Z80::memWrite(u16 address, u8 value) {
  if constexpr (M::slow) return memWriteSlow<M>(address, value);
  static_cast<typename M::Memory*>(Memory)->Write(address, value);
}

template <class M>
[[gnu::always_inline]] inline u8 Z80::ioIn(u16 port) {
  if constexpr (M::slow) return ioInSlow(port);
  return IO->In(port);
}

template <class M>
[[gnu::always_inline]] inline void Z80::ioOut(u16 port, u8 value) {
  if constexpr (M::slow) return ioOutSlow(port, value);
  IO->Out(port, value);
}

template <class M>
[[gnu::always_inline]] inline u8 Z80::fetchByte() {
  if (mode0Active) [[unlikely]] {
    if (mode0Index < int(mode0Buffer.size())) return mode0Buffer[size_t(mode0Index++)];
  }
  return memRead<M>(PC++);
}

// An opcode fetch (M1): 4 T-states on the bus, the refresh address in the
// last two.
template <class M>
[[gnu::always_inline]] inline u8 Z80::fetchOpcode() {
  if (mode0Active) [[unlikely]] {
    if (mode0Index < int(mode0Buffer.size())) return mode0Buffer[size_t(mode0Index++)];
  }
  return opcodeRead<M>();
}

template <class M>
[[gnu::always_inline]] inline u8 Z80::opcodeRead() {
  if constexpr (M::slow) {
    if (M::mode == detail::BusMode::Contended || contentionActive) {
      memCheck<M>(PC);
      accessOffset += 4;
    }
    return readByte<M>(PC++);
  }
  return static_cast<typename M::Memory*>(Memory)->Read(PC++);
}

// `count` internal T-states with `address` held on the bus; on a contended
// bus each one can be delayed.
template <class M>
[[gnu::always_inline]] inline void Z80::internal(u16 address, int count) {
  if constexpr (M::slow) {
    if (M::mode == detail::BusMode::General && !contentionActive) return;
    if (ContendInternalCycles && mayContend(address)) {
      for (int i = 0; i < count; i++) {
        delayAt(address);
        accessOffset++;
      }
    } else {
      accessOffset += u64(count);
    }
  }
}

template <class M>
[[gnu::always_inline]] inline u16 Z80::fetchWord() {
  const u8 lo = fetchByte<M>();
  return u16(lo | fetchByte<M>() << 8);
}

template <class M>
[[gnu::always_inline]] inline u16 Z80::readWord(u16 address) {
  const u8 lo = memRead<M>(address);
  return u16(lo | memRead<M>(u16(address + 1)) << 8);
}

template <class M>
[[gnu::always_inline]] inline void Z80::writeWord(u16 address, u16 value) {
  memWrite<M>(address, u8(value));
  memWrite<M>(u16(address + 1), u8(value >> 8));
}

template <class M>
[[gnu::always_inline]] inline void Z80::push(u16 value) {
  memWrite<M>(--SP, u8(value >> 8));
  memWrite<M>(--SP, u8(value));
}

template <class M>
[[gnu::always_inline]] inline u16 Z80::pop() {
  const u8 lo = memRead<M>(SP++);
  return u16(lo | memRead<M>(SP++) << 8);
}

[[gnu::always_inline]] inline void Z80::m1(u16 address, u8 opcode, std::string_view kind) {
  if (M1Hook) [[unlikely]] {
    M1Hook(address, opcode, kind);
    if (contentionActive) takeDelaySlots();  // the hook may have paged
  }
}

// ---------------------------------------------------------------------------
// The contended and general bus modes.

// Reads the byte itself, from the flat array when one is in use.
template <class M>
[[gnu::always_inline]] inline u8 Z80::readByte(u16 address) {
  if constexpr (M::mode == detail::BusMode::General)
    if (FastMem) return (*FastMem)[address];
  return static_cast<typename M::Memory*>(Memory)->Read(address);
}

// Whether an access at address can be delayed (in this step's delaySlots).
[[gnu::always_inline]] inline bool Z80::mayContend(u16 address) const { return (delaySlots >> (address >> 14)) & 1; }

inline void Z80::takeDelaySlots() {
  delaySlots = DelayTable.table ? *DelayTable.contendedSlots : ContendedMemDelay ? 0x0F : 0;
}

// The delay of an access at address at the current offset, from the table or
// the hook (which must be set), added to the step.
[[gnu::always_inline]] inline void Z80::delayAt(u16 address) {
  const u64 at = Cycles + accessOffset;
  int d;
  if (DelayTable.table) {
    const u64 t = at - *DelayTable.origin;
    d = t < DelayTable.length ? DelayTable.table[t] : ContendedMemDelay(address, at);
  } else {
    d = ContendedMemDelay(address, at);
  }
  pendingContention += d;
  accessOffset += u64(d);
}

// One contention check of a memory cycle or internal T-state at the
// current offset.
template <class M>
[[gnu::always_inline]] inline void Z80::memCheck(u16 address) {
  if (mayContend(address)) delayAt(address);
}

inline void Z80::ioCheck(u16 port) {
  if (!ContendedIODelay) return;
  int d;
  const u64 t = Cycles + accessOffset - (DelayTable.table ? *DelayTable.origin : 0);
  if (DelayTable.table && t < DelayTable.length)
    d = DelayTable.table[t];
  else
    d = ContendedIODelay(port, Cycles + accessOffset);
  pendingContention += d;
  accessOffset += u64(d);
}

template <class M>
[[gnu::always_inline]] inline u8 Z80::memReadSlow(u16 address) {
  if (M::mode == detail::BusMode::Contended || contentionActive) {
    memCheck<M>(address);
    accessOffset += 3;
  }
  return readByte<M>(address);
}

template <class M>
[[gnu::always_inline]] inline void Z80::memWriteSlow(u16 address, u8 value) {
  if (M::mode == detail::BusMode::Contended || contentionActive) {
    memCheck<M>(address);
    accessOffset += 3;
  }
  if constexpr (M::mode == detail::BusMode::General) {
    if (FastMem) {
      if (address >= 0x4000) (*FastMem)[address] = value;  // the first 16 KB is ROM
      return;
    }
  }
  static_cast<typename M::Memory*>(Memory)->Write(address, value);
}

// A port cycle takes 4 T-states. The ULA contends it in one of four patterns
// (C: a check, N: none, then the T-states that follow): with the high byte in
// 0x40-0x7F, where it looks like an address of contended memory, C:1 C:3 for
// an even port and C:1 C:1 C:1 C:1 for an odd one; otherwise N:1 C:3 for an
// even port (the ULA's own) and N:4 for an odd one. The port is read or
// written after the first T-state.
constexpr bool portLooksContended(u16 port) { return (port & 0xC000) == 0x4000; }

// The rest of a port cycle after its first T-state.
inline void Z80::ioLate(u16 port) {
  if (!(port & 1)) {
    ioCheck(port);
    accessOffset += 3;
  } else if (portLooksContended(port)) {
    for (int i = 0; i < 3; i++) {
      ioCheck(port);
      accessOffset++;
    }
  } else {
    accessOffset += 3;
  }
}

inline u8 Z80::ioInSlow(u16 port) {
  if (contentionActive) {
    if (portLooksContended(port)) ioCheck(port);
    accessOffset += 1;
  }
  u8 v;
  if (!FastPort) {
    v = IO->In(port);
  } else {
    v = (*FastPort)[port];
    if (FastPortReadIn) {
      const PortByte p = FastPortReadIn(port);
      if (p.Handled) v = p.Value;
    }
  }
  if (contentionActive) ioLate(port);
  return v;
}

inline void Z80::ioOutSlow(u16 port, u8 value) {
  if (contentionActive) {
    if (portLooksContended(port)) ioCheck(port);
    accessOffset += 1;
  }
  if (!FastPort) {
    IO->Out(port, value);
    if (contentionActive) takeDelaySlots();  // the write may have paged
  } else {
    (*FastPort)[port] = value;
    if (FastPortWriteOut) FastPortWriteOut(port, value);
  }
  if (contentionActive) ioLate(port);
}

// Conditions by the y field: NZ Z NC C PO PE P M.
[[gnu::always_inline]] inline bool Z80::testCondition(int cc) const {
  switch (cc & 7) {
    case 0: return !(F & FlagZ);
    case 1: return F & FlagZ;
    case 2: return !(F & FlagC);
    case 3: return F & FlagC;
    case 4: return !(F & FlagPV);
    case 5: return F & FlagPV;
    case 6: return !(F & FlagS);
    default: return F & FlagS;
  }
}

// rp table: BC DE HL SP.
[[gnu::always_inline]] inline u16 Z80::getRP(int p) const {
  switch (p) {
    case 0: return BC();
    case 1: return DE();
    case 2: return HL();
    default: return SP;
  }
}

[[gnu::always_inline]] inline void Z80::setRP(int p, u16 v) {
  switch (p) {
    case 0: SetBC(v); break;
    case 1: SetDE(v); break;
    case 2: SetHL(v); break;
    default: SP = v; break;
  }
}

// r table: B C D E H L (HL) A.
template <class M>
[[gnu::always_inline]] inline u8 Z80::getReg(int r) {
  switch (r) {
    case 0: return B;
    case 1: return C;
    case 2: return D;
    case 3: return E;
    case 4: return H;
    case 5: return L;
    case 6: return memRead<M>(HL());
    default: return A;
  }
}

template <class M>
[[gnu::always_inline]] inline void Z80::setReg(int r, u8 v) {
  switch (r) {
    case 0: B = v; break;
    case 1: C = v; break;
    case 2: D = v; break;
    case 3: E = v; break;
    case 4: H = v; break;
    case 5: L = v; break;
    case 6: memWrite<M>(HL(), v); break;
    default: A = v; break;
  }
}

}  // namespace z80
