/*
 * Carries register, memory and stepping requests from a debug engine to one machine, and creates
 * that engine when it is first asked for. DebugView works on the machine's CPU and memory;
 * machineView passes the engine's calls on to it and adds access by page. Engine makes the
 * symbols, the engine and then its gate, and stores them in the machine, so later calls return the
 * same objects.
 */
#include "app/debugger/debugger.hpp"

#include <array>
#include <string>

namespace tarvo {

debug::Regs DebugView::Regs() const {
  const z80::Z80& c = zx->cpu;
  return debug::Regs{c.A,  c.F,  c.B,  c.C,  c.D,  c.E,  c.H,    c.L,    c.A_,     c.F_,
                     c.B_, c.C_, c.D_, c.E_, c.H_, c.L_, c.IXH,  c.IXL,  c.IYH,    c.IYL,
                     c.I,  c.R,  c.SP, c.PC, c.WZ, c.IM, c.IFF1, c.IFF2, c.Halted, c.Cycles};
}

bool DebugView::SetReg(std::string_view name, u16 value) const {
  z80::Z80& c = zx->cpu;
  // A pair takes both halves, so 0x1234 into HL gives H=0x12 and L=0x34. An 8-bit register takes
  // lo alone: 0x1FF into A stores 0xFF and still returns true.
  const u8 hi = static_cast<u8>(value >> 8), lo = static_cast<u8>(value);
  struct Byte {
    std::string_view name;
    u8 z80::Z80::*reg;
  };
  static constexpr std::array<Byte, 22> kBytes{{
      {"A", &z80::Z80::A},     {"F", &z80::Z80::F},     {"B", &z80::Z80::B},     {"C", &z80::Z80::C},
      {"D", &z80::Z80::D},     {"E", &z80::Z80::E},     {"H", &z80::Z80::H},     {"L", &z80::Z80::L},
      {"I", &z80::Z80::I},     {"R", &z80::Z80::R},     {"A'", &z80::Z80::A_},   {"F'", &z80::Z80::F_},
      {"B'", &z80::Z80::B_},   {"C'", &z80::Z80::C_},   {"D'", &z80::Z80::D_},   {"E'", &z80::Z80::E_},
      {"H'", &z80::Z80::H_},   {"L'", &z80::Z80::L_},   {"IXH", &z80::Z80::IXH}, {"IXL", &z80::Z80::IXL},
      {"IYH", &z80::Z80::IYH}, {"IYL", &z80::Z80::IYL},
  }};
  struct Pair {
    std::string_view name;
    u8 z80::Z80::*high;
    u8 z80::Z80::*low;
  };
  static constexpr std::array<Pair, 10> kPairs{{
      {"AF", &z80::Z80::A, &z80::Z80::F},
      {"BC", &z80::Z80::B, &z80::Z80::C},
      {"DE", &z80::Z80::D, &z80::Z80::E},
      {"HL", &z80::Z80::H, &z80::Z80::L},
      {"AF'", &z80::Z80::A_, &z80::Z80::F_},
      {"BC'", &z80::Z80::B_, &z80::Z80::C_},
      {"DE'", &z80::Z80::D_, &z80::Z80::E_},
      {"HL'", &z80::Z80::H_, &z80::Z80::L_},
      {"IX", &z80::Z80::IXH, &z80::Z80::IXL},
      {"IY", &z80::Z80::IYH, &z80::Z80::IYL},
  }};
  for (const Byte& b : kBytes) {
    if (b.name == name) return c.*b.reg = lo, true;
  }
  for (const Pair& p : kPairs) {
    if (p.name == name) return c.*p.high = hi, c.*p.low = lo, true;
  }
  if (name == "SP") return c.SP = value, true;
  if (name == "PC") return c.PC = value, true;
  if (name == "IM") {
    if (lo > 2) return false;
    c.IM = lo;
    return true;
  }
  return false;
}

int DebugView::Step() const { return zx->DebugStep(); }

bool DebugView::WakeHalted() const { return zx->DebugWake(); }

std::vector<u8> DebugView::ReadMem(u16 addr, int n) const {
  // A negative n gives an empty result; cast to size_t unclamped, it would ask for a huge buffer.
  // ReadInto takes its length from this size.
  std::vector<u8> out(static_cast<size_t>(std::max(n, 0)));
  ReadInto(addr, out);
  return out;
}

void DebugView::WriteMem(u16 addr, std::span<const u8> bytes) const {
  for (size_t i = 0; i < bytes.size(); i++) zx->memory.Write(static_cast<u16>(addr + i), bytes[i]);
}

debug::PageLayout machineView::PageInfo() {
  const SpectrumMemory& mem = v.zx->memory;
  if (mem.isNext()) return {224, 8192, "page"};
  if (mem.is128K() || mem.isPlus3()) return {8, 16384, "bank"};
  return {};
}

std::vector<u8> machineView::PageRead(int page, u16 offset, int n) {
  auto r = v.zx->memory.PeekPage(page, offset, n);
  return r ? std::move(*r) : std::vector<u8>{};
}

Result<void> machineView::PageWrite(int page, u16 offset, std::span<const u8> bytes) {
  return v.zx->memory.PokePage(page, offset, bytes);
}

bool EngineGate::Armed() {
  // The engine's gated frame begins only when it is armed, so asking an unarmed engine changes
  // nothing here.
  if (!e.Armed()) return false;
  e.BeginGatedFrame();
  return true;
}

debug::Symbols& Symbols(Tarvo& m) {
  if (!m.syms) m.syms = debug::NewSymbols(symfile::NewTable());
  return *m.syms;
}

debug::Engine& Engine(Tarvo& m) {
  if (m.engine) return *m.engine;
  // Called for its side effect: it fills m.syms, which is handed to the engine below and would
  // otherwise be null on a first call.
  Symbols(m);
  const disasm::Target target = m.memory.isNext() ? disasm::TargetZ80N : disasm::TargetZ80;
  m.engine = std::make_unique<debug::Engine>(std::make_unique<machineView>(DebugView{&m}), m.syms, target);
  // The gate keeps a reference to the engine, so the engine must exist first and must not be
  // replaced while this gate is in use.
  m.gate = std::make_unique<EngineGate>(*m.engine);
  return *m.engine;
}

}  // namespace tarvo
