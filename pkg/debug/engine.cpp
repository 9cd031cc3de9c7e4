// Breakpoints, watches, the runs and the gate of the machine's frame.
#include "pkg/debug/engine.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace debug {

// The pager is the same object as m, seen through another interface, so it needs no owner of its
// own. Members are initialized in the order they are declared; m must stay declared before pager,
// or the cast would read a pointer not yet set.
Engine::Engine(std::unique_ptr<MachineView> view, std::shared_ptr<debug::Symbols> symbols, disasm::Target target)
    : m(std::move(view)), pager(dynamic_cast<debug::Pager*>(m.get())), tgt(target), syms(std::move(symbols)) {
  // Resolve, Label and Symbols() dereference syms without a test, so it must not stay null.
  if (!syms) syms = NewSymbols(symfile::NewTable());
}

// ---- breakpoints ----

void Engine::AddBreak(u16 addr) {
  // The map and the bit set must change together: Breaks lists the map, while the runs test only
  // the bits.
  bps[addr] = Breakpoint{addr};
  bpBits.set(addr);
}

void Engine::DelBreak(u16 addr) {
  bps.erase(addr);
  bpBits.reset(addr);
}

std::vector<Breakpoint> Engine::Breaks() const {
  std::vector<Breakpoint> out;
  out.reserve(bps.size());
  for (const auto& [addr, bp] : bps) out.push_back(bp);
  return out;
}

// ---- watches ----

std::string Watchpoint::Where() const { return FormatPagedAddr(PageKey(), Addr); }

// The page key of a watch added on page: -1 for the 64K space alone.
static int watchKey(int page) { return page == -1 ? -1 : std::max(page, 0); }

void Engine::AddWatchPaged(int page, u16 addr) {
  // A page below -1 becomes page 0 here and in the push_back below, so the stored watch has this
  // same key and a second add finds it.
  const int key = watchKey(page);
  const u8 now = readByte(key, addr);
  for (Watchpoint& w : watch) {
    if (w.Addr == addr && w.PageKey() == key) {
      w.last = now;
      return;
    }
  }
  watch.push_back(Watchpoint{addr, page != -1, page < 0 ? 0 : page, now});
}

void Engine::DelWatchPaged(int page, u16 addr) {
  const int key = watchKey(page);
  const auto it =
      std::ranges::find_if(watch, [&](const Watchpoint& w) { return w.Addr == addr && w.PageKey() == key; });
  if (it != watch.end()) watch.erase(it);
}

std::vector<Watchpoint> Engine::WatchList() const {
  // The copy is sorted, not the list itself, whose order decides which of several changed watches
  // is reported.
  std::vector<Watchpoint> out = watch;
  std::ranges::stable_sort(out, [](const Watchpoint& a, const Watchpoint& b) {
    return std::pair(a.PageKey(), a.Addr) < std::pair(b.PageKey(), b.Addr);
  });
  return out;
}

std::vector<u16> Engine::Watches() const {
  std::vector<u16> out;
  for (const Watchpoint& w : watch)
    if (!w.Paged) out.push_back(w.Addr);
  std::ranges::sort(out);
  return out;
}

void Engine::reseedWatches() {
  // Bytes changed between runs are taken as the new starting point; otherwise the first
  // instruction would be blamed for them.
  for (Watchpoint& w : watch) w.last = readByte(w.PageKey(), w.Addr);
}

std::optional<StopWatch> Engine::checkWatches(u16 pc) {
  std::optional<StopWatch> first;
  for (Watchpoint& w : watch) {
    u8 now = 0;
    if (w.Paged) {
      now = readByte(w.Page, w.Addr);
    } else {
      m->ReadMem(w.Addr, std::span(&now, 1));
    }
    if (now == w.last) [[likely]]
      continue;
    // The stop is built while w.last still holds the old byte, and only for the first changed
    // watch.
    if (!first) first = StopWatch{w.Addr, w.Paged, w.Page, w.last, now, pc};
    // Later watches take their new byte too, or the next check would report the same change again
    // with the wrong PC. Only values are compared, so writing an equal byte does not stop.
    w.last = now;
  }
  return first;
}

bool Engine::Armed() const { return !bps.empty() || !watch.empty() || StopCount() > 0; }

// ---- runs ----

std::optional<StopReason> Engine::afterStep(u16 pc, bool views) {
  if (!watch.empty()) {
    // When a watch and a view fire on the same instruction, the watch is the reason given and the
    // views are not asked.
    if (auto w = checkWatches(pc)) return end(*w);
  }
  if (views) return stopAfter(pc);  // a fired stop is lastStop already
  return std::nullopt;
}

StopReason Engine::StepN(int n) {
  if (n <= 0) return end(StopStepsDone{0});
  reseedWatches();
  const bool views = reseedStops();
  for (int i = 0;; i++) {
    // The count is tested before HALT and breakpoints, so StepN(1) that lands on a breakpoint
    // gives "stepped 1".
    if (i == n) return end(StopStepsDone{n});
    if (m->Halted()) return end(StopHalted{});
    const u16 pc = m->PC();
    if (i > 0 && hasBreak(pc)) return end(StopBreakpoint{pc});
    m->Step();
    if (auto r = afterStep(pc, views)) return *r;
  }
}

StopReason Engine::Run() {
  reseedWatches();
  const bool views = reseedStops();
  const i64 limit = budget();
  for (i64 i = 0; i < limit; i++) {
    // A run ends at a HALT, and on a halted processor at once.
    if (m->Halted()) return end(StopHalted{});
    const u16 pc = m->PC();
    // The first instruction is exempt, so a run can leave the breakpoint it stands on; coming
    // round to it again stops.
    if (i > 0 && hasBreak(pc)) return end(StopBreakpoint{pc});
    m->Step();
    if (auto r = afterStep(pc, views)) return *r;
  }
  return end(StopBudget{limit});
}

StopReason Engine::RunTo(u16 addr) {
  reseedWatches();
  const bool views = reseedStops();
  const i64 limit = budget();
  for (i64 i = 0;;) {
    if (i >= limit) return end(StopBudget{limit});
    bool woke = false;
    // The assignment runs only on a halted processor, so woke means that this very turn ended a
    // HALT.
    if (m->Halted() && !(woke = m->WakeHalted())) return end(StopHalted{});
    if (woke) {
      // Waking may have moved the PC, so the target and the breakpoints are tested here before an
      // instruction runs there.
      if (m->PC() == addr) return end(StopBreakpoint{addr});
      if (hasBreak(m->PC())) return end(StopBreakpoint{m->PC()});
    }
    const u16 pc = m->PC();
    m->Step();
    if (auto r = afterStep(pc, views)) return *r;
    const u16 now = m->PC();
    // The target is tested after a step, not before the first, so a run started at addr goes on
    // until it comes back. It also comes before the breakpoint test, so the break filter has no
    // say over it.
    if (now == addr) return end(StopBreakpoint{addr});
    i++;
    if (hasBreak(now)) return end(StopBreakpoint{now});
  }
}

std::pair<StopReason, bool> Engine::RunFrame(i64 cycles) {
  reseedWatches();
  const bool views = reseedStops();
  i64 sum = 0;
  while (sum < cycles) {
    const u16 pc = m->PC();
    // The flag is spent on this one instruction, whether or not a breakpoint stands there. Unlike
    // Run, a frame tests its first instruction too, so a breakpoint at the border of two frames is
    // not missed.
    const bool skip = continueFirst;
    continueFirst = false;
    if (!skip && hasBreak(pc) && !m->Halted()) return {end(StopBreakpoint{pc}), true};
    const int t = m->Step();
    // A step that reports no time counts as 4, so the sum grows on each turn and the loop ends.
    sum += t > 0 ? t : 4;
    if (auto r = afterStep(pc, views)) return {*r, true};
  }
  // The sum may pass the request, as the last instruction is not cut short: 10 cycles in steps of
  // 4 give 12.
  return {end(StopFrameEnd{sum}), false};
}

// ---- the gate ----

void Engine::BeginGatedFrame() {
  reseedWatches();
  // Kept for GateAfter, which would otherwise have to count the stops at every instruction.
  gateStops = reseedStops();
}

std::optional<StopReason> Engine::gateBefore(u16 pc) {
  // GateBefore calls in whenever the flag is set, even without a breakpoint at pc, so that the
  // first gated instruction uses it up.
  if (continueFirst) {
    continueFirst = false;
    return std::nullopt;
  }
  if (hasBreak(pc) && !m->Halted()) return end(StopBreakpoint{pc});
  return std::nullopt;
}

// ---- machine access ----

u8 Engine::readByte(int pageKey, u16 addr) const {
  if (pageKey == -1) {
    u8 b = 0;
    m->ReadMem(addr, std::span(&b, 1));
    return b;
  }
  if (debug::Pager* p = Pager()) {
    const std::vector<u8> b = p->PageRead(pageKey, addr, 1);
    // No byte reads as 0, as does a page key without a pager.
    return b.empty() ? 0 : b[0];
  }
  return 0;
}

std::vector<u8> Engine::ReadMem(u16 addr, int n) const {
  std::vector<u8> out(static_cast<size_t>(std::max(n, 0)));
  m->ReadMem(addr, out);
  return out;
}

ByteReader Engine::Reader(int page) const {
  // The reader holds this, and the paged one below the engine's pager, so neither may be used
  // after the engine is gone.
  if (page == -1) return [this](u16 addr, int count) { return ReadMem(addr, count); };
  if (debug::Pager* p = Pager()) {
    return [p, page](u16 addr, int count) {
      std::vector<u8> b = p->PageRead(page, addr, count);
      // Pads with zeros or cuts, so the caller gets count bytes whatever length PageRead gave.
      b.resize(static_cast<size_t>(std::max(count, 0)), 0);
      return b;
    };
  }
  return [](u16, int count) { return std::vector<u8>(static_cast<size_t>(std::max(count, 0)), 0); };
}

// ---- stop texts ----

std::string StopWatch::Where() const { return FormatPagedAddr(Paged ? Page : -1, Addr); }

std::string StopString(const std::optional<StopReason>& reason) {
  if (!reason) return "stopped";
  // A new kind of StopReason needs an overload here, or the visit does not compile.
  struct Text {
    std::string operator()(const StopHalted&) const { return "halted"; }
    std::string operator()(const StopEnded&) const { return "ended"; }
    std::string operator()(const StopBreakpoint& r) const { return fmt::format("breakpoint @{:04X}", r.Addr); }
    std::string operator()(const StopStepsDone& r) const { return fmt::format("stepped {}", r.Count); }
    std::string operator()(const StopBudget& r) const {
      return fmt::format("run budget reached ({} instrs) \u2014 no breakpoint hit", r.Steps);
    }
    std::string operator()(const StopFrameEnd& r) const {
      return fmt::format("frame end ({} cycles) \u2014 no breakpoint hit", r.Cycles);
    }
    std::string operator()(const StopWatch& r) const {
      return fmt::format("watch @{} {:02X}->{:02X} (by PC {:04X})", r.Where(), r.Old, r.New, r.PC);
    }
    std::string operator()(const StopCondition& r) const {
      if (!r.HasPC) return fmt::format("{} {}, it is {} (while running)", r.Name, r.Cond, r.Value);
      return fmt::format("{} {}, it is {} (by PC {:04X})", r.Name, r.Cond, r.Value, r.PC);
    }
  };
  return std::visit(Text{}, *reason);
}

std::string Regs::FlagString() const {
  static constexpr char kLetters[] = "SZ5H3PNC";
  std::string s = "[";
  // Bit 7 is written first and takes letter 0, so F = 0x41 gives [.Z.....C].
  for (int bit = 7; bit >= 0; bit--) s += (F >> bit & 1) ? kLetters[7 - bit] : '.';
  return s + "]";
}

}  // namespace debug
