// The Next's memory behind SpectrumMemory: the eight 8 KB MMU slots over main
// RAM (pages 0-15), extra RAM (16-223) and ROM, the Multiface's memory, the
// firmware's configuration mode, the alternative ROM of register 0x8C, the
// legacy paging ports, register 0x8E and the 24-bit physical address space.
//
// HOWTO:
//   NextMemory nm(memory);
//   memory.SetNextHooks(&nm);            // a Next's accesses now pass here
//   nm.physWrite(0x040000, 1);           // page 0 of RAM
//
// Page numbers: 0-15 the 128 KB RAM, 16-223 the extra RAM (reads 0 until it
// is first written), 224-255 absent (0xFF) except in slots 0 and 1, where they
// mean ROM. The scratch store holds four 16 KB pages: 0 the configuration
// page, 1 the Multiface (ROM half, RAM half), 2 and 3 the alternative ROMs.
// The large stores are made on the first write that needs them.
//
// Ownership: the memory must outlive this object. Used only on the thread that
// runs the machine's frames.
#pragma once

#include <span>
#include <vector>

#include "app/machine/devices.hpp"
#include "app/machine/memory.hpp"
#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

inline constexpr int kNextPage = 8192;
inline constexpr int kNextRAMPages = 16;
inline constexpr int kNextRAMTop = 224;  // first absent page

// The physical space beyond the processor's RAM.
struct nextPhysical {
  int issue = 0;           // board issue; 0 unset
  std::vector<u8> high;    // 0x200000-0x3FFFFF
  std::vector<u8> shadow;  // four 8 KB pages standing for RAM pages 10, 11, 14, 15
};

struct nextConfigState {
  bool active = false;  // configuration mode
  u8 bank = 0;          // register 0x04
  int machineType = 0;  // chosen through register 0x03
  std::vector<u8> scratch;
  std::span<u8> divROM, divRAM;  // views of the DivMMC's memory, empty when none
};

class NextMemory final : public NextMemoryHooks {
 public:
  explicit NextMemory(SpectrumMemory& memory) : mem_(memory) {}

  // The hooks of SpectrumMemory.
  u8 multifaceRead(u16 address) override { return scratchRead(kPageSize16k + address); }
  void multifaceWrite(u16 address, u8 value) override { scratchWrite(kPageSize16k + address, value); }
  bool configMode() override { return nextCfg.active; }
  u8 nextConfigRead(u16 address) override;
  void nextConfigWrite(u16 address, u8 value) override;
  u8 readNext(u16 address) override;
  void writeNext(u16 address, u8 value) override;
  void legacyBank7FFD(u8 value) override;
  void legacyPortDFFD(u8 value) override;
  void startConfigMode() override { nextCfg.active = true; }

  // ROM read below 0x4000 for a slot page of 224 or more, through 0x8C.
  u8 nextROMRead(u16 address);
  // Register 0x8C.
  void setAltROM(u8 value) { nextAltROM = value; }
  // Register 0x8E.
  void reg8EWrite(u8 value);
  [[nodiscard]] u8 reg8ERead() const;

  // 24-bit physical access, masked by the board issue.
  [[nodiscard]] u8 nextPhysRead(u32 address) const;
  void nextPhysWrite(u32 address, u8 value);
  // The -next-issue option: 2, 4 or 5; else "-next-issue: %d is not a board
  // issue Tarvo knows: use 2, 4 or 5".
  [[nodiscard]] Result<void> SetNextIssue(i64 n);

  // An 8 KB RAM page (0-223) at offset; 0 for a page not made yet, 0xFF
  // from page 224.
  [[nodiscard]] u8 pageRead(int page, int offset) const;
  // Writes a RAM page, making extra RAM on demand; nothing from page 224.
  // The screen shadow follows the displayed bank.
  void pageWrite(int page, int offset, u8 value);

  nextPhysical nextPhys;
  nextConfigState nextCfg;
  u8 nextAltROM = 0;

 private:
  u8 scratchRead(u32 offset) const { return nextCfg.scratch.empty() ? 0 : nextCfg.scratch[offset]; }
  void scratchWrite(u32 offset, u8 value);
  u8& scratchByte(u32 offset);
  // Slots 6 and 7 from the recorded 0x7FFD bank and 0xDFFD value.
  void repointTopSlots();
  // The alternative ROM's scratch offset for address, by register 0x8C.
  u32 altROMOffset(u16 address) const;

  SpectrumMemory& mem_;
};

}  // namespace tarvo
