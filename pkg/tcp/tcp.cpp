// POSIX TCP sockets behind the listener and the connection.
#include "pkg/tcp/tcp.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarvo::tcp {
namespace {

// How many connections the system is asked to queue before Accept takes them.
constexpr int kBacklog = 8;

// A host with colons is an IPv6 address and needs brackets to keep the port apart: ::1 and 80 give
// [::1]:80.
std::string joinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Owns the list from getaddrinfo and frees it on every way out. Copying is off because two owners
// would free the list twice.
struct AddrInfo {
  addrinfo* list = nullptr;
  AddrInfo() = default;
  AddrInfo(const AddrInfo&) = delete;
  AddrInfo& operator=(const AddrInfo&) = delete;
  ~AddrInfo() {
    if (list) ::freeaddrinfo(list);
  }
};

// Both IPv4 and IPv6 results are wanted. An empty host is passed as null, which means the wildcard
// address when passive and loopback otherwise.
Result<void> resolve(const std::string& host, const std::string& port, bool passive, AddrInfo& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &out.list); rc != 0)
    return Failf("lookup {}: {}", host, ::gai_strerror(rc));
  return {};
}

}  // namespace

Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view address) {
  // The last colon is the separator, since a bracketed host has colons of its own: [::1]:80 splits
  // into [::1] and 80.
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Failf("address {}: missing port in address", address);
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return Failf("address {}: missing ']' in address", address);
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // Without brackets ::1 would pass as host ":" and port 1, so it is refused.
    return Failf("address {}: too many colons in address", address);
  }
  // The limit of five digits comes before atoi and keeps its result within int; 70000 passes that
  // test and fails the range test.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
      std::atoi(std::string(port).c_str()) > 0xFFFF)
    return Failf("address {}: invalid port", address);
  return std::pair{std::string(host), std::string(port)};
}

// ---- Conn ----

Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves -1 in o, so its destructor does not close the descriptor that moved here.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Conn::~Conn() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Conn> Conn::Dial(std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return Fail(hp.error());
  AddrInfo found;
  if (auto ok = resolve(hp->first, hp->second, false, found); !ok) return Fail(Wrap("dial tcp", ok.error()));
  std::string why = "no address";
  // Addresses are tried in the resolver's order and the first to connect wins. If none does, why
  // holds the last failure.
  for (addrinfo* a = found.list; a; a = a->ai_next) {
    // Owning the socket from the start means that a failed attempt closes it when the iteration
    // ends.
    Conn c(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!c.Open()) {
      why = std::strerror(errno);
      continue;
    }
    int rc;
    do rc = ::connect(c.fd_, a->ai_addr, a->ai_addrlen);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return c;
    why = std::strerror(errno);
  }
  return Failf("dial tcp {}: {}", address, why);
}

Result<std::size_t> Conn::Read(std::span<u8> buf) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return Failf("read: {}", std::strerror(errno));
  }
}

Result<void> Conn::Write(std::span<const u8> data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failf("write: {}", std::strerror(errno));
    }
    // send may take only part of the data. After a failure, earlier parts may already have gone
    // out.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> Conn::SetReadTimeout(std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  // The remainder is in milliseconds and the field in microseconds: 1500 ms becomes 1 s and 500000
  // us. A limit of zero means no timeout.
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return Failf("read timeout: {}", std::strerror(errno));
  return {};
}

void Conn::Shutdown() {
  // The descriptor stays open, so its number cannot be reused while another thread is still
  // blocked on it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// ---- Listener ----

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Listener> Listener::Listen(std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return Failf("listen tcp {}", hp.error().Message());
  AddrInfo found;
  if (auto ok = resolve(hp->first, hp->second, true, found); !ok) return Fail(Wrap("listen tcp", ok.error()));
  std::string why = "no address";
  Listener out;
  for (addrinfo* a = found.list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    // Lets a restarted server bind while old connections on the port are in TIME_WAIT. A failure
    // here is ignored, as bind may still succeed.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      // The text is made before close runs, which could change errno.
      why = fmt::format("bind: {}", std::strerror(errno));
    } else if (::listen(fd, kBacklog) != 0) {
      why = fmt::format("listen: {}", std::strerror(errno));
    } else {
      out.fd_ = fd;
      return out;
    }
    ::close(fd);
  }
  return Failf("listen tcp {}: {}", joinHostPort(hp->first, hp->second), why);
}

Result<Conn> Listener::Accept() {
  for (;;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return Conn(c);
    // An aborted connection concerns only that peer, so the listener goes on waiting.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return Failf("accept: {}", std::strerror(errno));
  }
}

void Listener::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::string Listener::Addr() const {
  if (fd_ < 0) return "";
  // Large enough for an IPv4 or an IPv6 address. The system is asked for it, so a listener opened
  // on port 0 reports the port it really got.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return joinHostPort(host, serv);
}

}  // namespace tarvo::tcp
