// The foreign snapshot bridge.
#include "app/snapshot/foreign.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/machine/machine.hpp"
#include "app/snapshot/neighbours.hpp"
#include "app/snapshot/own.hpp"
#include "app/snapshot/registers.hpp"
#include "app/snapshot/save_files.hpp"
#include "base/file.hpp"
#include "pkg/szx/szx.hpp"

namespace tarvo {
namespace {

u8 shownBank(const SpectrumMemory& mem) { return mem.screenBank() == 7 ? 7 : 5; }

// Puts the pause flag back on every way out of a save.
struct ForeignPauseGuard {
  Tarvo& m;
  bool was;
  explicit ForeignPauseGuard(Tarvo& machine) : m(machine), was(machine.paused) { m.paused = true; }
  ~ForeignPauseGuard() { m.paused = was; }
  ForeignPauseGuard(const ForeignPauseGuard&) = delete;
  ForeignPauseGuard& operator=(const ForeignPauseGuard&) = delete;
};

Result<void> save(Tarvo& m, const std::string& path, std::string_view ext, const char* context,
                  Result<std::vector<u8>> (*encode)(const snapshot::MachineState&)) {
  // Neither format has a TS2068: its file would come back as a 48K's.
  if (m.memory.isTS2068()) return Failf("the {} format has no TS2068: save it as .tvs", ext);
  const std::string target = savePath(path, ext);
  ForeignPauseGuard pause(m);
  auto bytes = encode(toMachineState(m));
  if (!bytes) return Fail(Wrap(context, bytes.error()));
  return writeReplacing(target, *bytes, 0644, SaveEnv{}, "creating snapshot file", "writing to file");
}

Result<void> load(Tarvo& m, const std::string& path, const char* context,
                  Result<snapshot::MachineState> (*decode)(std::span<const u8>)) {
  auto bytes = ReadFile(path, kMaxForeignSnapshot);
  if (!bytes) return Fail(bytes.error());
  auto st = decode(*bytes);
  if (!st) return Fail(Wrap(context, st.error()));
  fromMachineState(m, *st);
  resyncAfterLoad(m);
  return {};
}

Result<snapshot::MachineState> decodeSNA(std::span<const u8> data) {
  return data.size() < snapshot::kSNA48Size + 1 ? snapshot::DecodeSNA(data) : snapshot::DecodeSNA128(data);
}

Result<std::vector<u8>> encodeSNA(const snapshot::MachineState& st) {
  return st.Model == snapshot::Model48K ? snapshot::EncodeSNA(st) : snapshot::EncodeSNA128(st);
}

Result<std::vector<u8>> encodeZ80(const snapshot::MachineState& st) { return snapshot::EncodeZ80v3(st); }

}  // namespace

snapshot::MachineState toMachineState(Tarvo& m) {
  // A turbo load runs on flat copies: the machine catches up first.
  m.turboSyncToReal();
  snapshot::MachineState st;
  const SpectrumMemory& mem = m.memory;
  st.Model = mem.isPlus3() ? snapshot::ModelPlus3 : mem.is128K() ? snapshot::Model128K : snapshot::Model48K;
  putRegisters(st.CPU, m.cpu);
  for (size_t b = 0; b < 8; ++b) std::memcpy(st.Memory.RAM[b].data(), mem.ram[b].data(), snapshot::kBankSize);
  auto& shown = st.Memory.RAM[shownBank(mem)];
  std::copy(m.screen.bitmap.begin(), m.screen.bitmap.end(), shown.begin());
  std::copy(m.screen.attributes.begin(), m.screen.attributes.end(), shown.begin() + kScreenBitmapSize);
  st.Paging = {.Port7FFD = mem.port7FFD(), .Port1FFD = mem.port1FFD(), .Locked = mem.pagingLocked()};
  st.IO.Border = m.io.borderColor;
  if (st.Model.Is128KFamily()) {
    st.IO.AYRegister = m.io.ayRegister & 0x0F;
    st.IO.AYRegisters = m.io.ayRegisters;
  }
  return st;
}

void fromMachineState(Tarvo& m, const snapshot::MachineState& st) {
  rzxStop(m, "");
  m.restarts++;
  m.StartedRunning(StartedBy::Snapshot);
  z80::Z80& c = m.cpu;
  takeRegisters(c, st.CPU);
  // None of the formats records a halt: a halted processor would stay at
  // the new PC for good when the snapshot has interrupts off.
  c.Halted = false;
  SpectrumMemory& mem = m.memory;
  for (size_t b = 0; b < 8; ++b) std::memcpy(mem.ram[b].data(), st.Memory.RAM[b].data(), snapshot::kBankSize);
  mem.restorePaging(mem.romBank(), mem.ramBankTop(), mem.screenBank(), st.Paging.Locked, st.Paging.Port7FFD,
                    st.Paging.Port1FFD, mem.specialMode());
  m.io.borderColor = st.IO.Border;
  if (mem.is128K() || mem.isNext()) {  // the machines whose ports reach an AY
    m.io.ayRegister = st.IO.AYRegister & 0x0F;
    m.io.SetAYRegisters(st.IO.AYRegisters);
  }
}

void resyncAfterLoad(Tarvo& m) {
  SpectrumMemory& mem = m.memory;
  auto toShadow = [&](u8 bank) {
    const u8* src = mem.ram[bank].data();
    std::memcpy(m.screen.bitmap.data(), src, std::min(m.screen.bitmap.size(), size_t{kScreenBitmapSize}));
    std::memcpy(m.screen.attributes.data(), src + kScreenBitmapSize,
                std::min(m.screen.attributes.size(), size_t{kScreenAttributeSize}));
  };
  if (mem.is128K()) {
    // A move of the screen bank writes the shadow back into the bank it
    // leaves: give the shadow that bank's loaded bytes first.
    toShadow(shownBank(mem));
    const bool locked = mem.pagingLocked();
    mem.SetPagingLocked(false);
    // A +2A/+3 takes its ROM choice and special paging from 0x1FFD; the
    // 0x7FFD write after it gives the RAM at 0xC000 and the ROM's low bit.
    if (mem.isPlus3()) mem.SetPlus3Paging(mem.port1FFD());
    mem.SetPaging(mem.port7FFD());
    mem.SetPagingLocked(locked);
  }
  toShadow(shownBank(mem));
}

Result<void> SaveSNA(Tarvo& m, const std::string& path) { return save(m, path, ".sna", "encode .sna", encodeSNA); }
Result<void> SaveZ80(Tarvo& m, const std::string& path) { return save(m, path, ".z80", "encode .z80", encodeZ80); }

Result<void> LoadSNA(Tarvo& m, const std::string& path) { return load(m, path, "decode .sna", decodeSNA); }
Result<void> LoadZ80(Tarvo& m, const std::string& path) { return load(m, path, "decode .z80", snapshot::DecodeZ80); }
Result<void> LoadSZX(Tarvo& m, const std::string& path) { return load(m, path, "decode .szx", szx::Decode); }

}  // namespace tarvo
