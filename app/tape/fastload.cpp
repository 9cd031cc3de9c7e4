// The fast-load trap: in the fast mode the ROM's loader is caught where it
// starts to listen for the pilot tone, and the next block is copied straight
// into memory (or compared with it, for VERIFY) between two instructions.
// Saving is never trapped.
#include "app/tape/tape.hpp"

namespace tarvo {

namespace {

// Where the loaders start to listen: the 48K BASIC ROM's LD-BYTES edge loop,
// and the TS2068 extension ROM's.
constexpr u16 kLoad48 = 0x056C;
constexpr u16 kLoadTS2068 = 0x0112;

bool basic48Paged(const SpectrumMemory& mem) {
  if (!mem.is128K()) return true;
  return mem.romBank() == (mem.isPlus3() ? 3 : 1);
}

}  // namespace

bool FastLoader::TryIntercept(Tarvo& zx, TapePlayer& tape) {
  if (!Enabled) return false;
  const SpectrumMemory& mem = zx.memory;
  const u16 pc = zx.cpu.PC;
  if (mem.isTS2068()) {
    if (pc == kLoadTS2068 && mem.ts2068HSRChunk0() && mem.ts2068ExRomSelect()) return trapLoad(zx, tape);
    return false;
  }
  if (pc == kLoad48 && basic48Paged(mem)) return trapLoad(zx, tape);
  return false;
}

bool FastLoader::trapLoad(Tarvo& zx, TapePlayer& tape) {
  TapeState& st = tape.st;
  if (st.Position < 0 || st.Position >= static_cast<int>(st.Blocks.size())) return false;
  z80::Z80& cpu = zx.cpu;
  const std::vector<u8>& b = st.Blocks[static_cast<std::size_t>(st.Position)].Data;

  if (b.empty() || b[0] != cpu.A_) {
    cpu.F &= static_cast<u8>(~z80::FlagC);
  } else {
    const bool load = (cpu.F_ & z80::FlagC) != 0;
    std::size_t i = 1;
    u16 n = cpu.DE();
    u16 a = cpu.IX();
    u8 parity = b[0];
    bool mismatch = false;
    while (n != 0 && i < b.size() - 1) {
      if (load) {
        zx.memory.Write(a, b[i]);
      } else if (zx.memory.Read(a) != b[i]) {
        mismatch = true;
        break;
      }
      parity ^= b[i];
      i++, n--, a++;
    }
    if (!mismatch && n == 0 && i < b.size()) parity ^= b.back();
    cpu.SetIX(a);
    cpu.SetDE(n);
    cpu.H = parity;
    cpu.B = 0xB0;
    cpu.C ^= 0x03;
    if (!mismatch && n == 0 && parity == 0) {
      cpu.F |= z80::FlagC;
      zx.io.keyboard[7] |= 0x01;  // SPACE released
    } else {
      cpu.F &= static_cast<u8>(~z80::FlagC);
    }
  }

  st.Position++;
  if (st.Position >= static_cast<int>(st.Blocks.size())) st.Playing = false;
  const u8 lo = zx.memory.Read(cpu.SP);
  const u8 hi = zx.memory.Read(static_cast<u16>(cpu.SP + 1));
  cpu.PC = static_cast<u16>(hi << 8 | lo);
  cpu.SP = static_cast<u16>(cpu.SP + 2);
  return true;
}

}  // namespace tarvo
