// debug::Engine: one machine's debugger. It holds execution breakpoints,
// byte write watches, typed views in named groups with their stop
// conditions (view.hpp), the machine's symbols, the processor its listings
// decode for, a run budget and the last reason it stopped, and runs the
// processor instruction by instruction with the same checks in three ways:
//   StepN, Run, RunTo   step by step through the machine view, while the
//                       machine's frame loop is not running it (console,
//                       action scripts)
//   the gate            BeginGatedFrame once, then GateBefore and GateAfter
//                       around every instruction of the machine's own frame,
//                       only while Armed()
//   RunFrame            a frame's worth of T-states step by step
//
//   debug::Engine e(std::move(view), debug::NewSymbols(symfile::NewTable()), disasm::TargetZ80);
//   e.AddBreak(0x8000);
//   auto why = e.Run();                       // StopBreakpoint{0x8000}, ...
//   fmt::print("{}\n", debug::StopString(why));
//
// The engine sees the machine only through a MachineView (and a Pager where
// the memory is banked) and owns that view. It has no lock: one thread at a
// time uses it, whichever runs the machine.
//
// Sections (file that defines them):
//   engine.cpp   breakpoints, watches, runs, the gate, machine access
//   paged.cpp    paged operands, page checks, paged reads and writes
//   listing.cpp  symbols, SyncSymbols, DisasmPaged, namedOperands
//   views.cpp    groups of views, their stops and the stop check
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/debug/machine_view.hpp"
#include "pkg/debug/regs.hpp"
#include "pkg/debug/stop.hpp"
#include "pkg/debug/symbols.hpp"
#include "pkg/debug/view.hpp"
#include "pkg/disasm/disasm.hpp"

namespace debug {

struct Breakpoint {
  u16 Addr = 0;
  friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

struct Watchpoint {
  u16 Addr = 0;  // in the 64K space, or an offset inside Page
  bool Paged = false;
  int Page = 0;  // 0 when not paged
  u8 last = 0;   // the byte when last read
  // Page when paged, else -1.
  [[nodiscard]] int PageKey() const { return Paged ? Page : -1; }
  // FormatPagedAddr of the page key and Addr.
  [[nodiscard]] std::string Where() const;
  friend bool operator==(const Watchpoint&, const Watchpoint&) = default;
};

// What Run and RunTo take for a budget of 0 or less.
inline constexpr i64 kDefaultRunBudget = 20'000'000;

class Engine {
 public:
  // An engine over the view (owned) and the machine's symbols (shared with
  // the machine; a new empty set when null).
  Engine(std::unique_ptr<MachineView> view, std::shared_ptr<debug::Symbols> syms, disasm::Target tgt);

  // ---- engine.cpp ----
  // One breakpoint per address.
  void AddBreak(u16 addr);
  void DelBreak(u16 addr);
  // Sorted by address.
  [[nodiscard]] std::vector<Breakpoint> Breaks() const;
  // Asked when a breakpoint's address is reached, with that address: false
  // passes it this time (a remote debugger's breakpoint for another bank).
  // Empty: every breakpoint stops. Called under the machine's lock.
  void SetBreakFilter(std::function<bool(u16)> f) { breakFilter = std::move(f); }

  // Page -1 is the 64K space. Reads the byte now; a second watch on the same
  // byte only takes the new value.
  void AddWatchPaged(int page, u16 addr);
  // Removes the first watch on that byte.
  void DelWatchPaged(int page, u16 addr);
  // A copy sorted by page key (the 64K space first), then address.
  [[nodiscard]] std::vector<Watchpoint> WatchList() const;
  // The addresses of the unpaged watches, sorted.
  [[nodiscard]] std::vector<u16> Watches() const;

  // n instructions; the one at the start is never stopped by its own
  // breakpoint. "stepped n" when nothing stopped them.
  StopReason StepN(int n);
  // Until a breakpoint, a watch, a view's stop, a HALT or the run budget; on
  // a halted processor "halted" at once.
  StopReason Run();
  // Until the PC comes back to addr after a step, a stop or the budget. A
  // HALT with interrupts on is woken by the machine's next interrupt
  // (MachineView::WakeHalted); only one that nothing can wake stops it.
  StopReason RunTo(u16 addr);
  // Steps for at least cycles T-states: (reason, stopped);
  // StopFrameEnd with the T-states run when nothing stopped it.
  std::pair<StopReason, bool> RunFrame(i64 cycles);

  // The gate of the machine's frame: BeginGatedFrame at its start, then
  // GateBefore before and GateAfter after every instruction (with the PC the
  // instruction had); a reason means the machine holds.
  // The common answer, no stop, is given here without a call.
  void BeginGatedFrame();
  std::optional<StopReason> GateBefore(u16 pc) {
    if (!continueFirst && !bpBits[pc]) [[likely]]
      return std::nullopt;
    return gateBefore(pc);
  }
  std::optional<StopReason> GateAfter(u16 pc) {
    if (watch.empty() && !gateStops) [[likely]]
      return std::nullopt;
    return afterStep(pc, gateStops);
  }
  // There is a breakpoint, a watch or a view with a stop operator.
  [[nodiscard]] bool Armed() const;
  // Skips the breakpoint test once, at the next gated or RunFrame instruction.
  void ArmContinue() { continueFirst = true; }

  void SetRunBudget(i64 n) { runBudget = n; }
  [[nodiscard]] const std::optional<StopReason>& LastStop() const { return lastStop; }
  void SetTarget(disasm::Target t) { tgt = t; }
  [[nodiscard]] disasm::Target Target() const { return tgt; }

  // Forwarded to the machine view unchanged.
  [[nodiscard]] debug::Regs Regs() { return m->Regs(); }
  // n bytes from addr, wrapping at 0xFFFF.
  [[nodiscard]] std::vector<u8> ReadMem(u16 addr, int n) const;
  void WriteMem(u16 addr, std::span<const u8> bytes) { m->WriteMem(addr, bytes); }
  bool SetReg(std::string_view name, u16 value) { return m->SetReg(name, value); }
  // The view as a Pager, or null.
  [[nodiscard]] debug::Pager* Pager() const { return pager; }
  // Exactly count bytes of the 64K space (page -1) or of one page, zeros
  // where nothing can be read.
  [[nodiscard]] ByteReader Reader(int page) const;

  // ---- paged.cpp ----
  // ResolvePagedOperand with the engine's symbols, then checkPage.
  [[nodiscard]] tarvo::Result<std::pair<int, u16>> PagedOperand(std::string_view text) const;
  // The page exists and addr is inside it (page -1 always passes).
  [[nodiscard]] tarvo::Result<void> checkPage(int page, u16 addr) const;
  // checkPage, and n bytes from addr stay inside the page.
  [[nodiscard]] tarvo::Result<void> checkSpan(int page, u16 addr, int n) const;
  // checkSpan of a paged view over its extent; an unpaged view passes.
  [[nodiscard]] tarvo::Result<void> CheckViewSpan(const View& view) const;
  // The page size in bytes and the page word; 0 and "" without a pager.
  [[nodiscard]] int PageSize() const;
  [[nodiscard]] std::string PageWord() const;
  // Exactly n bytes through Reader(page).
  [[nodiscard]] std::vector<u8> ReadPaged(int page, u16 addr, int n) const;
  // n bytes split by page; one run of the 64K space for page -1.
  [[nodiscard]] std::vector<PageRun> ReadPagedRuns(int page, u16 addr, int n) const;
  // Writes through the processor's map (page -1) or into the page.
  [[nodiscard]] tarvo::Result<void> WritePaged(int page, u16 addr, std::span<const u8> bytes);

  // ---- listing.cpp ----
  // The symbols take the table (an empty one when none) and re-index.
  void SetSymbols(std::optional<symfile::Table> table);
  [[nodiscard]] debug::Symbols& Symbols() const { return *syms; }
  [[nodiscard]] int SymbolCount() const { return syms->Len(); }
  [[nodiscard]] std::optional<u16> Resolve(std::string_view name) const { return syms->Resolve(name); }
  [[nodiscard]] std::optional<std::string> Label(u16 addr) const { return syms->Label(addr); }
  // Re-resolves what is bound to symbols when they changed: (moved, missing).
  std::pair<int, int> SyncSymbols();
  // n lines from addr of the 64K space (wrapping) or of one page (stopping at
  // its end).
  [[nodiscard]] std::vector<Instruction> DisasmPaged(int page, u16 addr, int n) const;
  // The operand text with the branch target or the memory operand named.
  [[nodiscard]] std::string namedOperands(const disasm::Instruction& in) const;

  // ---- views.cpp ----
  // Stores the view in the group ("" keeps the group of the view stored
  // under its name, else "Variables"): in place when a view of that name is
  // in that group, otherwise moved there (a group left empty goes). The
  // view's stop is seeded at the next run, not here.
  void SetView(std::string_view group, View view);
  // Removes the first view of that name (any case), and its group when
  // that is then empty.
  bool RemoveView(std::string_view name);
  // The stored view of that name (any case) and its group; changes through
  // them change the stored view. Valid until views are added or removed.
  struct ViewPlace {
    ViewGroup* Group = nullptr;
    debug::View* View = nullptr;
  };
  [[nodiscard]] std::optional<ViewPlace> FindView(std::string_view name);
  // The groups in order of creation; none is empty.
  [[nodiscard]] const std::vector<ViewGroup>& ViewGroups() const { return views; }
  [[nodiscard]] std::vector<ViewGroup>& ViewGroups() { return views; }
  [[nodiscard]] int ViewCount() const;
  void ClearViews() { views.clear(); }

  // Gives the named view the stop and seeds it; false when no view has
  // that name.
  bool SetStop(std::string_view name, StopOp op, u32 value, std::string text);
  // Views with a stop operator.
  [[nodiscard]] int StopCount() const;
  // Clears every stop and mark; how many views had a stop.
  int ClearStops();
  // Clears every view's mark of the last stop.
  void ClearHits();
  // A reader of the view's page that the caller may keep.
  [[nodiscard]] ByteReader ViewReader(const View& view) const { return Reader(view.page()); }
  // The stored view of that name (where its symbol has put it) as shown,
  // else the given one.
  [[nodiscard]] std::string FormatView(const View& view);
  // After a frame that ran freely: the first view whose stop fired, which
  // becomes lastStop with the "(while running)" text.
  std::optional<StopCondition> PollStops();

 private:
  // One byte through the reader of the page key.
  [[nodiscard]] u8 readByte(int pageKey, u16 addr) const;
  // Every watch's last byte read now.
  void reseedWatches();
  // The first watch changed since its last read, with every changed watch
  // taking its new byte.
  std::optional<StopWatch> checkWatches(u16 pc);
  // The view stops: seeded at the start of every run, asked after every
  // instruction while any exists. True when a view has a stop.
  void seedStop(View& view);
  bool reseedStops();
  // Every armed view tested; the first that fired is marked and given.
  std::optional<StopCondition> checkStops();
  // checkStops after the instruction at pc; a stop becomes lastStop.
  std::optional<StopReason> stopAfter(u16 pc);
  std::optional<StopReason> gateBefore(u16 pc);
  // After one instruction at pc: a watch or view stop, which becomes lastStop.
  std::optional<StopReason> afterStep(u16 pc, bool views);
  [[nodiscard]] i64 budget() const { return runBudget > 0 ? runBudget : kDefaultRunBudget; }
  [[nodiscard]] bool hasBreak(u16 addr) const { return bpBits[addr] && (!breakFilter || breakFilter(addr)); }
  StopReason end(StopReason r) { return *(lastStop = std::move(r)); }

  std::unique_ptr<MachineView> m;
  debug::Pager* pager = nullptr;  // m as a Pager, or null; the view never changes
  std::map<u16, Breakpoint> bps;
  std::bitset<0x10000> bpBits;  // the keys of bps, for a constant-time test
  std::function<bool(u16)> breakFilter;
  std::vector<Watchpoint> watch;
  disasm::Target tgt;
  i64 runBudget = 0;
  std::optional<StopReason> lastStop;
  bool continueFirst = false;
  bool gateStops = false;
  std::shared_ptr<debug::Symbols> syms;
  u64 symVersion = 0;
  std::vector<ViewGroup> views;
};

}  // namespace debug
