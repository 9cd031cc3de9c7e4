// The machine adapter: registers and memory through the debug engine's
// view, ports, snapshots, and the banks and slots of DZRP.
#include "app/remote/adapter.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/debugger/debugger.hpp"
#include "app/snapshot/own.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {
namespace {

// Size of a DZRP bank. The RAM pages in mem.ram are twice this, so a bank is one half of a page.
constexpr size_t kBank = 8192;
// The 8 KB banks the slots of every model but the Next hold for good.
constexpr std::array<u8, 8> kFixedSlots = {255, 255, 10, 11, 4, 5, 0, 1};
// The Next's MMU registers, one per slot.
constexpr u8 kNextMMU = 0x50;
// On a Next, banks 0 to 15 live in mem.ram as eight 16 KB pages, banks 16 to 223 in nextExtraRAM,
// and in slots 0 and 1 a value from 224 up stands for ROM.
constexpr int kNextRAMPages = 16, kNextRAMTop = 224;

bool is128KClass(const SpectrumMemory& mem) { return mem.is128K() || mem.isPlus3(); }

}  // namespace

std::optional<std::vector<u16>> Slots(const SpectrumMemory& mem) {
  if (mem.isNext()) {
    std::vector<u16> s(mem.nextSlots.begin(), mem.nextSlots.end());
    // Only slots 0 and 1 can show ROM, so the other six go out as they are: {0xE0, 0x20, ...}
    // becomes {254, 0x20, ...}.
    for (int slot = 0; slot < 2; slot++)
      if (s[slot] >= kNextRAMTop) s[slot] = static_cast<u16>(254 + slot);
    return s;
  }
  if (!mem.is128K()) return std::nullopt;
  u16 low = static_cast<u16>(8 + mem.romBank());
  if (mem.specialPaging()) low = mem.specialMode() == 0 ? 0 : 4;
  return std::vector<u16>{low, mem.ramBankLow(), mem.ramBankHigh(), mem.ramBankTop()};
}

debug::Engine* dzrpMachine::Engine() { return &tarvo::Engine(*zx); }

std::string dzrpMachine::ProgramName() { return "Tarvo " + VersionLine(); }

std::vector<u8> dzrpMachine::ReadMem(u16 address, int length) { return Engine()->ReadMem(address, length); }

u8 dzrpMachine::ReadPort(u16 port) { return zx->io.ReadPort(port); }

debug::Regs dzrpMachine::Regs() { return Engine()->Regs(); }

Result<void> dzrpMachine::RestoreBytes(std::span<const u8> bytes) { return LoadSnapshotData(*zx, bytes); }

bool dzrpMachine::SetReg(std::string_view name, u16 value) { return Engine()->SetReg(name, value); }

Result<std::vector<u8>> dzrpMachine::SnapshotBytes() { return tarvo::SnapshotBytes(*zx); }

dzrp::MachineType dzrpMachine::Type() {
  // The Next is asked first, so its answer does not depend on how the 128K and +3 flags are set.
  if (zx->memory.isNext()) return dzrp::MachineType::Next;
  if (zx->is128K || zx->isPlus3) return dzrp::MachineType::Spectrum128K;
  return dzrp::MachineType::Spectrum48K;
}

void dzrpMachine::WriteMem(u16 address, std::span<const u8> bytes) { Engine()->WriteMem(address, bytes); }

void dzrpMachine::WritePort(u16 port, u8 value) { zx->io.WritePort(port, value); }

void dzrpMachine::SetInterrupts(bool on) {
  // Both flip-flops change together: RETN copies IFF2 into IFF1, so a stale IFF2 would bring the
  // old state back.
  zx->cpu.IFF1 = on;
  zx->cpu.IFF2 = on;
}

Result<void> dzrpMachine::WriteBank(u8 bank, std::span<const u8> data) {
  SpectrumMemory& mem = zx->memory;
  // Every copy below moves exactly kBank bytes, so a block of another size must be turned away
  // before any of them.
  if (data.size() != kBank) return Failf("bank size incorrect: {}, want 8192", CountOf(data.size(), "byte"));
  // 254 and 255 are the lower and upper half of ROM 0 on every model, whichever ROM is paged in;
  // 255 starts at offset 8192.
  if (bank >= 254) {
    std::memcpy(mem.rom[0].data() + (bank - 254) * kBank, data.data(), kBank);
    return {};
  }
  const int half = bank % 2;
  if (mem.isNext()) {
    if (bank < kNextRAMPages) {
      std::memcpy(mem.ram[bank / 2].data() + half * kBank, data.data(), kBank);
    } else if (bank < kNextRAMTop) {
      // The first write to an extra bank grows the vector to all 208 banks, zero filled, so every
      // later offset fits; bank 20 goes to offset 4 * 8192. Banks 224 to 253 match neither branch
      // and are dropped with success.
      const size_t extra = static_cast<size_t>(kNextRAMTop - kNextRAMPages) * kBank;
      if (mem.nextExtraRAM.size() < extra) mem.nextExtraRAM.resize(extra, 0);
      std::memcpy(mem.nextExtraRAM.data() + static_cast<size_t>(bank - kNextRAMPages) * kBank, data.data(), kBank);
    }
    return {};
  }
  if (bank >= kNextRAMPages) return Failf("no RAM bank {} on this machine", bank / 2);
  u8* ram = mem.ram[bank / 2].data();
  std::memcpy(ram + half * kBank, data.data(), kBank);
  // The picture reads the shadow: bring it up to the bank on screen.
  if (half == 0 && bank / 2 == mem.screenBank()) {
    // Only the lower half matters: 6144 bitmap bytes and 768 attribute bytes end well before
    // offset 8192.
    std::memcpy(mem.screen.bitmap.data(), ram, kScreenBitmapSize);
    std::memcpy(mem.screen.attributes.data(), ram + kScreenBitmapSize, kScreenAttributeSize);
  }
  return {};
}

Result<void> dzrpMachine::SetSlot(u8 slot, u8 bank) {
  SpectrumMemory& mem = zx->memory;
  // Guards the indexing of nextSlots and kFixedSlots below, both used with the slot unchecked.
  if (slot > 7) return Failf("no such slot");
  if (mem.isNext()) {
    if (zx->io.next) {
      zx->io.next->SetNextRegister(static_cast<u8>(kNextMMU + slot), bank);
    } else {
      mem.nextSlots[slot] = bank;
    }
    return {};
  }
  if (is128KClass(mem)) {
    if (slot <= 1) {
      if (bank == 255) return {};
      return Failf("slot {} bank {} not pageable", slot, bank);
    }
    if (slot <= 5) {
      if (bank == kFixedSlots[slot]) return {};
      return Failf("slot {} is fixed to bank {} on a 128K", slot, kFixedSlots[slot]);
    }
    if (bank > 15) return Failf("no RAM bank {}", bank / 2);
    // The 128K pages 16 KB at a time, so slots 6 and 7 switch together and bank / 2 picks the
    // page: bank 7 selects page 3. The other bits of the port value are kept.
    mem.SetPaging(static_cast<u8>((mem.port7FFD() & ~7) | bank / 2));
    return {};
  }
  if (bank == kFixedSlots[slot]) return {};
  return Failf("slot {} is fixed to bank {} on this machine", slot, kFixedSlots[slot]);
}

}  // namespace tarvo
