// Test helper: a small HTTP server on 127.0.0.1 that answers each request
// with the next scripted answer, or, once the script is used up, with a file
// served by path (or 404). It records every request. Include only from tests.
//
//   fetch::test::Server srv;
//   srv.Script({{.status = 503}, {.body = "hello"}});
//   srv.Serve("/boot.rom", bytes);
//   std::string url = srv.URL("/a");
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pkg/fetch/fetch.hpp"

namespace fetch::test {

struct Answer {
  int status = 200;
  std::vector<std::string> headers{};  // "Name: value"
  std::string body{};
  bool length = true;                // send Content-Length with the whole body's size
  std::optional<size_t> sendOnly{};  // send only this much of the body
  int holdMs = 0;                    // then keep the connection open this long (until the client leaves)
};

struct Seen {
  std::string path;
  std::string range;  // the Range header's value, empty when none
  std::string agent;
};

class Server {
 public:
  Server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { loop(); });
  }
  ~Server() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  [[nodiscard]] std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] int Port() const { return port_; }
  void Script(std::vector<Answer> answers) {
    std::lock_guard l(mu_);
    for (auto& a : answers) script_.push_back(std::move(a));
  }
  void Serve(const std::string& path, std::string body) {
    std::lock_guard l(mu_);
    files_[path] = std::move(body);
  }
  [[nodiscard]] std::vector<Seen> Requests() const {
    std::lock_guard l(mu_);
    return seen_;
  }

 private:
  void loop() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      serve(c);
      ::close(c);
    }
  }

  static std::string header(const std::string& req, const std::string& name) {
    size_t at = 0;
    while ((at = req.find("\r\n", at)) != std::string::npos) {
      at += 2;
      if (req.size() - at >= name.size() + 1 && strncasecmp(req.c_str() + at, name.c_str(), name.size()) == 0 &&
          req[at + name.size()] == ':') {
        size_t v = at + name.size() + 1;
        while (v < req.size() && req[v] == ' ') v++;
        return req.substr(v, req.find("\r\n", v) - v);
      }
    }
    return {};
  }

  void serve(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<size_t>(n));
    }
    Seen s;
    const size_t sp = req.find(' ');
    s.path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
    s.range = header(req, "Range");
    s.agent = header(req, "User-Agent");
    Answer a;
    {
      std::lock_guard l(mu_);
      seen_.push_back(s);
      if (!script_.empty()) {
        a = std::move(script_.front());
        script_.pop_front();
      } else if (auto f = files_.find(s.path); f != files_.end()) {
        a.body = f->second;
      } else {
        a.status = 404;
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + std::string(ReasonPhrase(a.status)) + "\r\n";
    for (const auto& h : a.headers) head += h + "\r\n";
    if (a.length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    const std::string out = head + a.body.substr(0, a.sendOnly.value_or(a.body.size()));
    size_t off = 0;
    while (off < out.size()) {
      const ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
    if (a.holdMs > 0) {
      // Held open until the client gives up and closes its side.
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, a.holdMs) > 0) (void)::recv(c, buf, sizeof buf, 0);
    }
    ::shutdown(c, SHUT_WR);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::deque<Answer> script_;
  std::map<std::string, std::string> files_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

}  // namespace fetch::test
