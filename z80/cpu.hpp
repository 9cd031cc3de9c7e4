// z80::Z80: an instruction-stepped Z80 (with the optional Z80N extension of the
// ZX Spectrum Next).
//
// HOWTO
//   z80::Z80 cpu;                      // zero state
//   cpu.SP = 0xFFFF; cpu.SetAF(0xFFFF);
//   cpu.Memory = &memory; cpu.IO = &ports;
//   while (running) { int t = cpu.Step(); ... }   // one instruction per call
//   cpu.INT = true;                    // raise the maskable interrupt line
//   if (cpu.LastStep.IM2Accepted) ...  // what the last step did
//
// Ownership: the processor does not own Memory, IO, the fast arrays or the
// objects behind its callbacks; each must outlive every Step that uses it.
// Threading: one thread at a time (the thread that runs the machine); the core
// takes no locks, and its callbacks run on the stepping thread inside Step.
//
// Every bus access of the core goes through a handful of inline helpers
// (cpu_internal.hpp); they ask the optional contention callbacks at each
// T-state where the processor drives an address (opcode fetches, reads,
// writes, port cycles and the internal cycles that hold an address on the
// bus), keep the per-step bookkeeping (accessOffset) and pick the flat arrays
// or the interfaces. The executors are compiled per memory type and per bus
// mode (plain, contended, flat arrays); Step picks the mode once per step, so
// a step without callbacks pays nothing for them.
//
// Files: cpu.cpp (reset, interrupts, halt, EI/DI, IM 0), exec_main.cpp (the
// step's ordinary path, unprefixed opcodes), exec_cb.cpp, exec_index.cpp
// (DD/FD), exec_ed.cpp, z80n.cpp, alu.hpp (flags), timing.cpp (reference
// timing).
#pragma once

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

#include "base/callback.hpp"
#include "base/types.hpp"
#include "z80/bus.hpp"

namespace z80 {

// Flag register bits.
inline constexpr u8 FlagC = 0x01;
inline constexpr u8 FlagN = 0x02;
inline constexpr u8 FlagPV = 0x04;
inline constexpr u8 Flag3 = 0x08;
inline constexpr u8 FlagH = 0x10;
inline constexpr u8 Flag5 = 0x20;
inline constexpr u8 FlagZ = 0x40;
inline constexpr u8 FlagS = 0x80;

// Answer of FastPortReadIn: the byte and whether the callback handled the port.
struct PortByte {
  u8 Value = 0xFF;
  bool Handled = false;
};

// What the last Step did besides running an instruction. Cleared at the start
// of every step, so the machine can tell an accepted IM 2 interrupt or a
// RETN/RETI without guessing from the step's T-state count (contention inside
// the step changes that count).
struct StepRecord {
  bool IM2Accepted = false;   // an IM 2 interrupt was accepted in this step
  bool RETNExecuted = false;  // RETN (ED 45, 55, 5D, 65, 6D, 75, 7D) ran
  bool RETIExecuted = false;  // RETI (ED 4D) ran
};

// Callback types installed by the machine. DelayFn returns the extra
// T-states the bus holds the processor when it checks `address` at absolute
// T-state `cycle`. ContendedMemDelay is asked at the first T-state of every
// opcode fetch, memory read and write, and at each internal T-state that
// holds an address on the bus (the IR pair after some fetches, the operand's
// address, the stack pointer, ...); ContendedIODelay at the T-states of a
// port cycle that the ULA checks (see ioInSlow).
using M1HookFn = tarvo::Callback<void(u16 address, u8 opcode, std::string_view kind)>;
using DelayFn = tarvo::Callback<int(u16 address, u64 cycle)>;
using PortReadFn = tarvo::Callback<PortByte(u16 port)>;
using PortWriteFn = tarvo::Callback<void(u16 port, u8 value)>;
using NextregWriteFn = tarvo::Callback<void(u8 reg, u8 value)>;

// A machine's per-frame delay table, read by the processor without a call.
// An access in a 16 KB slot whose bit is clear in *contendedSlots waits
// nothing; one in a contended slot waits table[cycle - *origin], or, past the
// table's end, what the hook answers. Port checks read the same table. The
// pointed-to values may change between steps; the hooks must agree with the
// table.
struct DelayTableView {
  const u8* table = nullptr;
  u64 length = 0;
  const u64* origin = nullptr;
  const u8* contendedSlots = nullptr;
};

// Process-wide switch of the timing self-check (off; never turned on by the
// emulator). When on, Step compares every ordinarily fetched instruction
// against GetInstructionCycles and logs mismatches to stderr.
inline std::atomic<bool> verifyTiming{false};

// Reference T-states of an instruction (opcode after prefix 0, 0xCB, 0xDD,
// 0xED or 0xFD); `taken` picks the count of a conditional one whose condition
// holds. Returns 0 for DD CB / FD CB, whose count comes from the next bytes.
int GetInstructionCycles(u8 opcode, u8 prefix, bool taken);

class Z80 {
 public:
  u8 A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  u8 A_ = 0, F_ = 0, B_ = 0, C_ = 0, D_ = 0, E_ = 0, H_ = 0, L_ = 0;
  u8 IXH = 0, IXL = 0, IYH = 0, IYL = 0;
  u8 I = 0, R = 0;
  u16 SP = 0, PC = 0;
  u16 WZ = 0;
  bool IFF1 = false, IFF2 = false;
  u8 IM = 0;
  u64 Cycles = 0;
  // What takes a step off its ordinary path, in eight neighbouring bytes
  // (the step tests them in one read): the two interrupt lines, a halt, the
  // EI/DI delays, an LD A,I / LD A,R just run, an index prefix fetched, an
  // IM 0 instruction waiting.
  alignas(8) bool NMI = false;
  bool INT = false;
  bool Halted = false;
  bool pendingEI = false, pendingDI = false;
  // The last step ran LD A,I or LD A,R. On the NMOS part an interrupt
  // accepted right after it clears the P/V flag that instruction set.
  bool ldAIRJustRan = false;
  // A run of index prefixes: the last step ran one DD or FD and fetched the
  // next prefix of the run (0xDD or 0xFD) at prefixFetchedAt, where PC still
  // points. The next step runs that prefix without fetching it again and
  // accepts no interrupt first: none is taken between a prefix and what it
  // prefixes. Ignored (and cleared) when PC has been moved elsewhere.
  u8 prefixFetched = 0;
  // Set while mode0Buffer holds bytes still to run; instruction fetches then
  // read from it.
  bool mode0Active = false;
  u8 lastPrefix = 0;
  int lastCycles = 0;
  bool Z80N = false;
  u16 prefixFetchedAt = 0;
  // A CMOS part (the Next's): LD A,I and LD A,R keep IFF2 in P/V even when an
  // interrupt follows at once. False for the NMOS Z80 of the other models.
  bool CMOS = false;
  // The internal flag latch: F as the last instruction wrote it, or 0 when it
  // left F alone. SCF and CCF take flag bits 5 and 3 from it.
  u8 Q = 0;
  bool flagsWritten = false;

  M1HookFn M1Hook;
  MemoryInterface* Memory = nullptr;
  IOInterface* IO = nullptr;
  std::array<u8, 65536>* FastMem = nullptr;  // 0x0000-0x3FFF read-only
  std::array<u8, 65536>* FastPort = nullptr;
  PortReadFn FastPortReadIn;
  PortWriteFn FastPortWriteOut;
  NextregWriteFn NextregWrite;
  DelayFn ContendedMemDelay;
  DelayFn ContendedIODelay;
  // Optional: when table is set (with ContendedMemDelay installed), the
  // checks read it instead of calling the hooks where they can.
  DelayTableView DelayTable;

  // When false, ContendedMemDelay is asked only at memory cycles (opcode
  // fetches, reads and writes), not at the internal cycles that merely hold
  // an address on the bus (the gate array of the +2A and +3).
  bool ContendInternalCycles = true;

  int pendingContention = 0;
  // T-states of the current step so far, delays included (0 between steps):
  // a memory's Read or Write sees Cycles + accessOffset as the T-state at the
  // end of its cycle, a port's In or Out as the end of the port cycle's first
  // T-state.
  u64 accessOffset = 0;
  bool contentionActive = false;
  // The 16 KB slots whose accesses the step may delay (bit n: slot n), taken
  // at the start of a contended step and again after whatever can page (a
  // port write, NEXTREG, the M1 hook): the delay table's contended slots, or
  // every slot when the hook alone decides.
  u8 delaySlots = 0;

  bool nmiEdge = false;

  std::vector<u8> mode0Buffer;
  int mode0Index = 0;

  StepRecord LastStep;

  // Where the eight bytes of conditions start (NMI), from the start of the
  // processor.
  std::size_t conditionsOffset() const {
    return std::size_t(reinterpret_cast<const unsigned char*>(&NMI) - reinterpret_cast<const unsigned char*>(this));
  }

  // cpu.cpp, exec_main.cpp
  // Runs one instruction, interrupt response or halted cycle; returns its
  // T-states including the contention delays granted during it. Requires
  // Memory and IO to be set (unless FastMem / FastPort cover every access).
  int Step();
  // Step for a Memory whose dynamic type is M: with a final M whose Read and
  // Write are inline, memory access is a direct (inlined) call. Compiled for
  // the types listed in memory_types.hpp; Step() is StepTyped<MemoryInterface>.
  template <class M>
  int StepTyped();
  // Steps as StepTyped does, one after another, until at least `budget`
  // T-states have run (one step at least) or a step has accepted a mode 2
  // interrupt (LastStep tells the caller); returns the T-states run. For a
  // caller with nothing to do between most steps.
  template <class M>
  int StepForTyped(int budget);
  // A halted processor's idle cycles in one go, as halted Steps give them
  // (4 T-states and one step of R each), until at least t T-states have run:
  // for a caller that knows no interrupt, NMI or contention delay would act
  // on them. Returns the T-states run; 0, and nothing changes, when the
  // processor is not halted or t is not positive.
  int RunHalted(int t);
  // Zeroes PC, I, R, IFF1/2, IM, Halted, the EI/DI delays, lastPrefix,
  // lastCycles, Q, a fetched prefix, the LD A,I mark and the IM 0 buffer;
  // everything else is kept.
  void Reset();

  u16 AF() const { return u16(A << 8 | F); }
  u16 BC() const { return u16(B << 8 | C); }
  u16 DE() const { return u16(D << 8 | E); }
  u16 HL() const { return u16(H << 8 | L); }
  u16 IX() const { return u16(IXH << 8 | IXL); }
  u16 IY() const { return u16(IYH << 8 | IYL); }
  void SetAF(u16 v) { A = u8(v >> 8), F = u8(v); }
  void SetBC(u16 v) { B = u8(v >> 8), C = u8(v); }
  void SetDE(u16 v) { D = u8(v >> 8), E = u8(v); }
  void SetHL(u16 v) { H = u8(v >> 8), L = u8(v); }
  void SetIX(u16 v) { IXH = u8(v >> 8), IXL = u8(v); }
  void SetIY(u16 v) { IYH = u8(v >> 8), IYL = u8(v); }

  // timing.cpp
  // True when `cycles` equals the reference count of the instruction, taken
  // or not taken.
  bool VerifyInstructionTiming(u8 opcode, u8 prefix, int cycles) const;

 private:
  // cpu_internal.hpp: the bus funnel (inline).
  template <class M>
  u8 memRead(u16 address);
  template <class M>
  void memWrite(u16 address, u8 value);
  template <class M>
  u8 ioIn(u16 port);
  template <class M>
  void ioOut(u16 port, u8 value);
  bool testCondition(int cc) const;
  template <class M>
  u8 fetchByte();
  template <class M>
  u8 fetchOpcode();
  template <class M>
  u8 opcodeRead();
  template <class M>
  void internal(u16 address, int count);
  template <class M>
  void memCheck(u16 address);
  bool mayContend(u16 address) const;
  void takeDelaySlots();
  void delayAt(u16 address);
  void ioCheck(u16 port);
  void ioLate(u16 port);
  template <class M>
  u16 fetchWord();
  template <class M>
  u16 readWord(u16 address);
  template <class M>
  void writeWord(u16 address, u16 value);
  template <class M>
  void push(u16 value);
  template <class M>
  u16 pop();
  void incR();
  u16 ir() const { return u16(I << 8 | R); }
  void m1(u16 address, u8 opcode, std::string_view kind);

  template <class M>
  u8 readByte(u16 address);
  template <class M>
  u8 memReadSlow(u16 address);
  template <class M>
  void memWriteSlow(u16 address, u8 value);
  u8 ioInSlow(u16 port);
  void ioOutSlow(u16 port, u8 value);

  // cpu.cpp
  template <class M>
  int handleInterrupts(bool& accepted, bool afterLdAIR);
  template <class M>
  int executeMode0Instruction();
  template <class M>
  int stepSpecial();

  // alu.hpp: flag arithmetic (inline).
  void add8(u8 n);
  void adc8(u8 n);
  void sub8(u8 n);
  void sbc8(u8 n);
  void cp8(u8 n);
  void and8(u8 n);
  void xor8(u8 n);
  void or8(u8 n);
  void alu(int op, u8 n);
  u8 inc8(u8 v);
  u8 dec8(u8 v);
  u16 add16(u16 x, u16 y);
  u16 adc16(u16 x, u16 y);
  u16 sbc16(u16 x, u16 y);
  u8 rot(int op, u8 v);
  void bit(int b, u8 v);
  void daa();

  // exec_main.cpp: the step's ordinary path and the unprefixed opcodes
  template <class Mem>
  int step(bool verify);
  template <class M>
  int fetchAndExecute(bool verify);
  template <class M>
  int execute(u8 op);
  template <class M>
  int dispatch(u8 op);
  template <class M, int Y, int Z>
  int ldRR();
  template <class M, int Y, int Z>
  int aluR();
  template <class M>
  u8 getReg(int r);
  template <class M>
  void setReg(int r, u8 v);
  u16 getRP(int p) const;
  void setRP(int p, u16 v);

  // exec_cb.cpp
  template <class M>
  int executeCB();
  template <class M>
  int executeDDFDCB(u16 base);

  // exec_index.cpp
  template <class M>
  int executeDD();
  template <class M>
  int executeFD();
  template <class M>
  int executeIndex(u8& hi, u8& lo);
  template <class M>
  int runFetchedPrefix();
  template <class M>
  int handleIndexHalves(u8 op, u8& hi, u8& lo);

  // exec_ed.cpp
  template <class M>
  int executeED();
  template <class M>
  int executeBlockInstruction(u8 op);

  // z80n.cpp
  static bool isZ80NOpcode(u8 op);
  template <class M>
  int executeZ80N(u8 op);
};

}  // namespace z80
