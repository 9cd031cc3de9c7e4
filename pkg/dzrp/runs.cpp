// Remote breakpoints, write watches, CONTINUE and PAUSE, and the run task.
#include <charconv>

#include <fmt/format.h>

#include "pkg/debug/engine.hpp"
#include "pkg/dzrp/session.hpp"

namespace dzrp {
namespace {

// The cycles of a frame when the machine does not say.
constexpr i64 kDefaultFrameCycles = 69'888;
// The largest watch, in bytes.
constexpr u16 kMaxWatch = 256;

// Reason codes for the first byte of NTF_PAUSE's payload. Code 0 has no constant: breakReasonOf
// leaves it for stops it has no kind for, and the run task sets it when only temporary breakpoints
// asked for the stop.
constexpr u8 kReasonManual = 1;
constexpr u8 kReasonBreakpoint = 2;
constexpr u8 kReasonWatch = 4;
constexpr u8 kReasonOther = 255;

// The cast gives null both for a null machine and for one without the interface, so callers test
// only the result.
template <class T>
T* offered(Machine* m) {
  return dynamic_cast<T*>(m);
}

// The machine's lock when it offers one, else nothing.
std::unique_lock<Lockable> lockOf(Machine* m) {
  if (Lockable* lk = offered<Lockable>(m)) return std::unique_lock<Lockable>(*lk);
  return {};
}

// One view watches one byte and carries its address in its name: 0x4A00 gives wp_4A00. applyWatch
// removes by that name and watchAddrOf parses it back, so the format must stay the same in all
// three.
debug::View watchView(u16 address) {
  debug::View v;
  v.Name = fmt::format("wp_{:04X}", address);
  v.Addr = address;
  v.Kind = debug::ViewKind::U8;
  v.Base = debug::ViewBase::Hex;
  v.Stop.Cond.Op = debug::StopOp::Changes;
  return v;
}

// NTF_PAUSE's payload; the bank byte is 0 for a manual pause.
std::vector<u8> pauseBody(Machine* m, const BreakReason& r) {
  buf b;
  b.byte(r.code);
  b.word(r.address);
  // A manual pause skips bankByteFor and so never reads the paging, which lets handlePause build
  // one without the machine's lock.
  b.byte(r.code == kReasonManual ? 0 : bankByteFor(m, r.address));
  b.str(r.text);
  return std::move(b.bytes);
}

}  // namespace

// ---- the breakpoint table ----

u16 bpTable::allocID() {
  // Starts after the last id given and tries each of the 65535 ids at most once, so a freed id is
  // not reused until the numbering comes round. 0xFFFF steps to 1, because 0 means that no id is
  // free.
  for (int i = 0; i < 0xFFFF; i++) {
    nextID = nextID == 0xFFFF ? 1 : static_cast<u16>(nextID + 1);
    if (!entries.contains(nextID)) return nextID;
  }
  return 0;
}

u16 bpTable::add(debug::Engine& engine, u16 address, bool temporary, u8 bank) {
  const u16 id = allocID();
  if (id == 0) return 0;
  entries[id] = {address, temporary, bank};
  // Entries may share an address; refs counts them, and only the first one sets the engine's
  // breakpoint.
  if (refs[address]++ == 0) engine.AddBreak(address);
  return id;
}

// An unknown id is ignored. With two entries at 0x8000, the first removal takes the count from 2
// to 1 and the engine keeps its breakpoint; the second reaches 0 and deletes it.
void bpTable::remove(debug::Engine& engine, u16 id) {
  auto it = entries.find(id);
  if (it == entries.end()) return;
  const u16 address = it->second.address;
  entries.erase(it);
  if (--refs[address] <= 0) {
    refs.erase(address);
    engine.DelBreak(address);
  }
}

// Goes through remove so that refs and the engine follow the table. nextID is left alone, so the
// numbering continues afterwards.
void bpTable::clearAll(debug::Engine& engine) {
  while (!entries.empty()) remove(engine, entries.begin()->first);
}

// False also when the table has no entry at the address, so a breakpoint set by someone else keeps
// its reason 2.
bool bpTable::onlyTemporaryAt(u16 address) const {
  bool any = false;
  for (const auto& [id, e] : entries) {
    if (e.address != address) continue;
    if (!e.temporary) return false;
    any = true;
  }
  return any;
}

bool bpTable::stopsAt(u16 address, u8 bankNow) const {
  // An address without an entry is not this table's: the breakpoint came from elsewhere and must
  // still stop.
  if (!refs.contains(address)) return true;
  for (const auto& [id, e] : entries)
    if (e.address == address && (e.bank == 0 || e.bank == bankNow)) return true;
  return false;
}

bool bpTable::anyBanked() const {
  for (const auto& [id, e] : entries)
    if (e.bank != 0) return true;
  return false;
}

void bpTable::dropTemps(debug::Engine& engine) {
  // The ids are collected first because remove erases from the map being walked.
  std::vector<u16> temps;
  for (const auto& [id, e] : entries)
    if (e.temporary) temps.push_back(id);
  for (u16 id : temps) remove(engine, id);
}

// ---- break reasons ----

u16 watchAddrOf(std::string_view name) {
  if (name.size() <= 3 || !name.starts_with("wp_")) return 0;
  const std::string_view hex = name.substr(3);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
  // The digits must fill the rest of the name and fit 16 bits, else the address is 0, as for
  // wp_zz.
  if (ec != std::errc() || end != hex.data() + hex.size() || v > 0xFFFF) return 0;
  return static_cast<u16>(v);
}

BreakReason breakReasonOf(const std::optional<debug::StopReason>& reason) {
  if (!reason) return {};
  if (const auto* c = std::get_if<debug::StopCondition>(&*reason)) {
    // Remote watches stop as view conditions, so the name tells them apart from other conditions,
    // and the address reported is the watched byte's, not the PC.
    if (c->Name.size() > 3 && c->Name.starts_with("wp_")) return {kReasonWatch, watchAddrOf(c->Name), ""};
    return {kReasonOther, c->PC, debug::StopString(reason)};
  }
  if (const auto* w = std::get_if<debug::StopWatch>(&*reason)) return {kReasonWatch, w->Addr, ""};
  if (const auto* b = std::get_if<debug::StopBreakpoint>(&*reason)) return {kReasonBreakpoint, b->Addr, ""};
  return {};
}

// ---- continuer ----

bool continuer::askStop() {
  // Whoever clears running first, this call or the run task at a stop of its own, decides the
  // result. True means a run was still going and its task will send the NTF_PAUSE; false leaves
  // that to the caller.
  std::lock_guard lock(mu);
  if (!running) return false;
  running = false;
  stop = true;
  return true;
}

// ---- the session's side ----

tarvo::Result<void> Session::sendPause(u8 code, u16 address, std::string_view text) {
  return WriteNotification(*conn, NTF_PAUSE, pauseBody(machine, {code, address, std::string(text)}));
}

// Returns true for a refusal: no machine or engine, bit 0 of access set, or a size above
// kMaxWatch. A size of 0 is accepted and does nothing.
bool Session::applyWatch(u16 address, u16 size, u8 access, bool add) {
  if (!machine || (access & 1) || size > kMaxWatch) return true;
  debug::Engine* engine = machine->Engine();
  if (!engine) return true;
  setStops = true;
  for (u16 i = 0; i < size; i++) {
    // The cast wraps at 64K: address 0xFFFF with size 2 covers 0xFFFF and 0x0000.
    const u16 at = static_cast<u16>(address + i);
    if (add)
      engine->SetView(kWatchGroup, watchView(at));
    else
      (void)engine->RemoveView(fmt::format("wp_{:04X}", at));
  }
  return false;
}

void Session::clearClientWatches(debug::Engine& engine) {
  // Names are copied before any removal, since RemoveView changes the groups being walked.
  std::vector<std::string> names;
  for (const debug::ViewGroup& g : engine.ViewGroups())
    if (g.Name == kWatchGroup)
      for (const debug::View& v : g.Views) names.push_back(v.Name);
  for (const std::string& n : names) (void)engine.RemoveView(n);
}

// Must be called without the machine's lock or bpMu: the run task takes both before it finishes,
// and the join would wait for ever.
void Session::endRun() {
  if (!cont) return;
  (void)cont->askStop();
  if (cont->task.joinable()) cont->task.join();
}

tarvo::Result<void> Session::handleContinue(u8 seq, std::span<const u8> payload) {
  // A run still going ends first, with its own NTF_PAUSE; two run tasks
  // never drive one machine.
  endRun();
  reader r(payload);
  const u8 enable1 = r.byte();
  const u16 address1 = r.word();
  const u8 enable2 = r.byte();
  const u16 address2 = r.word();
  debug::Engine* engine = nullptr;
  {
    auto lock = lockOf(machine);
    engine = machine ? machine->Engine() : nullptr;
    if (engine) {
      std::lock_guard bl(bpMu);
      // Tells forgetRemoteStops that there is something to clear when the session ends.
      setStops = setStops || enable1 || enable2;
      if (enable1) (void)bps.add(*engine, address1, true);
      if (enable2) (void)bps.add(*engine, address2, true);
      engine->ArmContinue();
    }
  }
  // The answer goes out before the run starts, so the client reads it ahead of that run's
  // NTF_PAUSE. If it can't be sent there will be no run to drop the temporary breakpoints, so they
  // go here.
  if (auto ok = WriteResponse(*conn, seq, {}); !ok) {
    if (engine) {
      auto lock = lockOf(machine);
      std::lock_guard bl(bpMu);
      bps.dropTemps(*engine);
    }
    return ok;
  }
  if (!engine) {
    (void)sendPause(kReasonManual, 0, "");
    return {};
  }
  startRun(*engine);
  return {};
}

tarvo::Result<void> Session::handlePause(u8 seq) {
  if (auto ok = WriteResponse(*conn, seq, {}); !ok) return ok;
  // Answering before asking keeps the response ahead of the run's pause. A run that ended by
  // itself makes askStop false, and the pause below is sent instead.
  if (cont && cont->askStop()) return {};  // the run task tells the client
  (void)sendPause(kReasonManual, 0, "");
  return {};
}

void Session::startRun(debug::Engine& engine) {
  Machine* m = machine;
  i64 cycles = kDefaultFrameCycles;
  if (auto* fc = offered<frameCycler>(m); fc && fc->CyclesPerFrame() > 0) cycles = fc->CyclesPerFrame();
  FrameRunner* runner = offered<FrameRunner>(m);
  DrivenMarker* driven = offered<DrivenMarker>(m);
  // Replacing the old continuer destroys its thread object, which must be joined by then;
  // handleContinue's endRun sees to that.
  cont = std::make_unique<continuer>();
  continuer* c = cont.get();
  ran = true;
  if (driven) driven->SetDebugDriven(true);
  c->task = std::thread([this, c, m, &engine, cycles, runner, driven] {
    std::optional<BreakReason> stopped;
    while (!c->stop) {
      std::pair<debug::StopReason, bool> step;
      {
        // The lock is taken anew for each frame, so other commands can reach the machine between
        // frames.
        auto lock = lockOf(m);
        step = runner ? runner->RunDebugFrame() : engine.RunFrame(cycles);
      }
      if (!step.second) continue;
      {
        std::lock_guard lock(c->mu);
        // From here a PAUSE finds no run and sends its own notification.
        c->running = false;
      }
      stopped = breakReasonOf(step.first);
      break;
    }
    {
      auto lock = lockOf(m);
      // The machine's lock comes before bpMu, the same order as in the command handlers; the
      // reverse could deadlock.
      std::lock_guard bl(bpMu);
      if (stopped && stopped->code == kReasonBreakpoint && bps.onlyTemporaryAt(stopped->address)) stopped->code = 0;
      bps.dropTemps(engine);
    }
    std::vector<u8> body;
    {
      auto lock = lockOf(m);  // the bank byte reads the machine's paging
      // No stop reason means that askStop ended the loop, which counts as a manual pause.
      body = pauseBody(m, stopped.value_or(BreakReason{kReasonManual, 0, ""}));
    }
    (void)WriteNotification(*conn, NTF_PAUSE, body);
    if (driven) driven->SetDebugDriven(false);
    c->done = true;
  });
}

}  // namespace dzrp
