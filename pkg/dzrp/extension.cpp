// The program's own commands: the machines it serves, switching the
// session to another one, a machine's summary and its symbols.
#include "pkg/debug/engine.hpp"
#include "pkg/dzrp/session.hpp"

namespace dzrp {
namespace {

constexpr u8 kRefused = 1;
// Frames a second, the constant of GET_MACHINE_INFO.
constexpr u8 kFrameRate = 50;
constexpr u16 kScreenBase = 0x4000;

constexpr u8 kSymbolLabel = 0;
constexpr u8 kSymbolConstant = 1;

}  // namespace

// Gives one entry with id 1 even without a machine; its type and display name then keep their
// defaults.
std::vector<MachineInfo> onePool::Machines() {
  MachineInfo info;
  info.ID = 1;
  if (machine) {
    info.Type = machine->Type();
    info.Display = machine->ProgramName();
  }
  return {info};
}

void machineEntry(buf& b, const MachineInfo& info) {
  b.byte(info.ID);
  b.byte(static_cast<u8>(info.Type));
  b.str(info.Model);
  b.str(info.CPU);
  b.long_(info.ClockHz);
  b.word(info.ListenPort);
  // Bit 0 is listening and bit 2 is stopped, so a machine that is both gives 5.
  b.byte(static_cast<u8>((info.Listening ? 1 : 0) | (info.Stopped ? 4 : 0)));
  b.str(info.Display);
}

std::vector<u8> machinesBody(const std::vector<MachineInfo>& list) {
  buf b;
  b.byte(static_cast<u8>(list.size()));
  for (const MachineInfo& m : list) machineEntry(b, m);
  // The move is needed because a member of a local is not moved implicitly on return.
  return std::move(b.bytes);
}

Host& Session::pool() {
  if (host) return *host;
  // A pool made for another machine is replaced, so the returned reference holds only until a
  // later call rebuilds it.
  if (!own || own->Select(1) != machine) own = std::make_unique<onePool>(machine);  // over the machine served now
  return *own;
}

MachineInfo Session::boundEntry() {
  Host& h = pool();
  if (auto* finder = dynamic_cast<EntryFinder*>(&h)) {
    if (machine)
      if (auto found = finder->EntryOf(machine)) return *found;
  } else {
    // A host that cannot look up an entry by machine is searched instead: each listed id is
    // resolved and its pointer compared.
    for (const MachineInfo& info : h.Machines())
      if (machine && h.Select(info.ID) == machine) return info;
  }
  MachineInfo info;
  info.ID = 1;
  if (machine) {
    info.Type = machine->Type();
    info.Display = machine->ProgramName();
  }
  return info;
}

std::vector<u8> Session::extension(u8 id, std::span<const u8> payload) {
  reader r(payload);
  buf b;
  switch (id) {
    case CMD_GET_MACHINES:
      b.byte(0);
      b.raw(machinesBody(pool().Machines()));
      break;
    case CMD_SELECT_MACHINE: {
      // An empty payload reads as 0, which goes to Select like any other number.
      const u8 want = r.byte();
      if (Machine* m = pool().Select(want)) {
        // The machine left behind keeps nothing of this session's.
        if (m != machine) forgetRemoteStops(false);
        // Assigned after forgetRemoteStops, so that call still finds the old machine in the
        // member.
        machine = m;
        b.byte(0);
        b.byte(static_cast<u8>(m->Type()));
      } else {
        b.byte(kRefused);
      }
      break;
    }
    case CMD_GET_MACHINE_INFO: {
      // The refusal is this single byte with no fields after it; everything below dereferences the
      // machine.
      if (!machine) return {kRefused};
      b.byte(0);
      machineEntry(b, boundEntry());
      b.byte(kFrameRate);
      i64 cycles = 0;
      // Zero is sent when the machine does not offer frameCycler or gives no positive count.
      if (auto* fc = dynamic_cast<frameCycler*>(machine); fc && fc->CyclesPerFrame() > 0) cycles = fc->CyclesPerFrame();
      b.long_(static_cast<u32>(cycles));
      b.word(kScreenBase);
      debug::Engine* engine = machine->Engine();
      // Without an engine the counts are sent as zeros, so the program name keeps its place in the
      // layout.
      b.word(engine ? static_cast<u16>(engine->SymbolCount()) : 0);
      b.byte(engine ? static_cast<u8>(engine->Breaks().size()) : 0);
      b.byte(engine ? static_cast<u8>(engine->Watches().size()) : 0);
      b.byte(engine ? static_cast<u8>(engine->ViewCount()) : 0);
      b.str(machine->ProgramName());
      break;
    }
    case CMD_GET_SYMBOLS: {
      b.byte(0);
      debug::Engine* engine = machine ? machine->Engine() : nullptr;
      // No machine or no engine is answered as success with an empty list, unlike
      // GET_MACHINE_INFO, which refuses without a machine.
      if (!engine) {
        b.word(0);
        break;
      }
      const auto& table = engine->Symbols().Table();
      const auto labels = table.Labels();
      const auto constants = table.Constants();
      // The total goes ahead of the entries, so both lists are fetched first. A label "main" at
      // 0x8000 then becomes 00 80, 00, and the name with its zero.
      b.word(static_cast<u16>(labels.size() + constants.size()));
      for (const auto& [value, name] : labels) {
        b.word(value);
        b.byte(kSymbolLabel);
        b.str(name);
      }
      for (const auto& [value, name] : constants) {
        b.word(value);
        b.byte(kSymbolConstant);
        b.str(name);
      }
      break;
    }
    // An id not handled here gives an empty payload, without even a status byte.
    default: break;
  }
  return std::move(b.bytes);
}

}  // namespace dzrp
