// symfile: the symbol files of outside assemblers and emulators, and the table
// of labels and constants they fill.
//
//   symfile::Table t = symfile::NewTable();
//   std::ifstream f("game.sym", std::ios::binary);
//   auto n = t.AddFile(f, "auto");          // cspect, pasmo, sjasmplus or z88dk
//   if (!n) report(n.error().Message());    // the table is as it was
//   if (auto name = t.Name(0x8000)) ...     // the label, else the constant
//
// Line forms read:
//   cspect     0000C000 00018000 00 main_loop    (value, physical address, type, name)
//   pasmo      main_loop EQU 0C000H
//   sjasmplus  main_loop: EQU 0x0000C000
//   z88dk      main_loop = $C000 ; addr, local
//
// A table only grows: a file adds names for values that have none and leaves
// every name already there. It has no lock of its own; its owner decides who
// uses it when. The line patterns are compiled once and shared read-only.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace symfile {

// What a symbol names. Address and Unspecified make labels, the others constants.
enum class Kind : int {
  Unspecified = 0,
  Address = 1,
  Constant = 2,
  Other = 3,  // the third cspect type
};

// One line of a symbol file.
struct Symbol {
  std::string Name;  // as the file writes it
  u32 Value = 0;     // a logical address for labels
  u32 Phys = 0;      // physical address (cspect files only)
  bool HasPhys = false;
  symfile::Kind Kind = symfile::Kind::Unspecified;

  friend bool operator==(const Symbol&, const Symbol&) = default;
};

// "cspect", "pasmo", "sjasmplus", "z88dk", or "auto" (the empty text too).
using Format = std::string_view;

// The symbols of one file in file order. "auto" tells the format from the
// first line that is not blank; any name other than the four and "auto" reads
// nothing and reports nothing. Fails, with no symbols, when the reader fails,
// a line and its line feed do not fit in 1 MiB, the format cannot be told, or
// a line does not match the format ("symbol file:%d: not a %s symbol line: %q").
// A cspect section other than [SYMBOLS] ends the reading without error.
[[nodiscard]] tarvo::Result<std::vector<Symbol>> Parse(std::istream& reader, Format format);

// One file's labels and constants by value: the first name in name order wins
// a value, names become identifiers, and a label name used twice in the file
// gets the value appended ("loop_9000"). Values above 0xFFFF are left out.
[[nodiscard]] std::map<u16, std::string> Labels(std::span<const Symbol> symbols);
[[nodiscard]] std::map<u16, std::string> Constants(std::span<const Symbol> symbols);

class Table {
 public:
  // Merges one file's symbols: values that already have a name keep it, and a
  // new label whose name is in use gets the value appended.
  void Add(std::span<const Symbol> symbols);
  // Parse, then Add; gives the number of symbols the file held (those Add
  // passed over too). On error the table is unchanged.
  [[nodiscard]] tarvo::Result<int> AddFile(std::istream& reader, Format format);

  // Number of labels plus number of constants.
  [[nodiscard]] int Len() const { return static_cast<int>(labels.size() + constants.size()); }
  [[nodiscard]] std::optional<std::string> Label(u16 value) const;
  [[nodiscard]] std::optional<std::string> Constant(u16 value) const;
  // The label of the value, else its constant.
  [[nodiscard]] std::optional<std::string> Name(u16 value) const;
  // Copies the caller may keep.
  [[nodiscard]] std::map<u16, std::string> Labels() const { return labels; }
  [[nodiscard]] std::map<u16, std::string> Constants() const { return constants; }

 private:
  std::map<u16, std::string> labels;
  std::map<u16, std::string> constants;
  std::set<std::string> names;  // every label name in use (not the constants')
};

// An empty table.
[[nodiscard]] Table NewTable();

}  // namespace symfile
