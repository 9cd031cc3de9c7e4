// Test helpers shared by the debugger's tests: small programs poked into RAM,
// machines that run them, and texts of results.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "pkg/debugcmd/exec.hpp"
#include "pkg/symfile/symfile.hpp"

namespace tarvo::debugtest {

// "ok", or the error's text.
inline std::string err(const Result<void>& r) { return r ? "ok" : r.error().Message(); }

// 8000  21 34 12  LD HL,0x1234
// 8003  22 00 90  LD (0x9000),HL
// 8006  00 00     NOP, NOP
inline const std::vector<u8> kPairStore{0x21, 0x34, 0x12, 0x22, 0x00, 0x90, 0x00, 0x00};
// 8000  21 00 90  LD HL,0x9000
// 8003  34        INC (HL)
// 8004  18 FD     JR 0x8003
inline const std::vector<u8> kIncLoop{0x21, 0x00, 0x90, 0x34, 0x18, 0xFD};

// A machine of the model with the program at 0x8000, PC on it and the
// interrupts off.
inline std::unique_ptr<Tarvo> withProgram(const RomFolder& roms, std::string_view model, const std::vector<u8>& code) {
  auto m = ModelMachine(roms, model);
  m->memory.Load(0x8000, code);
  m->cpu.PC = 0x8000;
  m->cpu.IFF1 = m->cpu.IFF2 = false;
  return m;
}

// A symbol table of the symbols.
inline symfile::Table tableOf(std::vector<symfile::Symbol> symbols) {
  symfile::Table t = symfile::NewTable();
  t.Add(symbols);
  return t;
}

// The text of the command line carried out, or "parse error: " / "error: "
// and the error's text.
inline std::string runLine(debug::Engine& e, std::string_view line) {
  auto cmd = debugcmd::ParseFor(&e, line);
  if (!cmd) return "parse error: " + cmd.error().Message();
  auto out = debugcmd::Exec(e, *cmd);
  if (!out) return "error: " + out.error().Message();
  return out->Text;
}

}  // namespace tarvo::debugtest
