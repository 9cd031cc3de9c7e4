// Debugger command lines: the first line is a command, the rest a symbol file
// read into an engine's symbols. The line is parsed alone and through the
// symbols; without symbols both readings must agree, a parsed line keeps its
// page only for the commands that take one, and a value to set fits where it
// goes.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "fuzz/fuzz_target.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/debugcmd/command.hpp"

namespace {

// An engine needs a machine; this one has nothing in it.
struct NoMachine final : debug::MachineView {
  bool Halted() override { return false; }
  u16 PC() override { return 0; }
  void ReadMem(u16, std::span<u8> out) override { std::ranges::fill(out, u8{0}); }
  debug::Regs Regs() override { return {}; }
  void SetPC(u16) override {}
  bool SetReg(std::string_view, u16) override { return false; }
  int Step() override { return 4; }
  void WriteMem(u16, std::span<const u8>) override {}
};

bool keepsPage(debugcmd::CommandKind k) {
  using K = debugcmd::CommandKind;
  return k == K::Break || k == K::Watch || k == K::Mem || k == K::Dis || k == K::Set;
}

}  // namespace

TARVO_FUZZ_TARGET(debug_command) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::size_t nl = text.find('\n');
  const std::string_view line = text.substr(0, nl);
  const std::string body(nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1));

  const auto plain = debugcmd::Parse(line);
  const auto unnamed = debugcmd::ParseFor(nullptr, line);
  if (plain.has_value() != unnamed.has_value()) std::abort();
  if (plain && *plain != *unnamed) std::abort();
  if (plain && !keepsPage(plain->Kind) && plain->Page != -1) std::abort();
  // A value "set" takes fits what it goes into: a memory byte, the
  // interrupt mode.
  if (plain && plain->Kind == debugcmd::CommandKind::Set &&
      ((plain->ToMem && plain->Value > 0xFF) || (plain->Reg == "IM" && plain->Value > 2)))
    std::abort();

  debug::Engine e(std::make_unique<NoMachine>(), nullptr, disasm::TargetZ80);
  std::istringstream file(body);
  (void)e.Symbols().AddFile(file);
  (void)debugcmd::ParseFor(&e, line);
  return 0;
}
