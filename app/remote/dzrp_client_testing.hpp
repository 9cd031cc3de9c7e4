// A small DZRP client for tests: connects to a TCP port on 127.0.0.1,
// writes command frames and reads response and notification frames, every
// read bounded by a time-out so that a missing answer fails instead of
// hanging.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "pkg/dzrp/dzrp_testing.hpp"

namespace tarvo::test {

class DzrpClient {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit DzrpClient(int port, int timeoutSeconds = 5) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u16>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~DzrpClient() { close(); }
  DzrpClient(const DzrpClient&) = delete;
  DzrpClient& operator=(const DzrpClient&) = delete;

  [[nodiscard]] bool connected() const { return fd >= 0; }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool send(u8 seq, u8 id, std::span<const u8> payload = {}) const {
    const auto f = dzrp::test::commandFrame(seq, id, payload);
    return ::send(fd, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
  }
  // The next frame, or none at the end of the stream or after the time-out.
  [[nodiscard]] std::optional<dzrp::test::Frame> read() const {
    u8 head[4];
    if (!readFull(head)) return std::nullopt;
    dzrp::test::Frame f;
    f.length = static_cast<u32>(head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24);
    if (f.length > (1u << 24)) return std::nullopt;
    f.body.resize(f.length);
    if (!readFull(f.body)) return std::nullopt;
    return f;
  }
  // Sends a command and gives its response's payload (none when no
  // response with that sequence number came first).
  [[nodiscard]] std::optional<std::vector<u8>> ask(u8 seq, u8 id, std::span<const u8> payload = {}) const {
    if (!send(seq, id, payload)) return std::nullopt;
    auto f = read();
    if (!f || f->body.empty() || f->body[0] != seq) return std::nullopt;
    return f->payload();
  }

 private:
  bool readFull(std::span<u8> to) const {
    size_t got = 0;
    while (got < to.size()) {
      const ssize_t n = ::recv(fd, to.data() + got, to.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int fd = -1;
};

// One machine of a GET_MACHINES answer, as the tests compare it.
struct Listed {
  int id = 0, port = 0;
  std::string display;
  friend bool operator==(const Listed&, const Listed&) = default;
};

// The machines a client's GET_MACHINES lists; none when it gets no answer
// or the answer does not read.
inline std::optional<std::vector<Listed>> machinesOf(const DzrpClient& c, u8 seq = 1) {
  const auto body = c.ask(seq, dzrp::CMD_GET_MACHINES);
  if (!body || body->size() < 2 || (*body)[0] != 0) return std::nullopt;
  const std::vector<u8>& b = *body;
  size_t at = 2;
  const auto text = [&] {
    std::string out;
    while (at < b.size() && b[at] != 0) out += static_cast<char>(b[at++]);
    at++;
    return out;
  };
  // Each entry: id, type, model, processor, clock (4), port (2), flags, name.
  std::vector<Listed> out;
  for (int n = 0; n < b[1]; n++) {
    if (at + 2 > b.size()) return std::nullopt;
    Listed l;
    l.id = b[at];
    at += 2;
    (void)text();
    (void)text();
    at += 4;
    if (at + 3 > b.size()) return std::nullopt;
    l.port = b[at] | b[at + 1] << 8;
    at += 3;
    l.display = text();
    out.push_back(std::move(l));
  }
  if (at != b.size()) return std::nullopt;
  return out;
}

// Whether a connection to 127.0.0.1:port is accepted.
inline bool acceptsConnections(int port) { return DzrpClient(port).connected(); }

// A base port with count free consecutive ports above it (checked by
// binding them), or 0 when none was found.
inline int freeBasePort(int count) {
  for (int attempt = 0; attempt < 50; attempt++) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    const int base = ntohs(a.sin_port);
    if (base + count > 0xFFFF) continue;
    bool free = true;
    for (int i = 0; i < count && free; i++) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in b = a;
      b.sin_port = htons(static_cast<u16>(base + i));
      free = ::bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      ::close(s);
    }
    if (free) return base;
  }
  return 0;
}

// Polls until the condition holds or the time-out passes: whether it held.
template <class F>
bool eventually(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

}  // namespace tarvo::test
