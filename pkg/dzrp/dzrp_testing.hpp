// Test helpers for DZRP: a connection over bytes in memory, frame builders,
// and a session served on its own thread over a socket pair with a small
// client that writes commands and reads responses and notifications.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "pkg/dzrp/codec.hpp"
#include "pkg/dzrp/session.hpp"

namespace dzrp::test {

// Reads from fixed bytes, at most chunk bytes a call (to exercise short
// reads); keeps every write.
class BytesConn final : public Conn {
 public:
  explicit BytesConn(std::vector<u8> in, size_t chunk = 7) : in(std::move(in)), chunk(chunk) {}
  tarvo::Result<size_t> Read(std::span<u8> to) override {
    const size_t n = std::min({to.size(), in.size() - pos, chunk});
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), n, to.begin());
    pos += n;
    return n;
  }
  tarvo::Result<void> Write(std::span<const u8> bytes) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    writes++;
    return {};
  }
  std::vector<u8> in;
  size_t chunk;
  size_t pos = 0;  // bytes read so far
  std::vector<u8> out;
  int writes = 0;
};

inline void putU32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// A command frame.
inline std::vector<u8> commandFrame(u8 seq, u8 id, std::span<const u8> payload = {}) {
  std::vector<u8> f;
  putU32(f, static_cast<u32>(payload.size()));
  f.push_back(seq);
  f.push_back(id);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// One frame read back: the length field and the bytes after it.
struct Frame {
  u32 length = 0;
  std::vector<u8> body;
  // A response's payload (after the sequence byte).
  [[nodiscard]] std::vector<u8> payload() const { return {body.begin() + 1, body.end()}; }
};

// Splits written bytes into frames; a cut frame ends the list.
inline std::vector<Frame> framesOf(std::span<const u8> bytes) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    const u32 len = static_cast<u32>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    if (bytes.size() - at - 4 < len) break;
    frames.push_back({len,
                      {bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + len)}});
    at += 4 + len;
  }
  return frames;
}

// Dispatches one command on the session and gives its response's payload
// (the session must write to conn).
inline std::vector<u8> ask(Session& s, BytesConn& conn, u8 id, std::span<const u8> payload = {}) {
  conn.out.clear();
  auto ends = s.dispatch(9, id, payload);
  EXPECT_TRUE(ends.has_value());
  const auto frames = framesOf(conn.out);
  EXPECT_EQ(frames.size(), 1u) << "one response per command";
  if (frames.size() != 1) return {};
  EXPECT_EQ(frames[0].body[0], 9) << "the command's sequence number";
  return frames[0].payload();
}

// A session served on its own thread over one end of a socket pair; the
// test is the client on the other end. Reads time out after two seconds, so
// a missing answer fails instead of hanging.
class Wire {
 public:
  explicit Wire(Machine* m, bool extensions = true, Host* host = nullptr) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client = fds[0];
    timeval tv{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    server = std::make_unique<FdConn>(fds[1]);
    session = NewSession(*server, m, host);
    session->extensionsOn = extensions;
    task = std::thread([this] { end = session->Serve(); });
  }
  ~Wire() {
    closeClient();
    if (task.joinable()) task.join();
  }
  void sendRaw(std::span<const u8> bytes) const {
    ASSERT_EQ(::write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send(u8 seq, u8 id, std::span<const u8> payload = {}) const { sendRaw(commandFrame(seq, id, payload)); }
  // The next frame, or none when the session closed or nothing came in time.
  std::optional<Frame> read() const {
    u8 head[4];
    if (!readFull(head)) return std::nullopt;
    Frame f;
    f.length = static_cast<u32>(head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24);
    f.body.resize(f.length);
    if (!readFull(f.body)) return std::nullopt;
    return f;
  }
  // Whether bytes wait to be read now.
  [[nodiscard]] bool pending() const {
    pollfd p{client, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }
  // The client hangs up; the session's end once Serve has returned.
  tarvo::Result<void> finish() {
    closeClient();
    task.join();
    return end;
  }
  void closeClient() {
    if (client >= 0) ::close(client);
    client = -1;
  }
  // The session served; its state may be read only after finish.
  Session& served() { return *session; }
  // Serve's result; read only after finish.
  tarvo::Result<void> end;

 private:
  bool readFull(std::span<u8> to) const {
    size_t got = 0;
    while (got < to.size()) {
      const ssize_t n = ::read(client, to.data() + got, to.size() - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int client = -1;
  std::unique_ptr<FdConn> server;
  std::unique_ptr<Session> session;
  std::thread task;
};

}  // namespace dzrp::test
