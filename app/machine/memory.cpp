/*
 * Turns the paging state into tables of 256-byte page pointers and serves the accesses that the
 * tables cannot answer alone. The setters follow one pattern: store the fields, then call rebuild,
 * which maps each 16 KB slot to ROM or RAM, gathers the contention mask and decides whether
 * accesses must take the slow path. A field changed without a rebuild leaves the processor on the
 * old mapping. The displayed bank has a second copy in the screen shadow, and the mapping, the
 * slow writes and updateScreenBank together keep the two in step.
 */
#include "app/machine/memory.hpp"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {

// RAM banks of the four 16 KB slots in +2A/+3 special paging, by mode.
constexpr u8 kSpecialBanks[4][4] = {
    {0, 1, 2, 3},
    {4, 5, 6, 7},
    {4, 5, 6, 3},
    {4, 7, 6, 3},
};

constexpr int kSlotPages = kPageSize16k / 256;  // 64 pages per 16 KB slot
// 6,144 bytes of bitmap make 24 pages and 768 of attributes make 3, so the shadow covers the first
// 27 pages of a bank.
constexpr int kBitmapPages = kScreenBitmapSize / 256;
constexpr int kAttributePages = kScreenAttributeSize / 256;

}  // namespace

// Builds the tables at once, so the memory can be read and written before a ROM or a model is set.
SpectrumMemory::SpectrumMemory(SpectrumScreen& screen) : screen(screen) { rebuild(); }

// Writes need a valid target as well, since a write stores through both tables without a test.
// Both point at sink_, which is not mapped for reading here.
void SpectrumMemory::mapROM(int slot, const u8* bytes) {
  for (int p = 0; p < kSlotPages; p++) {
    const int page = slot * kSlotPages + p;
    readPage_[page] = bytes + p * kPageBytes;
    writePage_[page] = sink_.data();
    mirrorPage_[page] = sink_.data();
  }
}

void SpectrumMemory::mapRAM(int slot, int bank, bool showShadow) {
  // Bits are only added here, so rebuild clears the mask before mapping. Bank 7 in slot 3 sets bit
  // 3 under either rule; bank 1 counts on the 128K but not on the +3 class.
  if (isPlus3_ ? bank >= 4 : (bank & 1) != 0) contendedSlots_ |= static_cast<u8>(1 << slot);
  u8* base = ram[bank].data();
  for (int p = 0; p < kSlotPages; p++) {
    const int page = slot * kSlotPages + p;
    u8* bytes = base + p * kPageBytes;
    readPage_[page] = bytes;
    writePage_[page] = bytes;
    mirrorPage_[page] = sink_.data();
    if (!showShadow || p >= kBitmapPages + kAttributePages) continue;
    // The screen area: the shadow answers reads, and writes reach both the
    // shadow and the bank.
    u8* shadow = p < kBitmapPages ? screen.bitmap.data() + p * kPageBytes
                                  : screen.attributes.data() + (p - kBitmapPages) * kPageBytes;
    // For page 25, reads and writes go to attribute offset 256 and the mirror to bank offset
    // 6,400, the same byte in both copies.
    readPage_[page] = shadow;
    writePage_[page] = shadow;
    mirrorPage_[page] = bytes;
  }
}

void SpectrumMemory::rebuild() {
  contendedSlots_ = 0;
  rebuildPages();
  // Replaces what mapRAM gathered, because on the Next the mask does not follow the banks in the
  // table.
  if (isNext_) contendedSlots_ = 0b0010;
}

// The tables are filled even when slow_ is set, since the slow path falls back on them. Special
// paging is tested first because it replaces the ROM as well.
void SpectrumMemory::rebuildPages() {
  slow_ =
      bootROMEnabled_ || mfPaged_ || bool(divMMCReadFn_) || bool(divMMCWriteFn_) || (isNext_ && nextHooks_ != nullptr);
  nextPlain_ = isNext_ && nextHooks_ != nullptr && !bootROMEnabled_ && !mfPaged_ && !divMMCReadFn_ && !divMMCWriteFn_;
  // All four slots are RAM here, so writes below 0x4000 are kept. The mode is tested against 4
  // because restorePaging stores it unchecked and it indexes kSpecialBanks.
  if (is128K_ && specialPaging_ && specialMode_ < 4) {
    for (int slot = 0; slot < 4; slot++) {
      const int bank = kSpecialBanks[specialMode_][slot];
      mapRAM(slot, bank, bank == screenBank_);
    }
    return;
  }
  if (is128K_) {
    mapROM(0, rom[romBank_ & 3].data());
    const u8 banks[3] = {ramBankLow_, ramBankHigh_, ramBankTop_};
    // A bank may be in two slots at once. With bank 5 displayed and also paged in at 0xC000, both
    // slots go through the shadow, so a write at 0xC000 is read back at 0x4000.
    for (int slot = 1; slot < 4; slot++) mapRAM(slot, banks[slot - 1] & 7, (banks[slot - 1] & 7) == screenBank_);
    return;
  }
  // 48K and TS2068: the shadow always stands for 0x4000-0x5AFF.
  mapROM(0, rom[0].data());
  if (isTS2068_ && ts2068HSRChunk0_ && ts2068ExRomSelect_) {
    // Only the read pointers of the first 32 pages change. Writes still go to the sink that mapROM
    // set, so this has to come after it.
    for (int p = 0; p < 8192 / kPageBytes; p++) readPage_[p] = ts2068ExtROM.data() + p * kPageBytes;
  }
  mapRAM(1, 5, true);
  mapRAM(2, 2, false);
  mapRAM(3, 0, false);
}

// The first device that claims the address answers: boot ROM, Multiface, DivMMC, then the Next's
// hooks, and last the page table.
u8 SpectrumMemory::readSlow(u16 address) {
  if (address < 0x4000) {
    // The mask makes the 8 KB image appear twice in the 16 KB, so 0x2005 reads byte 5.
    if (bootROMEnabled_) return bootROM[address & 0x1FFF];
    if (mfPaged_) return nextHooks_ ? nextHooks_->multifaceRead(address) : 0xFF;
  }
  if (divMMCReadFn_ && address < 0x4000) {
    // An empty answer means that DivMMC has nothing there, and the search goes on.
    if (auto b = divMMCReadFn_(address)) return *b;
  }
  if (isNext_ && nextHooks_) {
    // The common case without a call: a slot above the ROM area showing one
    // of the 16 pages of main RAM.
    const u8 page = nextSlots[address >> 13];
    // With the initial slots, 0x4123 is in slot 2, page 10, which is bank 5 at offset 0x123. A
    // Layer 2 read mapping turns the shortcut off, as it may claim the address.
    if (address >= 0x4000 && page < 16 && !layer2AccessReadFn) [[likely]]
      return ram[page >> 1][(page & 1) * 0x2000 + (address & 0x1FFF)];
    if (address < 0x4000 && nextHooks_->configMode()) return nextHooks_->nextConfigRead(address);
    return nextHooks_->readNext(address);
  }
  return readPage_[address >> 8][address & 0xFF];
}

void SpectrumMemory::writeSlow(u16 address, u8 value) {
  if (address < 0x4000) {
    if (bootROMEnabled_) return;
    if (mfPaged_) {
      // The lower 8 KB drops writes. Either way the write ends here and does not reach the memory
      // beneath.
      if (address >= 0x2000 && nextHooks_) nextHooks_->multifaceWrite(address, value);
      return;
    }
  }
  if (divMMCWriteFn_ && address < 0x4000 && divMMCWriteFn_(address, value)) return;
  if (isNext_ && nextHooks_) {
    const u8 page = nextSlots[address >> 13];
    if (address >= 0x4000 && page < 16 && !layer2AccessWriteFn) [[likely]] {
      const int offset = (page & 1) * 0x2000 + (address & 0x1FFF);
      ram[page >> 1][offset] = value;
      // The displayed bank's first 6,912 bytes are kept in the shadow too.
      if (page >> 1 == screenBank_ && offset < kScreenBitmapSize + kScreenAttributeSize) {
        // Page 10 written at 0x5800 gives offset 6,144, the first attribute. Without this copy the
        // renderers would go on showing the old byte.
        if (offset < kScreenBitmapSize)
          screen.bitmap[offset] = value;
        else
          screen.attributes[offset - kScreenBitmapSize] = value;
      }
      return;
    }
    if (address < 0x4000 && nextHooks_->configMode()) {
      nextHooks_->nextConfigWrite(address, value);
    } else {
      nextHooks_->writeNext(address, value);
    }
    return;
  }
  writePage_[address >> 8][address & 0xFF] = value;
  mirrorPage_[address >> 8][address & 0xFF] = value;
}

void SpectrumMemory::Load(u16 address, std::span<const u8> bytes) {
  // Wider than an address, so it can reach 0x10000 and stop the loop instead of wrapping to 0.
  // Four bytes at 0xFFFE write two.
  u32 a = address;
  for (u8 b : bytes) {
    if (a > 0xFFFF) break;
    Write(static_cast<u16>(a), b);
    a++;
  }
}

void SpectrumMemory::LoadROM(std::span<const u8> image) {
  isNext_ = false;
  const size_t banks = image.size() / kPageSize16k;
  // Empty images and 48 KB ones divide evenly but give 0 and 3 banks, so the count is tested too.
  // The rebuild is still needed, because the Next flag was cleared.
  if (image.size() % kPageSize16k != 0 || (banks != 1 && banks != 2 && banks != 4)) {
    rebuild();
    return;
  }
  for (size_t b = 0; b < banks; b++) std::memcpy(rom[b].data(), image.data() + b * kPageSize16k, kPageSize16k);
  is128K_ = banks >= 2;
  isPlus3_ = banks == 4;
  rebuild();
}

Result<void> SpectrumMemory::SetROMBank(int bank, std::span<const u8> bytes) {
  if (bank < 0 || bank > 3) return Failf("ROM bank must be 0-3, got {}", bank);
  if (bytes.size() != kPageSize16k) return Failf("ROM bank must be 16384 bytes, got {}", bytes.size());
  // No rebuild is needed: the page table points into this array, so the new bytes show at once.
  std::memcpy(rom[bank].data(), bytes.data(), kPageSize16k);
  return {};
}

void SpectrumMemory::SetPaging(u8 value) {
  if (!is128K_ || pagingLocked_) return;
  port7FFD_ = value;
  // The lock holds from the next write on; the rest of this one still takes effect.
  if (value & 0x20) pagingLocked_ = true;
  const u8 bank = (value & 0x08) ? 7 : 5;
  // Under special paging the value is just latched in port7FFD_, from which SetPlus3Paging takes
  // the top bank and ROM bit when normal paging returns.
  if (!specialPaging_) {
    ramBankTop_ = value & 7;
    // On the +3 class this port gives the low ROM bit and port 0x1FFD the high one: with ROM 2 in
    // place, 0x10 selects ROM 3.
    romBank_ = isPlus3_ ? static_cast<u8>((romBank_ & 2) | ((value >> 4) & 1)) : static_cast<u8>((value >> 4) & 1);
  }
  updateScreenBank(bank);
  rebuild();  // updateScreenBank rebuilds only when the screen bank moves
}

void SpectrumMemory::SetPlus3Paging(u8 value) {
  if (!isPlus3_ || pagingLocked_) return;
  port1FFD_ = value;
  if (value & 1) {
    specialPaging_ = true;
    // A value of 0x05 gives mode 2, with banks 5, 6 and 3 above 0x4000. The bank at 0x0000 has no
    // field; rebuildPages takes it from the table.
    specialMode_ = (value >> 1) & 3;
    ramBankLow_ = kSpecialBanks[specialMode_][1];
    ramBankHigh_ = kSpecialBanks[specialMode_][2];
    ramBankTop_ = kSpecialBanks[specialMode_][3];
  } else {
    specialPaging_ = false;
    specialMode_ = 0;
    ramBankLow_ = 5;
    ramBankHigh_ = 2;
    ramBankTop_ = port7FFD_ & 7;
    // A value of 0x04 with 0x10 latched from port 0x7FFD gives 2 + 1, ROM 3.
    romBank_ = static_cast<u8>(((value >> 2) & 1) * 2 + ((port7FFD_ >> 4) & 1));
  }
  rebuild();
}

void SpectrumMemory::updateScreenBank(u8 bank) {
  const u8 target = bank == 7 ? 7 : 5;
  if (target == screenBank_) return;
  // The old bank must be saved before the shadow is overwritten. On the Next it is left as it is,
  // since writeSlow stores to the bank first.
  if (!isNext_) {
    u8* old = ram[screenBank_].data();
    std::memcpy(old, screen.bitmap.data(), kScreenBitmapSize);
    std::memcpy(old + kScreenBitmapSize, screen.attributes.data(), kScreenAttributeSize);
  }
  const u8* src = ram[target].data();
  std::memcpy(screen.bitmap.data(), src, kScreenBitmapSize);
  std::memcpy(screen.attributes.data(), src + kScreenBitmapSize, kScreenAttributeSize);
  screenBank_ = target;
  rebuild();
}

void SpectrumMemory::resetPaging() {
  pagingLocked_ = false;
  specialPaging_ = false;
  specialMode_ = 0;
  port7FFD_ = 0;
  port1FFD_ = 0;
  romBank_ = 0;
  ramBankLow_ = 5;
  ramBankHigh_ = 2;
  ramBankTop_ = 0;
  ts2068HSRChunk0_ = false;
  ts2068ExRomSelect_ = false;
  updateScreenBank(5);
  // Needed even after updateScreenBank, which returns early when bank 5 was already displayed.
  rebuild();
}

void SpectrumMemory::restorePaging(u8 romBank, u8 ramBankTop, u8 screenBank, bool pagingLocked, u8 port7FFD,
                                   u8 port1FFD, u8 specialMode) {
  romBank_ = romBank;
  ramBankTop_ = ramBankTop;
  // Set without copying, so the caller must see to it that the shadow holds this bank's picture.
  screenBank_ = screenBank;
  pagingLocked_ = pagingLocked;
  port7FFD_ = port7FFD;
  port1FFD_ = port1FFD;
  specialMode_ = specialMode;
  if (specialMode < 4) {
    // Mode 0 gives 5 and 2, the normal layout, and not the 1 and 2 of the special table's first
    // row.
    ramBankLow_ = specialMode == 3 ? 7 : 5;
    ramBankHigh_ = specialMode == 0 ? 2 : 6;
    if (specialMode == 1) ramBankTop_ = 7;
    if (specialMode >= 2) ramBankTop_ = 3;
  }
  rebuild();
}

void SpectrumMemory::SetModelFlags(bool is128K, bool isPlus3) {
  is128K_ = is128K;
  isPlus3_ = isPlus3;
  rebuild();
}

void SpectrumMemory::SetTS2068(bool on) {
  isTS2068_ = on;
  // Clearing both leads rebuildPages to the 48K branch, where the extension ROM is mapped.
  // Switching the TS2068 off does not bring them back.
  if (on) is128K_ = isPlus3_ = false;
  rebuild();
}

void SpectrumMemory::SetNext(bool on) {
  isNext_ = on;
  rebuild();
}

void SpectrumMemory::SetTS2068HSRChunk0(bool on) {
  ts2068HSRChunk0_ = on;
  rebuild();
}

void SpectrumMemory::SetTS2068ExRomSelect(bool on) {
  ts2068ExRomSelect_ = on;
  rebuild();
}

void SpectrumMemory::SetBootROM(std::span<const u8> bytes) {
  // Cleared first, so a shorter image leaves no bytes of the previous one behind; a longer image
  // is cut at 8 KB.
  bootROM.fill(0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), bootROM.size()), bootROM.begin());
  bootROMLoaded_ = true;
  bootROMEnabled_ = true;
  if (nextHooks_) nextHooks_->startConfigMode();
  rebuild();
}

void SpectrumMemory::UnloadBootROM() {
  bootROMLoaded_ = false;
  bootROMEnabled_ = false;
  rebuild();
}

void SpectrumMemory::SetBootROMEnabled(bool on) {
  bootROMEnabled_ = on;
  rebuild();
}

void SpectrumMemory::SetMultifacePaged(bool on) {
  mfPaged_ = on;
  rebuild();
}

void SpectrumMemory::SetNextHooks(NextMemoryHooks* hooks) {
  nextHooks_ = hooks;
  rebuild();
}

void SpectrumMemory::SetDivMMCHooks(Callback<std::optional<u8>(u16)> read, Callback<bool(u16, u8)> write) {
  // Empty callbacks test as false in rebuildPages, so removing the hooks also lets the memory
  // leave the slow path.
  divMMCReadFn_ = read;
  divMMCWriteFn_ = write;
  rebuild();
}

void SpectrumMemory::SetNextLegacyBank7FFD(u8 value) {
  if (!isNext_) return;
  // Recorded even when no hooks are installed. The page table is not touched here, as acting on
  // the value is left to the hooks.
  nextLegacyBank7FFD = value;
  if (nextHooks_) nextHooks_->legacyBank7FFD(value);
}

void SpectrumMemory::SetNextLegacyPortDFFD(u8 value) {
  if (!isNext_) return;
  nextLegacyPortDFFD = value;
  if (nextHooks_) nextHooks_->legacyPortDFFD(value);
}

}  // namespace tarvo
