// The machine's side of the debugger: DebugView and machineView present one
// machine to its debug::Engine (as a MachineView and, for banked memory, a
// Pager); Engine(m) makes the engine on first use and puts its gate into the
// machine's frame; Symbols(m) gives the machine's symbols, which outlive
// any engine-less time.
//
//   debug::Engine& e = Engine(m);
//   e.AddBreak(0x8000);
//   m.RunFrame();                                  // holds at 0x8000
//   if (auto why = m.TakeDebugStop()) show(debug::StopString(why));
//   m.ResumeDebug();
//
// The hold itself (holdForDebug, TakeDebugStop, ResumeDebug, RunDebugFrame,
// DebugDriven) is the machine's own (app/machine/debug_hold.cpp).
//
// Threading: the engine and the symbols have no lock; the thread that runs
// the machine uses them, holding the machine's lock from any other thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/debug/machine_view.hpp"

namespace tarvo {

// One machine as the debugger reads and changes it. Refers to the machine,
// owns nothing.
struct DebugView {
  Tarvo* zx = nullptr;

  [[nodiscard]] debug::Regs Regs() const;
  [[nodiscard]] u16 PC() const { return zx->cpu.PC; }
  // Names matched exactly, in upper case: the 8-bit registers and their
  // alternates ("A'"), the pairs ("HL", "HL'"), IX and IY and their halves,
  // SP, PC, and IM (0 to 2). False for any other name or IM value, and
  // nothing changes.
  bool SetReg(std::string_view name, u16 value) const;
  // n bytes as the processor reads them, wrapping from 0xFFFF to 0x0000.
  [[nodiscard]] std::vector<u8> ReadMem(u16 addr, int n) const;
  // The same into the caller's buffer, out.size() bytes.
  void ReadInto(u16 addr, std::span<u8> out) const {
    for (size_t i = 0; i < out.size(); i++) out[i] = zx->memory.Read(static_cast<u16>(addr + i));
  }
  // Written as the processor writes (nothing into ROM), wrapping.
  void WriteMem(u16 addr, std::span<const u8> bytes) const;
  // One instruction as the machine's frame runs it (Tarvo::DebugStep): the
  // interrupt comes where the frame gives it, and the tape, the devices and
  // the frame count move with it; no gate is asked.
  int Step() const;
  [[nodiscard]] bool Halted() const { return zx->cpu.Halted; }
  // A HALT with interrupts on: the halted processor steps on through its
  // frames until an interrupt wakes it, which it then takes
  // (Tarvo::DebugWake).
  bool WakeHalted() const;
};

// The engine's view of the machine and its pager.
class machineView final : public debug::MachineView, public debug::Pager {
 public:
  explicit machineView(DebugView v) : v(v) {}

  bool Halted() override { return v.Halted(); }
  u16 PC() override { return v.PC(); }
  void ReadMem(u16 addr, std::span<u8> out) override { v.ReadInto(addr, out); }
  debug::Regs Regs() override { return v.Regs(); }
  void SetPC(u16 addr) override { v.zx->cpu.PC = addr; }
  bool SetReg(std::string_view name, u16 value) override { return v.SetReg(name, value); }
  int Step() override { return v.Step(); }
  bool WakeHalted() override { return v.WakeHalted(); }
  void WriteMem(u16 addr, std::span<const u8> bytes) override { v.WriteMem(addr, bytes); }

  // (224, 8192, "page") on a Next, (8, 16384, "bank") on the 128K class,
  // (0, 0, "") otherwise.
  debug::PageLayout PageInfo() override;
  // The memory's PeekPage; empty on its error.
  std::vector<u8> PageRead(int page, u16 offset, int n) override;
  // The memory's PokePage and its error.
  Result<void> PageWrite(int page, u16 offset, std::span<const u8> bytes) override;

  DebugView v;
};

// The engine in the machine's frame: asked once a frame whether it is armed
// (and then begins the gated frame), and around every instruction while so.
class EngineGate final : public DebugGate {
 public:
  explicit EngineGate(debug::Engine& e) : e(e) {}
  bool Armed() override;
  std::optional<debug::StopReason> GateBefore(u16 pc) override { return e.GateBefore(pc); }
  std::optional<debug::StopReason> GateAfter(u16 pc) override { return e.GateAfter(pc); }

 private:
  debug::Engine& e;
};

// The machine's engine, made at the first call over a machineView of m and
// the machine's symbols, for the Z80N on a Next and the Z80 otherwise; the
// first call also puts an EngineGate into the machine's gate slot.
debug::Engine& Engine(Tarvo& m);
// The machine's symbols, made over an empty table at the first call.
debug::Symbols& Symbols(Tarvo& m);

}  // namespace tarvo
