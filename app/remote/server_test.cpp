/*
 * Tests the service from the outside: real TCP clients on the loopback address send commands to
 * served machines and compare the answers byte by byte. Most cases build a ServedDeck, which owns
 * the machines and the service and records what onServed last reported, so that a test can compare
 * ports and names with what clients see. The cases cover starting and stopping, port choice,
 * holds, runs, and machines that join or leave under live sessions. Where a machine leaves, the
 * test frees it right after CloseFor returns, so a session still using it would show up.
 */
#include "app/remote/server.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/remote/dzrp_client_testing.hpp"
#include "base/log_writers.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/dzrp/registers.hpp"

namespace tarvo {
namespace {

using test::acceptsConnections;
using test::DzrpClient;
using test::eventually;
using test::Listed;
using test::machinesOf;

// Strings in the expected answers end with a zero byte, so it is part of what is compared.
std::vector<u8> cstr(std::string_view s) {
  std::vector<u8> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Machines of the test ROMs (each loops on JP 0) and a service over them.
struct ServedDeck {
  // The callback captures this deck, so the deck has to stay where it was built.
  explicit ServedDeck(std::vector<std::string_view> models) {
    for (auto model : models) {
      owned.push_back(ModelMachine(roms, model));
      machines.push_back(owned.back().get());
      names.emplace_back(model);
    }
    svc.onServed = [this](const std::string& host, const std::vector<int>& ports, const std::vector<std::string>& m) {
      servedHost = host;
      servedPorts = ports;
      servedModels = m;
    };
  }
  // Stops the service while the recorded fields and the machines still exist. Left to the members'
  // own destruction, the served lists would go before svc, as they are declared after it, and the
  // callback writes to them.
  ~ServedDeck() { svc.Stop(); }
  Result<void> start(int base, bool hold = false) {
    svc.port = base;
    return svc.Start(machines, names, hold);
  }
  // The bound port of the machine now at place i. Places move up when an earlier machine leaves,
  // so a test that needs a port afterwards reads it beforehand.
  int port(size_t i) { return portOf(svc.Addrs().at(i)); }

  RomFolder roms;
  std::vector<std::unique_ptr<Tarvo>> owned;
  std::vector<Tarvo*> machines;
  std::vector<std::string> names;
  dzrpService svc;
  std::string servedHost;
  std::vector<int> servedPorts;
  std::vector<std::string> servedModels;
};

TEST(PortOf, TheNumberAfterTheLastColon) {
  // The cases with 0 are those without a readable number: no colon, nothing after it, or trailing
  // text.
  const std::pair<std::string_view, int> cases[] = {
      {"127.0.0.1:14000", 14000}, {"[::1]:80", 80}, {"host", 0}, {"host:", 0}, {"host:12x", 0}, {":7", 7},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(portOf(text), want) << text;
}

TEST(Service, ThreeMachinesOnConsecutivePorts) {
  // The tests take 0 to mean that no run of free ports was found, and stop there.
  const int base = test::freeBasePort(3);
  ASSERT_NE(base, 0);
  ServedDeck s({"48k", "128k", "48k"});
  ASSERT_TRUE(s.start(base));
  EXPECT_TRUE(s.svc.On());
  const std::vector<std::string> addrs = s.svc.Addrs();
  ASSERT_EQ(addrs.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(addrs[i], fmt::format("127.0.0.1:{}", base + i));
    // A new client for each port; the echoed byte shows that this listener's own session answers
    // and not just that the port is open.
    DzrpClient c(base + i);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask(1, dzrp::CMD_LOOPBACK, std::vector<u8>{7}), std::vector<u8>{7});
  }
  EXPECT_EQ(s.servedPorts, (std::vector<int>{base, base + 1, base + 2}));
  EXPECT_EQ(s.servedModels, s.names);
  // Starting again while on opens nothing and succeeds.
  EXPECT_TRUE(s.start(base + 10));
  // The second start asked for base + 10, so unchanged addresses show that its port was ignored.
  EXPECT_EQ(s.svc.Addrs(), addrs);
  s.svc.Stop();
  EXPECT_FALSE(s.svc.On());
  EXPECT_FALSE(acceptsConnections(base));
  EXPECT_TRUE(s.servedPorts.empty()) << "the launch configuration goes with the service";
}

TEST(Service, APortTakenFailsTheWholeStart) {
  const int base = test::freeBasePort(3);
  ASSERT_NE(base, 0);
  // Holding the middle port lets machine 1 open and machine 2 fail, which is the case where an
  // opened listener has to be taken back.
  auto taken = tcp::Listener::Listen(fmt::format("127.0.0.1:{}", base + 1));
  ASSERT_TRUE(taken);
  ServedDeck s({"48k", "48k", "48k"});
  auto ok = s.start(base);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().Message().starts_with("machine 2: dzrp listen: ")) << ok.error().Message();
  EXPECT_FALSE(s.svc.On());
  EXPECT_FALSE(acceptsConnections(base)) << "machine 1's port is closed again";
  // A start that fails returns before it tells anyone, so the recorded list is still as empty as
  // at first.
  EXPECT_TRUE(s.servedPorts.empty());
}

TEST(Service, BasePortZeroLetsTheSystemPick) {
  ServedDeck s({"48k", "plus2a"});
  ASSERT_TRUE(s.start(0));
  ASSERT_EQ(s.servedPorts.size(), 2u);
  EXPECT_NE(s.servedPorts[0], 0);
  EXPECT_NE(s.servedPorts[0], s.servedPorts[1]);
  EXPECT_EQ(s.servedPorts[1], s.port(1));
  DzrpClient c(s.servedPorts[0]);
  auto list = c.ask(1, dzrp::CMD_GET_MACHINES);
  ASSERT_TRUE(list);
  // The expected answer starts with 0 and the number of machines. Each machine then adds id, type,
  // model, CPU, the clock as four bytes with the low byte first, the port in two bytes, the
  // listening flag and the display name.
  std::vector<u8> want = {0, 2};
  for (auto [id, type, model, display] :
       {std::tuple<u8, u8, std::string_view, std::string_view>{1, 2, "Spectrum 48K", "Machine 1 - Spectrum 48K"},
        {2, 3, "Spectrum +3", "Machine 2 - Spectrum +3"}}) {
    for (u8 b : {id, type}) want.push_back(b);
    for (auto part : {cstr(model), cstr("Z80"), std::vector<u8>{0xE0, 0x67, 0x35, 0x00, 0, 0, 1}, cstr(display)})
      want.insert(want.end(), part.begin(), part.end());
  }
  EXPECT_EQ(*list, want) << "3,500,000 Hz, the requested port 0, listening";
  // Ids start at 1, so selecting 0 is refused with a single 1. Selecting machine 2 answers 0 and
  // then 3, the type the list above gives for it.
  EXPECT_EQ(c.ask(2, dzrp::CMD_SELECT_MACHINE, std::vector<u8>{0}), std::vector<u8>{1});
  EXPECT_EQ(c.ask(3, dzrp::CMD_SELECT_MACHINE, std::vector<u8>{2}), (std::vector<u8>{0, 3}));
}

TEST(Service, APlus2AFirstIsAPlus3) {
  ServedDeck s({"plus2a"});
  // The pool is used directly here, with no service started and no socket opened, so 14000 is only
  // a number to report.
  machinePool pool(s.machines, std::vector<int>{14000});
  const auto list = pool.Machines();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Model, "Spectrum +3");
  EXPECT_EQ(list[0].CPU, "Z80");
  EXPECT_EQ(list[0].ClockHz, 3'500'000u);
  EXPECT_EQ(list[0].ListenPort, 14000);
  EXPECT_EQ(list[0].Display, "Machine 1 - Spectrum +3");
  // The two ids just outside the valid range of a pool with one machine.
  EXPECT_EQ(pool.Select(0), nullptr);
  EXPECT_EQ(pool.Select(2), nullptr);
  ASSERT_NE(pool.Select(1), nullptr);
}

TEST(Service, MachineInfoOnTheProgramsHost) {
  ServedDeck s({"48k"});
  ASSERT_TRUE(s.start(0));
  DzrpClient c(s.port(0));
  auto info = c.ask(1, dzrp::CMD_GET_MACHINE_INFO);
  ASSERT_TRUE(info);
  // 0, the entry (flags 1: listening), 50, the cycles per frame.
  std::vector<u8> head = {0, 1, 2};
  // The last four bytes are the cycles per frame with the low byte first: 0x00011100 is 69,888.
  for (auto part : {cstr("Spectrum 48K"), cstr("Z80"), std::vector<u8>{0xE0, 0x67, 0x35, 0x00, 0, 0, 1},
                    cstr("Machine 1 - Spectrum 48K"), std::vector<u8>{50, 0x00, 0x11, 0x01, 0x00}})
    head.insert(head.end(), part.begin(), part.end());
  // The answer goes on after the part compared, and this check keeps the iterator below inside it.
  ASSERT_GT(info->size(), head.size());
  EXPECT_EQ(std::vector<u8>(info->begin(), info->begin() + static_cast<std::ptrdiff_t>(head.size())), head)
      << "69,888 cycles per frame";
}

TEST(Service, HeldFollowsTheStartAndTheListeners) {
  ServedDeck s({"48k", "48k"});
  auto other = ModelMachine(s.roms, "48k");
  EXPECT_FALSE(s.svc.Held(s.machines[0])) << "off";
  ASSERT_TRUE(s.start(0, true));
  EXPECT_TRUE(s.svc.Held(s.machines[0]));
  EXPECT_TRUE(s.svc.Held(s.machines[1]));
  EXPECT_FALSE(s.svc.Held(other.get())) << "no listener serves it";
  s.svc.Stop();
  EXPECT_FALSE(s.svc.Held(s.machines[0]));
  // The earlier start was held, so this shows that a new start sets the hold afresh.
  ASSERT_TRUE(s.start(0, false));
  EXPECT_FALSE(s.svc.Held(s.machines[0]));
}

// The machine's ROM loops on JP 0: a breakpoint at 0 stops the first frame.
TEST(Service, ARunOnTheMachineStopsAtABreakpoint) {
  ServedDeck s({"48k"});
  ASSERT_TRUE(s.start(0, true));
  DzrpClient c(s.port(0));
  ASSERT_EQ(c.ask(1, dzrp::CMD_ADD_BREAKPOINT, std::vector<u8>{0x00, 0x00, 0, 0}), (std::vector<u8>{1, 0}));
  // The command is answered at once with an empty body; the stop comes later as a message of its
  // own, which the next read takes.
  EXPECT_EQ(c.ask(2, dzrp::CMD_CONTINUE, std::vector<u8>{0, 0, 0, 0, 0, 0}), std::vector<u8>{});
  auto n = c.read();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->body, (std::vector<u8>{0, dzrp::NTF_PAUSE, 2, 0x00, 0x00, 1, 0}));
  // Polled, because the client can read the pause before the run has finished on the server's
  // side.
  EXPECT_TRUE(eventually([&] { return !s.machines[0]->DebugDriven(); }));
}

TEST(Service, AClientGoneDuringARunLeavesNothingBehind) {
  ServedDeck s({"48k"});
  ASSERT_TRUE(s.start(0, true));
  Tarvo& m = *s.machines[0];
  {
    DzrpClient c(s.port(0));
    // The machine loops at address 0, so this run cannot end by itself; only the client's leaving
    // ends it.
    ASSERT_TRUE(c.send(1, dzrp::CMD_CONTINUE, std::vector<u8>{1, 0x00, 0x80, 0, 0, 0}));  // 0x8000 is never reached
    ASSERT_TRUE(c.read());
    EXPECT_TRUE(eventually([&] { return m.DebugDriven(); }));
  }
  // A listener serves one client at a time, so an answer here means the session before it has
  // ended completely. That is why DebugDriven can be checked below without polling.
  DzrpClient next(s.port(0));
  ASSERT_TRUE(next.ask(1, dzrp::CMD_LOOPBACK)) << "the listener takes the next client";
  EXPECT_FALSE(m.DebugDriven());
  // The breakpoints belong to the machine, so they are read under its lock.
  std::lock_guard lock(m.mu);
  EXPECT_TRUE(Engine(m).Breaks().empty()) << "the temporary breakpoint is gone";
}

// Closing a machine during a run: once CloseFor returns no task touches it
// (the sanitizer build sees a use after free otherwise).
TEST(Service, CloseForEndsTheRunBeforeTheMachineGoes) {
  ServedDeck s({"48k", "48k"});
  ASSERT_TRUE(s.start(0, true));
  // Both ports are read now, because after CloseFor the second machine's listener is at place 0.
  const int port = s.port(0), otherPort = s.port(1);
  DzrpClient c(port);
  ASSERT_TRUE(c.send(1, dzrp::CMD_CONTINUE, std::vector<u8>{0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(c.read());
  EXPECT_TRUE(eventually([&] { return s.machines[0]->DebugDriven(); }));
  s.svc.CloseFor(s.machines[0]);
  // Checked directly and not polled: CloseFor has to have waited for the run to end.
  EXPECT_FALSE(s.machines[0]->DebugDriven());
  s.machines[0] = nullptr;
  s.owned[0].reset();
  EXPECT_FALSE(c.read()) << "the connection is closed";
  EXPECT_FALSE(acceptsConnections(port));
  EXPECT_TRUE(s.svc.On()) << "the other machine is still served";
  DzrpClient other(otherPort);
  EXPECT_TRUE(other.ask(1, dzrp::CMD_LOOPBACK));
}

// A machine that leaves takes its listener with it and is no longer
// listed; the launch configuration follows.
TEST(Service, AMachineThatLeavesIsNoLongerServed) {
  const int base = test::freeBasePort(2);
  ASSERT_NE(base, 0);
  ServedDeck s({"48k", "128k"});
  ASSERT_TRUE(s.start(base));
  // Connected before the machine leaves, so the checks below also show that a session of another
  // listener carries on across the change.
  DzrpClient stays(base + 1);
  ASSERT_TRUE(stays.connected());
  s.svc.CloseFor(s.machines[0]);
  s.owned[0].reset();
  EXPECT_FALSE(acceptsConnections(base));
  // The 128K machine was number 2 and is now number 1, yet it keeps its port.
  EXPECT_EQ(machinesOf(stays), (std::vector<Listed>{{1, base + 1, "Machine 1 - Spectrum 128K"}}));
  EXPECT_EQ(s.svc.Addrs(), std::vector<std::string>{fmt::format("127.0.0.1:{}", base + 1)});
  EXPECT_EQ(s.servedPorts, std::vector<int>{base + 1});
  EXPECT_EQ(s.servedModels, std::vector<std::string>{"128k"});
  EXPECT_FALSE(s.svc.Held(s.machines[0]));
  // Its id is gone too: 2 selects nothing now.
  EXPECT_EQ(stays.ask(2, dzrp::CMD_SELECT_MACHINE, std::vector<u8>{2}), std::vector<u8>{1});
  // The last one leaving leaves the service on, serving none.
  s.svc.CloseFor(s.machines[1]);
  EXPECT_FALSE(stays.read()) << "its session has ended";
  EXPECT_TRUE(s.svc.On());
  EXPECT_TRUE(s.svc.Addrs().empty());
  EXPECT_TRUE(s.servedPorts.empty());
}

// A session that selected another machine ends when that machine leaves,
// even while a run of its drives that machine; sessions that never reached
// it go on.
TEST(Service, ASessionThatSelectedALeavingMachineEnds) {
  ServedDeck s({"48k", "48k", "48k"});
  ASSERT_TRUE(s.start(0, true));
  DzrpClient chooser(s.port(0));
  // Index 2 is machine 3, whose session stays on its own machine throughout.
  DzrpClient bystander(s.port(2));
  ASSERT_EQ(chooser.ask(1, dzrp::CMD_SELECT_MACHINE, std::vector<u8>{2}), (std::vector<u8>{0, 2}));
  // The run goes through machine 1's connection but drives machine 2, so closing machine 2's own
  // listener would not be enough to end it.
  ASSERT_TRUE(chooser.send(2, dzrp::CMD_CONTINUE, std::vector<u8>{0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(chooser.read());
  ASSERT_TRUE(eventually([&] { return s.machines[1]->DebugDriven(); })) << "the run drives machine 2";
  // machine 3's session has looked at every machine without selecting one.
  ASSERT_TRUE(bystander.ask(1, dzrp::CMD_GET_MACHINE_INFO));
  s.svc.CloseFor(s.machines[1]);
  EXPECT_FALSE(s.machines[1]->DebugDriven());
  s.owned[1].reset();  // the sanitizer build sees any later touch
  EXPECT_FALSE(chooser.read()) << "the session that selected it has ended";
  // The same connection still answers, and machine 3 is now number 2. Both ports show 0 because
  // the list carries the port asked for.
  EXPECT_EQ(machinesOf(bystander, 2),
            (std::vector<Listed>{{1, 0, "Machine 1 - Spectrum 48K"}, {2, 0, "Machine 2 - Spectrum 48K"}}));
  DzrpClient next(s.port(0));
  EXPECT_TRUE(next.ask(1, dzrp::CMD_LOOPBACK)) << "machine 1's listener takes the next client";
}

TEST(Service, AMachineAddedWhileOnGetsTheNextFreePort) {
  const int base = test::freeBasePort(4);
  ASSERT_NE(base, 0);
  ServedDeck s({"48k", "48k"});
  auto third = ModelMachine(s.roms, "128k");
  auto fourth = ModelMachine(s.roms, "48k");
  // Adding while off succeeds and does nothing, so the same machine can be added again once the
  // service runs.
  EXPECT_TRUE(s.svc.Add(third.get(), "128k"));
  EXPECT_TRUE(s.svc.Addrs().empty()) << "nothing is served while off";
  ASSERT_TRUE(s.start(base, true));
  ASSERT_TRUE(s.svc.Add(third.get(), "128k"));
  EXPECT_TRUE(s.svc.Add(third.get(), "128k")) << "a second add changes nothing";
  ASSERT_EQ(s.svc.Addrs().size(), 3u);
  // The listeners asked for base and base + 1, so the first port tried is base + 2.
  EXPECT_EQ(s.port(2), base + 2);
  EXPECT_TRUE(s.svc.Held(third.get())) << "held as the start holds";
  EXPECT_EQ(s.servedPorts, (std::vector<int>{base, base + 1, base + 2}));
  EXPECT_EQ(s.servedModels, (std::vector<std::string>{"48k", "48k", "128k"}));
  {
    DzrpClient c(base + 2);
    const auto list = machinesOf(c);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(list->back(), (Listed{3, base + 2, "Machine 3 - Spectrum 128K"}));
  }
  // After a machine leaves, the next one still goes after the ports in use.
  s.svc.CloseFor(s.machines[0]);
  ASSERT_TRUE(s.svc.Add(fourth.get(), "48k"));
  // The ports in use are base + 1 and base + 2, so the new machine gets base + 3 although base is
  // free again.
  EXPECT_EQ(s.servedPorts, (std::vector<int>{base + 1, base + 2, base + 3}));
  DzrpClient c(base + 3);
  EXPECT_EQ(c.ask(1, dzrp::CMD_LOOPBACK, std::vector<u8>{9}), std::vector<u8>{9});
  // The two added machines are declared after the deck and so are destroyed before it; stopping
  // here ends the service while they still exist.
  s.svc.Stop();
  EXPECT_FALSE(s.svc.Held(fourth.get()));
}

TEST(Service, AMachineAddedOnBasePortZeroGetsTheSystemsChoice) {
  ServedDeck s({"48k"});
  auto added = ModelMachine(s.roms, "48k");
  ASSERT_TRUE(s.start(0));
  ASSERT_TRUE(s.svc.Add(added.get(), "48k"));
  ASSERT_EQ(s.servedPorts.size(), 2u);
  // The recorded port is the bound one and so not 0, while the list the client reads below shows
  // the requested 0.
  EXPECT_NE(s.servedPorts[1], 0);
  DzrpClient c(s.servedPorts[1]);
  const auto list = machinesOf(c);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->back(), (Listed{2, 0, "Machine 2 - Spectrum 48K"})) << "the requested port, 0";
}

TEST(Service, ThePortAfterThoseInUseTakenByAnotherGivesTheNext) {
  const int base = test::freeBasePort(3);
  ASSERT_NE(base, 0);
  auto taken = tcp::Listener::Listen(fmt::format("127.0.0.1:{}", base + 1));
  ASSERT_TRUE(taken);
  ServedDeck s({"48k"});
  auto added = ModelMachine(s.roms, "48k");
  ASSERT_TRUE(s.start(base));
  ASSERT_TRUE(s.svc.Add(added.get(), "48k"));
  // Add tries base + 1 first, finds it held by the other listener, and goes on to base + 2. A
  // start in the same position would fail as a whole.
  EXPECT_EQ(s.servedPorts, (std::vector<int>{base, base + 2}));
}

TEST(Service, TheMenusSwitchStartsAndStops) {
  const int base = test::freeBasePort(2);
  ASSERT_NE(base, 0);
  ServedDeck s({"48k", "48k"});
  s.svc.port = base;
  EXPECT_EQ(toggleRemoteDebug(s.svc, s.machines, s.names),
            fmt::format("DeZog server on 127.0.0.1:{}, 127.0.0.1:{}", base, base + 1));
  EXPECT_FALSE(s.svc.Held(s.machines[0])) << "the menu holds no machine";
  EXPECT_EQ(toggleRemoteDebug(s.svc, s.machines, s.names), "DeZog server stopped");
  EXPECT_FALSE(s.svc.On());
  // The service is off by now, so the next switch is a start, and it fails on the second machine's
  // port.
  auto taken = tcp::Listener::Listen(fmt::format("127.0.0.1:{}", base + 1));
  ASSERT_TRUE(taken);
  const std::string failed = toggleRemoteDebug(s.svc, s.machines, s.names);
  EXPECT_TRUE(failed.starts_with("DeZog server: machine 2: dzrp listen: ")) << failed;
  EXPECT_FALSE(s.svc.On());
}

TEST(Service, TheWireLogGoesToStandardError) {
  std::FILE* err = std::tmpfile();
  pointLogWriters(nullptr, err);
  // Set before the deck starts, since the logger applies to sessions made from then on.
  setDZRPLogging(true);
  {
    // The deck lives in its own scope, so its session has ended and written its lines before the
    // file is read.
    ServedDeck s({"48k"});
    ASSERT_TRUE(s.start(0));
    DzrpClient c(s.port(0));
    ASSERT_TRUE(c.ask(5, dzrp::CMD_LOOPBACK, std::vector<u8>{0xAB}));
  }
  // The logger and the writer are put back before the file is closed, so that later tests do not
  // write to it.
  setDZRPLogging(false);
  pointLogWriters(nullptr, nullptr);
  std::rewind(err);
  std::string text(4096, '\0');
  // Reads up to 4096 bytes and cuts the string to what was there, so the searches below do not run
  // over padding.
  text.resize(std::fread(text.data(), 1, text.size(), err));
  std::fclose(err);
  EXPECT_NE(text.find("dzrp <- LOOPBACK"), std::string::npos) << text;
  EXPECT_NE(text.find("seq= 5"), std::string::npos) << text;
  EXPECT_NE(text.find("AB\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvo
