/*
 * Routes each processor access to the store behind it. Reads and writes first offer the address to
 * the Layer 2 hooks, then look up its 8 KB slot in `nextSlots`, and from there reach main RAM,
 * extra RAM, ROM or the alternative ROM. The legacy paging ports and register 0x8E act on the same
 * table by rewriting slots 6 and 7. Configuration mode and the physical address space reach these
 * stores through address maps of their own, so a byte written one way can show up in another.
 */
#include "app/next/memory_map.hpp"

namespace tarvo {

namespace {

constexpr u32 kScratchBytes = 4 * kPageSize16k;
constexpr u32 kExtraBytes = (kNextRAMTop - kNextRAMPages) * kNextPage;
constexpr u32 kHighBytes = 0x200000;

// The separate physical store standing for RAM pages 10, 11, 14 and 15: its
// index, or -1 for another page.
int shadowIndex(int page) {
  switch (page) {
    case 10: return 0;
    case 11: return 1;
    case 14: return 2;
    case 15: return 3;
    default: return -1;
  }
}

u8 storeRead(const std::vector<u8>& store, u32 offset) { return store.empty() ? 0 : store[offset]; }

// The first write sizes the whole store, zero-filled, so later offsets need no growth. The offset
// is not checked and must be below size.
void storeWrite(std::vector<u8>& store, u32 size, u32 offset, u8 value) {
  if (store.empty()) store.assign(size, 0);
  store[offset] = value;
}

}  // namespace

u8 NextMemory::pageRead(int page, int offset) const {
  // Two 8 KB pages share a 16 KB bank: page 5 at offset 0x10 is ram[2][0x2010].
  if (page < kNextRAMPages) return mem_.ram[page >> 1][(page & 1) * kNextPage + offset];
  if (page < kNextRAMTop) {
    const u32 at = static_cast<u32>(page - kNextRAMPages) * kNextPage + static_cast<u32>(offset);
    return at < mem_.nextExtraRAM.size() ? mem_.nextExtraRAM[at] : 0;
  }
  return 0xFF;
}

void NextMemory::pageWrite(int page, int offset, u8 value) {
  if (page < kNextRAMPages) {
    mem_.ram[page >> 1][(page & 1) * kNextPage + offset] = value;
    // Bitmap and attributes both lie in the even page of the displayed bank, so only that page is
    // copied to the screen.
    if (page == mem_.screenBank() * 2) {
      if (offset < kScreenBitmapSize) {
        mem_.screen.bitmap[offset] = value;
      } else if (offset < kScreenBitmapSize + kScreenAttributeSize) {
        mem_.screen.attributes[offset - kScreenBitmapSize] = value;
      }
    }
    return;
  }
  if (page < kNextRAMTop) {
    storeWrite(mem_.nextExtraRAM, kExtraBytes, static_cast<u32>(page - kNextRAMPages) * kNextPage + offset, value);
  }
}

// Configuration reads come through here too, so they also create the store, unlike scratchRead.
u8& NextMemory::scratchByte(u32 offset) {
  if (nextCfg.scratch.empty()) nextCfg.scratch.assign(kScratchBytes, 0);
  return nextCfg.scratch[offset];
}

void NextMemory::scratchWrite(u32 offset, u8 value) { scratchByte(offset) = value; }

// Bit 5 picks scratch page 3 and wins over bit 4, which picks page 2; with neither, bit 4 of port
// 0x7FFD decides. Register value 0x20 and address 0x0123 give 0xC123.
u32 NextMemory::altROMOffset(u16 address) const {
  int page = 2 + ((mem_.port7FFD() >> 4) & 1);
  if (nextAltROM & 0x20) {
    page = 3;
  } else if (nextAltROM & 0x10) {
    page = 2;
  }
  return static_cast<u32>(page) * kPageSize16k + (address & 0x3FFF);
}

u8 NextMemory::nextROMRead(u16 address) {
  // Top bits 10 show the alternative ROM to reads; with 11 reads stay on the normal ROM and
  // writeNext fills the alternative one.
  if ((nextAltROM & 0xC0) == 0x80) return scratchRead(altROMOffset(address));
  // Nonzero bits 5-4 fix the ROM bank; zero follows the paging ports.
  const int bank = (nextAltROM >> 4) & 3 ? (nextAltROM >> 4) & 3 : mem_.romBank() & 3;
  return mem_.rom[bank][address & 0x3FFF];
}

u8 NextMemory::readNext(u16 address) {
  if (mem_.layer2AccessReadFn) {
    if (auto b = mem_.layer2AccessReadFn(address)) return *b;
  }
  const int page = mem_.nextSlots[address >> 13];
  if (page < kNextRAMPages) [[likely]]
    return mem_.ram[page >> 1][(page & 1) * kNextPage + (address & 0x1FFF)];
  if (address < 0x4000 && page >= kNextRAMTop) return nextROMRead(address);
  return pageRead(page, address & 0x1FFF);
}

void NextMemory::writeNext(u16 address, u8 value) {
  if (mem_.layer2AccessWriteFn && mem_.layer2AccessWriteFn(address, value)) return;
  const int page = mem_.nextSlots[address >> 13];
  // From 0x4000 up an absent page is left to pageWrite, which drops the byte. Below it, such a
  // page means ROM.
  if (address >= 0x4000 || page < kNextRAMTop) {
    pageWrite(page, address & 0x1FFF, value);
  } else if ((nextAltROM & 0xC0) == 0xC0) {
    scratchWrite(altROMOffset(address), value);
  }
}

// Configuration mode: register 0x04 chooses what 0x0000-0x3FFF shows.
u8 NextMemory::nextConfigRead(u16 address) {
  const int bank = nextCfg.bank;
  if (bank < 4) return mem_.rom[bank][address & 0x3FFF];
  // Must come before the scratch test: bank 4 is scratch page 0 unless a DivMMC ROM overlays its
  // lower 8 KB.
  if (bank == 4 && address < 0x2000 && !nextCfg.divROM.empty()) return nextCfg.divROM[address];
  if (bank < 8) return scratchByte(static_cast<u32>(bank - 4) * kPageSize16k + (address & 0x3FFF));
  if (bank < 16) {
    // Bank 9 at address 0x2004 gives 8 KB page 3, offset 0x6004.
    const size_t at = static_cast<size_t>(bank * 2 + (address >> 13) - 16) * kNextPage + (address & 0x1FFF);
    return at < nextCfg.divRAM.size() ? nextCfg.divRAM[at] : 0xFF;
  }
  return pageRead((bank - 16) * 2 + (address >> 13), address & 0x1FFF);
}

// Keep the choice of store in step with nextConfigRead. Here the ROM banks themselves are
// writable.
void NextMemory::nextConfigWrite(u16 address, u8 value) {
  const int bank = nextCfg.bank;
  if (bank < 4) {
    mem_.rom[bank][address & 0x3FFF] = value;
  } else if (bank == 4 && address < 0x2000 && !nextCfg.divROM.empty()) {
    nextCfg.divROM[address] = value;
  } else if (bank < 8) {
    scratchWrite(static_cast<u32>(bank - 4) * kPageSize16k + (address & 0x3FFF), value);
  } else if (bank < 16) {
    const size_t at = static_cast<size_t>(bank * 2 + (address >> 13) - 16) * kNextPage + (address & 0x1FFF);
    if (at < nextCfg.divRAM.size()) nextCfg.divRAM[at] = value;
  } else {
    pageWrite((bank - 16) * 2 + (address >> 13), address & 0x1FFF, value);
  }
}

void NextMemory::repointTopSlots() {
  // The 0xDFFD value supplies bank bits 3-6: value 1 with bank 3 gives bank 11, pages 22 and 23.
  const int b = ((mem_.nextLegacyPortDFFD << 3) & 0x7F) | (mem_.nextLegacyBank7FFD & 7);
  mem_.nextSlots[6] = static_cast<u8>(2 * b);
  mem_.nextSlots[7] = static_cast<u8>(2 * b + 1);
}

// Both hooks read the recorded fields, so the memory must store the new value before calling them.
void NextMemory::legacyBank7FFD(u8 /*value: recorded by the memory*/) { repointTopSlots(); }
void NextMemory::legacyPortDFFD(u8 /*value: recorded by the memory*/) { repointTopSlots(); }

void NextMemory::reg8EWrite(u8 v) {
  const u8 r = mem_.port7FFD();
  const u8 s = mem_.port1FFD();
  const bool locked = mem_.pagingLocked();
  // The lock is lifted so that the register works on locked paging, and put back afterwards.
  mem_.SetPagingLocked(false);
  // Bit 3 lets bits 6-4 replace the RAM bank. From all-zero ports, 0xB9 gives a = 3, b = 0x13 and
  // 0xDFFD value 1, so the top slots get pages 22 and 23.
  const u8 a = v & 8 ? static_cast<u8>((r & 0xF8) | ((v >> 4) & 7)) : r;
  const u8 b = v & 4 ? a : static_cast<u8>(((v & 1) << 4) | (a & 0xEF));
  // Bit 5 is the paging lock, so it is masked here and restored only in the latch.
  mem_.SetPaging(b & 0xDF);
  mem_.SetPort7FFDLatch(b);
  const u8 c = static_cast<u8>((s & 0xFE) | ((v >> 2) & 1));
  const u8 d = static_cast<u8>((v & 2) << 1);
  // With bit 2 set, bits 1-0 become the special mode's layout in 0x1FFD bits 2-1; otherwise bit 1
  // is the high ROM bit.
  mem_.SetPlus3Paging(v & 4 ? static_cast<u8>((c & 0xF9) | d | ((v & 1) << 1)) : static_cast<u8>((c & 0xFB) | d));
  mem_.SetPagingLocked(locked);
  if (v & 8) {
    mem_.nextLegacyPortDFFD = static_cast<u8>((mem_.nextLegacyPortDFFD & 0xFE) | (v >> 7));
    mem_.nextLegacyBank7FFD = b;
    repointTopSlots();
  }
}

u8 NextMemory::reg8ERead() const {
  const u8 r = mem_.port7FFD();
  const u8 s = mem_.port1FFD();
  // Bit 3 always reads 1. Port values 0x13 and 0 with 0xDFFD value 1 read back as 0xB9.
  const u8 x = static_cast<u8>(((mem_.nextLegacyPortDFFD << 7) & 0xFF) | ((r << 4) & 0x70) | ((s & 1) << 2) | 8);
  if (s & 1) return static_cast<u8>(x | ((s >> 1) & 3));
  return static_cast<u8>(x | ((r >> 4) & 1) | ((s & 4) >> 1));
}

u8 NextMemory::nextPhysRead(u32 x) const {
  // Issues 2 and 4 wrap at 2 MB, so 0x280000 becomes 0x080000; others, unset included, wrap at 4
  // MB.
  x &= nextPhys.issue == 2 || nextPhys.issue == 4 ? 0x1FFFFF : 0x3FFFFF;
  if (x < 0x10000) return mem_.rom[x >> 14][x & 0x3FFF];
  if (x < 0x12000 && !nextCfg.divROM.empty()) return nextCfg.divROM[x - 0x10000];
  if (x < 0x20000) return scratchRead(x - 0x10000);
  if (x < 0x40000) return x - 0x20000 < nextCfg.divRAM.size() ? nextCfg.divRAM[x - 0x20000] : 0xFF;
  if (x < 0x200000) {
    const int page = static_cast<int>((x - 0x40000) >> 13);
    const int offset = static_cast<int>(x & 0x1FFF);
    // Address 0x5C005 is page 14, kept at shadow offset 0x4005 apart from the processor's page 14.
    if (const int s = shadowIndex(page); s >= 0) return storeRead(nextPhys.shadow, s * kNextPage + offset);
    return pageRead(page, offset);
  }
  return storeRead(nextPhys.high, x - 0x200000);
}

void NextMemory::nextPhysWrite(u32 x, u8 value) {
  x &= nextPhys.issue == 2 || nextPhys.issue == 4 ? 0x1FFFFF : 0x3FFFFF;
  if (x < 0x10000) {
    mem_.rom[x >> 14][x & 0x3FFF] = value;
  } else if (x < 0x12000 && !nextCfg.divROM.empty()) {
    nextCfg.divROM[x - 0x10000] = value;
  } else if (x < 0x20000) {
    scratchWrite(x - 0x10000, value);
  } else if (x < 0x40000) {
    if (x - 0x20000 < nextCfg.divRAM.size()) nextCfg.divRAM[x - 0x20000] = value;
  } else if (x < 0x200000) {
    const int page = static_cast<int>((x - 0x40000) >> 13);
    const int offset = static_cast<int>(x & 0x1FFF);
    if (const int s = shadowIndex(page); s >= 0) {
      storeWrite(nextPhys.shadow, 4 * kNextPage, static_cast<u32>(s * kNextPage + offset), value);
    } else {
      pageWrite(page, offset, value);
    }
  } else {
    // Reached only with the 4 MB mask.
    storeWrite(nextPhys.high, kHighBytes, x - 0x200000, value);
  }
}

Result<void> NextMemory::SetNextIssue(i64 n) {
  // Checked before narrowing to int; a refused value leaves the issue unchanged.
  if (n != 2 && n != 4 && n != 5) return Failf("-next-issue: {} is not a board issue Tarvo knows: use 2, 4 or 5", n);
  nextPhys.issue = static_cast<int>(n);
  return {};
}

}  // namespace tarvo
