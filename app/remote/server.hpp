// The DZRP service: one TCP listener per served machine, each with an
// accept task that serves one client at a time with a dzrp::Session over
// the machine's adapter. Every session shares one pool (machinePool), which
// lists the served machines for the extension commands and lets a session
// select another one. The service also keeps the hold that keeps the window
// loop from running a served machine while no remote run drives it.
//
//   dzrpService svc;                            // 127.0.0.1, base port 14000
//   if (auto ok = svc.Start({&zx}, {"48k"}, true); !ok) ...
//   for (auto& a : svc.Addrs()) ...            // "127.0.0.1:14000"
//   if (!svc.Held(&zx) && !zx.DebugDriven()) runFrame();
//   (void)svc.Add(&other, "128k");              // a machine made while on
//   svc.CloseFor(&zx);                          // before zx goes
//   svc.Stop();
//
// The served machines change while the service runs: a machine that is
// closed leaves it (CloseFor), one that is made joins it (Add). A machine
// leaves before it is freed: its listener is closed and every session that
// reaches it (its own listener's, and any other that selected it) has ended
// when CloseFor returns.
//
// Threading: the window thread calls the service; each listener's accept
// task runs its sessions. Locks, in this order: a machine's lock (a session
// holds it while it answers), the service's mu, the pool's mu, a listener's
// mu. Sessions never take the service's mu and take the pool's and their
// listener's only briefly. Stop and CloseFor wait for sessions that may be
// waiting for a machine's lock: they must not be called while holding any
// machine's lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/remote/adapter.hpp"
#include "base/error.hpp"
#include "pkg/dzrp/session.hpp"
#include "pkg/tcp/tcp.hpp"

namespace tarvo {

class dzrpListener;

// One session of one listener: the listener and the session's number there.
struct SessionMark {
  dzrpListener* listener = nullptr;
  u64 session = 0;
  friend bool operator==(const SessionMark&, const SessionMark&) = default;
};

// The served machines, in order: machine i (from 0) has id i + 1. Guarded by
// its own lock, since sessions read it while machines join and leave.
class machinePool final : public dzrp::Host, public dzrp::EntryFinder {
 public:
  machinePool() = default;
  // The machines with their requested ports (0 where the list is shorter).
  machinePool(const std::vector<Tarvo*>& machines, const std::vector<int>& ports);

  std::vector<dzrp::MachineInfo> Machines() override;
  dzrp::Machine* Select(u8 id) override;
  std::optional<dzrp::MachineInfo> EntryOf(dzrp::Machine* machine) override;

  // Select for a session, noting that the session reaches the machine.
  dzrp::Machine* selectFor(u8 id, SessionMark by);
  // Adds the machine with its requested port: its adapter.
  std::shared_ptr<dzrpMachine> join(Tarvo* machine, int port);

  // What leave hands back: the adapter (alive until the caller lets it go)
  // and the sessions that selected the machine.
  struct Leaving {
    std::shared_ptr<dzrpMachine> adapter;
    std::vector<SessionMark> reached;
  };
  // Takes the machine out: no session can select it afterwards.
  Leaving leave(const Tarvo* machine);
  // The session has ended: its selections are forgotten.
  void forget(SessionMark ended);

 private:
  struct Entry {
    Tarvo* machine = nullptr;
    std::shared_ptr<dzrpMachine> adapter;
    int port = 0;  // requested
    std::vector<SessionMark> reached;
  };
  dzrp::MachineInfo infoOf(size_t i) const;  // under mu

  std::mutex mu;
  std::vector<Entry> entries;
};

// What one session sees of the pool: its selections are noted as its own.
class PoolSeat final : public dzrp::Host, public dzrp::EntryFinder {
 public:
  PoolSeat(machinePool& pool, SessionMark mark) : pool(pool), mark(mark) {}
  std::vector<dzrp::MachineInfo> Machines() override { return pool.Machines(); }
  dzrp::Machine* Select(u8 id) override { return pool.selectFor(id, mark); }
  std::optional<dzrp::MachineInfo> EntryOf(dzrp::Machine* machine) override { return pool.EntryOf(machine); }

 private:
  machinePool& pool;
  SessionMark mark;
};

class dzrpListener {
 public:
  dzrpListener(tcp::Listener ln, std::shared_ptr<machinePool> pool, Tarvo* machine,
               std::shared_ptr<dzrpMachine> adapter, bool plain);
  ~dzrpListener();  // Close and wait
  dzrpListener(const dzrpListener&) = delete;
  dzrpListener& operator=(const dzrpListener&) = delete;

  // Starts the accept task.
  void start();
  // Marks the listener done, wakes a waiting accept and ends the connection
  // being served (its session ends at its next read, after its run).
  void Close();
  // Close, then waits until the accept task has ended.
  void CloseAndWait();
  // Ends that session when it is still being served and waits until it has
  // ended; the listener goes on taking clients.
  void endSession(u64 session);
  [[nodiscard]] std::string Addr() const;
  [[nodiscard]] Tarvo* machine() const { return served; }

  bool hold = false;      // guarded by mu
  int requestedPort = 0;  // the port asked for (0: the system's choice)
  std::string model;      // the machine's model name

  std::mutex mu;

 private:
  void accept();

  tcp::Listener ln;
  std::string addr;
  std::shared_ptr<machinePool> pool;
  Tarvo* served;
  std::shared_ptr<dzrpMachine> adapter;
  bool plain;
  // Guarded by mu: the connection being served, its session's number, the
  // number of the last session that has ended, and whether closed.
  int cur = -1;
  u64 session = 0;
  u64 finished = 0;
  bool done = false;
  std::condition_variable ended;
  std::thread task;
};

// One listener per machine on host:ports[i], over a new pool. On a failure
// the listeners already opened are closed again and the error is "machine
// %d: dzrp listen: ...".
[[nodiscard]] Result<std::vector<std::unique_ptr<dzrpListener>>> startDZRPListeners(std::span<Tarvo* const> machines,
                                                                                    std::string_view host,
                                                                                    std::span<const int> ports,
                                                                                    bool plain);

void setDZRPHold(std::span<const std::unique_ptr<dzrpListener>> listeners, bool hold);
// The hold of the first listener serving the machine; false when none does.
[[nodiscard]] bool dzrpHeld(std::span<const std::unique_ptr<dzrpListener>> listeners, const Tarvo* machine);

// The number after the last ":"; 0 when there is none or it does not read.
[[nodiscard]] int portOf(std::string_view address);

// Sessions made from now on write their wire log to standard error (the
// program's error writer), or none.
void setDZRPLogging(bool on);

class dzrpService {
 public:
  ~dzrpService() {
    onServed = nullptr;  // its target may have gone before the service
    Stop();
  }

  // Opens one listener per machine on port, port + 1, ... (all on port 0
  // when port is 0) and sets their hold; does nothing while already on.
  [[nodiscard]] Result<void> Start(std::span<Tarvo* const> machines, std::span<const std::string> models, bool hold);
  // Closes every listener and waits for its sessions to end.
  void Stop();
  // Whether the service is on (it stays on when its last machine leaves).
  [[nodiscard]] bool On();
  [[nodiscard]] bool Held(const Tarvo* machine);
  // Takes the machine out of the service: closes its listener, ends every
  // session that reaches it and waits for them; nothing when not served.
  void CloseFor(const Tarvo* machine);
  // Serves a machine made while the service is on, on the next free port
  // after those in use (the system's choice when port is 0), with the hold
  // of the start; nothing while off or when already served.
  [[nodiscard]] Result<void> Add(Tarvo* machine, const std::string& model);
  [[nodiscard]] std::vector<std::string> Addrs();

  std::string host = "127.0.0.1";
  bool plain = false;
  int port = 14000;
  // Told of the machines served whenever they change: at a start, when one
  // joins or leaves, and with empty lists at a stop. It gets the host, the
  // ports really bound and the model names, in machine order.
  std::function<void(const std::string& host, const std::vector<int>& ports, const std::vector<std::string>& models)>
      onServed;

 private:
  void tell();  // under mu

  std::mutex mu;
  bool on = false;
  std::shared_ptr<machinePool> pool;
  std::vector<std::unique_ptr<dzrpListener>> listeners;
  bool held = false;  // the hold of the last start
};

// The menu's switch, for the machines of the window then, in number order:
// stops a running service or starts it with hold off; the notice to show.
[[nodiscard]] std::string toggleRemoteDebug(dzrpService& svc, std::span<Tarvo* const> machines,
                                            std::span<const std::string> models);

}  // namespace tarvo
