#include "app/typing/rom_keys.hpp"

#include <algorithm>

namespace tarvo {

namespace {

constexpr u16 kFlags = 0x5C3B, kKState = 0x5C00, kRepDel = 0x5C09;

// WAIT-KEY: BIT 5,(IY+2); JR NZ,+4; SET 3,(IY+2); CALL INPUT-AD; RET C; JR Z,-6.
constexpr std::array<u8, 11> kWaitKeyHead{0xFD, 0xCB, 0x02, 0x6E, 0x20, 0x04, 0xFD, 0xCB, 0x02, 0xDE, 0xCD};
constexpr std::array<u8, 3> kWaitKeyTail{0xD8, 0x28, 0xFA};
constexpr int kWaitKeyLength = 16;
// BIT 5,(HL); JR Z,$-2.
constexpr std::array<u8, 4> kFlagsLoop{0xCB, 0x6E, 0x28, 0xFC};

// Where a DivMMC pages itself in when the processor reaches it; reading such
// an address while the processor is there would do the same.
bool trapAddress(u16 a) { return (a & 0xFFC7) == 0 || (a >> 8) == 0x3D || a == 0x0066 || a == 0x04C6 || a == 0x0562; }

template <std::size_t N>
bool codeAt(Tarvo& m, u16 at, const std::array<u8, N>& bytes) {
  for (std::size_t i = 0; i < N; i++)
    if (m.memory.Read(u16(at + i)) != bytes[i]) return false;
  return true;
}

bool waitKeyAt(Tarvo& m, u16 at) {
  return at < 0x4000 - kWaitKeyLength && codeAt(m, at, kWaitKeyHead) && codeAt(m, u16(at + 13), kWaitKeyTail);
}

// The processor is in WAIT-KEY itself, or in the input routine it called
// (whose return into WAIT-KEY lies in the top words of the stack).
bool inWaitKey(Tarvo& m) {
  const u16 pc = m.cpu.PC;
  for (int back = 0; back < kWaitKeyLength && back <= pc; back++)
    if (waitKeyAt(m, u16(pc - back))) return true;
  for (int i = 0; i < 4; i++) {
    const u16 at = u16(m.cpu.SP + 2 * i);
    const u16 ret = u16(m.memory.Read(at) | m.memory.Read(u16(at + 1)) << 8);
    if (ret >= 13 && waitKeyAt(m, u16(ret - 13))) return true;
  }
  return false;
}

bool inFlagsLoop(Tarvo& m) {
  const u16 pc = m.cpu.PC;
  return m.cpu.HL() == kFlags &&
         ((pc <= 0x3FFC && codeAt(m, pc, kFlagsLoop)) || (pc >= 2 && codeAt(m, u16(pc - 2), kFlagsLoop)));
}

}  // namespace

RomKeyboard ReadRomKeyboard(Tarvo& m) {
  RomKeyboard r;
  for (u16 i = 0; i < 8; i++) r.kstate[i] = m.memory.Read(u16(kKState + i));
  r.repeatDelay = m.memory.Read(kRepDel);
  const u16 pc = m.cpu.PC;
  if (!m.cpu.IFF1 || m.cpu.IM != 1 || pc >= 0x4000 || trapAddress(pc)) return r;
  r.editorWaits = !(m.memory.Read(kFlags) & 0x20) && (inFlagsLoop(m) || inWaitKey(m));
  return r;
}

u8 RomKeyCode(matrixPos k) {
  // The keys of each half-row, outer key first.
  static constexpr std::array<std::array<u8, 5>, 8> kCodes{{
      {0x00, 'Z', 'X', 'C', 'V'},
      {'A', 'S', 'D', 'F', 'G'},
      {'Q', 'W', 'E', 'R', 'T'},
      {'1', '2', '3', '4', '5'},
      {'0', '9', '8', '7', '6'},
      {'P', 'O', 'I', 'U', 'Y'},
      {0x0D, 'L', 'K', 'J', 'H'},
      {0x20, 0x0E, 'M', 'N', 'B'},
  }};
  return k.row < 8 && k.col < 5 ? kCodes[k.row][k.col] : 0;
}

}  // namespace tarvo
