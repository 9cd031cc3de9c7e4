// The DivMMC's control port, overlay, automatic paging and slot selection,
// and how a machine is given one.
#include "app/card/divmmc.hpp"

#include <utility>

#include "app/machine/machine.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

DivMMC::DivMMC(std::unique_ptr<SDCard> card) : sd(std::move(card)) {}

// The slot is looked up again at each call, so a card removed or swapped in the meantime leaves no
// stale pointer here. A slot number other than 1 means the second card.
SDCard* SlotProgramCard::card() const { return slot_ == 1 ? div_.sd.get() : div_.sd2.get(); }

std::vector<u64> SlotProgramCard::TakeProgramAt() {
  SDCard* c = card();
  if (!c) return {};
  // The card's list is left empty, so each sighting is handed over once.
  return std::exchange(c->programAt, {});
}

Result<size_t> SlotProgramCard::ReadAt(std::span<u8> buf, u64 offset) {
  SDCard* c = card();
  if (!c || !c->image || offset >= c->sizeBytes) return size_t{0};
  // The check above keeps offset below sizeBytes, so the subtraction cannot wrap. A 600-byte read
  // that starts 512 bytes before the end is cut to 512.
  const size_t n = static_cast<size_t>(std::min<u64>(buf.size(), c->sizeBytes - offset));
  return c->image->ReadAt(buf.first(n), offset);
}

u64 SlotProgramCard::Size() const {
  SDCard* c = card();
  return c ? c->sizeBytes : 0;
}

std::optional<u8> DivMMC::ReadControl() {
  if (!controlReadable) return std::nullopt;
  return ctrl;
}

void DivMMC::WriteControl(u8 value) {
  // A write can set bit 6 (MAPRAM) but not clear it: with ctrl at 0x40, writing 0x00 leaves 0x40
  // and writing 0x85 gives 0xC5.
  if (ctrl & 0x40) value |= 0x40;
  if (value != ctrl && Debug)
    Fprintf(logErr(), "[divmmc] ctrl <- 0x{:02X} (CONMEM={} MAPRAM={} page={})\n", value, (value & 0x80) != 0,
            (value & 0x40) != 0, value & 0x0F);
  ctrl = value;
}

void DivMMC::WriteCS(u8 value) {
  sd->WriteCS(value);
  // The select bits are active low, so 01 in the low two bits means slot 2. With both bits low,
  // data still goes to slot 1.
  second = (value & 3) == 1;
  // The shift moves slot 2's select bit to bit 0, the place where the first card finds its own.
  if (sd2) sd2->WriteCS(static_cast<u8>(value >> 1));
}

void DivMMC::WriteData(u8 value) {
  // With slot 2 selected but empty, the byte is dropped and must not reach the card in slot 1;
  // ReadData answers 0xFF in the same state.
  if (second) {
    if (sd2) sd2->WriteData(value);
    return;
  }
  sd->WriteData(value);
}

u8 DivMMC::ReadData() {
  if (!second) return sd->ReadData();
  return sd2 ? sd2->ReadData() : 0xFF;
}

void DivMMC::applyPending() {
  setPaged(pending == 1, fetchPC);
  pending = 0;
}

void DivMMC::setPaged(bool on, u16 address) {
  if (Debug && on != paged)
    Fprintf(logErr(), "[divmmc] automap {} at PC=0x{:04X} (ctrl=0x{:02X})\n", on ? "IN " : "OUT", address, ctrl);
  paged = on;
}

// Runs before each overlay decision, so that a change left pending by the last fetch is in force
// for the access that follows it.
void DivMMC::settle(u16 address) {
  if (pending) [[unlikely]]
    applyPending();
  // Every entry address lies below 0x4000.
  if (address < 0x4000) instantEntry(address);
}

void DivMMC::instantEntry(u16 address) {
  if (paged || !automapEnabled || !pcFn) return;
  if ((address >> 8) == 0x3D) {
    if (!(entry1 & 0x80)) return;
  } else if ((address & 0xFFC7) == 0) {
    // The mask lets through the eight restart addresses 0x00 to 0x38, and n is the bit for each:
    // 0x38 gives 7. The default entry0 of 0x83 therefore enables 0x00, 0x08 and 0x38.
    const int n = address >> 3;
    // Restarts with a clear timing bit are delayed entries and are left to OnM1.
    if (!(entry0 >> n & 1) || !(timing0 >> n & 1)) return;
    if (valid0 >> n & 1) {
      // Comparing with the fetch address keeps a data read of an entry address from paging the
      // overlay in. A set valid bit needs no rom3() test, unlike the entries that reach the last
      // line.
      if (address == pcFn()) setPaged(true, address);
      return;
    }
  } else {
    return;
  }
  if (address == pcFn() && rom3()) setPaged(true, address);
}

std::optional<u8> DivMMC::MemRead(u16 address) {
  settle(address);
  if (!(ctrl & 0x80 || paged) || address >= 0x4000) return std::nullopt;
  if (address >= 0x2000) return sram(sramPage())[address - 0x2000];
  // CONMEM shows the ROM even with MAPRAM set; under automatic paging alone, MAPRAM puts RAM page
  // 3 there instead.
  if ((ctrl & 0x80) || !(ctrl & 0x40)) return bootROM[address];
  return sram(3)[address];
}

bool DivMMC::MemWrite(u16 address, u8 value) {
  settle(address);
  if (address >= 0x4000 || !(ctrl & 0x80 || paged)) return false;
  // The lower 8 KB and, under MAPRAM, page 3 are read-only. Such a write is dropped but still
  // reported as taken, so it does not fall through to the memory below.
  if (address >= 0x2000 && !((ctrl & 0x40) && sramPage() == 3)) sram(sramPage())[address - 0x2000] = value;
  return true;
}

void DivMMC::OnM1(u16 address, u8 /*opcode*/, std::string_view kind) {
  // This comes before the interrupt test, so that an interrupt response still completes the change
  // the previous fetch left behind.
  if (pending) applyPending();
  // "NMI" and the "IM..." kinds are interrupt responses.
  if (!kind.empty() && (kind[0] == 'N' || kind[0] == 'I')) return;
  if (Debug && address == 0) Fprintf(logErr(), "[divmmc] PC=0x0000 reached (automapEnabled={})\n", automapEnabled);
  int action = 0;  // 1 page in, 2 page out
  bool instant = false;
  if ((address & 0xFFC7) == 0) {
    const int n = address >> 3;
    // An entry needs its enable bit and either its valid bit or rom3(). By default 0x0000 has its
    // valid bit set, while 0x0008 and 0x0038 depend on rom3().
    if ((entry0 >> n & 1) && ((valid0 >> n & 1) || rom3())) {
      action = 1;
      instant = timing0 >> n & 1;
    }
  } else if ((address >> 8) == 0x3D) {
    if ((entry1 & 0x80) && rom3()) {
      action = 1;
      instant = true;
    }
  } else if (address >= 0x1FF8 && address <= 0x1FFF) {
    if (entry1 & 0x40) action = 2;
  } else {
    int bit = -1;
    switch (address) {
      case 0x04C6: bit = 2; break;
      case 0x0562: bit = 3; break;
      case 0x04D7: bit = 4; break;
      case 0x056A: bit = 5; break;
    }
    if (bit >= 0 && (entry1 >> bit & 1) && rom3()) action = 1;
  }
  // Automatic paging being off blocks entries only: the exit range still takes the overlay out.
  if (action == 0 || (action == 1 && !automapEnabled)) return;
  if (instant) {
    setPaged(action == 1, address);
    return;
  }
  // The report follows the opcode read, so the opcode comes from the old mapping and the change
  // shows from the next access on, such as the operand of the same instruction.
  pending = action;
  fetchPC = address;
}

void DivMMC::m1FromCPU(u16 address, u8 opcode, std::string_view kind) {
  // Above 0x4000 there is no entry and no exit: only a pending change acts.
  if (address >= 0x4000 && !pending) [[likely]]
    return;
  if (memory && memory->mfPaged()) return;
  OnM1(address, opcode, kind);
}

void DivMMC::SetAutomapEnabled(bool on) {
  if (!on && paged) {
    if (Debug) Fprintf(logErr(), "[divmmc] automap disabled (NR 0x0A bit 4 cleared) -- dropping active overlay\n");
    paged = false;
  }
  automapEnabled = on;
}

void DivMMC::resetEntries() {
  entry0 = kDivEntry0;
  valid0 = kDivValid0;
  timing0 = kDivTiming0;
  entry1 = kDivEntry1;
}

namespace {

// PC has already moved past the opcode when the memory is asked for it, hence the 1 taken off; the
// cast wraps PC 0 to 0xFFFF.
u16 fetchAddress(void* cpu) { return static_cast<u16>(static_cast<z80::Z80*>(cpu)->PC - 1); }

}  // namespace

DivMMC& EnableDivMMC(Tarvo& m, std::unique_ptr<SDCardImage> image, u64 size, std::span<const u8> rom) {
  auto d = std::make_unique<DivMMC>(std::make_unique<SDCard>(std::move(image), size));
  DivMMC& div = *d;
  // A ROM shorter than 8 KB leaves the rest zero, and a longer one is cut.
  std::copy_n(rom.begin(), std::min(rom.size(), kDivMMCROMSize), div.bootROM.begin());
  div.memory = &m.memory;
  // div stays valid after the move, since only the owning pointer changes hands. The hooks set
  // below hold raw pointers to the same object.
  m.divMMC = std::move(d);
  m.io.divMMC = &div;
  m.io.hasDivMMC = true;
  m.memory.SetDivMMCHooks(Callback<std::optional<u8>(u16)>::Member<&DivMMC::MemRead>(&div),
                          Callback<bool(u16, u8)>::Member<&DivMMC::MemWrite>(&div));
  if (m.io.next) m.io.next->wireNextConfigDivMMC();
  m.cpu.M1Hook = z80::M1HookFn::Member<&DivMMC::m1FromCPU>(&div);
  div.pcFn = Callback<u16()>(&fetchAddress, &m.cpu);
  m.programCards = [&div] {
    std::vector<ProgramCard*> cards;
    for (SlotProgramCard* s : {&div.programSlot1, &div.programSlot2})
      if (s->card()) cards.push_back(s);
    return cards;
  };
  return div;
}

void DisableDivMMC(Tarvo& m) {
  // The hooks and pointers go first because they refer to the object that the last line destroys.
  m.cpu.M1Hook = {};
  m.memory.SetDivMMCHooks({}, {});
  m.programCards = nullptr;
  m.io.hasDivMMC = false;
  m.io.divMMC = nullptr;
  m.divMMC.reset();
}

DivMMC* DivMMCOf(Tarvo& m) { return m.io.hasDivMMC ? dynamic_cast<DivMMC*>(m.divMMC.get()) : nullptr; }

Result<bool> InsertSecondCard(Tarvo& m, const std::string& path, bool readOnly, CardFileOpener opener) {
  DivMMC* div = DivMMCOf(m);
  if (!div) return Failf("this machine has no SD card slots (a ZX Spectrum Next booting NextZXOS has)");
  auto opened = openSDCardImage(path, readOnly, opener);
  if (!opened) return Fail(opened.error());
  auto size = opened->Size(path);
  if (!size) return Fail(size.error());
  // The old card is let go only after the new one has opened and given its size, so a failed
  // insert leaves slot 2 as it was.
  RemoveSecondCard(m);
  div->sd2 = std::make_unique<SDCard>(std::move(opened->image), *size);
  div->sd2->wr.WriteProtected = opened->writeProtected;
  // The flag is copied once, so changing the DivMMC's Debug later does not reach this card.
  div->sd2->Debug = div->Debug;
  div->card2 = secondCard{path, opened->writeProtected};
  return opened->writeProtected;
}

void RemoveSecondCard(Tarvo& m) {
  DivMMC* div = DivMMCOf(m);
  if (!div) return;
  div->sd2.reset();
  div->card2 = {};
}

std::string SecondCardPath(Tarvo& m) {
  DivMMC* div = DivMMCOf(m);
  return div ? div->card2.path : std::string();
}

}  // namespace tarvo
