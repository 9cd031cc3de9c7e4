/*
 * Keeps a symbol table searchable by name, trying the exact spelling before the lower-case one.
 * Lookups by name read maps that only reindex fills, so a change to the table shows after it has
 * run, and the version it bumps tells others to look again.
 */
#include "pkg/debug/symbols.hpp"

#include "base/text.hpp"

namespace debug {

tarvo::Result<int> Symbols::AddFile(std::istream& reader) {
  auto n = table.AddFile(reader, "auto");
  if (!n) return tarvo::Fail(n.error());
  reindex();
  return *n;
}

std::optional<u16> Symbols::Resolve(std::string_view name) const {
  if (auto it = byName.find(name); it != byName.end()) return it->second;
  if (auto it = byLower.find(tarvo::ToLower(name)); it != byLower.end()) return it->second;
  return std::nullopt;
}

void Symbols::Forget() {
  table = symfile::NewTable();
  reindex();
}

void Symbols::reindex() {
  byName.clear();
  byLower.clear();
  // Labels go in last, so a label wins over a constant of the same name.
  for (const auto& m : {table.Constants(), table.Labels()}) {
    for (const auto& [value, name] : m) {
      byName[name] = value;
      // Names differing only in case share this key, and the last one visited keeps it.
      byLower[tarvo::ToLower(name)] = value;
    }
  }
  version++;
}

std::shared_ptr<Symbols> NewSymbols(symfile::Table table) { return std::make_shared<Symbols>(std::move(table)); }

}  // namespace debug
