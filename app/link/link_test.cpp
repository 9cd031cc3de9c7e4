// The link against loopback peers, and a program on a 48K using its ports.
#include "app/link/link.hpp"

#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/link/start_links.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "pkg/tcp/tcp.hpp"

namespace tarvo {
namespace {

using namespace std::chrono_literals;

constexpr u16 kData = 0x4000;
constexpr u16 kCtl = 0x4001;

// Waits up to five seconds for cond.
bool eventually(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::unique_ptr<Link> listening() {
  auto l = std::make_unique<Link>(kData, kCtl);
  EXPECT_TRUE(l->Listen("127.0.0.1:0"));
  return l;
}

// A peer connected to l, once l counts `peers` peers.
tcp::Conn connect(Link& l, size_t peers) {
  auto c = tcp::Conn::Dial(l.Addr());
  EXPECT_TRUE(c) << (c ? "" : c.error().Message());
  if (!c) return {};
  EXPECT_TRUE(c->SetReadTimeout(5s));
  EXPECT_TRUE(eventually([&] { return l.Peers() == peers; })) << l.Peers() << " peers";
  return std::move(*c);
}

// Exactly n bytes from the peer, or fewer when it ends or times out.
std::vector<u8> receive(tcp::Conn& c, size_t n) {
  std::vector<u8> out(n);
  size_t got = 0;
  while (got < n) {
    auto r = c.Read(std::span(out).subspan(got));
    if (!r || *r == 0) break;
    got += *r;
  }
  out.resize(got);
  return out;
}

void write(Link& l, const std::vector<u8>& bytes) {
  for (u8 b : bytes) EXPECT_TRUE(l.writePort(kData, b));
}

// The machine's side of receiving one byte: poll, read, acknowledge.
std::optional<u8> take(Link& l) {
  std::optional<u8> state;
  if (!eventually([&] { return (state = l.readPort(kCtl)) == 1; })) return std::nullopt;
  const auto b = l.readPort(kData);
  EXPECT_TRUE(l.writePort(kCtl, 2));
  EXPECT_TRUE(l.writePort(kCtl, 0));
  return b;
}

std::vector<u8> pattern(size_t n, size_t from = 0) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<u8>((from + i) * 7 + (from + i) / 251);
  return v;
}

TEST(Link, BacklogGoesToTheNextPeerAlone) {
  auto l = listening();
  write(*l, {1, 2, 3, 4, 5});
  tcp::Conn a = connect(*l, 1);
  write(*l, {6});
  EXPECT_EQ(receive(a, 6), (std::vector<u8>{1, 2, 3, 4, 5, 6}));
  tcp::Conn b = connect(*l, 2);
  write(*l, {7});
  EXPECT_EQ(receive(b, 1), (std::vector<u8>{7}));
  EXPECT_EQ(receive(a, 1), (std::vector<u8>{7}));
}

TEST(Link, BacklogKeepsTheLastBytes) {
  auto l = listening();
  const std::vector<u8> all = pattern(70000);
  write(*l, all);
  tcp::Conn a = connect(*l, 1);
  write(*l, {0xAB});
  std::vector<u8> want(all.end() - Link::kBacklog, all.end());
  want.push_back(0xAB);
  EXPECT_EQ(receive(a, want.size()), want);
}

TEST(Link, EveryPeerHearsTheMachineAndEitherCanSpeak) {
  auto l = listening();
  tcp::Conn a = connect(*l, 1);
  tcp::Conn b = connect(*l, 2);
  const std::vector<u8> bytes = pattern(300);
  write(*l, bytes);
  EXPECT_EQ(receive(a, bytes.size()), bytes);
  EXPECT_EQ(receive(b, bytes.size()), bytes);
  for (auto [peer, byte] : {std::pair{&a, u8{0x11}}, std::pair{&b, u8{0x22}}}) {
    ASSERT_TRUE(peer->Write(std::vector<u8>{byte}));
    EXPECT_EQ(take(*l), byte);
  }
}

// The control port, step by step, against bytes the peers sent.
TEST(Link, ControlPort) {
  enum Op { ReadCtl, ReadData, WriteCtl, Reset, ReadOther, WriteOther };
  struct Step {
    Op op;
    int value;  // the value read, or the value written
  };
  struct Case {
    const char* name;
    std::vector<u8> waiting;
    std::vector<Step> steps;
    size_t left;  // bytes still waiting at the end
  };
  const Case cases[] = {
      {"nothing waiting reads idle", {}, {{ReadCtl, 0}, {ReadData, 0}, {ReadCtl, 0}}, 0},
      {"two reads latch only the first",
       {0x41, 0x42},
       {{ReadCtl, 1}, {ReadCtl, 1}, {ReadData, 0x41}, {ReadData, 0x41}},
       1},
      {"the whole protocol, twice",
       {0x41, 0x42},
       {{ReadCtl, 1},
        {ReadData, 0x41},
        {WriteCtl, 2},
        {ReadCtl, 2},
        {WriteCtl, 0},
        {ReadCtl, 1},
        {ReadData, 0x42},
        {WriteCtl, 6},
        {WriteCtl, 1},
        {ReadCtl, 0},
        {ReadData, 0x42}},
       0},
      {"a reset before acknowledging latches the byte again",
       {0x41, 0x42},
       {{ReadCtl, 1},
        {Reset, 0},
        {ReadCtl, 1},
        {ReadData, 0x41},
        {WriteCtl, 2},
        {Reset, 0},
        {ReadCtl, 1},
        {ReadData, 0x42}},
       0},
      {"a reset while idle changes nothing", {0x41}, {{Reset, 0}, {ReadCtl, 1}, {ReadData, 0x41}}, 0},
      {"2 while idle and 0 while ready change nothing",
       {0x41, 0x42},
       {{WriteCtl, 2}, {ReadCtl, 1}, {WriteCtl, 0}, {ReadCtl, 1}, {ReadData, 0x41}, {WriteCtl, 2}, {ReadCtl, 2}},
       1},
      {"other ports are not the link's", {0x41}, {{ReadOther, 0}, {WriteOther, 0}, {ReadCtl, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link l(kData, kCtl);
    l.Send(c.waiting);
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      switch (s.op) {
        case ReadCtl: EXPECT_EQ(l.readPort(kCtl), std::optional<u8>(s.value)); break;
        case ReadData: EXPECT_EQ(l.readPort(kData), std::optional<u8>(s.value)); break;
        case WriteCtl: EXPECT_TRUE(l.writePort(kCtl, static_cast<u8>(s.value))); break;
        case Reset: l.Reset(); break;
        case ReadOther:
          EXPECT_EQ(l.readPort(0x40FE), std::nullopt);
          EXPECT_EQ(l.readPort(0x0001), std::nullopt);
          break;
        case WriteOther:
          EXPECT_FALSE(l.writePort(0x40FE, 7));
          EXPECT_FALSE(l.writePort(0x8001, 2));
          break;
      }
    }
    EXPECT_EQ(l.Waiting(), c.left);
  }
}

// A peer that reads nothing is dropped at the first byte written once 4,096
// messages wait beyond what its connection took; the others keep working.
TEST(Link, StalledPeerIsDropped) {
  for (bool backlog : {false, true}) {
    SCOPED_TRACE(backlog ? "with a backlog" : "without a backlog");
    auto l = listening();
    if (backlog) write(*l, pattern(10));
    tcp::Conn stalled = connect(*l, 1);
    tcp::Conn good = connect(*l, 2);
    size_t written = backlog ? 10 : 0;
    size_t heard = 0;  // by the good peer
    std::vector<u8> all = pattern(written);
    // Paced so that the reading peer never falls 4,096 bytes behind.
    while (l->Peers() == 2 && written < 64u << 20) {
      const std::vector<u8> chunk = pattern(2048, written);
      size_t at = 0;
      for (; at < chunk.size() && l->Peers() == 2; at++) write(*l, {chunk[at]});
      all.insert(all.end(), chunk.begin(), chunk.begin() + at);
      written += at;
      const std::vector<u8> got = receive(good, at);
      ASSERT_EQ(got, std::vector<u8>(chunk.begin(), chunk.begin() + at));
      heard += at;
    }
    ASSERT_EQ(l->Peers(), 1u) << written;
    // What the stalled peer's connection took, then the end of its stream.
    std::vector<u8> took;
    for (;;) {
      std::vector<u8> buf(65536);
      auto n = stalled.Read(buf);
      if (!n || *n == 0) break;
      took.insert(took.end(), buf.begin(), buf.begin() + *n);
    }
    // In order, from the first byte; the queue held 4,096 messages (one of
    // them the backlog) and the writer perhaps one more in hand.
    const size_t messagesTook = backlog ? took.size() - 9 : took.size();
    const size_t messagesWritten = backlog ? written - 9 : written;
    EXPECT_EQ(took, std::vector<u8>(all.begin(), all.begin() + took.size()));
    EXPECT_GE(messagesWritten, messagesTook + Link::kPeerQueue + 1);
    EXPECT_LE(messagesWritten, messagesTook + Link::kPeerQueue + 2);
    // The reading peer still hears the machine and can speak to it.
    write(*l, {0x5A});
    EXPECT_EQ(receive(good, 1), std::vector<u8>{0x5A});
    ASSERT_TRUE(good.Write(std::vector<u8>{0x6B}));
    EXPECT_EQ(take(*l), u8{0x6B});
  }
}

TEST(Link, ListenOnlyOnce) {
  auto l = listening();
  const std::string addr = l->Addr();
  auto again = l->Listen("127.0.0.1:0");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "link: already listening or closed");
  EXPECT_EQ(l->Addr(), addr);
  tcp::Conn a = connect(*l, 1);
  write(*l, {9});
  EXPECT_EQ(receive(a, 1), std::vector<u8>{9});

  Link closed(kData, kCtl);
  closed.Close();
  auto late = closed.Listen("127.0.0.1:0");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), "link: already listening or closed");
  EXPECT_EQ(closed.Addr(), "");
}

TEST(Link, ListenFailures) {
  auto l = listening();
  Link second(kData, kCtl);
  const std::string taken = l->Addr();
  for (const std::string& addr : {taken, std::string("127.0.0.1"), std::string("127.0.0.1:99999"), std::string("1:2:3"),
                                  std::string("no.such.host.invalid:5000")}) {
    SCOPED_TRACE(addr);
    auto r = second.Listen(addr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("link: ")) << r.error().Message();
    EXPECT_EQ(second.Addr(), "");
  }
  EXPECT_TRUE(second.Listen("127.0.0.1:0"));
}

// A peer that sends far more than the machine takes is slowed by TCP: no
// more than 1 MiB and one read wait, and nothing is lost.
TEST(Link, ReceivedBytesAreBounded) {
  auto l = listening();
  tcp::Conn a = connect(*l, 1);
  const std::vector<u8> sent = pattern(4u << 20);
  std::thread sender([&] { EXPECT_TRUE(a.Write(sent)); });
  size_t most = 0;
  ASSERT_TRUE(eventually([&] {
    most = std::max(most, l->Waiting());
    return most >= Link::kInLimit;
  }));
  for (int i = 0; i < 200; i++) {
    most = std::max(most, l->Waiting());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LE(most, Link::kInLimit + Link::kReadSize);
  std::vector<u8> got;
  got.reserve(sent.size());
  while (got.size() < sent.size()) {
    const auto b = take(*l);
    if (!b) break;
    got.push_back(*b);
    if ((got.size() & 0xFFF) == 0) most = std::max(most, l->Waiting());
  }
  sender.join();
  EXPECT_LE(most, Link::kInLimit + Link::kReadSize);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, in order";
}

// Close wakes every task, the reader that waits for room included, and
// joins them; the peers see their streams end.
TEST(Link, CloseEndsEveryTask) {
  auto l = listening();
  tcp::Conn a = connect(*l, 1);
  tcp::Conn b = connect(*l, 2);
  const std::vector<u8> flood = pattern(2u << 20);
  std::thread sender([&] { (void)a.Write(flood); });
  ASSERT_TRUE(eventually([&] { return l->Waiting() >= Link::kInLimit; }));
  l->Close();
  sender.join();
  EXPECT_EQ(l->Addr(), "");
  EXPECT_EQ(l->Peers(), 0u);
  std::vector<u8> buf(16);
  EXPECT_EQ(b.Read(buf).value_or(1), 0u);
  write(*l, {1});  // the machine may go on writing
  EXPECT_EQ(l->readPort(kCtl), std::optional<u8>(1));
}

// A program on the 48K: IN A,(C) and OUT (C),A at 0x4000 and 0x4001 are the
// link's; the ULA never sees them, while other even ports still reach it.
TEST(Link, MachinePortsGoToTheLink) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  Link l(kData, kCtl);
  m->io.link = &l;
  l.Send(std::vector<u8>{0x97});
  // LD BC,0x4001; IN A,(C); LD (0x9000),A; DEC C; IN A,(C); LD (0x9001),A;
  // LD A,2; INC C; OUT (C),A; DEC C; LD A,0x35; OUT (C),A; LD BC,0x00FE; LD A,4; OUT (C),A
  const std::vector<u8> code = {0x01, 0x01, 0x40, 0xED, 0x78, 0x32, 0x00, 0x90, 0x0D, 0xED, 0x78,
                                0x32, 0x01, 0x90, 0x3E, 0x02, 0x0C, 0xED, 0x79, 0x0D, 0x3E, 0x35,
                                0xED, 0x79, 0x01, 0xFE, 0x00, 0x3E, 0x04, 0xED, 0x79};
  for (size_t i = 0; i < code.size(); i++) m->memory.Write(static_cast<u16>(0x8000 + i), code[i]);
  m->cpu.PC = 0x8000;
  m->cpu.IFF1 = m->cpu.IFF2 = false;
  m->io.borderColor = 7;
  auto stepTo = [&](u16 pc) {
    for (int i = 0; i < 20 && m->cpu.PC != pc; i++) m->cpu.Step();
    ASSERT_EQ(m->cpu.PC, pc);
  };
  stepTo(0x8018);                                     // before LD BC,0x00FE
  EXPECT_EQ(m->memory.Read(0x9000), 1);               // the control port: latched
  EXPECT_EQ(m->memory.Read(0x9001), 0x97);            // the data port: the byte
  EXPECT_EQ(m->io.borderColor, 7);                    // none of the link's writes reached the ULA
  EXPECT_EQ(l.readPort(kCtl), std::optional<u8>(2));  // acknowledged
  stepTo(static_cast<u16>(0x8000 + code.size()));
  EXPECT_EQ(m->io.borderColor, 4);
  // The written byte waits in the backlog for the first peer.
  ASSERT_TRUE(l.Listen("127.0.0.1:0"));
  tcp::Conn peer = connect(l, 1);
  EXPECT_TRUE(l.writePort(kData, 0x36));
  EXPECT_EQ(receive(peer, 2), (std::vector<u8>{0x35, 0x36}));
  m->io.link = nullptr;
}

// startLinks: a link per machine in order; one that cannot listen closes
// the others and names its machine.
TEST(StartLinks, OneLinkPerMachine) {
  RomFolder roms;
  auto m1 = ModelMachine(roms, "48k");
  auto m2 = ModelMachine(roms, "48k");
  std::vector<Tarvo*> ms = {m1.get(), m2.get()};
  EXPECT_TRUE(startLinks(ms, "127.0.0.1", std::vector<int>{})->empty());
  EXPECT_EQ(m1->io.link, nullptr);

  // Two free ports, found by listening on them for a moment.
  std::vector<int> ports;
  for (int i = 0; i < 2; i++) {
    auto probe = tcp::Listener::Listen("127.0.0.1:0");
    ASSERT_TRUE(probe);
    const std::string a = probe->Addr();
    ports.push_back(std::stoi(a.substr(a.rfind(':') + 1)));
  }
  auto links = startLinks(ms, "127.0.0.1", ports);
  ASSERT_TRUE(links) << links.error().Message();
  ASSERT_EQ(links->size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ((*links)[i]->Addr(), "127.0.0.1:" + std::to_string(ports[i]));
    EXPECT_EQ(ms[i]->io.link, (*links)[i].get());
  }

  // The second machine's port is taken by the first's link.
  auto m3 = ModelMachine(roms, "48k");
  auto m4 = ModelMachine(roms, "48k");
  std::vector<Tarvo*> more = {m3.get(), m4.get()};
  auto holder = tcp::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(holder);
  const std::string held = holder->Addr();
  const int heldPort = std::stoi(held.substr(held.rfind(':') + 1));
  auto probe = tcp::Listener::Listen("127.0.0.1:0");
  const std::string free = probe->Addr();
  const int freePort = std::stoi(free.substr(free.rfind(':') + 1));
  probe = {};
  auto failed = startLinks(more, "127.0.0.1", std::vector<int>{freePort, heldPort});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().Message().starts_with("machine 2: link: listen tcp 127.0.0.1:" + std::to_string(heldPort) + ": "))
      << failed.error().Message();
  EXPECT_EQ(m3->io.link, nullptr);
  EXPECT_EQ(m4->io.link, nullptr);
  // The first link is closed again: its port is free.
  EXPECT_TRUE(tcp::Listener::Listen(free));
}

}  // namespace
}  // namespace tarvo
