// A machine's symbols: its symfile::Table with lookups by name, exact and
// without regard to case, and a version that grows whenever the table is
// re-indexed, so that whatever is bound to a name can tell it moved.
//
//   auto syms = debug::NewSymbols(symfile::NewTable());
//   std::ifstream f("game.sym");
//   if (auto n = syms->AddFile(f); !n) report(n.error());
//   if (auto v = syms->Resolve("main")) ...
//
// No lock: it is used by whichever thread runs its machine.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/symfile/symfile.hpp"

namespace debug {

class Engine;

class Symbols {
 public:
  explicit Symbols(symfile::Table table) : table(std::move(table)) {}

  // Reads one symbol file of any known format into the table and re-indexes;
  // the count is what that file gave. On error nothing changes.
  [[nodiscard]] tarvo::Result<int> AddFile(std::istream& reader);
  // The value of the name: exact first, then without regard to case.
  [[nodiscard]] std::optional<u16> Resolve(std::string_view name) const;
  // Labels plus constants.
  [[nodiscard]] int Len() const { return table.Len(); }
  // An empty table, re-indexed.
  void Forget();
  [[nodiscard]] u64 Version() const { return version; }
  [[nodiscard]] const symfile::Table& Table() const { return table; }
  // The label of addr.
  [[nodiscard]] std::optional<std::string> Label(u16 addr) const { return table.Label(addr); }
  // The label of addr, else its constant.
  [[nodiscard]] std::optional<std::string> Name(u16 addr) const { return table.Name(addr); }
  // Rebuilds the name maps (labels win over constants) and bumps the version.
  void reindex();

 private:
  friend class Engine;  // SetSymbols replaces the table in place

  symfile::Table table;
  std::map<std::string, u16, std::less<>> byName;
  std::map<std::string, u16, std::less<>> byLower;
  u64 version = 0;
};

// Symbols over the table, with empty name maps and version 0.
[[nodiscard]] std::shared_ptr<Symbols> NewSymbols(symfile::Table table);

// One line of a listing.
struct Instruction {
  u16 Addr = 0;  // an offset inside the page for a paged listing
  std::vector<u8> Bytes;
  std::string Mnemonic;
  std::string Operands;  // with names put in
  int Length = 0;
  bool Undefined = false;  // undocumented, or a byte that did not decode
  std::string Label;       // the label at Addr, or empty
  friend bool operator==(const Instruction&, const Instruction&) = default;
};

}  // namespace debug
