// The DZRP listeners and the service that owns them.
#include "app/remote/server.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/log_writers.hpp"
#include "pkg/dzrp/codec.hpp"
#include "pkg/dzrp/wirelog.hpp"

namespace tarvo {
namespace {

constexpr u32 kClockHz = 3'500'000;

// "host:port", an IPv6 host in brackets.
std::string joinHostPort(std::string_view host, int port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Listens on host:port; port 0 lets the system pick.
Result<tcp::Listener> listenOn(std::string_view host, int port) {
  if (port < 0 || port > 0xFFFF) return Failf("port {} out of range", port);
  return tcp::Listener::Listen(joinHostPort(host, port));
}

}  // namespace

// ---- the pool ----

machinePool::machinePool(std::vector<Tarvo*> ms, std::vector<int> ps) : machines(std::move(ms)), ports(std::move(ps)) {
  for (Tarvo* m : machines) adapters.push_back(std::make_unique<dzrpMachine>(m));
}

std::vector<dzrp::MachineInfo> machinePool::Machines() {
  std::vector<dzrp::MachineInfo> out;
  for (size_t i = 0; i < machines.size(); i++) {
    const Tarvo& m = *machines[i];
    dzrp::MachineInfo info;
    info.ID = static_cast<u8>(i + 1);
    const bool next = m.memory.isNext();
    info.Type = next                       ? dzrp::MachineType::Next
                : m.isPlus3 || m.is128K ? dzrp::MachineType::Spectrum128K
                                          : dzrp::MachineType::Spectrum48K;
    info.Model = next ? "ZX Spectrum Next" : m.isPlus3 ? "Spectrum +3" : m.is128K ? "Spectrum 128K" : "Spectrum 48K";
    info.CPU = next ? "Z80N" : "Z80";
    info.ClockHz = kClockHz;
    info.ListenPort = i < ports.size() ? static_cast<u16>(ports[i]) : 0;
    info.Listening = true;
    info.Stopped = false;
    info.Display = fmt::format("Machine {} - {}", info.ID, info.Model);
    out.push_back(std::move(info));
  }
  return out;
}

dzrp::Machine* machinePool::Select(u8 id) {
  if (id < 1 || id > adapters.size()) return nullptr;
  return adapters[id - 1].get();
}

// ---- a listener ----

dzrpListener::dzrpListener(tcp::Listener l, std::shared_ptr<machinePool> p, size_t i, bool plain)
    : ln(std::move(l)), addr(ln.Addr()), pool(std::move(p)), index(i), plain(plain) {}

dzrpListener::~dzrpListener() { CloseAndWait(); }

void dzrpListener::start() {
  task = std::thread([this] { accept(); });
}

std::string dzrpListener::Addr() const { return addr; }

void dzrpListener::Close() {
  std::lock_guard lock(mu);
  done = true;
  ln.Shutdown();
  // Under the lock: the accept task closes the connection only after
  // clearing cur, so this descriptor is still the connection's.
  if (cur >= 0) ::shutdown(cur, SHUT_RDWR);
}

void dzrpListener::CloseAndWait() {
  Close();
  if (task.joinable()) task.join();
}

void dzrpListener::accept() {
  for (;;) {
    auto accepted = ln.Accept();
    if (!accepted) return;
    int fd;
    {
      std::lock_guard lock(mu);
      if (done) return;  // the connection closes as it goes
      fd = cur = accepted->Release();
    }
    bool ended = false;
    {
      dzrp::FdConn conn(fd);
      {
        auto session = dzrp::NewSession(conn, pool->adapter(index), pool.get());
        session->extensionsOn = !plain;
        (void)session->Serve();  // a session's error ends only that session
      }
      std::lock_guard lock(mu);
      cur = -1;
      ended = done;
    }  // the connection closes here, after cur no longer names it
    if (ended) return;
  }
}

Result<std::vector<std::unique_ptr<dzrpListener>>> startDZRPListeners(std::span<Tarvo* const> machines,
                                                                     std::string_view host,
                                                                     std::span<const int> ports, bool plain) {
  auto pool = std::make_shared<machinePool>(std::vector<Tarvo*>(machines.begin(), machines.end()),
                                            std::vector<int>(ports.begin(), ports.end()));
  std::vector<std::unique_ptr<dzrpListener>> out;
  for (size_t i = 0; i < machines.size(); i++) {
    auto ln = listenOn(host, i < ports.size() ? ports[i] : 0);
    if (!ln) return Failf("machine {}: dzrp listen: {}", i + 1, ln.error().Message());  // out closes the rest
    out.push_back(std::make_unique<dzrpListener>(std::move(*ln), pool, i, plain));
    out.back()->start();
  }
  return out;
}

void setDZRPHold(std::span<const std::unique_ptr<dzrpListener>> listeners, bool hold) {
  for (const auto& l : listeners) {
    std::lock_guard lock(l->mu);
    l->hold = hold;
  }
}

bool dzrpHeld(std::span<const std::unique_ptr<dzrpListener>> listeners, const Tarvo* machine) {
  for (const auto& l : listeners) {
    if (l->machine() != machine) continue;
    std::lock_guard lock(l->mu);
    return l->hold;
  }
  return false;
}

int portOf(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return 0;
  const std::string_view digits = address.substr(colon + 1);
  int v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return v;
}

void setDZRPLogging(bool on) {
  if (!on) {
    dzrp::SetSessionLogger(nullptr);
    return;
  }
  dzrp::SetSessionLogger([](std::string_view line) { Fprintf(logErr(), "{}\n", line); });
}

// ---- the service ----

Result<void> dzrpService::Start(std::span<Tarvo* const> machines, std::span<const std::string> models, bool hold) {
  std::lock_guard lock(mu);
  if (!listeners.empty()) return {};
  std::vector<int> ports;
  for (size_t i = 0; i < machines.size(); i++) ports.push_back(port == 0 ? 0 : port + static_cast<int>(i));
  auto ls = startDZRPListeners(machines, host, ports, plain);
  if (!ls) return Fail(ls.error());
  listeners = std::move(*ls);
  setDZRPHold(listeners, hold);
  held = hold;
  std::vector<int> bound;
  for (const auto& l : listeners) bound.push_back(portOf(l->Addr()));
  if (onStart) onStart(host, bound, std::vector<std::string>(models.begin(), models.end()));
  return {};
}

void dzrpService::Stop() {
  std::lock_guard lock(mu);
  for (auto& l : listeners) l->Close();  // every session is told at once
  for (auto& l : listeners) l->CloseAndWait();
  const bool was = !listeners.empty();
  listeners.clear();
  if (was && onStop) onStop();
}

bool dzrpService::On() {
  std::lock_guard lock(mu);
  return !listeners.empty();
}

bool dzrpService::Held(const Tarvo* machine) {
  std::lock_guard lock(mu);
  return dzrpHeld(listeners, machine);
}

void dzrpService::CloseFor(const Tarvo* machine) {
  std::lock_guard lock(mu);
  for (auto& l : listeners)
    if (l->machine() == machine) l->CloseAndWait();
}

std::vector<std::string> dzrpService::Addrs() {
  std::lock_guard lock(mu);
  std::vector<std::string> out;
  for (const auto& l : listeners) out.push_back(l->Addr());
  return out;
}

}  // namespace tarvo
