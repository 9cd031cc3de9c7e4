// DivMMC: the mass-storage interface. An 8 KB ROM and sixteen 8 KB RAM pages
// laid over 0x0000-0x3FFF by the control port 0xE3 (CONMEM) or by automatic
// paging on opcode fetches at its entry addresses, and the SPI link to two SD
// card slots through ports 0xE7 and 0xEB.
//
// HOWTO:
//   auto card = openSDCardImage(path, false);
//   DivMMC& d = EnableDivMMC(m, std::move(card->image), *card->Size(path), romBytes);
//   d.sd->wr.WriteProtected = card->writeProtected;
//   m.RunFrame();   // ports, memory hooks and fetch reports now reach d
//
// Ownership and threading: the machine owns its DivMMC (slot divMMC); the
// DivMMC owns its cards. The memory, the port decoder and the processor point
// at it. Everything runs on the thread that runs the machine's frames; the
// second card is put in or taken out from another thread only under the
// machine's lock.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/card/sdcard.hpp"
#include "app/machine/devices.hpp"
#include "app/machine/program_name.hpp"
#include "base/callback.hpp"
#include "base/types.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

class SpectrumMemory;
class Tarvo;

inline constexpr size_t kDivMMCROMSize = 8192;
inline constexpr size_t kDivMMCRAMPages = 16;
inline constexpr u8 kDivEntry0 = 0x83, kDivValid0 = 0x01, kDivTiming0 = 0x00, kDivEntry1 = 0xCD;

// The slot-2 card as the machine records it.
struct secondCard {
  std::string path;
  bool protected_ = false;
};

// One slot's card as the program-name search sees it: the +3DOS sightings
// and the image, looked up in the slot at each call.
class SlotProgramCard final : public ProgramCard, public nextcard::ImageReader {
 public:
  SlotProgramCard(class DivMMC& div, int slot) : div_(div), slot_(slot) {}
  std::vector<u64> TakeProgramAt() override;
  nextcard::ImageReader& Image() override { return *this; }
  [[nodiscard]] Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override;
  [[nodiscard]] u64 Size() const override;
  // The card in the slot, or null.
  [[nodiscard]] SDCard* card() const;

 private:
  class DivMMC& div_;
  int slot_;
};

class DivMMC final : public DivMMCPorts {
 public:
  explicit DivMMC(std::unique_ptr<SDCard> card);

  // Ports.
  std::optional<u8> ReadControl() override;
  u8 ReadData() override;
  void WriteControl(u8 value) override;
  void WriteCS(u8 value) override;
  void WriteData(u8 value) override;

  // Memory hooks. The memory asks them below 0x4000 only, so a delayed
  // paging change takes effect at the next access there or at the next
  // fetch report, whichever comes first: the overlay looks the same.
  std::optional<u8> MemRead(u16 address);
  bool MemWrite(u16 address, u8 value);
  // The opcode-fetch report.
  void OnM1(u16 address, u8 opcode, std::string_view kind);
  void SetAutomapEnabled(bool on);
  // The four entry bytes to their defaults.
  void resetEntries();
  // The ROM and the sixteen RAM pages as one 139,264-byte area.
  std::span<u8> romArea() { return {bootROM.data(), kDivMMCROMSize}; }
  std::span<u8> ramArea() { return {bootROM.data() + kDivMMCROMSize, kDivMMCRAMPages * kDivMMCROMSize}; }
  [[nodiscard]] u8 sramPage() const { return ctrl & 0x0F; }
  [[nodiscard]] u8* sram(int page) { return bootROM.data() + kDivMMCROMSize * (1 + page); }

  u8 ctrl = 0;
  bool paged = false;
  // The ROM followed directly by RAM pages 0-15.
  std::array<u8, kDivMMCROMSize*(1 + kDivMMCRAMPages)> bootROM{};
  std::unique_ptr<SDCard> sd;
  std::unique_ptr<SDCard> sd2;
  bool second = false;
  bool automapEnabled = false;
  u8 entry0 = kDivEntry0, valid0 = kDivValid0, timing0 = kDivTiming0, entry1 = kDivEntry1;
  Callback<bool()> rom3Fn;
  int pending = 0;  // 0 none, 1 page in, 2 page out
  u16 fetchPC = 0;
  // The address of the opcode the processor is fetching.
  Callback<u16()> pcFn;
  bool controlReadable = false;
  bool Debug = false;
  // The card in slot 2 as the machine records it.
  secondCard card2;
  // The memory, to hold fetch reports back while the Multiface is paged in.
  const SpectrumMemory* memory = nullptr;
  // The two slots for the program-name search (Tarvo::programCards).
  SlotProgramCard programSlot1{*this, 1}, programSlot2{*this, 2};

  // The processor's fetch report, passed on unless the Multiface is in.
  void m1FromCPU(u16 address, u8 opcode, std::string_view kind);

 private:
  bool rom3() const { return !rom3Fn || rom3Fn(); }
  void settle(u16 address);
  void instantEntry(u16 address);
  void setPaged(bool on, u16 address);
  void applyPending();
};

// Gives the machine a DivMMC with the slot-1 card over image (size bytes) and
// the ROM (at most 8 KB used), replacing any earlier one: ports, memory hooks,
// the fetch report and the program counter, and on a Next its wiring.
DivMMC& EnableDivMMC(Tarvo& m, std::unique_ptr<SDCardImage> image, u64 size, std::span<const u8> rom);

// Takes the machine's DivMMC away with its cards (their files are closed):
// ports, memory hooks, the fetch report and the program-name search. A Next's
// wiring must be undone first.
void DisableDivMMC(Tarvo& m);

// The machine's DivMMC, or null.
[[nodiscard]] DivMMC* DivMMCOf(Tarvo& m);

// Puts a card in slot 2 (read-only when asked); whether it is write-protected.
// Errors: "this machine has no SD card slots (a ZX Spectrum Next booting
// NextZXOS has)" and those of the open. Call under the machine's lock.
[[nodiscard]] Result<bool> InsertSecondCard(Tarvo& m, const std::string& path, bool readOnly,
                                            CardFileOpener opener = nullptr);
// Empties slot 2 (its file is closed). Call under the machine's lock.
void RemoveSecondCard(Tarvo& m);
// The path of the card in slot 2, empty when none.
[[nodiscard]] std::string SecondCardPath(Tarvo& m);

}  // namespace tarvo
