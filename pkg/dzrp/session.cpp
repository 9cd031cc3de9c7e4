// The command loop, the dispatch and the commands that are not about
// breakpoints, runs or the extension.
#include "pkg/dzrp/session.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "base/log_writers.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/dzrp/registers.hpp"

namespace dzrp {
namespace {

// The answer of an extension id while the extension is off.
constexpr u8 kExtensionOff = 2;
// WRITE_BANK takes exactly this many bytes and refuses any other length.
constexpr size_t kBankSize = 8192;

// The protocol version INIT reports.
constexpr u8 kProtocol[] = {2, 2, 0};

// Whether the command reads or changes the machine (and so holds its lock).
bool touchesMachine(u8 id) {
  // An id belongs here when its handler uses the machine. CONTINUE and PAUSE are dispatched apart
  // and must not hold the lock: CONTINUE waits for the run task, which needs that lock to finish.
  switch (id) {
    case CMD_INIT:
    case CMD_GET_REGISTERS:
    case CMD_SET_REGISTER:
    case CMD_WRITE_BANK:
    case CMD_READ_MEM:
    case CMD_WRITE_MEM:
    case CMD_SET_SLOT:
    case CMD_SET_BORDER:
    case CMD_READ_PORT:
    case CMD_WRITE_PORT:
    case CMD_INTERRUPT_ON_OFF:
    case CMD_READ_MEM_BLOCKS:
    case CMD_READ_STATE:
    case CMD_WRITE_STATE:
    case CMD_ADD_BREAKPOINT:
    case CMD_REMOVE_BREAKPOINT:
    case CMD_ADD_WATCHPOINT:
    case CMD_REMOVE_WATCHPOINT:
    case CMD_GET_MACHINE_INFO:
    case CMD_GET_SYMBOLS: return true;
    default: return false;
  }
}

template <class T>
T* sessionOffered(Machine* m) {
  // A null machine gives null as well, so a command can test for the interface alone.
  return dynamic_cast<T*>(m);
}

}  // namespace

Session::Session(Conn& c, Machine* machine, Host* host)
    : conn(&c), host(host), machine(machine), logger(sessionLogger()) {
  if (logger) {
    // conn then points at the wrapper, so reads and writes made through it pass the logger;
    // without a logger the caller's connection is used directly.
    wrapped = std::make_unique<logConn>(c, logger);
    conn = wrapped.get();
  }
}

// Destroying a thread that is still joinable terminates the program, so a session dropped without
// Serve must end its run too.
Session::~Session() { endRun(); }

std::unique_ptr<Session> NewSession(Conn& conn, Machine* machine, Host* host) {
  return std::make_unique<Session>(conn, machine, host);
}

tarvo::Result<void> Session::Serve() {
  // However the session ends, what the client set goes with it: a debugger
  // that died must not leave the machine stopping where it asked.
  auto end = [this](tarvo::Result<void> r) {
    // The run ends first, so its task is done with the engine and the table before they are
    // cleared. It is also called unlocked, because the task needs the machine's lock to finish.
    endRun();
    forgetRemoteStops(false);
    return r;
  };
  for (;;) {
    auto cmd = ReadCommand(*conn);
    if (!cmd) {
      // A client that hangs up is a normal end, not an error; other read failures are passed to
      // the caller.
      if (tarvo::Is(cmd.error(), ErrConnectionClosed)) return end({});
      return end(tarvo::Fail(cmd.error()));
    }
    logCommand(cmd->seq, cmd->id, cmd->payload);
    auto ends = dispatch(cmd->seq, cmd->id, cmd->payload);
    if (!ends) return end(tarvo::Fail(ends.error()));
    // True comes only from CLOSE, after its response has been written.
    if (*ends) return end({});
  }
}

void Session::logCommand(u8 seq, u8 id, std::span<const u8> payload) {
  if (logger) logger(commandLine(seq, id, payload));
}

tarvo::Result<bool> Session::dispatch(u8 seq, u8 id, std::span<const u8> payload) {
  std::vector<u8> out;
  // The extension's ids form one unbroken range, so a new one must fall inside it.
  const bool ext = id >= CMD_GET_MACHINES && id <= CMD_GET_SYMBOLS;
  // These two write their own response, because it has to go out before a run starts or is told to
  // stop, and they take the machine's lock themselves where they need it.
  if (id == CMD_CONTINUE || id == CMD_PAUSE) {
    auto ok = id == CMD_CONTINUE ? handleContinue(seq, payload) : handlePause(seq);
    if (!ok) return tarvo::Fail(ok.error());
    return false;
  }
  if (ext && !extensionsOn) {
    out = {kExtensionOff};
  } else if (touchesMachine(id) && machine) {
    Lockable* lk = sessionOffered<Lockable>(machine);
    // An empty lock serves a machine that offers none. It is released at the end of this branch,
    // so a slow client does not hold the machine while the response is written.
    std::unique_lock<Lockable> lock;
    if (lk) lock = std::unique_lock<Lockable>(*lk);
    out = ext ? extension(id, payload) : answer(id, payload);
  } else if (ext) {
    out = extension(id, payload);
  } else {
    out = answer(id, payload);
  }
  if (auto ok = WriteResponse(*conn, seq, out); !ok) return tarvo::Fail(ok.error());
  return id == CMD_CLOSE;
}

std::vector<u8> Session::answer(u8 id, std::span<const u8> payload) {
  reader r(payload);
  buf b;
  switch (id) {
    case CMD_INIT: return handleInit(payload);
    case CMD_GET_REGISTERS: {
      if (!machine) break;
      const debug::Regs g = machine->Regs();
      // The order of the list is the order on the wire.
      for (u16 v : {g.PC, g.SP, g.AF(), g.BC(), g.DE(), g.HL(), g.IX(), g.IY(), g.AFp(), g.BCp(), g.DEp(), g.HLp()})
        b.word(v);
      b.byte(g.R);
      b.byte(g.I);
      b.byte(g.IM);
      b.byte(0);
      const std::vector<u16> slots = slotsFor(machine->Type(), machine);
      // The slot count goes first, so the client knows how many bank bytes follow. Banks are cut
      // to a byte.
      b.byte(static_cast<u8>(slots.size()));
      for (u16 bank : slots) b.byte(static_cast<u8>(bank));
      break;
    }
    case CMD_SET_REGISTER: {
      const u8 number = r.byte();
      const u16 value = r.word();
      // A number without a register name is ignored, and the client gets the same empty answer.
      if (auto name = registerName(number); name && machine) (void)machine->SetReg(*name, value);
      break;
    }
    case CMD_WRITE_BANK: return handleWriteBank(payload);
    case CMD_READ_MEM: {
      (void)r.byte();
      const u16 address = r.word();
      const u16 length = r.word();
      // An empty answer stands for a missing machine or a length of 0.
      if (machine && length > 0) return machine->ReadMem(address, length);
      break;
    }
    case CMD_WRITE_MEM: {
      (void)r.byte();
      const u16 address = r.word();
      const std::vector<u8> data = r.rest();
      if (machine && !data.empty()) machine->WriteMem(address, data);
      break;
    }
    case CMD_SET_SLOT: {
      const u8 slot = r.byte();
      u8 bank = r.byte();
      // 254 is passed on as 255, so both numbers select the same bank.
      if (bank == 254) bank = 255;
      Loader* ld = sessionOffered<Loader>(machine);
      // 1 means that the machine refused the slot or cannot page at all.
      b.byte(ld && ld->SetSlot(slot, bank) ? 0 : 1);
      break;
    }
    case CMD_SET_BORDER: {
      const u8 colour = r.byte();
      // Only the low three bits reach the port, so 15 is written as 7.
      if (machine) machine->WritePort(0x00FE, colour & 7);
      break;
    }
    case CMD_LOOPBACK: return {payload.begin(), payload.end()};
    case CMD_READ_PORT: {
      const u16 port = r.word();
      b.byte(machine ? machine->ReadPort(port) : 0);
      break;
    }
    case CMD_WRITE_PORT: {
      const u16 port = r.word();
      const u8 value = r.byte();
      if (machine) machine->WritePort(port, value);
      break;
    }
    case CMD_INTERRUPT_ON_OFF: {
      const u8 on = r.byte();
      if (Loader* ld = sessionOffered<Loader>(machine)) ld->SetInterrupts(on != 0);
      break;
    }
    case CMD_GET_SUPPORTED_COMMANDS: return supportedBitmap(extensionsOn);
    case CMD_READ_MEM_BLOCKS: return handleReadMemBlocks(payload);
    case CMD_READ_STATE:
      if (machine) {
        // A failed snapshot falls through to an empty answer, since the response has no error
        // field.
        if (auto snap = machine->SnapshotBytes()) return std::move(*snap);
      }
      break;
    case CMD_WRITE_STATE: handleWriteState(payload); break;
    case CMD_ADD_BREAKPOINT: {
      const u16 address = r.word();
      const u8 bank = r.byte();
      debug::Engine* engine = machine ? machine->Engine() : nullptr;
      // The condition is read past: the breakpoint stops whenever the
      // address is reached with its bank (if it names one) paged there.
      std::lock_guard bl(bpMu);
      setStops = true;
      // Id 0 tells the client that nothing was set, either for want of an engine or because the
      // ids ran out.
      b.word(engine ? bps.add(*engine, address, false, bank) : 0);
      // The filter is needed only once an entry names a bank; until then every breakpoint stops
      // regardless of paging.
      if (engine && bank != 0) filterBanks(*engine);
      break;
    }
    case CMD_REMOVE_BREAKPOINT: {
      const u16 bp = r.word();
      std::lock_guard bl(bpMu);
      if (debug::Engine* engine = machine ? machine->Engine() : nullptr) bps.remove(*engine, bp);
      break;
    }
    case CMD_ADD_WATCHPOINT:
    case CMD_REMOVE_WATCHPOINT: {
      const u16 address = r.word();
      (void)r.byte();
      const u16 size = r.word();
      const u8 access = r.byte();
      b.byte(applyWatch(address, size, access, id == CMD_ADD_WATCHPOINT) ? 1 : 0);
      break;
    }
    default:
      // CLOSE, and every id not served: an empty answer.
      break;
  }
  return std::move(b.bytes);
}

void Session::filterBanks(debug::Engine& engine) {
  Machine* m = machine;
  // The engine asks this at a breakpoint and the paging is read at that moment, so a bank paged in
  // later is judged correctly. The machine is captured by itself, so the filter keeps to the one
  // it was set on.
  engine.SetBreakFilter([this, m](u16 pc) { return bps.stopsAt(pc, bankByteFor(m, pc)); });
}

// The flag says whether the caller already holds the machine's lock: INIT does, through dispatch,
// while the end of Serve does not. Taking it twice could deadlock.
void Session::forgetRemoteStops(bool locked) {
  // A session that set nothing and ran nothing leaves the machine alone
  // (and need not wait for its lock).
  if (!machine || (!locked && !setStops && !ran)) return;
  setStops = false;
  std::unique_lock<Lockable> lock;
  if (!locked)
    if (Lockable* lk = sessionOffered<Lockable>(machine)) lock = std::unique_lock<Lockable>(*lk);
  // The exchange releases the hold once for the runs made since the last release, and not at all
  // when none was made.
  if (RunHold* hold = sessionOffered<RunHold>(machine); hold && std::exchange(ran, false)) hold->ReleaseRunHold();
  debug::Engine* engine = machine->Engine();
  if (!engine) return;
  {
    std::lock_guard bl(bpMu);
    bps.clearAll(*engine);
    // A filter left behind would read a table that is gone.
    engine->SetBreakFilter({});
  }
  clearClientWatches(*engine);
}

std::vector<u8> Session::handleInit(std::span<const u8> payload) {
  // First, so that a client starting over finds none of its earlier breakpoints or watches. The
  // lock is already held here, as INIT is listed in touchesMachine.
  forgetRemoteStops(true);
  reader r(payload);
  const u8 major = r.byte();
  buf b;
  // Any major version but 2 is answered with an error byte, yet our version and the machine still
  // follow.
  b.byte(major == 2 ? 0 : 1);
  for (u8 v : kProtocol) b.byte(v);
  // A session always has a machine from its listener; without one the type
  // and name are left empty rather than guessed.
  b.byte(machine ? static_cast<u8>(machine->Type()) : 0);
  b.str(machine ? machine->ProgramName() : std::string());
  return std::move(b.bytes);
}

std::vector<u8> Session::handleWriteBank(std::span<const u8> payload) {
  reader r(payload);
  const u8 bank = r.byte();
  const std::vector<u8> data = r.rest();
  buf b;
  Loader* ld = sessionOffered<Loader>(machine);
  // Checked before the loader, so a wrong length is reported as such even without a machine.
  if (data.size() != kBankSize) {
    b.byte(1);
    b.str("Bank size incorrect!");
  } else if (!ld) {
    b.byte(1);
    b.str("no machine to load into");
  } else if (auto ok = ld->WriteBank(bank, data); !ok) {
    b.byte(1);
    b.str(ok.error().Message());
  } else {
    b.byte(0);
    // Success carries an empty text, so the answer has the same shape as a failure.
    b.str("");
  }
  return std::move(b.bytes);
}

std::vector<u8> Session::handleReadMemBlocks(std::span<const u8> payload) {
  reader r(payload);
  (void)r.long_();
  std::vector<u8> out;
  // Each request is four bytes, an address and a length; a shorter remainder at the end is
  // ignored.
  while (r.remaining() >= 4) {
    const u16 address = r.word();
    const u16 length = r.word();
    if (!machine || length == 0) continue;
    // Stops at the first block that would exceed the limit. Blocks already gathered are still
    // sent, so the client may get fewer bytes than it asked for.
    if (out.size() + length > kMaxBlocksAnswer) break;
    const std::vector<u8> block = machine->ReadMem(address, length);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

void Session::handleWriteState(std::span<const u8> payload) {
  if (!machine || payload.empty()) return;
  // The protocol has no place for an error here: the client gets its empty
  // answer, and the failure is told on standard error.
  if (auto ok = machine->RestoreBytes(payload); !ok)
    tarvo::Fprintf(tarvo::logErr(), "dzrp: WRITE_STATE failed: {}\n", ok.error().Message());
}

const std::vector<u16>& defaultSlots(MachineType type) {
  static const std::map<MachineType, std::vector<u16>> table = {
      {MachineType::Spectrum16K, {0, 1}},
      {MachineType::Spectrum48K, {0, 1}},
      {MachineType::Spectrum128K, {8, 5, 2, 0}},
      {MachineType::Next, {254, 255, 10, 11, 4, 5, 0, 1}},
  };
  static const std::vector<u16> other = {0};
  // A type without a row gets a single slot holding bank 0.
  auto it = table.find(type);
  return it == table.end() ? other : it->second;
}

std::vector<u16> slotsFor(MachineType type, Machine* machine) {
  // The machine's present paging wins; the fixed table serves machines that do not report it or
  // have nothing to report now.
  if (auto* live = sessionOffered<liveSlots>(machine)) {
    if (auto slots = live->Slots()) return std::move(*slots);
  }
  return defaultSlots(type);
}

u8 bankByteFor(Machine* machine, u16 address) {
  if (!machine) return 0;
  const MachineType type = machine->Type();
  const std::vector<u16> slots = slotsFor(type, machine);
  if (slots.empty()) return 0;
  // The Next has 8K slots and the others 16K. On a 128K with default slots, 0xC000 is slot 3,
  // which holds bank 0, and the byte is 1.
  size_t index = type == MachineType::Next ? address >> 13 : address >> 14;
  // The 48K's table has two slots, so 0x8000 computes slot 2 and is held at slot 1: bank 1, byte
  // 2.
  if (index >= slots.size()) index = slots.size() - 1;
  return static_cast<u8>(slots[index] + 1);
}

}  // namespace dzrp
