// The DZRP wire format: the connection a session talks over, the three frame
// shapes, the payload cursor and the response builder.
//
//   auto cmd = dzrp::ReadCommand(conn);       // (seq, id, payload) or an error
//   dzrp::buf b; b.byte(0); b.str("ok");
//   auto ok = dzrp::WriteResponse(conn, cmd->seq, b.bytes);
//
// Numbers are little-endian; a string is its bytes and one zero byte.
// Every frame goes to the connection in one Write, so frames written by two
// threads never interleave (the connection keeps each Write whole).
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace dzrp {

// The largest payload a command frame may carry.
inline constexpr u32 kMaxPayload = 1'048'576;

// A byte stream to one client.
class Conn {
 public:
  virtual ~Conn() = default;
  // Up to out.size() bytes (at least one unless out is empty); 0 at the end
  // of the stream.
  [[nodiscard]] virtual tarvo::Result<size_t> Read(std::span<u8> out) = 0;
  // All of bytes, whole: a second writer waits until the first is done.
  [[nodiscard]] virtual tarvo::Result<void> Write(std::span<const u8> bytes) = 0;
};

// A connection over a POSIX socket or pipe descriptor, which it closes.
class FdConn final : public Conn {
 public:
  explicit FdConn(int fd) : fd(fd) {}
  FdConn(const FdConn&) = delete;
  FdConn& operator=(const FdConn&) = delete;
  ~FdConn() override;
  [[nodiscard]] tarvo::Result<size_t> Read(std::span<u8> out) override;
  [[nodiscard]] tarvo::Result<void> Write(std::span<const u8> bytes) override;

 private:
  int fd;
  std::mutex writeMu;
};

// The kind of error ReadCommand gives when the stream ends between frames;
// a session ends quietly on it.
inline constexpr tarvo::ErrorKind ErrConnectionClosed{"dzrp: connection closed"};
// The kind of error a write gives when the socket's send time-out ran out:
// the client has stopped reading its answers.
inline constexpr tarvo::ErrorKind ErrNotReading{"dzrp: the client does not read its answers"};

struct Command {
  u8 seq = 0;
  u8 id = 0;
  std::vector<u8> payload;
};

// Reads exactly 4 bytes of length, then exactly L + 2 bytes. Errors:
// ErrConnectionClosed when the stream ends before the first length byte;
// "dzrp: unexpected end of stream" when it ends later; "dzrp: frame length
// %d exceeds %d" for L above kMaxPayload (nothing more is read); any other
// read error as it came.
[[nodiscard]] tarvo::Result<Command> ReadCommand(Conn& r);
// One response frame: length 1 + n, the sequence number, the payload.
[[nodiscard]] tarvo::Result<void> WriteResponse(Conn& w, u8 seq, std::span<const u8> payload);
// One notification frame: length 2 + n, 0, the id, the payload.
[[nodiscard]] tarvo::Result<void> WriteNotification(Conn& w, u8 id, std::span<const u8> payload);

// Reads a payload front to back. A read that does not fit fails, and from
// the first failure on every read of the same cursor gives zero, an empty
// string or no bytes.
class reader {
 public:
  explicit reader(std::span<const u8> data) : data(data) {}
  u8 byte();
  u16 word();
  u32 long_();
  // The bytes up to the next zero byte, which is consumed; no zero before
  // the end is a failure.
  std::string cstr();
  // Every byte not yet read.
  std::vector<u8> rest();
  [[nodiscard]] size_t remaining() const { return failed ? 0 : data.size() - pos; }
  [[nodiscard]] bool ok() const { return !failed; }

 private:
  // Whether n more bytes fit; a miss fails the cursor.
  bool take(size_t n);
  std::span<const u8> data;
  size_t pos = 0;
  bool failed = false;
};

// A response payload under construction.
struct buf {
  std::vector<u8> bytes;
  void byte(u8 v) { bytes.push_back(v); }
  void word(u16 v);
  void long_(u32 v);
  void str(std::string_view s);
  void raw(std::span<const u8> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

}  // namespace dzrp
