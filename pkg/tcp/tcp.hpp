// A thin layer over POSIX TCP sockets: a listener and a connection, each
// closing its descriptor when it goes.
//
//   auto ln = Listener::Listen("127.0.0.1:0");
//   auto c = ln->Accept();          // blocks; fails once Shutdown was called
//   c->Write(bytes); c->Read(buf);  // whole writes, partial reads
//   c->Shutdown();                  // wakes a Read or Write blocked on it
//
// Shutdown may be called from another thread while one is blocked in
// Accept, Read or Write; the descriptor itself is closed only by the
// destructor, once nobody uses it any more.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo::tcp {

// A connected TCP socket.
class Conn {
 public:
  Conn() = default;
  explicit Conn(int fd) : fd_(fd) {}
  Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Conn& operator=(Conn&& o) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // Connects to "host:port".
  [[nodiscard]] static Result<Conn> Dial(std::string_view address);
  // Up to buf.size() bytes; 0 at the end of the stream.
  [[nodiscard]] Result<std::size_t> Read(std::span<u8> buf);
  // All of data.
  [[nodiscard]] Result<void> Write(std::span<const u8> data);
  // Bounds every later Read: past the time it fails.
  [[nodiscard]] Result<void> SetReadTimeout(std::chrono::milliseconds limit);
  // Both directions shut: blocked calls return, later ones fail.
  void Shutdown();
  [[nodiscard]] bool Open() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A listening TCP socket.
class Listener {
 public:
  Listener() = default;
  Listener(Listener&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Listens on "host:port" (an IPv6 host in brackets); port 0 lets the
  // system pick.
  [[nodiscard]] static Result<Listener> Listen(std::string_view address);
  // The next connection; fails once Shutdown was called.
  [[nodiscard]] Result<Conn> Accept();
  // Wakes a waiting Accept; later ones fail.
  void Shutdown();
  // "host:port" of the bound address; empty when not listening.
  [[nodiscard]] std::string Addr() const;

 private:
  int fd_ = -1;
};

// Splits "host:port" (the host in brackets when it holds colons).
[[nodiscard]] Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view address);

}  // namespace tarvo::tcp
