// Carrying out a parsed command against one machine's debug engine, and the
// fixed text formats of the register dump, the memory dump and the listing.
//
//   auto cmd = debugcmd::ParseFor(&engine, "mem 4000 16");
//   if (!cmd) show(cmd.error().Message());
//   auto out = debugcmd::Exec(engine, *cmd);
//   if (!out) show(out.error().Message());     // "mem: no bank 8: ..."
//   else show(out->Text);                      // " 4000  00 00 ... ........"
//
// Every non-empty line of a text begins with one blank, which sets command
// output apart from the echoed input. Nothing is printed here, and a command
// that fails changes nothing: page checks run before any read or write.
// Exec uses the engine without a lock on the caller's thread; the caller
// keeps the machine from being run by another thread meanwhile.
//
// Sections (file that defines them):
//   exec.cpp     Exec, the renderers, the stop context, lists and info
//   symview.cpp  the sym, view and stop commands
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/debug/regs.hpp"
#include "pkg/debug/stop.hpp"
#include "pkg/debug/symbols.hpp"
#include "pkg/debug/view.hpp"
#include "pkg/debugcmd/command.hpp"

namespace debug {
class Engine;
}

namespace debugcmd {

// What a command gives back: the text to show (several lines joined by line
// feeds, none at the end; may be empty), and quit for the quit command.
struct ExecResult {
  std::string Text;
  bool Quit = false;
};

// ---- exec.cpp ----
// The command carried out. Errors are texts to show ("set: unknown register
// \"QQ\"", "reset: handled by the surface, not the engine").
[[nodiscard]] tarvo::Result<ExecResult> Exec(debug::Engine& engine, const Command& command);

// Two lines: " PC=... HL=..." and " IX=... cyc=...".
[[nodiscard]] std::string RenderRegs(const debug::Regs& regs);
// Rows of 8 bytes from offset of the page (-1: the 64K space, wrapping); a
// short last row keeps the character column. Empty for no bytes.
[[nodiscard]] std::string RenderMemPaged(int page, u16 offset, std::span<const u8> bytes);
// One line per instruction, after a " label:" line where one starts.
[[nodiscard]] std::string RenderDisasmPaged(int page, std::span<const debug::Instruction> instructions);

// " stopped: <reason>" and the registers, after a step or run.
[[nodiscard]] std::string stopAndContext(debug::Engine& engine, const debug::StopReason& reason);
[[nodiscard]] std::string listBreaks(const debug::Engine& engine);
[[nodiscard]] std::string listWatches(const debug::Engine& engine);
// " target=Z80  PC=...  last=..." (an em dash before the first stop).
[[nodiscard]] std::string infoText(debug::Engine& engine);

// ---- symview.cpp ----
// The three commands that keep their words.
[[nodiscard]] tarvo::Result<std::string> execSym(debug::Engine& engine, std::span<const std::string> words);
[[nodiscard]] tarvo::Result<std::string> execView(debug::Engine& engine, std::span<const std::string> words);
[[nodiscard]] tarvo::Result<std::string> execStop(debug::Engine& engine, std::span<const std::string> words);

// A view definition read, not yet stored: the group after "in" (or empty),
// the name of the view it takes the place of (or empty), and the view.
struct ViewDef {
  std::string Group;
  std::string Replaced;
  debug::View View;
};
// "ADDR|NAME [TYPE...] [as NAME] [in GROUP]"; words must not be empty.
[[nodiscard]] tarvo::Result<ViewDef> readView(debug::Engine& engine, std::span<const std::string> words);
// Stores the definition (removing the view it replaces) and gives the stored
// view.
debug::View commitView(debug::Engine& engine, const ViewDef& def);
[[nodiscard]] tarvo::Result<debug::View> setView(debug::Engine& engine, std::span<const std::string> words);
// "  name         where  type       = value", and the stop when it has one.
[[nodiscard]] std::string viewLine(debug::Engine& engine, const debug::View& view);
[[nodiscard]] std::string listViews(debug::Engine& engine);
[[nodiscard]] std::string listStops(debug::Engine& engine);

}  // namespace debugcmd
