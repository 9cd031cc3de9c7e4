// Exec by command kind, the three renderers, and the stop context, the lists
// and the information line.
#include "pkg/debugcmd/exec.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/debug/engine.hpp"

namespace debugcmd {

using tarvo::Fail;
using tarvo::Result;

namespace {

// The page check of a command that names a page: the error behind prefix.
Result<void> checkPaged(const debug::Engine& engine, std::string_view prefix, int page, u16 addr) {
  // Page -1 is the 64K space, where every 16-bit address exists, so there is nothing to ask the
  // engine.
  if (page == -1) return {};
  if (auto ok = engine.checkPage(page, addr); !ok) return Fail(tarvo::Wrap(std::string(prefix), ok.error()));
  return {};
}

std::string removeTrailingNewlines(std::string_view s) {
  while (s.ends_with('\n')) s.remove_suffix(1);
  return std::string(s);
}

// A dump can come back as several runs, and each is rendered under its own page and offset. The
// engine may return fewer bytes than asked for; the total in shown reveals that and adds a closing
// note.
std::string memDump(debug::Engine& engine, const Command& c) {
  const std::vector<debug::PageRun> runs = engine.ReadPagedRuns(c.Page, c.Addr, c.Count);
  std::string out;
  size_t shown = 0;
  for (const debug::PageRun& r : runs) {
    if (!out.empty()) out += '\n';
    out += RenderMemPaged(r.Page, r.Off, r.Data);
    shown += r.Data.size();
  }
  // A negative Count is taken as 0 first; cast directly to size_t it would become a huge number
  // and bring up the note.
  if (shown < static_cast<size_t>(c.Count < 0 ? 0 : c.Count)) {
    out += fmt::format("\n the last {} ends here: {} of {} bytes", engine.PageWord(), shown, c.Count);
  }
  return out;
}

// start is passed separately because dis without an address begins at PC, which c.Addr does not
// hold.
std::string listing(debug::Engine& engine, const Command& c, u16 start) {
  const std::vector<debug::Instruction> ins = engine.DisasmPaged(c.Page, start, c.Count);
  std::string out = RenderDisasmPaged(c.Page, ins);
  // The note is for a named page. Fewer instructions than asked for means the page ran out: in a
  // 16K page the last byte is 0x4000 - 1 = 3FFF.
  if (c.Page != -1 && static_cast<int>(ins.size()) < c.Count) {
    out += fmt::format("\n {} ends here ({:04X} is its last byte)", debug::PageName(engine.PageWord(), c.Page),
                       engine.PageSize() - 1);
  }
  return out;
}

}  // namespace

// Each kind gives a text or an error, and a failed page check returns before the engine is asked
// to read, write or arm anything. Stepping and running take place inside the call, so it returns
// once the engine has reported a stop.
Result<ExecResult> Exec(debug::Engine& engine, const Command& c) {
  using K = CommandKind;
  auto text = [](std::string s) -> Result<ExecResult> { return ExecResult{std::move(s), false}; };
  auto fromSub = [](Result<std::string> r) -> Result<ExecResult> {
    if (!r) return Fail(r.error());
    return ExecResult{std::move(*r), false};
  };
  switch (c.Kind) {
    case K::None: return text("");
    case K::Break:
      // A command without an address is the listing form, so this test has to come before Remove
      // and Addr are used.
      if (!c.HasAddr) return text(listBreaks(engine));
      if (c.Remove) {
        engine.DelBreak(c.Addr);
        return text(fmt::format(" breakpoint @{:04X} removed", c.Addr));
      }
      engine.AddBreak(c.Addr);
      return text(fmt::format(" breakpoint @{:04X}", c.Addr));
    case K::Watch:
      if (!c.HasAddr) return text(listWatches(engine));
      if (auto ok = checkPaged(engine, "watch", c.Page, c.Addr); !ok) return Fail(ok.error());
      if (c.Remove) {
        engine.DelWatchPaged(c.Page, c.Addr);
        return text(fmt::format(" watch @{} removed", debug::FormatPagedAddr(c.Page, c.Addr)));
      }
      engine.AddWatchPaged(c.Page, c.Addr);
      return text(fmt::format(" watch @{}", debug::FormatPagedAddr(c.Page, c.Addr)));
    case K::Step: {
      const debug::StopReason why = engine.StepN(c.Count);
      return text(stopAndContext(engine, why));
    }
    case K::Run: {
      const debug::StopReason why = engine.Run();
      return text(stopAndContext(engine, why));
    }
    case K::RunTo: {
      const debug::StopReason why = engine.RunTo(c.Addr);
      return text(stopAndContext(engine, why));
    }
    case K::Regs: return text(RenderRegs(engine.Regs()));
    case K::Mem:
      if (auto ok = checkPaged(engine, "mem", c.Page, c.Addr); !ok) return Fail(ok.error());
      return text(memDump(engine, c));
    case K::Dis: {
      // HasAddr decides, not Addr: "dis 0" asks for address 0 and must not fall back to PC.
      const u16 start = c.HasAddr ? c.Addr : engine.Regs().PC;
      if (auto ok = checkPaged(engine, "dis", c.Page, start); !ok) return Fail(ok.error());
      return text(listing(engine, c, start));
    }
    case K::Set:
      if (c.ToMem) {
        // Parse has already refused values above $FF; a Command filled in by other code loses its
        // high byte here, 0x1FF being written as FF.
        const u8 b = static_cast<u8>(c.Value);
        // checkPaged is not needed here: WritePaged gives its own error, which gets the command's
        // word in front in the same way.
        if (auto ok = engine.WritePaged(c.Page, c.Addr, std::span(&b, 1)); !ok)
          return Fail(tarvo::Wrap("set", ok.error()));
        return text(fmt::format(" ({})={:02X}", debug::FormatPagedAddr(c.Page, c.Addr), b));
      }
      // Parse takes any word as a register name, as in "set qq 5", so this is where an unknown one
      // is turned down.
      if (!engine.SetReg(c.Reg, c.Value)) return tarvo::Failf("set: unknown register {}", tarvo::Quote(c.Reg));
      return text(fmt::format(" {}={:04X}", c.Reg, c.Value));
    // Whoever calls Exec has to handle Reset before the call; here it is an error and the machine
    // is not reset.
    case K::Reset: return tarvo::Failf("reset: handled by the surface, not the engine");
    case K::Info: return text(infoText(engine));
    case K::Help: return text(removeTrailingNewlines(helpText));
    case K::Quit: return ExecResult{"", true};
    case K::Sym: return fromSub(execSym(engine, c.Args));
    case K::View: return fromSub(execView(engine, c.Args));
    case K::Stop: return fromSub(execStop(engine, c.Args));
  }
  // Every enumerator returns from the switch, so this is reached just by a Kind cast from some
  // other number.
  return tarvo::Failf("command not implemented");
}

std::string RenderRegs(const debug::Regs& r) {
  return fmt::format(
      " PC={:04X}  SP={:04X}  AF={:04X}  BC={:04X}  DE={:04X}  HL={:04X}\n"
      " IX={:04X}  IY={:04X}  IR={:04X}  F={}  ({})  cyc={}",
      r.PC, r.SP, r.AF(), r.BC(), r.DE(), r.HL(), r.IX(), r.IY(), r.IR(), r.FlagString(), r.IFF1 ? "EI" : "DI",
      r.Cycles);
}

std::string RenderMemPaged(int page, u16 offset, std::span<const u8> bytes) {
  std::string out;
  for (size_t row = 0; row * 8 < bytes.size(); row++) {
    // The last row may be short: 20 bytes give rows of 8, 8 and 4, and min keeps subspan within
    // the data.
    const std::span<const u8> part = bytes.subspan(row * 8, std::min<size_t>(8, bytes.size() - row * 8));
    std::string hex, chars;
    for (size_t col = 0; col < 8; col++) {
      if (col < part.size()) {
        hex += fmt::format("{:02X} ", part[col]);
        chars += (part[col] >= 32 && part[col] <= 126) ? static_cast<char>(part[col]) : '.';
      } else {
        hex += "   ";
        chars += ' ';
      }
    }
    if (!out.empty()) out += '\n';
    // The cast wraps the address at 64K: with offset FFF8 the second row is labelled 0000.
    out += fmt::format(" {}  {} {}", debug::FormatPagedAddr(page, static_cast<u16>(offset + row * 8)), hex, chars);
  }
  return out;
}

std::string RenderDisasmPaged(int page, std::span<const debug::Instruction> instructions) {
  std::string out;
  for (const debug::Instruction& in : instructions) {
    if (!in.Label.empty()) {
      if (!out.empty()) out += '\n';
      out += fmt::format(" {}:", in.Label);
    }
    std::string bytes;
    for (u8 b : in.Bytes) {
      if (!bytes.empty()) bytes += ' ';
      bytes += debug::hexByte(b);
    }
    std::string op = in.Mnemonic;
    if (!in.Operands.empty()) op += " " + in.Operands;
    if (!out.empty()) out += '\n';
    // Eleven characters hold four bytes with blanks between them, the longest Z80 instruction, so
    // the mnemonics line up.
    out += fmt::format(" {}  {:<11}  {}", debug::FormatPagedAddr(page, in.Addr), bytes, op);
  }
  return out;
}

// The registers are read here, not taken from reason, so this has to be called after the step or
// run is over.
std::string stopAndContext(debug::Engine& engine, const debug::StopReason& reason) {
  return fmt::format(" stopped: {}\n{}", debug::StopString(reason), RenderRegs(engine.Regs()));
}

std::string listBreaks(const debug::Engine& engine) {
  const auto bps = engine.Breaks();
  if (bps.empty()) return " no breakpoints";
  std::string out = fmt::format(" {} breakpoint(s):", bps.size());
  for (const debug::Breakpoint& b : bps) out += fmt::format("\n  @{:04X}", b.Addr);
  return out;
}

std::string listWatches(const debug::Engine& engine) {
  const auto ws = engine.WatchList();
  if (ws.empty()) return " no watchpoints";
  std::string out = fmt::format(" {} watchpoint(s):", ws.size());
  for (const debug::Watchpoint& w : ws) out += fmt::format("\n  @{}", debug::FormatPagedAddr(w.PageKey(), w.Addr));
  return out;
}

std::string infoText(debug::Engine& engine) {
  const debug::Regs r = engine.Regs();
  const auto& last = engine.LastStop();
  return fmt::format(" target={}  PC={:04X}  cyc={}  breaks={}  watches={}  last={}",
                     engine.Target() == disasm::TargetZ80N ? "Z80N" : "Z80", r.PC, r.Cycles, engine.Breaks().size(),
                     engine.Watches().size(), last ? debug::StopString(last) : "\u2014");
}

}  // namespace debugcmd
