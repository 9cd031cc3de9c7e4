// The DZRP service: one TCP listener per served machine, each with an
// accept task that serves one client at a time with a dzrp::Session over
// the machine's adapter. Every session shares one host (machinePool), which
// lists the served machines for the extension commands. The service also
// keeps the hold that keeps the window loop from running a served machine
// while no remote run drives it.
//
//   dzrpService svc;                            // 127.0.0.1, base port 14000
//   if (auto ok = svc.Start({&zx}, {"48k"}, true); !ok) ...
//   for (auto& a : svc.Addrs()) ...            // "127.0.0.1:14000"
//   if (!svc.Held(&zx) && !zx.DebugDriven()) runFrame();
//   svc.CloseFor(&zx);                          // before zx goes
//   svc.Stop();
//
// Threading: the window thread calls the service; each listener's accept
// task runs its sessions. Locks: the service's mu, then a listener's mu;
// an accept task takes only its listener's mu, briefly. Stop and CloseFor
// close the listener and its connection and wait for its accept task (and
// with it the session's run) to end, so that afterwards no task touches the
// machine; they must not be called while holding that machine's lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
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

// The served machines: machine i (from 0) has id i + 1.
class machinePool final : public dzrp::Host {
 public:
  machinePool(std::vector<Tarvo*> machines, std::vector<int> ports);
  std::vector<dzrp::MachineInfo> Machines() override;
  dzrp::Machine* Select(u8 id) override;
  // The adapter of machine i (from 0).
  [[nodiscard]] dzrpMachine* adapter(size_t i) { return adapters[i].get(); }

  std::vector<Tarvo*> machines;
  std::vector<int> ports;  // requested, in machine order

 private:
  std::vector<std::unique_ptr<dzrpMachine>> adapters;
};

class dzrpListener {
 public:
  dzrpListener(tcp::Listener ln, std::shared_ptr<machinePool> pool, size_t index, bool plain);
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
  [[nodiscard]] std::string Addr() const;
  [[nodiscard]] Tarvo* machine() const { return pool->machines[index]; }

  bool hold = false;  // guarded by mu

  std::mutex mu;

 private:
  void accept();

  tcp::Listener ln;
  std::string addr;
  std::shared_ptr<machinePool> pool;
  size_t index;
  bool plain;
  int cur = -1;  // the connection being served; guarded by mu
  bool done = false;
  std::thread task;
};

// One listener per machine on host:ports[i]. On a failure the listeners
// already opened are closed again and the error is "machine %d: dzrp
// listen: ...".
[[nodiscard]] Result<std::vector<std::unique_ptr<dzrpListener>>> startDZRPListeners(
    std::span<Tarvo* const> machines, std::string_view host, std::span<const int> ports, bool plain);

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
  // Opens one listener per machine on port, port + 1, ... and sets their
  // hold; does nothing while already on. onStart, when set, gets the host,
  // the ports really bound and the model names.
  [[nodiscard]] Result<void> Start(std::span<Tarvo* const> machines, std::span<const std::string> models, bool hold);
  // Closes every listener and waits for its sessions to end.
  void Stop();
  [[nodiscard]] bool On();
  [[nodiscard]] bool Held(const Tarvo* machine);
  // Closes the machine's listener and waits for its session to end; the
  // listener stays in the list until Stop.
  void CloseFor(const Tarvo* machine);
  [[nodiscard]] std::vector<std::string> Addrs();

  std::string host = "127.0.0.1";
  bool plain = false;
  int port = 14000;
  // Told of every successful start and of every stop (with nothing).
  std::function<void(const std::string& host, const std::vector<int>& ports, const std::vector<std::string>& models)>
      onStart;
  std::function<void()> onStop;

 private:
  std::mutex mu;
  std::vector<std::unique_ptr<dzrpListener>> listeners;
  bool held = false;  // the hold of the last start
};

}  // namespace tarvo
