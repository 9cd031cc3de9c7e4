/*
 * Decodes the processor's port reads and writes and passes them to the devices that claim them. A
 * read stops at the first device that answers, while a write runs down a chain in which several
 * devices may act on it until one ends it. The model is asked of the memory on each access, so a
 * model switch changes the decoding at once. Writes to the ULA stamp border and speaker changes
 * with the CPU's cycle count, and StartFrame begins a new border list for each frame.
 */
#include "app/machine/ports.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace tarvo {

std::atomic<bool> microdigitalPortuguese{false};

SpectrumIO::SpectrumIO(SpectrumMemory* memory, SoundSelector* audio) : memory(memory), audio(audio) {
  // 0x1F is five released keys. Rows are ANDed on reading, so zeroed rows would read as every key
  // held down.
  keyboard.fill(0x1F);
}

u8 SpectrumIO::In(u16 port) {
  // A replayed byte bypasses ReadPort and its side effects: rowsRead stays as it was and no tape
  // hook or device read runs.
  if (replayIn) {
    if (auto b = replayIn()) return *b;
  }
  return ReadPort(port);
}

// Reads are decoded as a first-match table: full-port comparisons first, then
// the masked ones, then the floating bus (odd) or the ULA (even).
u8 SpectrumIO::ReadPort(u16 port) {
  const u8 low = port & 0xFF;
  const bool odd = port & 1;
  if (link) {
    if (auto b = link->readPort(port)) return *b;
  }
  if (next && isNext()) {
    if (auto b = next->readPortEarly(port)) return *b;
  }
  // These full-port matches must stay above the +3 floppy test, which looks at the top four bits
  // only and would take 0x243B for a status read.
  if (port == 0x243B) return next ? next->nextRegSelected() : 0xFF;
  if (port == 0x253B) return next ? next->nextRegReadSelected() : 0xFF;
  if (port == 0x303B && isNext()) return 0;
  if (port == 0x123B) return layer2AccessPort;
  if (memory && memory->isTS2068() && ts2068ReadPort) {
    if (auto b = ts2068ReadPort(port)) return *b;
  }
  if (odd) {
    // Comes before the Kempston test because both use 0x1F: in AMX mode the joystick byte cannot
    // be read there.
    if (mouseMode == MouseMode::AMX) {
      if (low == 0x1F || low == 0x3F) return amxPortValue;
      if (low == 0xDF) return amxMouseButtons;
    }
    if (low == 0x1F) return kempstonState;
    if (low == 0x37) return kempston2State;
    if (hasDivMMC && divMMC) {
      if (low == 0xE3) return divMMC->ReadControl().value_or(0xFF);
      if (low == 0xEB) return divMMC->ReadData();
    }
    // A12 to A15 are ignored, so 0xFBDF gives 0xBDF, the X position.
    switch (port & 0x0FFF) {
      case 0xBDF: return kempstonMouseX;
      case 0xFDF: return kempstonMouseY;
      case 0xADF:
        // The Next's mouse reads its three button bits high when none is down.
        if (isNext() && mouseMode == MouseMode::Kempston && kempstonMouseButtons == 0xFF) return 7;
        return kempstonMouseButtons;
    }
    if (isPlus3Class() && ((port & 0xF000) == 0x2000 || (port & 0xF000) == 0x3000)) return floppyRead(port);
    // Needs A15 and A14 high and A1 low, as in 0xFFFD.
    if ((port & 0xC002) == 0xC000 && is128KClass()) return audio ? audio->ReadAYRegister(ayRegister) : 0xFF;
    return floatingBusFn ? floatingBusFn() : 0xFF;
  }
  return ulaRead(port);
}

void SpectrumIO::EnableFDC() {
  // An existing controller is kept. With neither a controller nor a working factory, hasFDC stays
  // as it was.
  if (!fdc && makeFDC) fdc = makeFDC();
  if (fdc) {
    hasFDC = true;
    fdc->SetDebug(fdcDebug);
  }
  Logf("FDC enabled, hasFDC = {}", hasFDC);
}

void SpectrumIO::SetFDCDebug(bool on) {
  fdcDebug = on;
  if (fdc) fdc->SetDebug(on);
  Logf("FDC debug set to {}", on);
}

u8 SpectrumIO::floppyRead(u16 port) {
  // ReadPort passes only 0x2xxx and 0x3xxx ports, so whatever is not status is data. The first
  // trace line is printed even with no controller.
  const bool status = (port & 0xF000) == 0x2000;
  if (fdcDebug) {
    fmt::print("Port read: 0x{:04X} (A0={}, A7={}, A10={}, bits 12-13={:02b})\n", port, port & 1, (port >> 7) & 1,
               (port >> 10) & 1, (port >> 12) & 3);
  }
  if (!hasFDC || !fdc) return 0xFF;
  if (status) {
    const u8 s = fdc->ReadStatus();
    if (fdcDebug) fmt::print("FDC Status Read: port=0x{:04X} status=0x{:02X}\n", port, s);
    return s;
  }
  const u8 d = fdc->ReadData();
  if (fdcDebug) fmt::print("FDC Data Read: port=0x{:04X} data=0x{:02X}\n", port, d);
  return d;
}

u8 SpectrumIO::ulaRead(u16 port) {
  // Both hooks run before the byte is built, so changes they make to typistKeys or tapeEar count
  // in this same read.
  if (typistULARead) typistULARead(port);
  if (tapeEarReadFn) tapeEarReadFn();
  u8 b = 0x1F;
  // A low address line selects its row: 0xFEFE marks row 0 alone, and 0x00FE marks all eight.
  rowsRead |= u8(~(port >> 8));
  for (int row = 0; row < 8; row++) {
    if ((port >> (8 + row)) & 1) continue;
    // keyboard holds 0 for pressed and the other two hold 1, hence the inversions. Selected rows
    // are ANDed, so a key down in one of them shows.
    b &= keyboard[row] & ~joyPressed[row] & ~typistKeys[row];
  }
  // Returns early: bit 5 stays low and bit 6 follows the tape level alone, whatever was last
  // written.
  if (memory && memory->isTS2068()) return static_cast<u8>(b | 0x80 | (tapeEar ? 0x40 : 0));
  b |= 0xA0;
  const bool class48K = memory && !memory->is128K() && !memory->isPlus3() && !memory->isTS2068() && !memory->isNext();
  if (class48K && microdigitalPortuguese.load(std::memory_order_relaxed)) b &= 0x7F;
  bool ear;
  // A playing tape decides bit 6 on its own, on a +3 too.
  if (tapePlayingFn && tapePlayingFn()) {
    ear = tapeEar;
  } else if (isPlus3Class()) {
    ear = false;
  } else {
    // The EAR input reads back the output bits through the ULA's pin; on
    // issue-2 boards MIC alone is enough to lift it.
    ear = (ulaLastOut & 0x10) || (issue2 && (ulaLastOut & 0x08));
  }
  if (ear) b |= 0x40;
  return b;
}

void SpectrumIO::WritePort(u16 port, u8 value) {
  const u8 low = port & 0xFF;
  const bool nextModel = isNext();
  if (link && link->writePort(port, value)) return;
  // The register ports end here, with or without Next hooks, and so never reach the raster hook
  // below.
  if (port == 0x243B) {
    if (next) next->nextRegSelect(value);
    return;
  }
  if (port == 0x253B) {
    if (next) next->nextRegWriteDirect(next->nextRegSelected(), value);
    return;
  }
  // Runs before the border, paging or AY state changes, so the hook still finds the state from
  // before this write.
  if (next) next->rasterBeforePortWrite(port, value);
  if (next && nextModel && next->writePortEarly(port, value)) return;
  if (port == 0x123B) {
    layer2AccessPort = value;
    return;
  }
  if (memory && memory->isTS2068() && ts2068WritePort && ts2068WritePort(port, value)) return;
  // Does not end the write: an even port such as 0x7FFC reaches the ULA and then also matches the
  // 0x7FFD paging mask.
  if (!(port & 1)) ulaWrite(value);
  if (hasDivMMC && divMMC) {
    switch (low) {
      case 0xE3: divMMC->WriteControl(value); return;
      case 0xE7: divMMC->WriteCS(value); return;
      case 0xEB: divMMC->WriteData(value); return;
    }
  }
  if (memory) {
    if ((port & 0xC002) == 0x4000) {
      memory->SetPaging(value);
      memory->SetNextLegacyBank7FFD(value);
    }
    if ((port & 0xF002) == 0x1000) memory->SetPlus3Paging(value);
    if ((port & 0xF003) == 0xD001) memory->SetNextLegacyPortDFFD(value);
  }
  // Stricter than the read side: A10, A7 and A0 must be high as well, as they are in 0x3FFD.
  if ((low & 0x81) == 0x81 && (port & 0xF400) == 0x3400 && hasFDC && fdc && isPlus3Class()) {
    if (fdcDebug) fmt::print("FDC Data Write: port={:04X} value={:02X}\n", port, value);
    fdc->WriteData(value);
  }
  if (!is128KClass()) return;
  // 0xDFFD also fits the AY select mask, so on a Next it is kept out; otherwise a paging write
  // would move the selected register.
  if ((port & 0xC002) == 0xC000 && !(nextModel && port == 0xDFFD)) ayRegister = value & 0x0F;
  if ((port & 0xC002) == 0x8000) {
    if (audio) audio->WriteAYRegister(ayRegister, value);
    // The shadow is kept even without a sound chip.
    ayRegisters[ayRegister & 0x0F] = value;
  }
}

void SpectrumIO::ulaWrite(u8 value) {
  ulaLastOut = value;
  const u8 colour = value & 7;
  // Compared before borderColor is updated, so repeating a colour adds no entry. Without a cycle
  // source the colour still changes but is not recorded.
  if (colour != borderColor && cpu) borderHistory.Append({cpu->GetCycles(), colour});
  borderColor = colour;
  const bool level = value & 0x10;  // bit 3 (MIC) makes no sound
  if (level != speaker) {
    speaker = level;
    if (audio && cpu) audio->UpdateSpeaker(level, cpu->GetCycles());
  }
}

void SpectrumIO::StartFrame() {
  if (next) {
    next->rasterFrameStart();
    next->nextLineIntFrameStart();
  }
  borderHistory.changes.clear();
  if (cpu) borderHistory.Append({cpu->GetCycles(), borderColor});
}

void SpectrumIO::SetAYRegisters(std::span<const u8, 16> values) {
  for (int r = 0; r < 16; r++) {
    ayRegisters[r] = values[r];
    // Written directly by number, which leaves the selected ayRegister untouched.
    if (audio) audio->WriteAYRegister(static_cast<u8>(r), values[r]);
  }
}

u8 SpectrumIO::GetInterruptVector() {
  u8 v = 0xFF;
  std::optional<u8> hardware;
  if (next && isNext()) hardware = next->interruptVector();
  // A hardware vector leaves a pending AMX request in place for a later acknowledge.
  if (hardware) {
    v = *hardware;
  } else if (amxVectorPending) {
    amxVectorPending = false;
    v = amxPendingVector;
  }
  intVector = v;
  return v;
}

}  // namespace tarvo
