// dzrp::Session: one client connection served over one machine. It reads
// commands, carries each out against the machine and answers every command
// with exactly one response, in the order the commands came.
//
//   dzrp::FdConn conn(fd);
//   auto s = dzrp::NewSession(conn, &machine, nullptr);
//   s->extensionsOn = !plain;
//   auto end = s->Serve();          // nothing for a normal end, else the error
//
// Threading: Serve runs on the caller's thread, one command at a time. A
// command that reads or changes the machine holds the machine's lock (when
// the machine offers one, Lockable) while it runs; the response is written
// after the lock is let go. CONTINUE starts a run task that runs the
// machine's frames back to back, taking the lock for each frame and letting
// it go between frames, so that commands arriving during a run act between
// frames; the breakpoint table is changed only under that lock. Whoever
// waits for a run to end (PAUSE does not; endRun, a second CONTINUE and the
// end of Serve do) holds no lock while waiting. The machine and the
// connection must outlive the session.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/dzrp/codec.hpp"
#include "pkg/dzrp/machine.hpp"
#include "pkg/dzrp/wirelog.hpp"

namespace dzrp {

// The largest READ_MEM_BLOCKS answer: blocks that would pass it are not read.
inline constexpr size_t kMaxBlocksAnswer = 16u << 20;

// The name of the engine's view group that holds the remote write watches.
inline constexpr std::string_view kWatchGroup = "Remote Debugger";

// One remote breakpoint.
struct bpEntry {
  u16 address = 0;
  bool temporary = false;
  u8 bank = 0;  // the client's bank byte (bank + 1); 0 for any bank
};

// The session's remote breakpoints: ids 1 to 0xFFFF for the client, one
// engine breakpoint per address shared by every entry there. Changed only
// under the machine's lock.
class bpTable {
 public:
  // The new id, or 0 when none is free (nothing is added then). An entry
  // with a bank byte stops only while that bank is paged at the address.
  u16 add(debug::Engine& engine, u16 address, bool temporary, u8 bank = 0);
  // The next free id after the last one given (0xFFFF wraps to 1); 0 when
  // all are taken.
  u16 allocID();
  // An id not in the table is ignored. The engine's breakpoint goes with the
  // address's last entry.
  void remove(debug::Engine& engine, u16 id);
  void clearAll(debug::Engine& engine);
  // At least one entry at the address, and every one of them temporary.
  [[nodiscard]] bool onlyTemporaryAt(u16 address) const;
  // Whether reaching the address with the bank byte bankNow paged there
  // stops: some entry there is for any bank or for that one, or no entry
  // is there (the breakpoint is not the table's).
  [[nodiscard]] bool stopsAt(u16 address, u8 bankNow) const;
  // Some entry is for one bank only.
  [[nodiscard]] bool anyBanked() const;
  void dropTemps(debug::Engine& engine);

  std::map<u16, bpEntry> entries;
  std::map<u16, int> refs;  // entries per address: exactly the engine breakpoints held for the table
  u16 nextID = 0;           // the last id given
};

// What NTF_PAUSE says of a stop: code, address and text.
struct BreakReason {
  u8 code = 0;
  u16 address = 0;
  std::string text;
  friend bool operator==(const BreakReason&, const BreakReason&) = default;
};
// 4 for a remote write watch's view ("wp_XXXX") or an engine watch, 255 for
// another view's stop (with its text), 2 for a breakpoint, else 0.
[[nodiscard]] BreakReason breakReasonOf(const std::optional<debug::StopReason>& reason);
// The address in a watch view's name: the hex after "wp_"; 0 when it does
// not read.
[[nodiscard]] u16 watchAddrOf(std::string_view name);

// The state of the session's latest CONTINUE.
class continuer {
 public:
  // When running: clears it, raises stop and gives true; else false.
  bool askStop();

  std::mutex mu;
  bool running = true;            // guarded by mu
  std::atomic<bool> stop{false};  // raised once to ask the run to end
  std::atomic<bool> done{false};  // raised by the run task as its last act
  std::thread task;
};

// One machine as the extension lists it.
struct MachineInfo {
  u8 ID = 0;
  MachineType Type = MachineType::Spectrum48K;
  std::string Model;
  std::string CPU;
  u32 ClockHz = 0;
  u16 ListenPort = 0;
  bool Listening = false;
  bool Stopped = false;
  std::string Display;
};

// The machines the extension offers.
class Host {
 public:
  virtual ~Host() = default;
  virtual std::vector<MachineInfo> Machines() = 0;
  // The machine with that id, or null.
  virtual Machine* Select(u8 id) = 0;
};

// A host that gives the entry of a machine it serves without handing the
// machine out: a host may note every Select as the session reaching that
// machine, which a look-up must not count as.
class EntryFinder {
 public:
  virtual ~EntryFinder() = default;
  // The entry of the machine; none when the host does not serve it.
  virtual std::optional<MachineInfo> EntryOf(Machine* machine) = 0;
};

// The host of a session made without one: its own machine alone, as id 1.
class onePool final : public Host {
 public:
  explicit onePool(Machine* machine) : machine(machine) {}
  std::vector<MachineInfo> Machines() override;
  Machine* Select(u8 id) override { return id == 1 ? machine : nullptr; }

 private:
  Machine* machine;
};

// The count byte and each machine's entry.
[[nodiscard]] std::vector<u8> machinesBody(const std::vector<MachineInfo>& list);
void machineEntry(buf& b, const MachineInfo& info);

class Session {
 public:
  // Made by NewSession.
  Session(Conn& conn, Machine* machine, Host* host);
  // Ends a run still going.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Until the client closes, sends CLOSE, or a read or write fails: nothing
  // for the first two, else the error.
  [[nodiscard]] tarvo::Result<void> Serve();
  // Carries out one command and answers it: whether the session ends, or
  // the write's error.
  [[nodiscard]] tarvo::Result<bool> dispatch(u8 seq, u8 id, std::span<const u8> payload);
  // The wire log's line for a command read, when the session has a logger.
  void logCommand(u8 seq, u8 id, std::span<const u8> payload);

  // Whether ids 52 to 55 are served and advertised.
  bool extensionsOn = true;

  // Asks the current run to stop and waits until its task has ended; the
  // caller holds no lock of the machine.
  void endRun();
  // NTF_PAUSE: the code, the address, its bank byte (0 for code 1) and the
  // text.
  [[nodiscard]] tarvo::Result<void> sendPause(u8 code, u16 address, std::string_view text);
  // Adds or removes the views of a write watch: whether it was refused.
  bool applyWatch(u16 address, u16 size, u8 access, bool add);
  // The entry of the machine the session serves.
  [[nodiscard]] MachineInfo boundEntry();

  // The remote breakpoints (tests look at them between commands). Changed
  // under the machine's lock and bpMu: a run keeps the machine it started
  // on, while SELECT_MACHINE moves the commands to another.
  bpTable bps;
  std::mutex bpMu;

 private:
  // The response payload of an extension command.
  std::vector<u8> extension(u8 id, std::span<const u8> payload);
  // The host, or a onePool over the machine now served.
  Host& pool();
  // CONTINUE and PAUSE: they answer themselves, around starting or stopping
  // a run.
  tarvo::Result<void> handleContinue(u8 seq, std::span<const u8> payload);
  tarvo::Result<void> handlePause(u8 seq);
  void startRun(debug::Engine& engine);
  void clearClientWatches(debug::Engine& engine);
  // Takes every breakpoint and write watch the remote side set out of the
  // machine served now (INIT, SELECT_MACHINE, the end of the session), and
  // lets go of the hold a stop of its runs left (RunHold); holds the
  // machine's lock unless the caller already does.
  void forgetRemoteStops(bool locked);
  // Lets the engine pass breakpoints of the table for banks not paged in.
  void filterBanks(debug::Engine& engine);

  // The response payload of a command of the session's own set.
  std::vector<u8> answer(u8 id, std::span<const u8> payload);
  std::vector<u8> handleInit(std::span<const u8> payload);
  std::vector<u8> handleWriteBank(std::span<const u8> payload);
  std::vector<u8> handleReadMemBlocks(std::span<const u8> payload);
  void handleWriteState(std::span<const u8> payload);

  Conn* conn;                        // the connection, or wrapped below
  std::unique_ptr<logConn> wrapped;  // set when the session logs
  Host* host;
  Machine* machine;
  Logger logger;
  std::unique_ptr<onePool> own;     // pool() without a host
  std::unique_ptr<continuer> cont;  // the latest CONTINUE's
  bool setStops = false;            // breakpoints or watches set since they were last cleared
  bool ran = false;                 // a run has driven the machine since then
};

// A session with the extension on and the logger of SetSessionLogger, whose
// connection is wrapped in a logConn when that logger is set. machine may be
// null: the commands then skip the machine (reads answer empty or 0).
[[nodiscard]] std::unique_ptr<Session> NewSession(Conn& conn, Machine* machine, Host* host);

// The slot banks: the machine's live Slots() when it offers a list, else
// the default table's row for the type.
[[nodiscard]] std::vector<u16> slotsFor(MachineType type, Machine* machine);
// The default table's row: {0, 1} for 1 and 2, {8, 5, 2, 0} for 3,
// {254, 255, 10, 11, 4, 5, 0, 1} for 4, {0} for any other.
[[nodiscard]] const std::vector<u16>& defaultSlots(MachineType type);
// The bank byte of an address: its slot's bank + 1, low 8 bits; 0 without a
// machine or slots.
[[nodiscard]] u8 bankByteFor(Machine* machine, u16 address);

}  // namespace dzrp
