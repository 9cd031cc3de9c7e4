// The remote-debug service over a deck whose machines the factory makes, as
// start-up wires them: machines the deck closes, stops, adds and revives
// leave and join the service, and the menu's switch waits for the turn.
#include "app/program/remote_debug.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/deck/factory.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/remote/dzrp_client_testing.hpp"

namespace tarvo {
namespace {

using test::acceptsConnections;
using test::DzrpClient;

// The window's side of the run: the hooks with their toasts, a deck of the
// factory's machines (the -multi models), the service wired to it and the
// list of what runs after the turn.
struct Window {
  RomFolder roms;
  machineHooks hooks;
  std::vector<std::string> toasts;
  std::vector<std::function<void()>> later;
  std::unique_ptr<machineDeck> deck;
  dzrpService dzrp;
  std::vector<int> servedPorts;
  std::function<void(Tarvo&)> toggle;

  explicit Window(const std::vector<std::string>& models) {
    hooks.toast = [this](std::string_view s) { toasts.emplace_back(s); };
    machineFactoryConfig c;
    c.hooks = &hooks;
    c.romDir = [this] { return roms.path; };
    c.noaudio = true;
    MachineFactory made = makeMachineFactory(c);
    deck = newMachineDeck(made(models[0]), models[0], nullptr, nullptr, made);
    for (size_t i = 1; i < models.size(); i++) deck->add(models[i]);
    deck->stopAnimation = [] { return false; };
    dzrp.port = 0;
    dzrp.onServed = [this](const std::string&, const std::vector<int>& ports, const std::vector<std::string>&) {
      servedPorts = ports;
    };
    connectRemoteDebug(dzrp, *deck);
    toggle = remoteDebugSwitch(dzrp, *deck, [this](std::function<void()> op) { later.push_back(std::move(op)); });
  }
  ~Window() { dzrp.Stop(); }  // before the deck's machines go

  // The menu row chosen during a turn, then the turn's end.
  void choose() {
    toggle(deck->Front());
    endTurn();
  }
  void endTurn() {
    for (auto ops = std::exchange(later, {}); auto& op : ops) op();
  }
};

// The ids of a client's GET_MACHINES answer, in order; -1 alone when there
// is no answer.
std::vector<int> listedIDs(const DzrpClient& c) {
  const auto list = test::machinesOf(c);
  if (!list) return {-1};
  std::vector<int> ids;
  for (const auto& l : *list) ids.push_back(l.id);
  return ids;
}

// -multi=2:48k, Machine > Stop on one, then Start DeZog server: one port for
// the one machine left.
TEST(RemoteDebug, TheMenuServesTheMachinesOfThatMoment) {
  Window w({"48k", "48k"});
  w.deck->stop(0);
  ASSERT_EQ(w.deck->machines.size(), 1u);
  w.toggle(w.deck->Front());
  EXPECT_FALSE(w.dzrp.On()) << "nothing happens before the turn ends";
  w.endTurn();
  ASSERT_TRUE(w.dzrp.On());
  const std::vector<std::string> addrs = w.dzrp.Addrs();
  ASSERT_EQ(addrs.size(), 1u);
  ASSERT_FALSE(w.toasts.empty());
  EXPECT_EQ(w.toasts.back(), "DeZog server on " + addrs[0]);
  DzrpClient c(portOf(addrs[0]));
  EXPECT_EQ(listedIDs(c), std::vector<int>{1});
  EXPECT_EQ(w.servedPorts.size(), 1u) << "the launch configuration names one machine";
}

// -multi 48k,128k and a machine added from the dock while served; then
// machine 2 closed, and the deck emptied and started again.
TEST(RemoteDebug, MachinesJoinAndLeaveWhileServed) {
  Window w({"48k", "128k"});
  w.choose();
  ASSERT_EQ(w.dzrp.Addrs().size(), 2u);
  w.deck->add("48k");
  ASSERT_EQ(w.dzrp.Addrs().size(), 3u);
  ASSERT_EQ(w.servedPorts.size(), 3u);
  const int second = w.servedPorts[1], third = w.servedPorts[2];
  {
    DzrpClient c(third);
    EXPECT_EQ(listedIDs(c), (std::vector<int>{1, 2, 3})) << "the added machine's listener answers";
  }
  DzrpClient onThird(third);
  ASSERT_TRUE(onThird.ask(1, dzrp::CMD_LOOPBACK));
  w.deck->stop(1);  // machine 2, behind
  ASSERT_EQ(w.deck->machines.size(), 2u);
  EXPECT_FALSE(acceptsConnections(second));
  EXPECT_EQ(listedIDs(onThird), (std::vector<int>{1, 2})) << "the open session lists the machines left";
  EXPECT_EQ(w.servedPorts, (std::vector<int>{w.servedPorts[0], third}));
  // Down to the idle machine: the service stays on and serves none, and a
  // machine started then is served.
  w.deck->stop(0);
  w.deck->stop(0);
  ASSERT_TRUE(w.deck->machines.empty());
  EXPECT_FALSE(onThird.read()) << "its session ended with its machine";
  EXPECT_TRUE(w.dzrp.On());
  EXPECT_TRUE(w.dzrp.Addrs().empty());
  ASSERT_NE(w.deck->start("128k"), nullptr);
  ASSERT_EQ(w.servedPorts.size(), 1u);
  DzrpClient revived(w.servedPorts[0]);
  EXPECT_EQ(listedIDs(revived), std::vector<int>{1});
  w.choose();
  EXPECT_EQ(w.toasts.back(), "DeZog server stopped");
  EXPECT_TRUE(w.servedPorts.empty());
}

// Started with -dzrp-break, the service holds a machine added later too.
TEST(RemoteDebug, AMachineAddedWhileTheServiceHoldsIsHeld) {
  Window w({"48k"});
  std::vector<Tarvo*> machines{&w.deck->Front()};
  ASSERT_TRUE(w.dzrp.Start(machines, std::vector<std::string>{"48k"}, true));
  const i64 at = w.deck->add("plus3");
  Tarvo& added = *w.deck->machines[static_cast<size_t>(at)]->zx;
  EXPECT_TRUE(w.deck->held(added));
  w.deck->stop(at);
  w.deck->add("48k");
  EXPECT_TRUE(w.deck->held(*w.deck->machines.back()->zx));
}

// Stopping the service from the menu while a session waits for the front
// machine's lock, which the frame loop holds across the bar's rows: the
// stop runs once the turn has let it go. Stopping at once would wait for a
// session that waits for the caller: a watchdog ends the test then.
TEST(RemoteDebug, StoppingFromTheMenuWaitsForTheTurn) {
  Window w({"48k"});
  w.choose();
  ASSERT_EQ(w.servedPorts.size(), 1u);
  const int port = w.servedPorts[0];
  DzrpClient c(port);
  ASSERT_TRUE(c.ask(1, dzrp::CMD_LOOPBACK)) << "the session runs";

  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
      std::fprintf(stderr, "the menu's stop of the DeZog server deadlocked with a session\n");
      std::abort();
    }
  });
  Tarvo& front = w.deck->Front();
  {
    std::lock_guard turn(front.mu);
    EXPECT_TRUE(c.send(2, dzrp::CMD_GET_REGISTERS));  // the session now waits for the lock
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w.toggle(front);  // the Developer menu's row, during the turn
  }
  w.endTurn();
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(w.dzrp.On());
  EXPECT_EQ(w.toasts.back(), "DeZog server stopped");
  while (c.read()) {
  }
  EXPECT_FALSE(acceptsConnections(port)) << "nothing listens";
}

}  // namespace
}  // namespace tarvo
