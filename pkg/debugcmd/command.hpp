// The debugger's command language: one typed line such as "break 8000",
// "mem 3:0000 32" or "view score u16 hex" read into a Command. The console
// and the action scripts' "debug" verb parse through ParseFor, which first
// puts the values of the engine's symbols in place of their names.
//
//   auto cmd = debugcmd::ParseFor(&engine, "b main");   // Break, Addr = main
//   if (!cmd) print(cmd.error().Message());              // "unknown command ..."
//
// Parsing has no state and never changes the engine or the machine; carrying
// a command out belongs to the console's side. Addresses are written as
// debug::ParseAddr and debug::SplitPage read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace debug {
class Engine;
}

namespace debugcmd {

enum class CommandKind : int {
  None = 0,  // an empty line
  Break = 1,
  Watch = 2,
  Step = 3,
  Run = 4,
  RunTo = 5,
  Regs = 6,
  Mem = 7,
  Dis = 8,
  Set = 9,
  Reset = 10,
  Info = 11,
  Help = 12,
  Quit = 13,
  Sym = 14,
  View = 15,
  Stop = 16,
};

// One parsed line.
struct Command {
  CommandKind Kind = CommandKind::None;
  u16 Addr = 0;  // or the offset inside Page
  bool HasAddr = false;
  int Page = 0;                   // -1: the processor's 64K space
  int Count = 0;                  // steps, bytes of mem, instructions of dis
  bool Remove = false;            // "break -ADDR", "watch -ADDR"
  std::string Reg;                // the register of set, in capitals
  u16 Value = 0;                  // the value of set
  bool ToMem = false;             // set writes the byte at (ADDR)
  std::vector<std::string> Args;  // every word after sym, view and stop
  friend bool operator==(const Command&, const Command&) = default;
};

// The line read by its command word's grammar. Symbol names are not looked
// up. Fails with "unknown command %q (try 'help')", the grammar's own texts
// or those of the address parsers.
[[nodiscard]] tarvo::Result<Command> Parse(std::string_view line);
// Parse after the names of the engine's symbols in the arguments are
// replaced by their values ("b main" is read as "b $8000"). The engine may
// be null.
[[nodiscard]] tarvo::Result<Command> ParseFor(const debug::Engine* engine, std::string_view line);

// The reference text of "help": 28 lines, the first empty, no line feed at
// the end.
extern const std::string_view helpText;

}  // namespace debugcmd
