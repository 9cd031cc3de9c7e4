// SpectrumMemory: a machine's whole memory and its paging.
//
// Four 16 KB ROM banks, eight 16 KB RAM banks, the paging of the 48K, the
// 128K/+2 (port 0x7FFD) and the +2A/+3 (port 0x1FFD, normal and special
// modes), the TS2068 extension ROM, and the flags and hooks through which the
// Next's memory is served. It is the processor's z80::MemoryInterface.
//
// It keeps the screen shadow equal to the first 6,912 bytes of the bank the
// ULA displays: reads of that area come from the shadow and writes go to both,
// so the renderers never resolve paging.
//
// HOWTO:
//   SpectrumScreen screen;
//   auto mem = std::make_unique<SpectrumMemory>(screen);   // 48K layout, no ROM
//   mem->LoadROM(romImage);                                  // 16/32/64 KB sets the model
//   mem->SetPaging(0x08);                                    // 128K: show bank 7
//
// Fast path: every paging change rebuilds a table of 256-byte pages, so a
// plain Read is one table index and one load, a Write two stores. Devices that
// must see every access (Next boot ROM, Multiface, DivMMC, the Next MMU) move
// the memory to a slower path while they are switched on.
//
// Ownership and threading: the screen must outlive the memory. The object is
// neither copyable nor movable (its page table points into itself). It is used
// only on the thread that runs the machine's frames.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/machine/devices.hpp"
#include "app/machine/screen.hpp"
#include "base/callback.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "z80/paged_memory.hpp"

namespace tarvo {

inline constexpr int kPageSize16k = 16384;
using MemoryPage16k = std::array<u8, kPageSize16k>;

// One memory space of the memory tools (hotSpaces).
struct hotSpace {
  int Page = -1;
};

class SpectrumMemory final : public z80::PagedMemory {
 public:
  // A new memory: all zero, the 48K layout (ROM 0, RAM banks 5, 2, 0), screen
  // bank 5, no model flag set.
  explicit SpectrumMemory(SpectrumScreen& screen);
  SpectrumMemory(const SpectrumMemory&) = delete;
  SpectrumMemory& operator=(const SpectrumMemory&) = delete;

  // The processor's accesses are PagedMemory's Read and Write (contention is
  // charged by the processor before it calls them; writes to ROM are ignored).

  // Writes bytes one by one through Write from address upward; stops after
  // 0xFFFF (the rest is dropped).
  void Load(u16 address, std::span<const u8> bytes);

  // Installs a ROM image by its size: 16 KB is bank 0 of a 48K-class machine,
  // 32 KB banks 0-1 of a 128K, 64 KB banks 0-3 of a +3-class machine. Clears
  // the Next flag; any other size changes nothing else. The TS2068 flag is
  // left alone.
  void LoadROM(std::span<const u8> image);
  // Replaces one 16 KB ROM bank. Fails with "ROM bank must be 0-3, got %d" or
  // "ROM bank must be 16384 bytes, got %d" and then changes nothing.
  [[nodiscard]] Result<void> SetROMBank(int bank, std::span<const u8> bytes);

  // Port 0x7FFD: bits 0-2 the RAM bank at 0xC000, bit 3 the screen bank (7 or
  // 5), bit 4 the ROM, bit 5 locks paging until resetPaging. Ignored unless
  // 128K class and unlocked.
  void SetPaging(u8 value);
  // Port 0x1FFD: bit 0 special RAM paging with the mode in bits 1-2, else bit
  // 2 the high ROM bit. Ignored unless +3 class and unlocked.
  void SetPlus3Paging(u8 value);
  // Moves the screen shadow to bank (7, or 5 for any other value): the shadow
  // is copied back into the old bank, then filled from the new one.
  void updateScreenBank(u8 bank);
  // Unlocks paging and restores ROM 0, banks 5/2/0, screen bank 5, normal
  // paging, zero paging-port values and the TS2068 paging flags.
  void resetPaging();
  // Snapshot restore: stores the paging fields as given, with no paging
  // operation and no lock test, then places the RAM banks at 0x4000, 0x8000
  // and 0xC000 by specialMode (0: 5, 2, ramBankTop; 1: 5, 6, 7; 2: 5, 6, 3;
  // 3: 7, 6, 3; above 3: the banks at 0x4000 and 0x8000 unchanged). The
  // screen shadow is not moved and the special-paging switch is kept.
  void restorePaging(u8 romBank, u8 ramBankTop, u8 screenBank, bool pagingLocked, u8 port7FFD, u8 port1FFD,
                     u8 specialMode);

  // Model flags. LoadROM sets is128K and isPlus3; SetTS2068(true) clears both.
  void SetTS2068(bool on);
  // Sets the 128K and +3 flags as a snapshot records them; the banks stay.
  void SetModelFlags(bool is128K, bool isPlus3);
  void SetNext(bool on);
  bool is128K() const { return is128K_; }
  bool isPlus3() const { return isPlus3_; }
  bool isTS2068() const { return isTS2068_; }
  bool isNext() const { return isNext_; }

  // TS2068 paging: the extension ROM covers 0x0000-0x1FFF while both are set.
  void SetTS2068HSRChunk0(bool on);
  void SetTS2068ExRomSelect(bool on);
  bool ts2068HSRChunk0() const { return ts2068HSRChunk0_; }
  bool ts2068ExRomSelect() const { return ts2068ExRomSelect_; }

  // Paging state, as last set.
  u8 romBank() const { return romBank_; }
  u8 ramBankLow() const { return ramBankLow_; }
  u8 ramBankHigh() const { return ramBankHigh_; }
  u8 ramBankTop() const { return ramBankTop_; }
  u8 screenBank() const { return screenBank_; }
  bool pagingLocked() const { return pagingLocked_; }
  bool specialPaging() const { return specialPaging_; }
  u8 specialMode() const { return specialMode_; }
  u8 port7FFD() const { return port7FFD_; }
  u8 port1FFD() const { return port1FFD_; }
  // The Next's register 0x8E pages with the lock lifted and records the
  // 0x7FFD value itself.
  void SetPagingLocked(bool on) { pagingLocked_ = on; }
  void SetPort7FFDLatch(u8 value) { port7FFD_ = value; }
  // The 16 KB slots (bit n for 0x4000 * n) whose paged RAM the ULA or gate
  // array contends: banks 1, 3, 5 and 7 on the 48K and 128K class, 4 to 7 on
  // the +2A/+3 class; 0x4000-0x7FFF on the Next. Kept with the page table.
  u8 contendedSlots() const { return contendedSlots_; }
  // Where the mask lives, for the processor's delay table (valid for the
  // memory's life).
  const u8* contendedSlotsData() const { return &contendedSlots_; }

  // Next: the boot ROM (up to 8 KB, zero-padded) mapped over 0x0000-0x3FFF
  // until switched off; loading it also starts the Next's configuration mode.
  void SetBootROM(std::span<const u8> bytes);
  void SetBootROMEnabled(bool on);
  // The boot ROM taken away: neither loaded nor enabled.
  void UnloadBootROM();
  bool bootROMLoaded() const { return bootROMLoaded_; }
  bool bootROMEnabled() const { return bootROMEnabled_; }
  // Next: the Multiface memory over 0x0000-0x3FFF, served by the Next hooks.
  void SetMultifacePaged(bool on);
  bool mfPaged() const { return mfPaged_; }
  // The Next's memory devices; null (the default) off the Next. Must outlive
  // the memory or be removed first.
  void SetNextHooks(NextMemoryHooks* hooks);
  // The DivMMC memory, asked about addresses below 0x4000 only (its overlay
  // and its entry addresses lie there): the read hook answers (byte) or
  // nothing, the write hook true when it handled the write. Empty callbacks
  // remove them.
  void SetDivMMCHooks(Callback<std::optional<u8>(u16)> read, Callback<bool(u16, u8)> write);
  // The Next's handling of the legacy paging ports; nothing on other models.
  void SetNextLegacyBank7FFD(u8 value);
  void SetNextLegacyPortDFFD(u8 value);

  // page_access.cpp: RAM by page number, whatever the paging maps in, and
  // the CPU's 64K without losing bytes to ROM. Every check runs before the
  // first byte is written.
  struct PageSpan {
    int kind = 0;  // 0 no pages (48K, TS2068), 1 16 KB banks, 2 Next 8 KB pages
    int pageSize = 0;
    int pageCount = 0;
    i64 position = 0;   // page * pageSize + offset
    i64 remaining = 0;  // bytes from position to the end of the last page
  };
  // Fails with "this model has no paged memory: ...", "there is no bank 8:
  // they are 0 to 7" or "an address in a bank is 0 to 0x3FFF, not 0x%X".
  [[nodiscard]] Result<PageSpan> pageSpan(int page, int offset) const;
  // count bytes (at most to the end of the last page) from page:offset.
  [[nodiscard]] Result<std::vector<u8>> PeekPage(int page, int offset, int count) const;
  // pageSpan's error, or "%d bytes from there would pass the last %s, %X, by %s".
  [[nodiscard]] Result<void> checkPokePage(int page, int offset, int count) const;
  [[nodiscard]] Result<void> PokePage(int page, int offset, std::span<const u8> bytes);
  // "bank 5", or "banks 5 to 6": the pages a write of count bytes touches.
  [[nodiscard]] std::string pageSpanWords(int page, int offset, int count) const;
  // Whether a CPU write to address reaches RAM with the current paging.
  [[nodiscard]] bool writableAt(u16 address) const;
  // The first address in [start, start + count) (not past 0xFFFF) a write
  // cannot reach, tested once per 8 KB block.
  [[nodiscard]] std::optional<u16> firstUnwritable(int start, int count) const;
  // "%d bytes at 0x%04X would pass the top of the 64K address space by %d
  // bytes", or "0x%04X is ROM, or no RAM is paged in there, ...".
  [[nodiscard]] Result<void> checkPokeMap(int address, int count) const;
  [[nodiscard]] Result<void> PokeMap(int address, std::span<const u8> bytes);
  // The bytes the CPU reads from address on, cut at 0xFFFF.
  [[nodiscard]] std::vector<u8> PeekMap(int address, int count);
  // hot_memory.cpp: the spaces of the memory tools. Page -1 is the CPU's 64K
  // as paged in now; 0 and up one RAM bank (16 KB, 128K class) or page (8 KB,
  // Next) by itself. An offset in the CPU space is the CPU address.
  // The spaces in picker order: the CPU space, then banks 0-7 or pages 0-223.
  [[nodiscard]] std::vector<hotSpace> hotSpaces() const;
  // 65,536 for the CPU space, else the size of one bank or page.
  [[nodiscard]] int hotSize(int page) const;
  // "CPU address space (64K, as paged in now)", or e.g.
  // "Bank 5 (16K): at 0x4000, screen".
  [[nodiscard]] std::string hotName(int page) const;
  // The CPU addresses where the bank or page is mapped now, lowest slot first.
  [[nodiscard]] std::vector<u16> pageMappedAt(int page) const;
  // count bytes (cut at the space's end) from offset; none for a bad offset.
  [[nodiscard]] std::vector<u8> hotRead(int page, int offset, int count);
  // One byte into the space: PokeMap's refusal, or "0x%X is outside the space".
  [[nodiscard]] Result<void> hotWrite(int page, int offset, u8 value);

  // The Next's extra RAM (pages 16-223), made on the first write to it.
  std::vector<u8> nextExtraRAM;

  // Banks. The screen bank's first 6,912 bytes are authoritative in the
  // shadow: write them through Write, not here.
  std::array<MemoryPage16k, 4> rom{};
  std::array<MemoryPage16k, 8> ram{};
  std::array<u8, 8192> ts2068ExtROM{};
  std::array<u8, 8192> bootROM{};

  // Next state kept here for the Next's own code.
  std::array<u8, 8> nextSlots{0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};
  // The Layer 2 mapping of port 0x123B: the read answers (byte) or nothing,
  // the write true when it took the byte.
  Callback<std::optional<u8>(u16)> layer2AccessReadFn;
  Callback<bool(u16, u8)> layer2AccessWriteFn;
  u8 nextLegacyBank7FFD = 0;
  u8 nextLegacyPortDFFD = 0;

  SpectrumScreen& screen;

  // The page table again from the paging state, after a saved state was
  // restored into the fields (state_records.hpp).
  void RebuildPages() { rebuild(); }

 private:
  friend constexpr auto StateRecord(const SpectrumMemory*);

  u8 readSlow(u16 address) override;
  void writeSlow(u16 address, u8 value) override;
  // Rebuilds the page table from the paging state and the model flags.
  void rebuild();
  void rebuildPages();
  // Maps the 16 KB slot to RAM bank, through the shadow when showShadow.
  void mapRAM(int slot, int bank, bool showShadow);
  void mapROM(int slot, const u8* bytes);

  std::array<u8, kPageBytes> sink_{};  // takes writes to ROM
  bool nextPlain_ = false;             // a Next with its hooks and no boot ROM, Multiface or DivMMC overlay
  u8 contendedSlots_ = 0;

  u8 romBank_ = 0;
  u8 ramBankLow_ = 5, ramBankHigh_ = 2, ramBankTop_ = 0;
  bool pagingLocked_ = false;
  u8 screenBank_ = 5;
  bool is128K_ = false, isPlus3_ = false, isTS2068_ = false, isNext_ = false;
  u8 specialMode_ = 0;
  bool specialPaging_ = false;
  u8 port7FFD_ = 0, port1FFD_ = 0;
  bool ts2068HSRChunk0_ = false, ts2068ExRomSelect_ = false;
  bool bootROMLoaded_ = false, bootROMEnabled_ = false;
  bool mfPaged_ = false;
  NextMemoryHooks* nextHooks_ = nullptr;
  Callback<std::optional<u8>(u16)> divMMCReadFn_;
  Callback<bool(u16, u8)> divMMCWriteFn_;
};

}  // namespace tarvo
