// The TCP byte link: a program on the machine reads and writes two I/O
// ports, programs outside connect to a TCP port, and plain bytes pass both
// ways with no framing.
//
//   auto l = std::make_unique<Link>(0x4000, 0x4001);
//   if (auto ok = l->Listen("127.0.0.1:16384"); !ok) ...   // "link: ..."
//   zx.io.link = l.get();        // the port decoder asks it first
//   ...
//   l->Close();                  // once, at the end of the run
//
// The machine's side (readPort, writePort, Reset) never waits on the
// network. Each link has an accept task and, per connected peer, a writer
// and a reader task; Close wakes and joins them all.
//
// Threading: every field is guarded by mu. The machine's frame thread calls
// readPort, writePort and Reset; start-up and shutdown call Listen, Addr and
// Close; the link's own tasks call Send and drop peers. Nothing that can
// wait on the network runs under mu.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/machine/devices.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/tcp/tcp.hpp"

namespace tarvo {

// The control port's states.
enum class linkState : u8 { idle = 0, ready = 1, taken = 2 };

class Link final : public LinkPorts {
 public:
  // The most byte messages that wait for one peer; one more drops it.
  static constexpr std::size_t kPeerQueue = 4096;
  // The most bytes the backlog keeps for the next peer.
  static constexpr std::size_t kBacklog = 65536;
  // While this many received bytes wait for the machine, readers pause.
  static constexpr std::size_t kInLimit = 1 << 20;
  // The reader's buffer.
  static constexpr std::size_t kReadSize = 4096;

  Link(u16 dataPort, u16 ctlPort);
  ~Link() override;  // Close
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // The machine's side.
  std::optional<u8> readPort(u16 port) override;
  bool writePort(u16 port, u8 value) override;
  void Reset() override;

  // The host's side.
  [[nodiscard]] Result<void> Listen(std::string_view address);
  [[nodiscard]] std::string Addr();
  void Send(std::span<const u8> bytes);
  void Close();

  // The number of connected peers.
  [[nodiscard]] std::size_t Peers();
  // The number of received bytes waiting for the machine.
  [[nodiscard]] std::size_t Waiting();

 private:
  struct peer;
  using message = std::vector<u8>;

  void acceptLoop(std::shared_ptr<tcp::Listener> l);
  void writeLoop(const std::shared_ptr<peer>& p);
  void readLoop(const std::shared_ptr<peer>& p);
  void emit(u8 b);                                  // under mu
  void dropLocked(const std::shared_ptr<peer>& p);  // under mu
  void drop(const std::shared_ptr<peer>& p);

  std::mutex mu;
  u16 dataPort;
  u16 ctlPort;
  std::deque<u8> in;
  u8 cur = 0;
  linkState state = linkState::idle;
  std::deque<u8> out;
  std::shared_ptr<tcp::Listener> ln;
  std::map<peer*, std::shared_ptr<peer>> peers;
  bool done = false;
  u64 received = 0;
  u64 sent = 0;

  std::condition_variable room;  // in fell below kInLimit, or the link closed
  std::thread acceptor;
  std::vector<std::shared_ptr<peer>> started;  // every peer whose tasks run, until joined
};

}  // namespace tarvo
