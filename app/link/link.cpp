// The link's ports, its peers and the tasks that serve them.
#include "app/link/link.hpp"

#include <array>
#include <atomic>

namespace tarvo {

// One connected peer: its connection and the queue of byte messages its
// writer sends. queue and closed are guarded by the link's mu.
struct Link::peer {
  tcp::Conn conn;
  // Holds one message per byte sent, except that the backlog goes to a new peer as a single
  // message.
  std::deque<message> queue;
  bool closed = false;
  std::condition_variable wake;  // a message came, or the queue closed
  // Each task lowers this as its last step, so at zero both threads can be joined with hardly a
  // wait.
  std::atomic<int> running{2};   // the writer and the reader still running
  std::thread writer;
  std::thread reader;
};

Link::Link(u16 data, u16 ctl) : dataPort(data), ctlPort(ctl) {}

Link::~Link() { Close(); }

// ---- the machine's side ----

std::optional<u8> Link::readPort(u16 port) {
  std::lock_guard lk(mu);
  // Reading the data port changes nothing: the same byte comes back until a control read fetches
  // the next one.
  if (port == dataPort) return cur;
  if (port != ctlPort) return std::nullopt;
  // A control read in the idle state is what fetches a byte, so the program must poll this port
  // before it reads data.
  if (state == linkState::idle && !in.empty()) {
    cur = in.front();
    in.pop_front();
    state = linkState::ready;
    // Readers wait for the size to fall below kInLimit. Bytes leave here one at a time, so this
    // size is passed on the way down even if the queue had grown beyond the limit.
    if (in.size() == kInLimit - 1) room.notify_all();
  }
  return static_cast<u8>(state);
}

bool Link::writePort(u16 port, u8 value) {
  std::lock_guard lk(mu);
  if (port == dataPort) {
    sent++;
    emit(value);
    return true;
  }
  if (port != ctlPort) return false;
  // Bit 1 set acknowledges the byte, and clear ends the handshake. Writing 2 and then 0 goes from
  // ready to taken to idle; a second 2 in a row counts nothing more.
  if (value & 2) {
    if (state == linkState::ready) {
      state = linkState::taken;
      received++;
    }
  } else if (state == linkState::taken) {
    state = linkState::idle;
  }
  return true;
}

void Link::Reset() {
  std::lock_guard lk(mu);
  // A byte fetched but not acknowledged returns to the front of the queue, so the restarted
  // program gets it again. A taken one was already counted as received.
  if (state == linkState::ready) in.push_front(cur);
  state = linkState::idle;
}

void Link::emit(u8 b) {
  // The caller holds mu. With no peer connected, the latest kBacklog bytes are kept for the next
  // one and the oldest fall out.
  if (peers.empty()) {
    out.push_back(b);
    if (out.size() > kBacklog) out.pop_front();
    return;
  }
  // Peers with a full queue are dropped after the loop, because dropLocked erases from the map
  // being walked.
  std::vector<std::shared_ptr<peer>> full;
  for (auto& [key, p] : peers) {
    if (p->queue.size() >= kPeerQueue) {
      full.push_back(p);
      continue;
    }
    p->queue.push_back(message{b});
    p->wake.notify_one();
  }
  for (auto& p : full) dropLocked(p);
}

// ---- peers ----

void Link::dropLocked(const std::shared_ptr<peer>& p) {
  // The writer and the reader both drop their peer as they end; the second call finds it gone and
  // does nothing.
  if (peers.erase(p.get()) == 0) return;
  p->closed = true;
  p->wake.notify_all();
  // The peer's reader may be waiting on room, not on wake.
  room.notify_all();
  // Shutting the connection wakes its tasks; the descriptor is closed once
  // both have been joined.
  p->conn.Shutdown();
}

void Link::drop(const std::shared_ptr<peer>& p) {
  std::lock_guard lk(mu);
  dropLocked(p);
}

void Link::writeLoop(const std::shared_ptr<peer>& p) {
  for (;;) {
    message m;
    {
      std::unique_lock lk(mu);
      p->wake.wait(lk, [&] { return p->closed || !p->queue.empty(); });
      // Closing wins over queued messages: what is still in the queue is not sent.
      if (p->closed) break;
      m = std::move(p->queue.front());
      p->queue.pop_front();
    }
    // Written with mu released, so a slow connection does not hold up the machine's port accesses.
    if (!p->conn.Write(m)) break;
  }
  drop(p);
  p->running--;
}

void Link::readLoop(const std::shared_ptr<peer>& p) {
  std::array<u8, kReadSize> buf;
  for (;;) {
    {
      // A machine that takes nothing slows the peer through TCP itself.
      std::unique_lock lk(mu);
      // The limit is tested before the read, so the queue can pass it: from kInLimit - 1 bytes,
      // one full read leaves kInLimit - 1 + kReadSize.
      room.wait(lk, [&] { return done || p->closed || in.size() < kInLimit; });
      if (done || p->closed) break;
    }
    auto n = p->conn.Read(buf);
    if (!n || *n == 0) break;
    Send(std::span(buf.data(), *n));
  }
  drop(p);
  p->running--;
}

void Link::acceptLoop(std::shared_ptr<tcp::Listener> l) {
  for (;;) {
    auto c = l->Accept();
    if (!c) return;
    auto p = std::make_shared<peer>();
    p->conn = std::move(*c);
    std::vector<std::shared_ptr<peer>> finished;
    {
      std::unique_lock lk(mu);
      // Tested under mu, so no peer joins the map after Close has emptied it.
      if (done) {
        lk.unlock();
        return;  // p closes the connection as it goes
      }
      // The first peer to connect takes the whole backlog.
      if (!out.empty()) {
        p->queue.emplace_back(out.begin(), out.end());
        out.clear();
      }
      peers.emplace(p.get(), p);
      // Ended peers are collected under mu but joined after it is released. One whose threads have
      // not started still has running at 2, so it is not picked.
      std::erase_if(started, [&](const std::shared_ptr<peer>& q) {
        if (q->running.load() != 0) return false;
        finished.push_back(q);
        return true;
      });
      started.push_back(p);
    }
    for (auto& q : finished) {
      q->writer.join();
      q->reader.join();
    }
    p->writer = std::thread([this, p] { writeLoop(p); });
    p->reader = std::thread([this, p] { readLoop(p); });
  }
}

// ---- the host's side ----

Result<void> Link::Listen(std::string_view address) {
  auto l = tcp::Listener::Listen(address);
  if (!l) return Fail(Wrap("link", l.error()));
  std::lock_guard lk(mu);
  if (ln || done) return Fail(Error("link: already listening or closed"));
  ln = std::make_shared<tcp::Listener>(std::move(*l));
  // The task holds its own reference to the listener, which therefore outlives Close moving ln
  // away.
  acceptor = std::thread([this, lst = ln] { acceptLoop(lst); });
  return {};
}

std::string Link::Addr() {
  std::lock_guard lk(mu);
  return ln ? ln->Addr() : std::string();
}

void Link::Send(std::span<const u8> bytes) {
  // Appends without a limit; kInLimit only makes the peers' readers wait. It takes mu itself, so
  // callers must not hold it.
  std::lock_guard lk(mu);
  in.insert(in.end(), bytes.begin(), bytes.end());
}

void Link::Close() {
  std::shared_ptr<tcp::Listener> l;
  std::map<peer*, std::shared_ptr<peer>> taken;
  {
    std::lock_guard lk(mu);
    done = true;
    l = std::move(ln);
    taken.swap(peers);
    for (auto& [key, p] : taken) {
      p->closed = true;
      p->wake.notify_all();
    }
    room.notify_all();
  }
  // The acceptor is stopped first: after its join nothing else adds to started or assigns a peer's
  // threads.
  if (l) l->Shutdown();
  if (acceptor.joinable()) acceptor.join();
  // These peers have left the map, so their tasks' own drop does nothing and the connections must
  // be shut here to wake blocked reads and writes.
  for (auto& [key, p] : taken) p->conn.Shutdown();
  std::vector<std::shared_ptr<peer>> joins;
  {
    std::lock_guard lk(mu);
    // started also holds peers dropped earlier and not yet joined. The joins run without mu, which
    // the ending tasks need.
    joins.swap(started);
  }
  for (auto& p : joins) {
    if (p->writer.joinable()) p->writer.join();
    if (p->reader.joinable()) p->reader.join();
  }
}

std::size_t Link::Peers() {
  std::lock_guard lk(mu);
  return peers.size();
}

std::size_t Link::Waiting() {
  std::lock_guard lk(mu);
  // A byte already fetched for the data port is not counted.
  return in.size();
}

}  // namespace tarvo
