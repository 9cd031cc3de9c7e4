// The engine's symbols and its disassembly listing with names put in.
#include <algorithm>

#include <fmt/format.h>

#include "pkg/debug/engine.hpp"

namespace debug {

// Assigns into the Symbols object that the machine also holds instead of pointing syms at a new
// one, so other holders see the new names. No table means an empty one.
void Engine::SetSymbols(std::optional<symfile::Table> table) {
  syms->table = table ? std::move(*table) : symfile::NewTable();
  // The name maps still describe the old table until this runs, and its version bump is what makes
  // the next SyncSymbols look again.
  syms->reindex();
}

// Moves views bound to a symbol to that symbol's present address and returns how many moved and
// how many names were not found. A view whose name is gone keeps its last address. With an
// unchanged version the views are not walked, so a second call returns {0, 0}.
std::pair<int, int> Engine::SyncSymbols() {
  if (syms->Version() == symVersion) return {0, 0};
  symVersion = syms->Version();
  int moved = 0, missing = 0;
  for (ViewGroup& g : views) {
    for (View& v : g.Views) {
      if (v.Symbol.empty()) continue;
      const auto at = syms->Resolve(v.Symbol);
      if (!at) {
        missing++;
      } else if (*at != v.Addr) {
        v.Addr = *at;
        moved++;
      }
    }
  }
  return {moved, missing};
}

std::string Engine::namedOperands(const disasm::Instruction& in) const {
  const std::string& ops = in.Operands;
  if (syms->Len() == 0 || ops.empty()) return ops;
  if (const auto target = in.BranchTarget()) {
    const auto name = syms->Name(*target);
    if (!name) return ops;
    // The search relies on the decoder writing the target as 0x and four upper-case digits; with
    // any other spelling the operands stay as they are.
    const std::string written = fmt::format("0x{:04X}", *target);
    const size_t at = ops.find(written);
    if (at == std::string::npos) return ops;
    return ops.substr(0, at) + *name + ops.substr(at + written.size());
  }
  // In "A,(0x5C08)" a is 2, the closing parenthesis is at a + 7 and word is "0x5C08".
  const size_t a = ops.find("(0x");
  if (a == std::string::npos || ops.size() - a < 8 || ops[a + 7] != ')') return ops;
  // Exactly "0x" and four upper-case hex digits.
  const std::string_view word = std::string_view(ops).substr(a + 1, 6);
  unsigned value = 0;
  for (char c : word.substr(2)) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return ops;
    value = value * 16 + static_cast<unsigned>(d);
  }
  // Label, not Name: a constant that happens to equal the address is not put in here, though a
  // branch target may take one.
  const auto label = syms->Label(static_cast<u16>(value));
  if (!label) return ops;
  return ops.substr(0, a + 1) + *label + ops.substr(a + 7);
}

std::vector<Instruction> Engine::DisasmPaged(int page, u16 addr, int n) const {
  const ByteReader read = Reader(page);
  const int limit = page == -1 ? 0x10000 : PageSize();
  std::vector<Instruction> out;
  // a is 16 bits wide: the 64K space wraps, a page ends at its size.
  for (u16 a = addr; static_cast<int>(out.size()) < n && int{a} < limit;) {
    // Cut at the limit, so an instruction near the end of a page is decoded only from bytes inside
    // it.
    const std::vector<u8> bytes = read(a, std::min(4, limit - int{a}));
    auto d = disasm::DecodeTarget(bytes, 0, a, tgt);
    if (!d || d->Length <= 0) {
      // A byte that does not decode becomes a one-byte DB line, so the loop still advances.
      out.push_back(Instruction{a, {bytes.at(0)}, "DB", "0x" + hexByte(bytes.at(0)), 1, true, {}});
      a = static_cast<u16>(a + 1);
      continue;
    }
    out.push_back(Instruction{d->Address, d->Bytes, d->Mnemonic, namedOperands(*d), d->Length, d->Undefined,
                              syms->Label(d->Address).value_or("")});
    a = static_cast<u16>(a + d->Length);
  }
  return out;
}

}  // namespace debug
