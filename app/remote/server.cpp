// The DZRP listeners and the service that owns them.
#include "app/remote/server.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/log_writers.hpp"
#include "pkg/dzrp/codec.hpp"
#include "pkg/dzrp/wirelog.hpp"

namespace tarvo {
namespace {

// Reported for every machine, a Next included. On the wire 3,500,000 is 0x003567E0, sent low byte
// first as E0 67 35 00.
constexpr u32 kClockHz = 3'500'000;
// Ports tried for a machine that joins a running service.
constexpr int kAddTries = 16;
// How long an answer may wait for a client that does not read before that
// client is dropped, so that the next one is served.
constexpr int kWriteTimeoutSeconds = 2;

// "host:port", an IPv6 host in brackets.
std::string joinHostPort(std::string_view host, int port) {
  // A colon inside the host means an IPv6 address: "::1" with port 80 becomes "[::1]:80", so the
  // port stays apart from the address. The host is expected without brackets of its own.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Listens on host:port; port 0 lets the system pick.
Result<tcp::Listener> listenOn(std::string_view host, int port) {
  // The service computes ports by adding to a base, so a high base can run past 65535; that ends
  // here as an error and not as a wrapped port number.
  if (port < 0 || port > 0xFFFF) return Failf("port {} out of range", port);
  return tcp::Listener::Listen(joinHostPort(host, port));
}

}  // namespace

// ---- the pool ----

machinePool::machinePool(const std::vector<Tarvo*>& machines, const std::vector<int>& ports) {
  // A machine listed twice keeps its first entry and port, since join then returns the adapter it
  // already has.
  for (size_t i = 0; i < machines.size(); i++) (void)join(machines[i], i < ports.size() ? ports[i] : 0);
}

// The id comes from the entry's place and is not stored, so it changes when an earlier machine
// leaves. The caller holds mu and passes an index inside entries.
dzrp::MachineInfo machinePool::infoOf(size_t i) const {
  const Tarvo& m = *entries[i].machine;
  dzrp::MachineInfo info;
  info.ID = static_cast<u8>(i + 1);
  const bool next = m.memory.isNext();
  // Next is tested first, then +3, then 128K, and the first match wins. A +3 shares the 128K type,
  // so a client tells the two apart by Model.
  info.Type = next                    ? dzrp::MachineType::Next
              : m.isPlus3 || m.is128K ? dzrp::MachineType::Spectrum128K
                                      : dzrp::MachineType::Spectrum48K;
  info.Model = next ? "ZX Spectrum Next" : m.isPlus3 ? "Spectrum +3" : m.is128K ? "Spectrum 128K" : "Spectrum 48K";
  info.CPU = next ? "Z80N" : "Z80";
  info.ClockHz = kClockHz;
  // This is the port asked for, not the one bound: a machine opened on port 0 is listed with 0.
  info.ListenPort = static_cast<u16>(entries[i].port);
  info.Listening = true;
  info.Stopped = false;
  info.Display = fmt::format("Machine {} - {}", info.ID, info.Model);
  return info;
}

// The list is a copy built under the lock, so the caller can go on reading it while machines join
// or leave.
std::vector<dzrp::MachineInfo> machinePool::Machines() {
  std::lock_guard lock(mu);
  std::vector<dzrp::MachineInfo> out;
  for (size_t i = 0; i < entries.size(); i++) out.push_back(infoOf(i));
  return out;
}

// The empty mark has no listener, so nothing is noted and leave will not report this caller.
// Sessions go through PoolSeat, which passes their own mark.
dzrp::Machine* machinePool::Select(u8 id) { return selectFor(id, {}); }

// Ids run from 1 to the number of entries; 0 or anything above gives null. The pointer returned is
// not owning: the noted mark is what makes CloseFor wait for the session before the adapter is let
// go.
dzrp::Machine* machinePool::selectFor(u8 id, SessionMark by) {
  std::lock_guard lock(mu);
  if (id < 1 || id > entries.size()) return nullptr;
  Entry& e = entries[id - 1];
  // Noted under the same lock that leave takes: a machine handed out here is
  // either still served or its leaving sees this session.
  if (by.listener && std::find(e.reached.begin(), e.reached.end(), by) == e.reached.end()) e.reached.push_back(by);
  return e.adapter.get();
}

// Searches by adapter address, so a session gets its machine's present id even after the list has
// moved up, and nothing once the machine has left.
std::optional<dzrp::MachineInfo> machinePool::EntryOf(dzrp::Machine* machine) {
  std::lock_guard lock(mu);
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].adapter.get() == machine) return infoOf(i);
  return std::nullopt;
}

// Joining twice is harmless: the second call returns the existing adapter and ignores its port. A
// new machine goes to the end, so the ids already given stay as they are.
std::shared_ptr<dzrpMachine> machinePool::join(Tarvo* machine, int port) {
  std::lock_guard lock(mu);
  for (const Entry& e : entries)
    if (e.machine == machine) return e.adapter;
  Entry e{.machine = machine, .adapter = std::make_shared<dzrpMachine>(machine), .port = port, .reached = {}};
  entries.push_back(e);
  return e.adapter;
}

// Adapter and marks are taken out in one locked step, so no selection can slip in between. An
// unknown machine gives a null adapter, which CloseFor tests.
machinePool::Leaving machinePool::leave(const Tarvo* machine) {
  std::lock_guard lock(mu);
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.machine == machine; });
  if (it == entries.end()) return {};
  Leaving out{std::move(it->adapter), std::move(it->reached)};
  // Later machines move up by one id: with 1, 2 and 3 served, taking out 1 turns 2 into 1 and 3
  // into 2.
  entries.erase(it);
  return out;
}

// Marks hold plain listener pointers. Each session is forgotten before its accept task can end, so
// no mark outlives the listener it points to.
void machinePool::forget(SessionMark ended) {
  std::lock_guard lock(mu);
  for (Entry& e : entries) std::erase(e.reached, ended);
}

// ---- a listener ----

dzrpListener::dzrpListener(tcp::Listener l, std::shared_ptr<machinePool> p, Tarvo* machine,
                           std::shared_ptr<dzrpMachine> a, bool plain)
    : ln(std::move(l)), addr(ln.Addr()), pool(std::move(p)), served(machine), adapter(std::move(a)), plain(plain) {}

// The accept task uses this object, and destroying a thread that is still joinable would terminate
// the program. After an earlier CloseAndWait this finds nothing left to join.
dzrpListener::~dzrpListener() { CloseAndWait(); }

// Call it once, after the fields are set: assigning over a running std::thread terminates the
// program.
void dzrpListener::start() {
  task = std::thread([this] { accept(); });
}

std::string dzrpListener::Addr() const { return addr; }

// Setting done and reading cur under one lock leaves no gap: either the accept task sees done
// before it takes a connection, or the connection is already in cur and is shut down here. It does
// not wait for the session.
void dzrpListener::Close() {
  std::lock_guard lock(mu);
  done = true;
  ln.Shutdown();
  // Under the lock: the accept task closes the connection only after
  // clearing cur, so this descriptor is still the connection's.
  if (cur >= 0) ::shutdown(cur, SHUT_RDWR);
}

// Must not run on the accept task, which would be joining itself.
void dzrpListener::CloseAndWait() {
  Close();
  if (task.joinable()) task.join();
}

// Session numbers count up from 1. With session 4 being served and 3 finished, a call for 3
// returns at once and leaves client 4 alone, while a call for 4 shuts its connection down and
// waits.
void dzrpListener::endSession(u64 which) {
  std::unique_lock lock(mu);
  if (finished >= which) return;
  if (session == which && cur >= 0) ::shutdown(cur, SHUT_RDWR);
  // The test is "at least" because the listener goes on: a later session may also have finished
  // before this waiter wakes.
  ended.wait(lock, [&] { return finished >= which; });
}

void dzrpListener::accept() {
  for (;;) {
    auto accepted = ln.Accept();
    // Close relies on this: once the listening socket is shut down, Accept fails and the task
    // ends.
    if (!accepted) return;
    int fd;
    u64 mine;
    {
      std::lock_guard lock(mu);
      if (done) return;  // the connection closes as it goes
      // Ownership of the descriptor passes to conn below. cur and the session number change under
      // one lock, so endSession cannot pair a number with another session's descriptor.
      fd = cur = accepted->Release();
      mine = ++session;
    }
    const timeval wait{.tv_sec = kWriteTimeoutSeconds, .tv_usec = 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    bool closed = false;
    {
      // The scopes fix the order of the teardown: session, seat, pool marks, cur, and last the
      // descriptor. Were it closed while cur still named it, the system could reuse the number and
      // Close would shut down an unrelated connection.
      dzrp::FdConn conn(fd);
      {
        PoolSeat seat(*pool, {this, mine});
        auto session = dzrp::NewSession(conn, adapter.get(), &seat);
        session->extensionsOn = !plain;
        // A session's error ends only that session.
        if (auto served = session->Serve(); !served && Is(served.error(), dzrp::ErrNotReading))
          Fprintf(logErr(), "DeZog server {}: dropped a client that read no answer for {} seconds\n", addr,
                  kWriteTimeoutSeconds);
      }  // the session and its run have ended here
      // Comes before finished is set, so when endSession returns the pool no longer names this
      // session.
      pool->forget({this, mine});
      std::lock_guard lock(mu);
      cur = -1;
      finished = mine;
      closed = done;
    }  // the connection closes here, after cur no longer names it
    // finished was set under mu, so a waiter has either seen it already or is asleep and gets this
    // wake-up.
    ended.notify_all();
    if (closed) return;
  }
}

namespace {

// A listener for the machine on host:port, joined to the pool and taking
// clients.
Result<std::unique_ptr<dzrpListener>> openListener(const std::shared_ptr<machinePool>& pool, Tarvo* machine,
                                                   std::string_view host, int port, bool plain) {
  // The port is opened before the machine joins the pool, so a failed listen leaves no entry
  // behind. The task starts last, when the listener is complete.
  auto ln = listenOn(host, port);
  if (!ln) return Fail(ln.error());
  auto l = std::make_unique<dzrpListener>(std::move(*ln), pool, machine, pool->join(machine, port), plain);
  l->requestedPort = port;
  l->start();
  return l;
}

Result<std::vector<std::unique_ptr<dzrpListener>>> startOn(const std::shared_ptr<machinePool>& pool,
                                                           std::span<Tarvo* const> machines, std::string_view host,
                                                           std::span<const int> ports, bool plain) {
  std::vector<std::unique_ptr<dzrpListener>> out;
  for (size_t i = 0; i < machines.size(); i++) {
    auto l = openListener(pool, machines[i], host, i < ports.size() ? ports[i] : 0, plain);
    if (!l) {
      // The machines already joined leave the pool again; their listeners keep their own adapter
      // reference until their tasks have been joined.
      for (auto& done : out) (void)pool->leave(done->machine());
      return Failf("machine {}: dzrp listen: {}", i + 1, l.error().Message());  // out closes the rest
    }
    out.push_back(std::move(*l));
  }
  return out;
}

}  // namespace

Result<std::vector<std::unique_ptr<dzrpListener>>> startDZRPListeners(std::span<Tarvo* const> machines,
                                                                      std::string_view host, std::span<const int> ports,
                                                                      bool plain) {
  return startOn(std::make_shared<machinePool>(), machines, host, ports, plain);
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

// Searches from the end because an IPv6 address has colons of its own: "[::1]:80" gives 80. The
// digits must be read to the end, so "host:12x" gives 0, as does "host:".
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
  if (on) return {};
  std::vector<int> ports;
  // Base 14000 with three machines gives 14000, 14001 and 14002. A base of 0 stays 0 for each,
  // since adding i would ask for ports 1 and 2.
  for (size_t i = 0; i < machines.size(); i++) ports.push_back(port == 0 ? 0 : port + static_cast<int>(i));
  auto fresh = std::make_shared<machinePool>();
  auto ls = startOn(fresh, machines, host, ports, plain);
  if (!ls) return Fail(ls.error());
  // Members change only after every port has opened, so a failed start leaves the service off and
  // tells onServed nothing.
  pool = std::move(fresh);
  listeners = std::move(*ls);
  for (size_t i = 0; i < listeners.size() && i < models.size(); i++) listeners[i]->model = models[i];
  setDZRPHold(listeners, hold);
  held = hold;
  on = true;
  tell();
  return {};
}

void dzrpService::Stop() {
  std::lock_guard lock(mu);
  for (auto& l : listeners) l->Close();  // every session is told at once
  for (auto& l : listeners) l->CloseAndWait();
  const bool was = on;
  listeners.clear();
  pool.reset();
  on = false;
  if (was && onServed) onServed(host, {}, {});
}

bool dzrpService::On() {
  std::lock_guard lock(mu);
  return on;
}

bool dzrpService::Held(const Tarvo* machine) {
  std::lock_guard lock(mu);
  return dzrpHeld(listeners, machine);
}

void dzrpService::CloseFor(const Tarvo* machine) {
  std::lock_guard lock(mu);
  if (!pool) return;
  // Out of the pool first, so that no session selects it from now on; the
  // adapter lives until every session that reached it has ended.
  machinePool::Leaving gone = pool->leave(machine);
  // The order matters: the machine's own listener is told to close, then sessions of other
  // listeners that selected the machine are ended one by one, and only then is its own task
  // joined. Those other listeners stay open for new clients. gone keeps the adapter alive until
  // the function returns.
  const auto own =
      std::find_if(listeners.begin(), listeners.end(), [&](const auto& l) { return l->machine() == machine; });
  if (own == listeners.end() && !gone.adapter) return;
  if (own != listeners.end()) (*own)->Close();
  for (const SessionMark& s : gone.reached)
    if (s.listener != (own == listeners.end() ? nullptr : own->get())) s.listener->endSession(s.session);
  if (own != listeners.end()) {
    (*own)->CloseAndWait();
    listeners.erase(own);
  }
  tell();
}

Result<void> dzrpService::Add(Tarvo* machine, const std::string& model) {
  std::lock_guard lock(mu);
  if (!on) return {};
  for (const auto& l : listeners)
    if (l->machine() == machine) return {};
  // After the ports in use; on a port taken by another program, the next.
  int next = port;
  // One past the highest port asked for: listeners on 14001 and 14002 give 14003, and a free 14000
  // below them is not reused. With no listeners left it is the base port.
  for (const auto& l : listeners) next = std::max(next, l->requestedPort + 1);
  Result<std::unique_ptr<dzrpListener>> l = Fail(Error("no port"));
  // Each failed listen moves on by one port, so a start at 14003 tries up to 14018. With base 0 a
  // single try is made.
  for (int tries = 0; tries < kAddTries; tries++) {
    const int at = port == 0 ? 0 : next + tries;
    if (at > 0xFFFF) break;
    l = openListener(pool, machine, host, at, plain);
    if (l || port == 0) break;
  }
  if (!l) return Failf("machine {}: dzrp listen: {}", listeners.size() + 1, l.error().Message());
  (*l)->model = model;
  {
    std::lock_guard hl((*l)->mu);
    (*l)->hold = held;
  }
  listeners.push_back(std::move(*l));
  tell();
  return {};
}

std::vector<std::string> dzrpService::Addrs() {
  std::lock_guard lock(mu);
  std::vector<std::string> out;
  for (const auto& l : listeners) out.push_back(l->Addr());
  return out;
}

// The callback runs with mu held, so it must not call back into the service: the mutex is not
// recursive and the call would deadlock.
void dzrpService::tell() {
  if (!onServed) return;
  std::vector<int> bound;
  std::vector<std::string> models;
  for (const auto& l : listeners) {
    // Taken from the bound address and not from requestedPort, so a service on base 0 reports the
    // ports the system really gave.
    bound.push_back(portOf(l->Addr()));
    models.push_back(l->model);
  }
  onServed(host, bound, models);
}

// A failed start is returned as text for the notice, and the service stays off, so the next use of
// the switch tries again.
std::string toggleRemoteDebug(dzrpService& svc, std::span<Tarvo* const> machines, std::span<const std::string> models) {
  if (svc.On()) {
    svc.Stop();
    return "DeZog server stopped";
  }
  if (auto ok = svc.Start(machines, models, false); !ok) return fmt::format("DeZog server: {}", ok.error().Message());
  return fmt::format("DeZog server on {}", fmt::join(svc.Addrs(), ", "));
}

}  // namespace tarvo
