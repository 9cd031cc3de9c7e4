// The Timex Sinclair 2068: its two ROMs, its frame length, and its ports
// 0xF4 (horizontal select), 0xF5/0xF6 (AY and the joysticks on its I/O port)
// and 0xFF (display mode and extension ROM select).
#include "app/machine/display.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

namespace {

constexpr u8 kJoystickRegister = 14;

// The joystick byte read through the AY's I/O port: active low.
u8 joystickByte(const JoystickState& j) {
  u8 b = 0xFF;
  if (j.Up) b &= ~0x01;
  if (j.Down) b &= ~0x02;
  if (j.Left) b &= ~0x04;
  if (j.Right) b &= ~0x08;
  if (j.Fire) b &= ~0x80;
  return b;
}

}  // namespace

Result<void> Tarvo::LoadTS2068ROMBytes(std::span<const u8> home, std::span<const u8> ext) {
  if (home.size() != kPageSize16k) return Failf("TS2068 Home ROM must be 16384 bytes, got {}", home.size());
  if (ext.size() != memory.ts2068ExtROM.size())
    return Failf("TS2068 Extension ROM must be 8192 bytes, got {}", ext.size());
  std::ranges::copy(home, memory.rom[0].begin());
  std::ranges::copy(ext, memory.ts2068ExtROM.begin());
  memory.SetTS2068(true);
  is128K = false;
  isPlus3 = false;
  // The TS2068 runs uncontended, also when switched live from another model.
  clearContention();
  cyclesPerFrame = kFrameTS2068;
  return {};
}

std::optional<u8> Tarvo::ts2068ReadPort(u16 port) {
  if (!memory.isTS2068()) return std::nullopt;
  switch (port & 0xFF) {
    case 0xF4: return io.ts2068HSR;
    case 0xF6:
      if (io.ayRegister == kJoystickRegister) {
        if (port & 0x0100) return joystickByte(io.ts2068Joy1);
        if (port & 0x0200) return joystickByte(io.ts2068Joy2);
        return 0xFF;
      }
      return audio ? audio->ReadAYRegister(io.ayRegister) : u8{0xFF};
    case 0xFF: return io.ts2068Port0xFF;
    default: return std::nullopt;
  }
}

bool Tarvo::ts2068WritePort(u16 port, u8 value) {
  if (!memory.isTS2068()) return false;
  switch (port & 0xFF) {
    case 0xF4:
      io.ts2068HSR = value;
      memory.SetTS2068HSRChunk0(value & 1);
      return true;
    case 0xF5: io.ayRegister = value & 0x0F; return true;
    case 0xF6:
      if (audio) audio->WriteAYRegister(io.ayRegister, value);
      io.ayRegisters[io.ayRegister] = value;
      return true;
    case 0xFF:
      io.ts2068Port0xFF = value;
      memory.SetTS2068ExRomSelect(value & 0x80);
      ts2068VideoModeChange(value & 7);
      return true;
    default: return false;
  }
}

void Tarvo::ts2068VideoModeChange(u8 mode) {
  const char* name = mode == 0 ? "" : mode == 2 ? "mode-timex-001-hicolour" : nullptr;
  if (name == nullptr) return;
  if (auto r = LookupVideoRenderer(name)) {
    videoRenderer = *r;
    display->SetVideoRenderer(videoRenderer);
  }
}

}  // namespace tarvo
