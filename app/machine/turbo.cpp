// The turbo tape path's copies: while a turbo tape plays, the processor runs
// on a flat 64 KB memory and a flat 64 KB port array, laid out after the
// turbo copy of port 0x7FFD, and the real memory is brought up to date at
// the tape's block boundaries and when turbo ends.
#include <algorithm>

#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"

namespace tarvo {

namespace {
constexpr int kROMPages = 4;
constexpr int kTurboPageCount = 12;
constexpr int pageOfBank(int bank) { return kROMPages + bank; }

// The page each 16 KB slot holds under the value of port 0x7FFD: the ROM of
// bit 4, RAM banks 5 and 2, the RAM bank of bits 0-2.
std::array<int, 4> slotPages(u8 port7FFD) {
  return {(port7FFD >> 4) & 1, kROMPages + 5, kROMPages + 2, kROMPages + (port7FFD & 7)};
}

// Banks 5 and 2 lie at 0x4000 and 0x8000 for good: paged at 0xC000 as well,
// one bank would be two copies in the flat memory, each blind to the other's
// writes.
bool twoViewsOfABank(u8 port7FFD) { return (port7FFD & 7) == 5 || (port7FFD & 7) == 2; }
}  // namespace

// The model decides, not the devices: every machine of the program carries
// the Next's companion, which stays idle on the other models.
bool Tarvo::turboModel() const { return !memory.isPlus3() && !memory.isTS2068() && !memory.isNext(); }

bool turboLayoutFits(const SpectrumMemory& memory) { return !memory.is128K() || !twoViewsOfABank(memory.port7FFD()); }

void Tarvo::turboSnapshotIn() {
  turboPages.resize(kTurboPageCount);
  for (int r = 0; r < kROMPages; r++) turboPages[std::size_t(r)] = memory.rom[std::size_t(r)];
  for (int b = 0; b < 8; b++) turboPages[std::size_t(kROMPages + b)] = memory.ram[std::size_t(b)];
  // The screen bank's first 6,912 bytes live in the shadow.
  MemoryPage16k& shown = turboPages[std::size_t(pageOfBank(memory.screenBank() & 7))];
  std::copy(screen.bitmap.begin(), screen.bitmap.end(), shown.begin());
  std::copy(screen.attributes.begin(), screen.attributes.end(), shown.begin() + kScreenBitmapSize);
  turboPort7FFD = memory.port7FFD();

  turboMem = std::make_unique<std::array<u8, 65536>>();
  turboSlotPage = slotPages(turboPort7FFD);
  for (int s = 0; s < 4; s++) {
    const MemoryPage16k& page = turboPages[std::size_t(turboSlotPage[std::size_t(s)])];
    std::copy(page.begin(), page.end(), turboMem->begin() + s * kPageSize16k);
  }
  turboPorts = std::make_unique<std::array<u8, 65536>>();
  (*turboPorts)[0x7FFD] = turboPort7FFD;

  // Contention is the real memory's; the flat copies have none.
  savedMemDelay_ = cpu.ContendedMemDelay;
  savedIODelay_ = cpu.ContendedIODelay;
  savedDelayTable_ = cpu.DelayTable;
  cpu.ContendedMemDelay = {};
  cpu.ContendedIODelay = {};
  cpu.DelayTable = {};
  cpu.FastMem = turboMem.get();
  cpu.FastPort = turboPorts.get();
  cpu.FastPortReadIn = z80::PortReadFn::Member<&Tarvo::turboPortIn>(this);
  cpu.FastPortWriteOut = z80::PortWriteFn::Member<&Tarvo::turboPortOut>(this);
}

// Odd ports read the array (the last value written there); even ports are
// the ULA's: the keyboard rows the address selects, EAR on bit 6, bit 7 set.
z80::PortByte Tarvo::turboPortIn(u16 port) {
  if (port & 1) return {};
  u8 v = 0x1F;
  io.rowsRead |= u8(~(port >> 8));
  for (int i = 0; i < 8; i++)
    if (!((port >> (8 + i)) & 1)) v &= io.keyboard[std::size_t(i)];
  v &= 0x1F;
  if (tape && tape->EarLevel()) v |= 0x40;
  v |= 0x80;
  return {v, true};
}

// A write to the 128K paging port re-pages the flat memory (the machine's
// own paging follows at the next sync), or ends turbo when it would page a
// bank the flat memory already holds elsewhere; every other write reaches the port
// decoder as in an ordinary frame: the border, the speaker, the sound chip,
// the link and the other devices.
void Tarvo::turboPortOut(u16 port, u8 value) {
  if ((port & 0xC002) != 0x4000 || !memory.is128K()) {
    io.WritePort(port, value);
    return;
  }
  if (memory.pagingLocked() || (turboPort7FFD & 0x20)) return;
  turboPort7FFD = value;
  if (twoViewsOfABank(value)) {
    // The rest of the frame, and the frames until the bank leaves 0xC000,
    // run on the real memory.
    turboEnd();
    return;
  }
  turboRemap();
}

void Tarvo::turboRemap() {
  if (!turboMem) return;
  const std::array<int, 4> want = slotPages(turboPort7FFD);
  for (int s = 0; s < 4; s++) {
    int& held = turboSlotPage[std::size_t(s)];
    if (want[std::size_t(s)] == held) continue;
    u8* slot = turboMem->data() + s * kPageSize16k;
    if (held >= kROMPages) std::copy(slot, slot + kPageSize16k, turboPages[std::size_t(held)].begin());
    const MemoryPage16k& page = turboPages[std::size_t(want[std::size_t(s)])];
    std::copy(page.begin(), page.end(), slot);
    held = want[std::size_t(s)];
  }
}

void Tarvo::turboSyncToReal() {
  if (!turboMem) return;
  for (int s = 0; s < 4; s++) {
    const int held = turboSlotPage[std::size_t(s)];
    if (held < kROMPages) continue;
    const u8* slot = turboMem->data() + s * kPageSize16k;
    std::copy(slot, slot + kPageSize16k, turboPages[std::size_t(held)].begin());
  }
  // The paging first: a move of the screen bank swaps the shadow with the
  // banks, which the copy below then overwrites.
  memory.SetPaging(turboPort7FFD);
  for (int b = 0; b < 8; b++) memory.ram[std::size_t(b)] = turboPages[std::size_t(kROMPages + b)];
  const MemoryPage16k& shown = memory.ram[std::size_t(memory.screenBank() & 7)];
  std::copy(shown.begin(), shown.begin() + kScreenBitmapSize, screen.bitmap.begin());
  std::copy(shown.begin() + kScreenBitmapSize, shown.begin() + kScreenSize, screen.attributes.begin());
}

void Tarvo::turboEnd() {
  turboSyncToReal();
  cpu.FastMem = nullptr;
  cpu.FastPort = nullptr;
  cpu.FastPortReadIn = {};
  cpu.FastPortWriteOut = {};
  cpu.ContendedMemDelay = savedMemDelay_;
  cpu.ContendedIODelay = savedIODelay_;
  cpu.DelayTable = savedDelayTable_;
  turboMem.reset();
  turboPorts.reset();
  turboActive = false;
}

}  // namespace tarvo
