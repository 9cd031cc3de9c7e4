// Debugger command lines carried out: each line of the input is parsed and
// run against an engine over a machine of 64K RAM and eight 16K banks, whose
// RAM starts as the input itself. Every non-empty line of every answer must
// begin with a blank. Symbol files are not read (their paths would be the
// input's), and counts are kept small so that a run stays short.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>

#include "fuzz/fuzz_target.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/debugcmd/exec.hpp"

namespace {

struct Machine final : debug::MachineView, debug::Pager {
  std::vector<u8> ram = std::vector<u8>(0x10000);
  std::vector<u8> banks = std::vector<u8>(8 * 0x4000);
  debug::Regs r;

  bool Halted() override { return false; }
  u16 PC() override { return r.PC; }
  void ReadMem(u16 addr, std::span<u8> out) override {
    for (size_t i = 0; i < out.size(); i++) out[i] = ram[static_cast<u16>(addr + i)];
  }
  debug::Regs Regs() override { return r; }
  void SetPC(u16 addr) override { r.PC = addr; }
  bool SetReg(std::string_view name, u16 value) override {
    if (name == "HL") {
      r.H = static_cast<u8>(value >> 8), r.L = static_cast<u8>(value);
      return true;
    }
    if (name == "PC") return r.PC = value, true;
    return false;
  }
  // Every instruction writes the byte it stands on into the next one.
  int Step() override {
    ram[static_cast<u16>(r.PC + 1)] = ram[r.PC];
    r.PC = static_cast<u16>(r.PC + 1);
    r.Cycles += 4;
    return 4;
  }
  void WriteMem(u16 addr, std::span<const u8> bytes) override {
    for (size_t i = 0; i < bytes.size(); i++) ram[static_cast<u16>(addr + i)] = bytes[i];
  }
  debug::PageLayout PageInfo() override { return {8, 0x4000, "bank"}; }
  std::vector<u8> PageRead(int page, u16 offset, int n) override {
    if (page < 0 || page >= 8 || offset >= 0x4000 || n < 0) return {};
    const size_t at = static_cast<size_t>(page) * 0x4000 + offset;
    const size_t len = std::min(static_cast<size_t>(n), banks.size() - at);
    return {banks.begin() + static_cast<long>(at), banks.begin() + static_cast<long>(at + len)};
  }
  tarvo::Result<void> PageWrite(int page, u16 offset, std::span<const u8> bytes) override {
    if (page < 0 || page >= 8 || offset + bytes.size() > 0x4000) return tarvo::Failf("no such place");
    std::ranges::copy(bytes, banks.begin() + static_cast<long>(page * 0x4000 + offset));
    return {};
  }
};

bool tooLong(const debugcmd::Command& c) {
  using K = debugcmd::CommandKind;
  if (c.Kind == K::Sym && !c.Args.empty() && c.Args[0] != "-") return true;
  return (c.Kind == K::Step || c.Kind == K::Mem || c.Kind == K::Dis) && c.Count > 4096;
}

}  // namespace

TARVO_FUZZ_TARGET(debug_exec) {
  const std::string_view text = fuzz::AsText(data, size);
  auto m = std::make_unique<Machine>();
  std::copy_n(data, std::min<size_t>(size, m->ram.size()), m->ram.begin());
  std::copy_n(data, std::min<size_t>(size, m->banks.size()), m->banks.begin());
  debug::Engine e(std::move(m), nullptr, disasm::TargetZ80);
  e.SetRunBudget(2000);
  size_t at = 0;
  for (int lines = 0; at <= text.size() && lines < 32; lines++) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    auto cmd = debugcmd::ParseFor(&e, line);
    if (!cmd || tooLong(*cmd)) continue;
    auto out = debugcmd::Exec(e, *cmd);
    if (!out) continue;
    for (size_t p = 0; p < out->Text.size();) {
      const size_t end = std::min(out->Text.find('\n', p), out->Text.size());
      if (end > p && out->Text[p] != ' ') std::abort();
      p = end + 1;
    }
  }
  return 0;
}
