// z80::Z80: reset, interrupt responses, the halted cycle, the EI/DI delays and
// the IM 0 buffer (the step's rarely taken paths).
#include "z80/cpu.hpp"

#include "z80/alu.hpp"
#include "z80/cpu_internal.hpp"

namespace z80 {

void Z80::Reset() {
  PC = 0;
  I = R = 0;
  IFF1 = IFF2 = false;
  IM = 0;
  Halted = false;
  pendingEI = pendingDI = false;
  lastPrefix = 0;
  lastCycles = 0;
  prefixFetched = 0;
  prefixFetchedAt = 0;
  ldAIRJustRan = false;
  Q = 0;
  flagsWritten = false;
  mode0Buffer.clear();
  mode0Index = 0;
  mode0Active = false;
}

template <class M>
int Z80::handleInterrupts(bool& accepted, bool afterLdAIR) {
  accepted = false;
  if (!NMI) {
    nmiEdge = false;
  } else if (!nmiEdge) {
    nmiEdge = true;
    Halted = false;
    IFF1 = false;
    accessOffset = 5;
    push<M>(PC);
    PC = WZ = 0x0066;
    incR();
    m1(0x0066, 0x00, "NMI");
    accepted = true;
    return 11;
  }
  if (!INT || !IFF1 || pendingEI || pendingDI) return 0;
  accepted = true;
  Halted = false;
  // The NMOS part copies IFF2 into P/V late in LD A,I / LD A,R, after the
  // acceptance has already cleared it (a documented erratum of the NMOS Z80;
  // test programs tell the two parts apart by it).
  if (afterLdAIR && !CMOS) F &= u8(~FlagPV);
  IFF1 = IFF2 = false;
  accessOffset = 7;  // the acknowledge cycle, then the stack writes
  switch (IM) {
    case 0: {
      if (auto* ic = dynamic_cast<InterruptController*>(IO)) {
        std::vector<u8> code = ic->GetMode0Instruction();
        if (!code.empty()) {
          mode0Buffer = std::move(code);
          mode0Index = 0;
          mode0Active = true;  // the next step runs it
          return 0;
        }
      }
      push<M>(PC);
      PC = WZ = 0x0038;
      incR();
      m1(0x0038, 0xFF, "IM0-fallback");
      return 13;
    }
    case 2: {
      push<M>(PC);
      u8 vector = 0xFF;
      if (auto* ic = dynamic_cast<InterruptController*>(IO)) vector = ic->GetInterruptVector();
      PC = WZ = readWord<M>(u16(I << 8 | (vector & 0xFE)));
      incR();
      m1(PC, vector, "IM2");
      LastStep.IM2Accepted = true;
      return 19;
    }
    default:
      push<M>(PC);
      PC = WZ = 0x0038;
      incR();
      m1(0x0038, 0xFF, "IM1");
      return 13;
  }
}

template <class M>
int Z80::executeMode0Instruction() {
  mode0Active = true;
  const u8 op = mode0Buffer[size_t(mode0Index++)];
  incR();
  m1(PC, op, "IM0");
  const u8 prefix = lastPrefix;  // not an ordinary fetch
  const int t = execute<M>(op);
  lastPrefix = prefix;
  if (mode0Index >= int(mode0Buffer.size())) {
    mode0Buffer.clear();
    mode0Index = 0;
  }
  mode0Active = !mode0Buffer.empty();
  return t;
}

// Steps 2 to 4 when an IM 0 instruction is buffered, an index prefix has been
// fetched, an interrupt line is high, the processor is halted, an EI/DI is
// pending or LD A,I / LD A,R has just run. Returns the step's
// base count, or -1 when an instruction is to be fetched in the ordinary way
// (the pending EI/DI then already applied).
template <class M>
int Z80::stepSpecial() {
  const bool afterLdAIR = ldAIRJustRan;
  ldAIRJustRan = false;
  if (mode0Index < int(mode0Buffer.size())) return executeMode0Instruction<M>();
  if (prefixFetched) [[unlikely]] {
    if (PC == prefixFetchedAt) return runFetchedPrefix<M>();
    prefixFetched = 0;  // PC was moved (a debugger, a load): fetch afresh
  }
  bool accepted = false;
  const int t = handleInterrupts<M>(accepted, afterLdAIR);
  if (accepted) return t;
  if (Halted) {
    // The halted processor keeps fetching at PC (and ignores the byte).
    if constexpr (M::slow) {
      if (M::mode == detail::BusMode::Contended || contentionActive) {
        memCheck<M>(PC);
        accessOffset += 4;
      }
    }
    incR();
    return 4;
  }
  if (pendingEI) IFF1 = IFF2 = true, pendingEI = false;
  if (pendingDI) IFF1 = IFF2 = false, pendingDI = false;
  return -1;
}

int Z80::Step() { return StepTyped<MemoryInterface>(); }

int Z80::RunHalted(int t) {
  if (!Halted || t <= 0) return 0;
  const int steps = (t + 3) / 4;
  R = u8((R & 0x80) | ((R + steps) & 0x7F));
  LastStep = {};
  nmiEdge = false;
  ldAIRJustRan = false;
  Q = 0;
  lastCycles = 4;
  Cycles += u64(steps) * 4;
  return steps * 4;
}

#define INSTANTIATE(Mem)                                         \
  template int Z80::stepSpecial<detail::PlainAccess<Mem>>();     \
  template int Z80::stepSpecial<detail::ContendedAccess<Mem>>(); \
  template int Z80::stepSpecial<detail::GeneralAccess<Mem>>();
TARVO_Z80_MEMORY_TYPES(INSTANTIATE)
#undef INSTANTIATE

}  // namespace z80
