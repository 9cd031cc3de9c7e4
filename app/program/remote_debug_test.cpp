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

#include "app/debugger/debugger.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/factory.hpp"
#include "app/input/files_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/program/frame_loop.hpp"
#include "app/remote/dzrp_client_testing.hpp"
#include "base/log_writers.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/dzrp/registers.hpp"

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
  test::NoMedia media;
  MachineFiles files = media.files();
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
    deck = newMachineDeck(made(models[0]), models[0], nullptr, nullptr, made, files);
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

// The T-states of a frame in a client's GET_MACHINE_INFO answer; -1 when
// there is no answer or it does not read.
i64 framesCycles(const DzrpClient& c) {
  const auto body = c.ask(9, dzrp::CMD_GET_MACHINE_INFO);
  if (!body || body->empty() || (*body)[0] != 0) return -1;
  const std::vector<u8>& b = *body;
  size_t at = 3;  // the status, the id and the type
  const auto skipText = [&] {
    while (at < b.size() && b[at] != 0) at++;
    at++;
  };
  skipText();       // model
  skipText();       // processor
  at += 4 + 2 + 1;  // clock, port, flags
  skipText();       // display name
  at += 1;          // frames a second
  if (at + 4 > b.size()) return -1;
  return i64(b[at]) | i64(b[at + 1]) << 8 | i64(b[at + 2]) << 16 | i64(b[at + 3]) << 24;
}

// Served with -dzrp=on and held at entry (a debugger attaches before a
// frame has run), each machine of -multi=next,128k,48k reports its own
// frame length, and the same after frames have run.
TEST(RemoteDebug, TheFrameLengthIsRightBeforeTheFirstFrame) {
  const std::vector<std::string> models{"next", "128k", "48k"};
  Window w(models);
  std::vector<Tarvo*> machines;
  for (auto& r : w.deck->machines) machines.push_back(r->zx.get());
  ASSERT_TRUE(w.dzrp.Start(machines, models, true));
  ASSERT_EQ(w.servedPorts.size(), 3u);
  const i64 want[] = {70908, 70908, 69888};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(models[i]);
    EXPECT_EQ(machines[i]->frameCount, 0);
    DzrpClient c(w.servedPorts[i]);
    EXPECT_EQ(framesCycles(c), want[i]);
    {
      std::lock_guard lock(machines[i]->mu);
      machines[i]->RunFrame();
    }
    EXPECT_EQ(framesCycles(c), want[i]);
  }
}

const std::vector<u8> kInit{2, 0, 0, 0};

// ADD_BREAKPOINT's payload: the address, the bank byte (bank + 1, 0 for
// any) and an empty condition.
std::vector<u8> breakAt(u16 address, u8 bank = 0) { return {u8(address), u8(address >> 8), bank, 0}; }

// The machine's breakpoints and remote write watches, read under its lock.
std::pair<size_t, size_t> remoteStops(Tarvo& m) {
  std::lock_guard lock(m.mu);
  debug::Engine& e = Engine(m);
  size_t views = 0;
  for (const debug::ViewGroup& g : e.ViewGroups())
    if (g.Name == dzrp::kWatchGroup) views += g.Views.size();
  return {e.Breaks().size(), views};
}

// A client that loses its connection without CLOSE leaves no breakpoint or
// watch behind: the machine runs its frames, and the next client starts
// clean.
TEST(RemoteDebug, ADebuggerThatDiesTakesItsStopsWithIt) {
  Window w({"48k"});
  w.choose();
  ASSERT_EQ(w.servedPorts.size(), 1u);
  Tarvo& m = w.deck->Front();
  {
    DzrpClient dead(w.servedPorts[0]);
    ASSERT_TRUE(dead.ask(1, dzrp::CMD_INIT, kInit));
    // The test ROM loops at 0x0000: a breakpoint there stops every frame.
    EXPECT_EQ(dead.ask(2, dzrp::CMD_ADD_BREAKPOINT, breakAt(0x0000)), (std::vector<u8>{1, 0}));
    EXPECT_EQ(dead.ask(3, dzrp::CMD_ADD_WATCHPOINT, std::vector<u8>{0x00, 0x90, 0, 2, 0, 2}), std::vector<u8>{0});
    EXPECT_EQ(remoteStops(m), std::make_pair(size_t{1}, size_t{2}));
  }  // gone without CLOSE
  EXPECT_TRUE(test::eventually([&] { return remoteStops(m) == std::make_pair(size_t{0}, size_t{0}); }));
  {
    std::lock_guard lock(m.mu);
    m.RunFrame();
    EXPECT_FALSE(m.TakeDebugStop()) << "the machine ran its frame";
  }
  DzrpClient next(w.servedPorts[0]);
  ASSERT_TRUE(next.ask(1, dzrp::CMD_INIT, kInit));
  EXPECT_EQ(next.ask(2, dzrp::CMD_ADD_BREAKPOINT, breakAt(0x0000)), (std::vector<u8>{1, 0}));
  ASSERT_TRUE(next.send(3, dzrp::CMD_CLOSE));
  EXPECT_TRUE(test::eventually([&] { return remoteStops(m).first == 0; })) << "CLOSE takes them too";
}

// The machine of a served window (the menu's service, which does not hold
// it) stopped at a client's breakpoint: the window's turns leave the
// console closed, the stop being the client's. The client dies there: the
// machine runs its frames again. A new client's CONTINUE and PAUSE leave it
// to the window's frames as well, the console closed.
TEST(RemoteDebug, AStopOfARemoteRunIsTheClientsNotTheConsoles) {
  Window w({"48k"});
  w.choose();
  ASSERT_EQ(w.servedPorts.size(), 1u);
  Tarvo& m = w.deck->Front();
  kovui::RecordingRenderer r{8, 8};
  auto hud = newDebugHUDOn(r, 8, 8, &m);
  const hudHost host{.hasDeck = true, .front = [&m] { return &m; }};
  test::NoMedia media;
  MachineInputState input(media.files());
  const FrameHeld held = [&w](const Tarvo& t) { return w.dzrp.Held(&t); };
  // The loop's turns on the front machine, its console looking after each
  // frame; the frames they ran.
  const auto turns = [&](int n) {
    const i64 before = m.frameCount;
    for (int i = 0; i < n; i++)
      runMachineTurn(m, input, nullptr, gfx::InputState{}, held, nullptr, hud->Active(),
                     [&] { consoleAfterFrame(*hud, host, m, false); });
    return m.frameCount - before;
  };
  const std::vector<u8> plainContinue(6, 0);
  {
    DzrpClient dead(w.servedPorts[0]);
    ASSERT_TRUE(dead.ask(1, dzrp::CMD_INIT, kInit));
    // The test ROM loops at 0x0000.
    EXPECT_EQ(dead.ask(2, dzrp::CMD_ADD_BREAKPOINT, breakAt(0x0000)), (std::vector<u8>{1, 0}));
    ASSERT_TRUE(dead.ask(3, dzrp::CMD_CONTINUE, plainContinue));
    auto hit = dead.read();
    ASSERT_TRUE(hit);
    ASSERT_GE(hit->body.size(), 3u);
    EXPECT_EQ(hit->body[2], 2) << "a breakpoint";
    ASSERT_TRUE(test::eventually([&] { return !m.DebugDriven(); })) << "the run has ended";
    EXPECT_EQ(turns(3), 0) << "held at the client's stop";
    EXPECT_FALSE(hud->Active());
  }  // gone without CLOSE
  EXPECT_TRUE(test::eventually([&] { return turns(1) == 1; })) << "the machine runs again";
  EXPECT_FALSE(hud->Active());

  DzrpClient next(w.servedPorts[0]);
  ASSERT_TRUE(next.ask(1, dzrp::CMD_INIT, kInit));
  ASSERT_TRUE(next.ask(2, dzrp::CMD_CONTINUE, plainContinue));
  ASSERT_TRUE(next.ask(3, dzrp::CMD_PAUSE));
  auto paused = next.read();
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 1, 0, 0, 0, 0})) << "a manual pause";
  EXPECT_TRUE(test::eventually([&] { return !m.DebugDriven(); }));
  EXPECT_EQ(turns(3), 3) << "the window runs it";
  EXPECT_FALSE(hud->Active());
}

// On a 128K, a breakpoint for bank 3 at 0xC000 passes bank 0's code there
// and stops once bank 3 is paged in.
TEST(RemoteDebug, ABreakpointWithABankStopsOnlyInThatBank) {
  Window w({"128k"});
  w.choose();
  Tarvo& m = w.deck->Front();
  {
    std::lock_guard lock(m.mu);
    const std::vector<u8> loop{0x18, 0xFE};  // JR $
    ASSERT_TRUE(m.memory.PokePage(0, 0, loop));
    ASSERT_TRUE(m.memory.PokePage(3, 0, loop));
    m.memory.SetPaging(0);
    m.cpu.PC = 0xC000;
    m.cpu.IFF1 = m.cpu.IFF2 = false;
  }
  DzrpClient c(w.servedPorts[0], 2);
  ASSERT_TRUE(c.ask(1, dzrp::CMD_INIT, kInit));
  EXPECT_EQ(c.ask(2, dzrp::CMD_ADD_BREAKPOINT, breakAt(0xC000, 4)), (std::vector<u8>{1, 0}));
  const std::vector<u8> plainContinue(6, 0);
  ASSERT_TRUE(c.ask(3, dzrp::CMD_CONTINUE, plainContinue));
  EXPECT_FALSE(c.read()) << "bank 0's loop at 0xC000 runs on";
  ASSERT_TRUE(c.ask(4, dzrp::CMD_PAUSE));
  auto paused = c.read();
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 1, 0, 0, 0, 0})) << "a manual pause";

  ASSERT_TRUE(c.ask(5, dzrp::CMD_WRITE_PORT, std::vector<u8>{0xFD, 0x7F, 3}));
  ASSERT_TRUE(c.ask(6, dzrp::CMD_CONTINUE, plainContinue));
  auto hit = c.read();
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 2, 0x00, 0xC0, 4, 0})) << "bank 3's breakpoint";

  // A breakpoint for any bank stops in bank 0 as before.
  ASSERT_TRUE(c.ask(7, dzrp::CMD_WRITE_PORT, std::vector<u8>{0xFD, 0x7F, 0}));
  EXPECT_EQ(c.ask(8, dzrp::CMD_ADD_BREAKPOINT, breakAt(0xC000)), (std::vector<u8>{2, 0}));
  ASSERT_TRUE(c.ask(9, dzrp::CMD_CONTINUE, plainContinue));
  auto any = c.read();
  ASSERT_TRUE(any);
  EXPECT_EQ(any->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 2, 0x00, 0xC0, 1, 0}));
}

// A client that sends requests and reads none of the answers is dropped
// after the write time-out, with a line on the log, and the next client is
// served while the first is still connected.
TEST(RemoteDebug, AClientThatDoesNotReadIsDroppedForTheNext) {
  std::FILE* err = std::tmpfile();
  pointLogWriters(nullptr, err);
  int port = 0;
  {
    Window w({"48k"});
    w.choose();
    port = w.servedPorts[0];
    DzrpClient stuck(port);
    ASSERT_TRUE(stuck.ask(1, dzrp::CMD_INIT, kInit));
    // Each answer is 64 KB: far more than the sockets hold.
    for (int i = 0; i < 400; i++)
      ASSERT_TRUE(stuck.send(u8(2 + i % 200), dzrp::CMD_READ_MEM, std::vector<u8>{0, 0, 0, 0xFF, 0xFF}));
    // Served while the stuck client is still connected: it was dropped.
    DzrpClient next(port, 30);
    EXPECT_TRUE(next.ask(1, dzrp::CMD_INIT, kInit)) << "the next client is served";
  }
  pointLogWriters(nullptr, nullptr);
  std::rewind(err);
  std::string log;
  for (char line[256]; std::fgets(line, sizeof line, err);) log += line;
  std::fclose(err);
  EXPECT_NE(
      log.find(fmt::format("DeZog server 127.0.0.1:{}: dropped a client that read no answer for 2 seconds\n", port)),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace tarvo
