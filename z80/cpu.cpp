// z80::Z80: the step, interrupt responses, the IM 0 buffer and the slow bus
// path (contention queries and the flat arrays).
#include <cstdio>

#include "z80/alu.hpp"
#include "z80/cpu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

// ---------------------------------------------------------------------------
// Slow bus path: taken for the whole step when a delay callback is installed
// or a flat array is in use.

u8 Z80::memReadSlow(u16 address) {
  if (ContendedMemDelay) {
    const int d = ContendedMemDelay(address, Cycles + accessOffset);
    pendingContention += d;
    accessOffset += u64(d);
  }
  const u8 v = FastMem ? (*FastMem)[address] : Memory->Read(address);
  if (contentionActive) {
    int len = 3;
    if (instrReadIndex == 0) {
      len = detail::m1Cycles[v];
      prefixPending = detail::isPrefix(v);
    } else if (instrReadIndex == 1 && prefixPending) {
      len = 4;
    }
    instrReadIndex++;
    accessOffset += u64(len);
  }
  return v;
}

void Z80::memWriteSlow(u16 address, u8 value) {
  if (ContendedMemDelay) {
    const int d = ContendedMemDelay(address, Cycles + accessOffset);
    pendingContention += d;
    accessOffset += u64(d);
  }
  if (contentionActive) accessOffset += 3;
  if (FastMem) {
    if (address >= 0x4000) (*FastMem)[address] = value;  // the first 16 KB is ROM
    return;
  }
  Memory->Write(address, value);
}

u8 Z80::ioInSlow(u16 port) {
  if (ContendedIODelay) {
    const int d = ContendedIODelay(port, Cycles + accessOffset);
    pendingContention += d;
    accessOffset += u64(d);
  }
  if (contentionActive) accessOffset += 4;
  if (!FastPort) return IO->In(port);
  u8 v = (*FastPort)[port];
  if (FastPortReadIn) {
    const PortByte p = FastPortReadIn(port);
    if (p.Handled) v = p.Value;
  }
  return v;
}

void Z80::ioOutSlow(u16 port, u8 value) {
  if (ContendedIODelay) {
    const int d = ContendedIODelay(port, Cycles + accessOffset);
    pendingContention += d;
    accessOffset += u64(d);
  }
  if (contentionActive) accessOffset += 4;
  if (!FastPort) return IO->Out(port, value);
  (*FastPort)[port] = value;
  if (FastPortWriteOut) FastPortWriteOut(port, value);
}

// ---------------------------------------------------------------------------

bool Z80::testCondition(int cc) const {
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

void Z80::Reset() {
  PC = 0;
  I = R = 0;
  IFF1 = IFF2 = false;
  IM = 0;
  Halted = false;
  pendingEI = pendingDI = false;
  lastPrefix = 0;
  lastCycles = 0;
  mode0Buffer.clear();
  mode0Index = 0;
  mode0Active = false;
}

int Z80::handleInterrupts(bool& accepted) {
  accepted = false;
  if (!NMI) {
    nmiEdge = false;
  } else if (!nmiEdge) {
    nmiEdge = true;
    Halted = false;
    IFF1 = false;
    push(PC);
    PC = WZ = 0x0066;
    incR();
    m1(0x0066, 0x00, "NMI");
    accepted = true;
    return 11;
  }
  if (!INT || !IFF1 || pendingEI || pendingDI) return 0;
  accepted = true;
  Halted = false;
  IFF1 = IFF2 = false;
  switch (IM) {
    case 0: {
      if (auto* ic = dynamic_cast<InterruptController*>(IO)) {
        std::vector<u8> code = ic->GetMode0Instruction();
        if (!code.empty()) {
          mode0Buffer = std::move(code);
          mode0Index = 0;
          mode0Active = false;
          return 0;
        }
      }
      push(PC);
      PC = WZ = 0x0038;
      incR();
      m1(0x0038, 0xFF, "IM0-fallback");
      return 13;
    }
    case 2: {
      push(PC);
      u8 vector = 0xFF;
      if (auto* ic = dynamic_cast<InterruptController*>(IO)) vector = ic->GetInterruptVector();
      PC = WZ = readWord(u16(I << 8 | (vector & 0xFE)));
      incR();
      m1(PC, vector, "IM2");
      LastStep.IM2Accepted = true;
      return 19;
    }
    default:
      push(PC);
      PC = WZ = 0x0038;
      incR();
      m1(0x0038, 0xFF, "IM1");
      return 13;
  }
}

int Z80::executeMode0Instruction() {
  mode0Active = true;
  const u8 op = mode0Buffer[size_t(mode0Index++)];
  incR();
  m1(PC, op, "IM0");
  const int t = execute(op);
  if (mode0Index >= int(mode0Buffer.size())) {
    mode0Buffer.clear();
    mode0Index = 0;
  }
  mode0Active = false;
  return t;
}

int Z80::Step() {
  accessOffset = 0;
  instrReadIndex = 0;
  prefixPending = false;
  contentionActive = bool(ContendedMemDelay) || bool(ContendedIODelay);
  busSlow_ = contentionActive || FastMem || FastPort;
  LastStep = {};

  int base = 0;
  if (mode0Index < int(mode0Buffer.size())) [[unlikely]] {
    base = executeMode0Instruction();
  } else {
    bool accepted = false;
    if (NMI || INT) [[unlikely]]
      base = handleInterrupts(accepted);
    else
      nmiEdge = false;
    if (accepted) {
      // base holds the response's T-states
    } else if (Halted) [[unlikely]] {
      incR();
      base = 4;
    } else {
      if (pendingEI || pendingDI) [[unlikely]] {
        if (pendingEI) IFF1 = IFF2 = true, pendingEI = false;
        if (pendingDI) IFF1 = IFF2 = false, pendingDI = false;
      }
      const u16 at = PC;
      const u8 op = memRead(PC++);
      incR();
      m1(at, op, "normal");
      lastPrefix = detail::isPrefix(op) ? op : 0;
      base = execute(op);
      if (verifyTiming.load(std::memory_order_relaxed)) [[unlikely]] {
        if (!VerifyInstructionTiming(op, lastPrefix, base))
          std::fprintf(stderr, "WARNING: Cycle count mismatch at PC=%04X, opcode=%02X, prefix=%02X, cycles=%d\n",
                       at, op, lastPrefix, base);
      }
    }
  }
  const int total = base + pendingContention;
  pendingContention = 0;
  lastCycles = total;
  Cycles += u64(total);
  return total;
}

}  // namespace z80
