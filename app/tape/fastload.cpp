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

// The 48K ROM's LD-EDGE-2 and LD-EDGE-1 up to the end of LD-SAMPLE.
constexpr u16 kEdgeRoutines = 0x05E3, kEdgeRoutinesEnd = 0x0605;

// The processor's view: on the turbo path the flat memory, paged after the
// turbo copy of port 0x7FFD (never on a +3), holds what it runs.
bool basic48Paged(const Tarvo& zx) {
  const SpectrumMemory& mem = zx.memory;
  if (!mem.is128K()) return true;
  if (zx.turboActive) return (zx.turboPort7FFD & 0x10) != 0;
  return mem.romBank() == (mem.isPlus3() ? 3 : 1);
}

u8 readSeen(Tarvo& zx, u16 a) { return zx.cpu.FastMem ? (*zx.cpu.FastMem)[a] : zx.memory.Read(a); }

void writeSeen(Tarvo& zx, u16 a, u8 v) {
  if (!zx.cpu.FastMem) {
    zx.memory.Write(a, v);
  } else if (a >= 0x4000) {  // the flat memory's ROM is read-only too
    (*zx.cpu.FastMem)[a] = v;
  }
}

}  // namespace

bool FastLoader::TryIntercept(Tarvo& zx, TapePlayer& tape) {
  if (!Enabled) return false;
  const SpectrumMemory& mem = zx.memory;
  const u16 pc = zx.cpu.PC;
  bool atTrap;
  if (mem.isTS2068())
    atTrap = pc == kLoadTS2068 && mem.ts2068HSRChunk0() && mem.ts2068ExRomSelect();
  else
    atTrap = pc == kLoad48 && basic48Paged(zx);
  if (!atTrap) return false;
  TapeState& st = tape.st;
  if (st.Pulsing && !tape.backToBlocks()) return false;
  if (st.Position >= 0 && st.Position < static_cast<int>(st.Blocks.size()) &&
      !st.Blocks[static_cast<std::size_t>(st.Position)].Standard) {
    tape.playPulses();
    return false;
  }
  return trapLoad(zx, tape);
}

bool FastLoader::samplingCode(const Tarvo& zx) const {
  const u16 pc = zx.cpu.PC;
  if (pc >= 0x4000) return true;
  return !zx.memory.isTS2068() && basic48Paged(zx) && pc >= kEdgeRoutines && pc < kEdgeRoutinesEnd;
}

bool TapePlayer::backToBlocks() {
  const int n = static_cast<int>(st.blockPulses.size());
  int b = 0;
  while (b < n && st.blockPulses[static_cast<std::size_t>(b)].end <= st.Position) b++;
  if (b < n) {
    // Its data has begun once the pilot has played (a standard block's is
    // all its pulses but the sync pair and the bits).
    const TapeBlock& block = st.Blocks[static_cast<std::size_t>(b)];
    const BlockPulses& at = st.blockPulses[static_cast<std::size_t>(b)];
    const int dataPulses = 2 + static_cast<int>(block.Data.size()) * 16;
    if (st.Position >= at.end - dataPulses) b++;
  }
  if (b < n && !st.Blocks[static_cast<std::size_t>(b)].Standard) return false;
  st.Pulsing = false;
  st.Position = b;
  st.EdgeOffset = 0;
  return true;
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
        writeSeen(zx, a, b[i]);
      } else if (readSeen(zx, a) != b[i]) {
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
  const u8 lo = readSeen(zx, cpu.SP);
  const u8 hi = readSeen(zx, static_cast<u16>(cpu.SP + 1));
  cpu.PC = static_cast<u16>(hi << 8 | lo);
  cpu.SP = static_cast<u16>(cpu.SP + 2);
  return true;
}

}  // namespace tarvo
