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
// after the lock is let go. The machine and the connection must outlive
// the session.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/dzrp/codec.hpp"
#include "pkg/dzrp/machine.hpp"
#include "pkg/dzrp/wirelog.hpp"

namespace dzrp {

// The largest READ_MEM_BLOCKS answer: blocks that would pass it are not read.
inline constexpr size_t kMaxBlocksAnswer = 16u << 20;

class Session {
 public:
  // Made by NewSession.
  Session(Conn& conn, Machine* machine, Host* host);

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

 private:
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
