// The ROM loader's edge loop in bulk, on the turbo tape path. LD-SAMPLE, at
// 0x05ED of the 48K BASIC ROM (and of the 48K BASIC ROM of every 128K-class
// model), waits for the next edge on the EAR input:
//
//   05ED  04        INC B          4
//   05EE  C8        RET Z          5   taken when B wrapped: time out
//   05EF  3E 7F     LD A,0x7F      7
//   05F1  DB FE     IN A,(0xFE)   11   WZ = 0x7FFF
//   05F3  1F        RRA            4   carry = bit 0 (SPACE)
//   05F4  D0        RET NC         5   taken on SPACE: break
//   05F5  A9        XOR C          4
//   05F6  E6 20     AND 0x20       7   bit 5: EAR against C's bit 5
//   05F8  28 F3     JR Z,0x05ED   12   no edge yet: round again
//
// An iteration that goes round takes 59 T-states, advances R by 9 (nine
// opcode fetches) and B by 1, and leaves A = 0, F = 0x54 (AND's flags of a
// zero result: Z, H, P/V), Q = 0 (JR writes no flags) and WZ = 0x05ED (the
// JR's target). The port read has no side effect on the turbo path and its
// answer stays put between tape edges, so every iteration before the edge
// that the frame's tape accounting says is still ahead repeats the first.
#include <algorithm>
#include <array>
#include <cstring>

#include "app/machine/machine.hpp"

namespace tarvo {

namespace {

constexpr u16 kLDSample = 0x05ED;
constexpr std::array<u8, 13> kLDSampleCode = {0x04, 0xC8, 0x3E, 0x7F, 0xDB, 0xFE, 0x1F,
                                              0xD0, 0xA9, 0xE6, 0x20, 0x28, 0xF3};
constexpr u16 kLDSamplePort = 0x7FFE;
constexpr int kIterationTStates = 59;
constexpr int kIterationFetches = 9;
constexpr u8 kFlagsAfterRound = 0x54;  // z80::FlagZ | z80::FlagH | z80::FlagPV
constexpr int kJRTakenTStates = 12;

}  // namespace

int Tarvo::turboEdgeLoop(i64 room) {
  if (!turboEdgeLoopOn || !turboActive) return 0;
  z80::Z80& c = cpu;
  if (c.PC != kLDSample || room < kIterationTStates || c.B == 0xFF) return 0;
  // Exactly the processor of the turbo path: the flat copies, no contention,
  // no hook that watches instructions, and nothing that would take the
  // processor off its ordinary fetch (an interrupt line, a halt, a pending
  // EI or DI, an IM 0 instruction, a fetched prefix, an LD A,I just run).
  if (!turboMem || c.FastMem != turboMem.get() || c.FastPort != turboPorts.get()) return 0;
  if (c.ContendedMemDelay || c.ContendedIODelay || c.DelayTable.table || c.M1Hook) return 0;
  if (c.INT || c.NMI || c.Halted || c.pendingEI || c.pendingDI || c.mode0Active || !c.mode0Buffer.empty()) return 0;
  if (c.prefixFetched || c.ldAIRJustRan) return 0;
  if (c.pendingContention != 0 || z80::verifyTiming.load(std::memory_order_relaxed)) return 0;
  // The standard loop, byte for byte, in the memory the processor reads.
  if (std::memcmp(c.FastMem->data() + kLDSample, kLDSampleCode.data(), kLDSampleCode.size()) != 0) return 0;

  // The byte IN A,(0xFE) reads, as the processor's flat port read gets it.
  u8 in = (*c.FastPort)[kLDSamplePort];
  if (c.FastPortReadIn) {
    const z80::PortByte p = c.FastPortReadIn(kLDSamplePort);
    if (p.Handled) in = p.Value;
  }
  // SPACE held (bit 0 low) or the edge already there (bit 6 against C's
  // bit 5): the loop leaves in this iteration.
  if (!(in & 0x01) || ((in >> 6) & 1) != ((c.C >> 5) & 1)) return 0;

  const int k = static_cast<int>(std::min<i64>(room / kIterationTStates, 0xFF - c.B));
  if (k <= 0) return 0;
  const int t = k * kIterationTStates;
  c.B = u8(c.B + k);
  c.A = 0;
  c.F = kFlagsAfterRound;
  c.WZ = kLDSample;
  c.R = u8((c.R & 0x80) | ((c.R + kIterationFetches * k) & 0x7F));
  c.Q = 0;
  c.flagsWritten = false;
  c.lastPrefix = 0;
  c.lastCycles = kJRTakenTStates;
  c.LastStep = {};
  c.accessOffset = 0;
  c.contentionActive = false;
  c.Cycles += u64(t);
  turboEdgeLoopRounds += u64(k);
  return t;
}

}  // namespace tarvo
