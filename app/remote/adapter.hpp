// dzrpMachine: one machine served to a DZRP session. It maps the protocol's
// operations onto the machine, its memory, its port decoder, its processor
// and its debug engine, and decides what DZRP's bank and slot numbers mean
// on each model: WRITE_BANK and SET_SLOT count 8 KB banks and eight 8 KB
// slots everywhere, while the live slot list (Slots) is four 16 KB slots on
// the 128K class and eight 8 KB slots on a Next.
//
//   dzrpMachine adapter{&machine};
//   auto s = dzrp::NewSession(conn, &adapter, nullptr);
//
// Threading: the session holds the machine's lock (lock/unlock here) around
// every command that reads or changes the machine; the operations take no
// lock of their own. SetDebugDriven is atomic.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/machine/memory.hpp"
#include "pkg/dzrp/machine.hpp"

namespace tarvo {

// The banks in the memory slots now: on a Next the eight MMU pages, a ROM
// page in slot 0 or 1 given as 254 + slot; on the 128K class four 16 KB
// banks, the ROM as 8 + its number (or, in the +3's special paging, RAM
// bank 0 in mode 0 and 4 in modes 1 to 3); none on other models.
[[nodiscard]] std::optional<std::vector<u16>> Slots(const SpectrumMemory& memory);

class dzrpMachine final : public dzrp::Machine,
                          public dzrp::Loader,
                          public dzrp::liveSlots,
                          public dzrp::frameCycler,
                          public dzrp::FrameRunner,
                          public dzrp::DrivenMarker,
                          public dzrp::RunHold,
                          public dzrp::Lockable {
 public:
  explicit dzrpMachine(Tarvo* zx) : zx(zx) {}

  // dzrp::Machine
  debug::Engine* Engine() override;
  // "Tarvo 0.51.1 (build 22)"
  std::string ProgramName() override;
  std::vector<u8> ReadMem(u16 address, int length) override;
  u8 ReadPort(u16 port) override;
  debug::Regs Regs() override;
  [[nodiscard]] Result<void> RestoreBytes(std::span<const u8> bytes) override;
  bool SetReg(std::string_view name, u16 value) override;
  [[nodiscard]] Result<std::vector<u8>> SnapshotBytes() override;
  // 4 on a Next, 3 on a 128K or +3 model (their variants too), else 2.
  dzrp::MachineType Type() override;
  void WriteMem(u16 address, std::span<const u8> bytes) override;
  void WritePort(u16 port, u8 value) override;

  // dzrp::Loader
  // IFF1 and IFF2.
  void SetInterrupts(bool on) override;
  // Fails with "no such slot", "slot %d is fixed to bank %d on a 128K",
  // "slot %d bank %d not pageable", "no RAM bank %d" or "slot %d is fixed to
  // bank %d on this machine".
  [[nodiscard]] Result<void> SetSlot(u8 slot, u8 bank) override;
  // Fails with "bank size incorrect: %d bytes, want 8192" or "no RAM bank %d
  // on this machine".
  [[nodiscard]] Result<void> WriteBank(u8 bank, std::span<const u8> data) override;

  std::optional<std::vector<u16>> Slots() override { return tarvo::Slots(zx->memory); }
  i64 CyclesPerFrame() override { return zx->cyclesPerFrame; }
  std::pair<debug::StopReason, bool> RunDebugFrame() override { return zx->RunDebugFrame(); }
  void SetDebugDriven(bool on) override { zx->SetDebugDriven(on); }
  void ReleaseRunHold() override { zx->ReleaseRemoteHold(); }
  void lock() override { zx->mu.lock(); }
  void unlock() override { zx->mu.unlock(); }

  Tarvo* zx;
};

}  // namespace tarvo
