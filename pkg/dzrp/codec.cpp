// Frames and payloads.
#include "pkg/dzrp/codec.hpp"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace dzrp {

using tarvo::Error;
using tarvo::Fail;
using tarvo::Result;

// The connection owns its descriptor, and a negative fd means there is none to close.
FdConn::~FdConn() {
  if (fd >= 0) ::close(fd);
}

// For a non-empty buffer, 0 means the end of the stream. A read broken off by a signal is tried
// again.
Result<size_t> FdConn::Read(std::span<u8> out) {
  if (out.empty()) return size_t{0};
  for (;;) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return tarvo::Failf("dzrp: read: {}", std::strerror(errno));
  }
}

// The lock is held until the last byte is out, so frames sent from several threads cannot mix. A
// short send carries on from done.
Result<void> FdConn::Write(std::span<const u8> bytes) {
  std::lock_guard lock(writeMu);
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a client gone away is an error here, not a signal.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send works only on sockets. For a pipe or other descriptor, write takes over and its result
    // goes through the same checks.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The send buffer is full and the call would not wait. This gets its own error so that
      // callers can tell a peer that does not read from a broken connection.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return tarvo::Fail(Error(ErrNotReading));
      return tarvo::Failf("dzrp: write: {}", std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

namespace {

Error unexpectedEnd() { return Error(tarvo::ErrUnexpectedEOF, "dzrp: unexpected end of stream"); }

// Fills out completely. got counts the bytes read, so that the caller can
// tell an end before the first byte from one inside.
Result<void> readFull(Conn& r, std::span<u8> out, size_t& got) {
  got = 0;
  while (got < out.size()) {
    auto n = r.Read(out.subspan(got));
    if (!n) return Fail(n.error());
    if (*n == 0) return Fail(unexpectedEnd());
    got += *n;
  }
  return {};
}

// Low byte first: 0x01020304 is stored as 04 03 02 01.
void putU32(u8* at, u32 v) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<u8>(v >> (8 * i));
}

// One buffer of 4 + length bytes: the length, then what fill writes, handed
// to the connection in a single write.
template <class Fill>
Result<void> writeFrame(Conn& w, u32 length, Fill fill) {
  std::vector<u8> frame(4 + static_cast<size_t>(length));
  putU32(frame.data(), length);
  // fill gets room for exactly length bytes and must not write past them.
  fill(frame.data() + 4);
  return w.Write(frame);
}

}  // namespace

// The length counts the payload alone, and seq and id come on top: length 3 means 4 + 2 + 3 = 9
// bytes in all.
Result<Command> ReadCommand(Conn& r) {
  u8 head[4];
  size_t got = 0;
  if (auto ok = readFull(r, head, got); !ok) {
    // An end before the first byte falls between two commands, so it counts as a closed connection
    // and not as a cut frame.
    if (got == 0 && tarvo::Is(ok.error(), tarvo::ErrUnexpectedEOF)) return Fail(Error(ErrConnectionClosed));
    return Fail(ok.error());
  }
  const u32 length = static_cast<u32>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<u32>(head[3]) << 24);
  // Checked before the buffer is made, since a 32-bit length could ask for nearly 4 GB.
  if (length > kMaxPayload) return tarvo::Failf("dzrp: frame length {} exceeds {}", length, kMaxPayload);
  std::vector<u8> body(static_cast<size_t>(length) + 2);
  if (auto ok = readFull(r, body, got); !ok) return Fail(ok.error());
  Command c;
  c.seq = body[0];
  c.id = body[1];
  c.payload.assign(body.begin() + 2, body.end());
  return c;
}

// Here the length includes seq, unlike in a command: 3 payload bytes give length 4. An empty span
// may have a null pointer, which memcpy must not be given.
Result<void> WriteResponse(Conn& w, u8 seq, std::span<const u8> payload) {
  return writeFrame(w, static_cast<u32>(1 + payload.size()), [&](u8* at) {
    at[0] = seq;
    if (!payload.empty()) std::memcpy(at + 1, payload.data(), payload.size());
  });
}

// The 0 where a response has its seq marks a notification. The length counts that byte and the id.
Result<void> WriteNotification(Conn& w, u8 id, std::span<const u8> payload) {
  return writeFrame(w, static_cast<u32>(2 + payload.size()), [&](u8* at) {
    at[0] = 0;
    at[1] = id;
    if (!payload.empty()) std::memcpy(at + 2, payload.data(), payload.size());
  });
}

// Checks for n bytes without moving pos. Once failed is set, every later read fails too, so a
// caller can read several fields and test failed once at the end.
bool reader::take(size_t n) {
  if (failed || data.size() - pos < n) {
    failed = true;
    return false;
  }
  return true;
}

// A failed read also gives 0, so only failed tells it from a real zero.
u8 reader::byte() {
  if (!take(1)) return 0;
  return data[pos++];
}

u16 reader::word() {
  if (!take(2)) return 0;
  const u16 v = static_cast<u16>(data[pos] | data[pos + 1] << 8);
  pos += 2;
  return v;
}

u32 reader::long_() {
  if (!take(4)) return 0;
  u32 v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<u32>(data[pos + i]) << (8 * i);
  pos += 4;
  return v;
}

// The string must end in a zero byte within the data, or the reader fails. pos moves past that
// zero: "ab" takes 3 bytes.
std::string reader::cstr() {
  if (failed) return {};
  const auto left = data.subspan(pos);
  const auto* zero = left.empty() ? nullptr : static_cast<const u8*>(std::memchr(left.data(), 0, left.size()));
  if (!zero) {
    failed = true;
    return {};
  }
  std::string s(reinterpret_cast<const char*>(left.data()), static_cast<size_t>(zero - left.data()));
  pos += s.size() + 1;
  return s;
}

// An empty result means either nothing left or an earlier failure.
std::vector<u8> reader::rest() {
  if (failed) return {};
  std::vector<u8> v(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  pos = data.size();
  return v;
}

void buf::word(u16 v) {
  bytes.push_back(static_cast<u8>(v));
  bytes.push_back(static_cast<u8>(v >> 8));
}

void buf::long_(u32 v) {
  for (int i = 0; i < 4; i++) bytes.push_back(static_cast<u8>(v >> (8 * i)));
}

// cstr reads up to the first zero, so a zero inside s would cut the string short there.
void buf::str(std::string_view s) {
  bytes.insert(bytes.end(), s.begin(), s.end());
  bytes.push_back(0);
}

}  // namespace dzrp
