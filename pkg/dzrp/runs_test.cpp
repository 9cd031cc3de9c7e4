// Remote breakpoints, write watches, runs and the extension commands, over a
// machine with a real debug engine and a toy processor: every instruction
// is one byte of 4 T-states, except 0x77 n, which stores n at 0x9000, and
// 0x18, which jumps to itself.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pkg/debug/engine.hpp"
#include "pkg/dzrp/dzrp_testing.hpp"
#include "pkg/dzrp/session.hpp"

namespace dzrp {
namespace {

using test::ask;
using test::BytesConn;
using test::Frame;
using test::Wire;

// The one address the toy processor's store writes, so the watch test knows which byte will
// change.
constexpr u16 kStore = 0x9000;

// A 64K memory of zeros in which each zero byte is a one-byte instruction, so a run from 0 walks
// forward through all addresses and wraps. Reaching 0x8000 takes 32768 instructions, or 131072
// T-states, which is more than one default frame of 69888.
struct ToyView final : debug::MachineView {
  std::vector<u8> ram = std::vector<u8>(0x10000, 0);
  u16 pc = 0;
  bool Halted() override { return false; }
  u16 PC() override { return pc; }
  void ReadMem(u16 addr, std::span<u8> out) override {
    for (size_t i = 0; i < out.size(); i++) out[i] = ram[static_cast<u16>(addr + i)];
  }
  debug::Regs Regs() override { return debug::Regs{.PC = pc}; }
  void SetPC(u16 addr) override { pc = addr; }
  bool SetReg(std::string_view, u16) override { return false; }
  int Step() override {
    // The PC stays put while time still passes, so frames go on ending without the program getting
    // anywhere.
    if (ram[pc] == 0x18) return 4;
    if (ram[pc] == 0x77) {
      // The operand is the byte after the opcode, and the PC then moves past both; each cast wraps
      // at the top of memory.
      ram[kStore] = ram[static_cast<u16>(pc + 1)];
      pc = static_cast<u16>(pc + 2);
    } else {
      pc++;
    }
    return 4;
  }
  void WriteMem(u16 addr, std::span<const u8> bytes) override {
    for (size_t i = 0; i < bytes.size(); i++) ram[static_cast<u16>(addr + i)] = bytes[i];
  }
};

// A 48K-type machine with an engine over the toy processor, a real lock and
// the driven mark. Frames are the engine's RunFrame (no FrameRunner).
class EngineMachine final : public Machine, public Lockable, public DrivenMarker {
 public:
  EngineMachine() {
    auto v = std::make_unique<ToyView>();
    // The raw pointer is taken before the move. The engine owns the view from then on, so the
    // pointer is good for as long as the engine lives.
    view = v.get();
    engine = std::make_unique<debug::Engine>(std::move(v), nullptr, disasm::TargetZ80);
  }
  debug::Engine* Engine() override { return engine.get(); }
  std::string ProgramName() override { return "Toy 1.0"; }
  std::vector<u8> ReadMem(u16 address, int length) override { return engine->ReadMem(address, length); }
  u8 ReadPort(u16) override { return 0; }
  debug::Regs Regs() override { return view->Regs(); }
  tarvo::Result<void> RestoreBytes(std::span<const u8>) override { return {}; }
  bool SetReg(std::string_view, u16) override { return false; }
  tarvo::Result<std::vector<u8>> SnapshotBytes() override { return std::vector<u8>{}; }
  MachineType Type() override { return MachineType::Spectrum48K; }
  void WriteMem(u16 address, std::span<const u8> bytes) override { view->WriteMem(address, bytes); }
  void WritePort(u16, u8) override {}
  void lock() override { mu.lock(); }
  void unlock() override { mu.unlock(); }
  // drivenEver stays set once a run has taken the machine, so a test can tell that a run happened
  // even after driven is cleared.
  void SetDebugDriven(bool on) override {
    driven = on;
    if (on) drivenEver = true;
  }

  // Takes the machine's lock because a run task may be dropping breakpoints meanwhile. The mutex
  // is not recursive, so a caller must not hold it already.
  std::vector<u16> breaks() {
    std::lock_guard l(mu);
    std::vector<u16> out;
    for (const auto& b : engine->Breaks()) out.push_back(b.Addr);
    return out;
  }

  ToyView* view;
  std::unique_ptr<debug::Engine> engine;
  std::mutex mu;
  std::atomic<bool> driven{false}, drivenEver{false};
};

// Low byte first: 0x8000 gives 00 80.
std::vector<u8> word(u16 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8)}; }
// The third byte is the bank, where 0 means any bank, and the last one stands for an empty
// condition.
std::vector<u8> addBreak(u16 address) { return {static_cast<u8>(address), static_cast<u8>(address >> 8), 0, 0}; }
// The third byte is the bank, which the watch commands read past.
std::vector<u8> watch(u16 address, u16 size, u8 access) {
  return {static_cast<u8>(address), static_cast<u8>(address >> 8), 0,
          static_cast<u8>(size),    static_cast<u8>(size >> 8),    access};
}
// An address left out sends an enable byte of 0 and an address of 0.
std::vector<u8> cont(std::optional<u16> a1 = {}, std::optional<u16> a2 = {}) {
  return {u8(a1 ? 1 : 0), static_cast<u8>(a1.value_or(0)), static_cast<u8>(a1.value_or(0) >> 8),
          u8(a2 ? 1 : 0), static_cast<u8>(a2.value_or(0)), static_cast<u8>(a2.value_or(0) >> 8)};
}
// NTF_PAUSE's payload: reason, address, the 48K's bank byte of it, text.
std::vector<u8> pause(u8 reason, u16 address, std::string_view text = "") {
  std::vector<u8> p = {reason, static_cast<u8>(address), static_cast<u8>(address >> 8)};
  // The 48K's default slots hold banks 0 and 1, and the byte is the bank plus one: 1 below 0x4000
  // and 2 everywhere above, because the slot index stops at the last slot.
  p.push_back(reason == 1 ? 0 : address < 0x4000 ? 1 : 2);
  p.insert(p.end(), text.begin(), text.end());
  p.push_back(0);
  return p;
}

// The session is built on conn, so conn is declared first: it is constructed before the session
// and destroyed after it.
struct Rig {
  explicit Rig(Machine* m) : s(NewSession(conn, m, nullptr)) {}
  std::vector<u8> operator()(u8 id, std::vector<u8> payload = {}) { return ask(*s, conn, id, payload); }
  BytesConn conn{{}};
  std::unique_ptr<Session> s;
};

// The response to seq, then the notification: their bodies in order.
void expectResponse(const Wire& w, u8 seq) {
  auto f = w.read();
  ASSERT_TRUE(f) << "no response";
  // A body of the sequence number alone means an empty payload.
  EXPECT_EQ(f->body, (std::vector<u8>{seq})) << "an empty response to the command";
}
std::vector<u8> readPause(const Wire& w) {
  auto f = w.read();
  EXPECT_TRUE(f) << "no NTF_PAUSE";
  if (!f) return {};
  // Where a response has its sequence number, a notification has 0; the notification's id follows,
  // and its payload starts at the third byte.
  EXPECT_EQ(f->body[0], 0) << "a notification";
  EXPECT_EQ(f->body[1], NTF_PAUSE);
  return {f->body.begin() + 2, f->body.end()};
}

// Two entries at one address get ids 1 and 2 but share one engine breakpoint, which goes only with
// the last of them.
TEST(Breakpoints, IdsAndOneEngineBreakpointPerAddress) {
  EngineMachine m;
  Rig ask(&m);
  EXPECT_EQ(ask(CMD_ADD_BREAKPOINT, addBreak(0x8000)), word(1));
  EXPECT_EQ(ask(CMD_ADD_BREAKPOINT, addBreak(0x8000)), word(2));
  EXPECT_EQ(m.breaks(), (std::vector<u16>{0x8000}));
  EXPECT_TRUE(ask(CMD_REMOVE_BREAKPOINT, word(1)).empty());
  EXPECT_EQ(m.breaks(), (std::vector<u16>{0x8000})) << "the second entry keeps it";
  (void)ask(CMD_REMOVE_BREAKPOINT, word(7));  // unknown: ignored
  EXPECT_EQ(m.breaks(), (std::vector<u16>{0x8000}));
  (void)ask(CMD_REMOVE_BREAKPOINT, word(2));
  EXPECT_TRUE(m.breaks().empty());
}

TEST(Breakpoints, IdsWrapSkipThoseInUseAndRunOut) {
  EngineMachine m;
  bpTable t;
  EXPECT_EQ(t.add(*m.engine, 0x100, false), 1);
  // nextID is the last id given, so the next add gets 0xFFFF and the one after it starts again at
  // 1.
  t.nextID = 0xFFFE;
  EXPECT_EQ(t.add(*m.engine, 0x200, false), 0xFFFF);
  EXPECT_EQ(t.add(*m.engine, 0x300, false), 2) << "from 0xFFFF to 1, which is in use";
  bpTable full;
  // Fills all 65535 ids in order. They share one address, so the engine holds a single breakpoint
  // for them.
  for (int i = 0; i < 0xFFFF; i++) ASSERT_EQ(full.add(*m.engine, 0x4000, false), i + 1);
  EXPECT_EQ(full.add(*m.engine, 0x5000, false), 0);
  EXPECT_EQ(full.entries.size(), 0xFFFFu) << "nothing added";
  // With one id free, the search wraps from 0xFFFF and passes 1 to 299, all in use, before it
  // finds 300.
  full.remove(*m.engine, 300);
  EXPECT_EQ(full.add(*m.engine, 0x5000, false), 300);
}

// The two commands refuse differently: a breakpoint answers the id 0, a watchpoint answers a
// result byte of 1.
TEST(Breakpoints, WithoutAnEngineTheAnswerIsZero) {
  Rig ask(nullptr);
  EXPECT_EQ(ask(CMD_ADD_BREAKPOINT, addBreak(0x8000)), word(0));
  EXPECT_EQ(ask(CMD_ADD_WATCHPOINT, watch(0x8000, 1, 2)), (std::vector<u8>{1}));
}

TEST(Watches, RefusalsWrapAndSize) {
  EngineMachine m;
  Rig ask(&m);
  const std::tuple<u16, u16, u8, u8> cases[] = {
      // address, size, access, answer
      {0x8000, 1, 1, 1}, {0x8000, 1, 3, 1}, {0x8000, 257, 2, 1}, {0x8000, 0, 2, 0}, {0xFFFF, 2, 2, 0},
  };
  // Access 1 and 3 both have bit 0 set, and 257 is one byte over the limit. Size 0 is accepted but
  // adds nothing, so only the last case leaves views behind.
  for (const auto& [address, size, access, want] : cases)
    EXPECT_EQ(ask(CMD_ADD_WATCHPOINT, watch(address, size, access)), (std::vector<u8>{want}))
        << address << " " << size << " " << int(access);
  ASSERT_EQ(m.engine->ViewGroups().size(), 1u);
  const auto& g = m.engine->ViewGroups()[0];
  EXPECT_EQ(g.Name, "Remote Debugger");
  ASSERT_EQ(g.Views.size(), 2u);
  EXPECT_EQ(g.Views[0].Name, "wp_FFFF");
  // The second byte of a watch at 0xFFFF wraps to address 0.
  EXPECT_EQ(g.Views[1].Name, "wp_0000");
  EXPECT_EQ(g.Views[1].Addr, 0);
  EXPECT_EQ(g.Views[0].Stop.Cond.Op, debug::StopOp::Changes);
  EXPECT_EQ(ask(CMD_REMOVE_WATCHPOINT, watch(0xFFFF, 1, 2)), (std::vector<u8>{0}));
  EXPECT_EQ(m.engine->ViewCount(), 1);
}

// INIT must take away only what came through the session: the breakpoint at 0x1234 and the view in
// another group were set directly on the engine and have to survive.
TEST(Session, InitClearsTheSessionsBreakpointsAndTheRemoteGroup) {
  EngineMachine m;
  m.engine->AddBreak(0x1234);  // the console's own
  debug::View mine;
  mine.Name = "score";
  m.engine->SetView("Variables", mine);
  Rig ask(&m);
  (void)ask(CMD_ADD_BREAKPOINT, addBreak(0x8000));
  (void)ask(CMD_ADD_BREAKPOINT, addBreak(0x9000));
  (void)ask(CMD_ADD_WATCHPOINT, watch(0x6000, 3, 2));
  (void)ask(CMD_INIT, {2, 0, 0});
  EXPECT_EQ(m.breaks(), (std::vector<u16>{0x1234}));
  EXPECT_TRUE(ask.s->bps.entries.empty());
  // The remote group is gone once its three views are removed, which leaves the other one alone.
  ASSERT_EQ(m.engine->ViewGroups().size(), 1u);
  EXPECT_EQ(m.engine->ViewGroups()[0].Name, "Variables");
  // Clearing the table does not reset nextID. Two ids were given before INIT, so this one is 3.
  EXPECT_EQ(ask(CMD_ADD_BREAKPOINT, addBreak(0x8000)), word(3)) << "the numbering goes on";
}

// A wp_ name gives reason 4 even when its digits do not parse; only the address falls back to 0.
// The end of a frame and no reason at all both give the empty reason.
TEST(BreakReasons, ByKindOfStop) {
  const std::tuple<std::optional<debug::StopReason>, BreakReason> cases[] = {
      {debug::StopCondition{.Name = "wp_4A00", .Cond = "changes"}, {4, 0x4A00, ""}},
      {debug::StopCondition{.Name = "wp_zz", .Cond = "changes"}, {4, 0, ""}},
      {debug::StopWatch{.Addr = 0x5B00, .New = 1}, {4, 0x5B00, ""}},
      {debug::StopBreakpoint{0x8001}, {2, 0x8001, ""}},
      {debug::StopFrameEnd{69888}, {0, 0, ""}},
      {std::nullopt, {0, 0, ""}},
  };
  for (const auto& [reason, want] : cases) EXPECT_EQ(breakReasonOf(reason), want) << debug::StopString(reason);
  // A condition whose name lacks the wp_ prefix is reported as 255, with the PC where it stopped
  // and the engine's own text.
  const debug::StopReason other = debug::StopCondition{"lives", "== 0", "0", 0x8123, true};
  const BreakReason got = breakReasonOf(other);
  EXPECT_EQ(got.code, 255);
  EXPECT_EQ(got.address, 0x8123);
  EXPECT_EQ(got.text, debug::StopString(other));
  EXPECT_FALSE(got.text.empty());
}

// The only entry at 0x8000 is temporary, so the run task turns reason 2 into 0 and drops the entry
// before it sends the pause.
TEST(Runs, ATemporaryBreakpointAloneStopsWithReasonZeroAndGoes) {
  EngineMachine m;
  Wire w(&m);
  w.send(1, CMD_CONTINUE, cont(0x8000));
  expectResponse(w, 1);
  EXPECT_EQ(readPause(w), pause(0, 0x8000));
  EXPECT_EQ(m.view->pc, 0x8000);
  // The table is looked at only after the session has ended and its run task has been joined.
  ASSERT_TRUE(w.finish());
  EXPECT_TRUE(w.served().bps.entries.empty());
  EXPECT_TRUE(m.breaks().empty());
  EXPECT_TRUE(m.drivenEver);
  EXPECT_FALSE(m.driven);
}

TEST(Runs, APermanentBreakpointAtTheSameAddressGivesReasonTwoAndStays) {
  EngineMachine m;
  Wire w(&m);
  w.send(1, CMD_ADD_BREAKPOINT, addBreak(0x2000));
  auto id = w.read();
  ASSERT_TRUE(id);
  // 0x2000 now has a permanent and a temporary entry, so the reason stays 2. The second address,
  // 0x3000, is never reached, and its entry must go all the same.
  w.send(2, CMD_CONTINUE, cont(0x2000, 0x3000));
  expectResponse(w, 2);
  EXPECT_EQ(readPause(w), pause(2, 0x2000));
  // The run's end takes the temporary breakpoint; the permanent one stays
  // for the session (the run task is done with the engine by its pause).
  EXPECT_EQ(m.breaks(), (std::vector<u16>{0x2000}));
  ASSERT_TRUE(w.finish());
  // The session's end takes what it set.
  EXPECT_TRUE(m.breaks().empty());
  EXPECT_TRUE(w.served().bps.entries.empty());
}

TEST(Runs, TheRunStartsPastABreakpointAtThePC) {
  EngineMachine m;
  // The PC starts on the breakpoint itself. A run that stopped there at once would report reason 2
  // at 0x2000 instead of reason 0 at 0x2400.
  m.view->pc = 0x2000;
  Wire w(&m);
  w.send(1, CMD_ADD_BREAKPOINT, addBreak(0x2000));
  ASSERT_TRUE(w.read());
  w.send(2, CMD_CONTINUE, cont(0x2400));
  expectResponse(w, 2);
  EXPECT_EQ(readPause(w), pause(0, 0x2400));
}

TEST(Runs, PauseWithoutARunAnswersItsOwnPause) {
  EngineMachine m;
  Wire w(&m);
  w.send(1, CMD_PAUSE);
  expectResponse(w, 1);
  // A manual pause is reason 1, an address of 0 in two bytes, bank byte 0 and the terminator of an
  // empty text.
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0}));
  w.send(2, CMD_CONTINUE, cont(0x7000));
  expectResponse(w, 2);
  EXPECT_EQ(readPause(w), pause(0, 0x7000));
  w.send(3, CMD_PAUSE);  // the run has ended by itself
  expectResponse(w, 3);
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0}));
  // The PAUSE after the finished run must bring one notification, not a second from the old run.
  EXPECT_FALSE(w.pending());
}

TEST(Runs, PauseStopsARunThatNeverStops) {
  EngineMachine m;
  Wire w(&m);
  // Without breakpoints or watches the zero-filled memory is walked round and round, so only PAUSE
  // can end this run.
  w.send(1, CMD_CONTINUE, cont());
  expectResponse(w, 1);
  w.send(2, CMD_PAUSE);
  expectResponse(w, 2);
  // The run task sends this one; handlePause leaves it alone because askStop found the run going.
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0}));
  EXPECT_FALSE(w.pending()) << "one NTF_PAUSE per run";
  ASSERT_TRUE(w.finish());
  EXPECT_FALSE(m.driven);
}

TEST(Runs, ContinueDuringARunEndsItFirst) {
  EngineMachine m;
  Wire w(&m);
  w.send(1, CMD_CONTINUE, cont());
  expectResponse(w, 1);
  // The second CONTINUE joins the first run's task before it answers, which puts the first run's
  // pause on the wire ahead of response 2.
  w.send(2, CMD_CONTINUE, cont());
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0})) << "the first run's end before the answer";
  expectResponse(w, 2);
  w.send(3, CMD_PAUSE);
  expectResponse(w, 3);
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0}));
}

// With no engine there is nothing to run, so the handler sends the pause itself right after the
// response, and no task is started.
TEST(Runs, ContinueWithoutAnEngineReportsAManualPause) {
  Wire w(nullptr);
  w.send(1, CMD_CONTINUE, cont(0x8000));
  expectResponse(w, 1);
  EXPECT_EQ(readPause(w), (std::vector<u8>{1, 0, 0, 0, 0}));
}

TEST(Runs, AClientThatHangsUpDuringARunEndsIt) {
  EngineMachine m;
  Wire w(&m);
  m.view->ram[0x10] = 0x18;  // the program spins at 0x10
  // The spin at 0x10 keeps the run from reaching 0xFFF0, so it is still going when the client
  // leaves.
  w.send(1, CMD_CONTINUE, cont(0xFFF0));
  expectResponse(w, 1);
  // The answer may come before the run task has taken the machine.
  for (int i = 0; i < 500 && !m.drivenEver; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above lasts up to 500 times 10 ms, or 5 seconds, before this check fails.
  EXPECT_TRUE(m.drivenEver);
  ASSERT_TRUE(w.finish());
  EXPECT_FALSE(m.driven) << "the driven mark is cleared when Serve returns";
  EXPECT_TRUE(w.served().bps.entries.empty());
  EXPECT_TRUE(m.breaks().empty());
}

TEST(Runs, AWriteWatchStopsOnAChangeOnly) {
  EngineMachine m;
  // The program stores 0 (what the byte holds: no stop), then 5.
  m.view->ram[0x100] = 0x77;
  // The operand 0 equals what the watched byte already holds, so this store changes nothing and
  // the run goes on.
  m.view->ram[0x101] = 0x00;
  m.view->ram[0x200] = 0x77;
  m.view->ram[0x201] = 0x05;
  Wire w(&m);
  w.send(1, CMD_ADD_WATCHPOINT, watch(kStore, 1, 2));
  ASSERT_TRUE(w.read());
  w.send(2, CMD_CONTINUE, cont());
  expectResponse(w, 2);
  // The watched address is reported and not the PC; 0x9000 lies above 0x4000, so its bank byte is
  // 2.
  EXPECT_EQ(readPause(w), pause(4, kStore));
  EXPECT_EQ(m.view->pc, 0x202) << "stopped after the store of 5, not the store of 0";
}

// A host of two machines.
class TwoMachines final : public Host {
 public:
  std::vector<MachineInfo> Machines() override {
    return {{.ID = 1, .Type = MachineType::Spectrum48K, .Model = "A", .Listening = true, .Display = "one"},
            {.ID = 2, .Type = MachineType::Spectrum48K, .Model = "B", .ListenPort = 14001, .Stopped = true}};
  }
  // Null for an unknown id is how the host refuses a selection.
  Machine* Select(u8 id) override { return id == 1 ? &a : id == 2 ? &b : nullptr; }
  EngineMachine a, b;
};

// The wire's form of a text: its bytes and a closing 0, so an empty text is a single 0.
std::vector<u8> cstr(std::string_view s) {
  std::vector<u8> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}
std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(Extension, WithoutAHostTheSessionsOwnMachineAlone) {
  EngineMachine m;
  Rig ask(&m);
  // The answer is 0, a count of 1 and then the entry: id 1, the 48K's type number 2, two empty
  // texts, seven zero bytes and the program's name.
  EXPECT_EQ(ask(CMD_GET_MACHINES), cat({{0, 1, 1, 2}, cstr(""), cstr(""), {0, 0, 0, 0, 0, 0, 0}, cstr("Toy 1.0")}));
  // Without a host only id 1 can be selected. It answers 0 and the type; any other id tried here
  // answers 1.
  EXPECT_EQ(ask(CMD_SELECT_MACHINE, {1}), (std::vector<u8>{0, 2}));
  EXPECT_EQ(ask(CMD_SELECT_MACHINE, std::vector<u8>{2}), (std::vector<u8>{1}));
  EXPECT_EQ(ask(CMD_SELECT_MACHINE, {0}), (std::vector<u8>{1}));
}

TEST(Extension, SelectingAnotherMachineServesIt) {
  TwoMachines host;
  BytesConn conn{{}};
  auto s = NewSession(conn, &host.a, &host);
  EXPECT_EQ(ask(*s, conn, CMD_SELECT_MACHINE, std::vector<u8>{2}), (std::vector<u8>{0, 2}));
  (void)ask(*s, conn, CMD_ADD_BREAKPOINT, addBreak(0x8000));
  EXPECT_TRUE(host.a.breaks().empty());
  // After the selection, commands go to the second machine, and the first one's engine stays
  // untouched.
  EXPECT_EQ(host.b.breaks(), (std::vector<u16>{0x8000}));
  EXPECT_EQ(s->boundEntry().ID, 2);
  const auto info = ask(*s, conn, CMD_GET_MACHINE_INFO);
  // 0, then machine 2's entry: its port and the stopped flag.
  const std::vector<u8> entry = cat({{0, 2, 2}, cstr("B"), cstr(""), {0, 0, 0, 0, 0xB1, 0x36, 4}, cstr("")});
  // More fields follow the entry, so only the front of the answer is compared. The port 14001 is
  // 0x36B1 and goes out low byte first as B1 36.
  ASSERT_GT(info.size(), entry.size());
  EXPECT_EQ(std::vector<u8>(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(entry.size())), entry);
  EXPECT_EQ(ask(*s, conn, CMD_SELECT_MACHINE, std::vector<u8>{3}), (std::vector<u8>{1}));
  EXPECT_EQ(s->boundEntry().ID, 2) << "a refused selection keeps the machine";
}

TEST(Extension, MachineInfoCounts) {
  EngineMachine m;
  for (int i = 0; i < 256; i++) m.engine->AddBreak(static_cast<u16>(0x8000 + i));
  m.engine->AddWatchPaged(-1, 0x6000);
  m.engine->AddWatchPaged(3, 0x10);  // paged: not counted
  Rig ask(&m);
  (void)ask(CMD_ADD_WATCHPOINT, watch(0x5000, 3, 2));
  const auto info = ask(CMD_GET_MACHINE_INFO);
  const std::vector<u8> entry = cat({{1, 2}, cstr(""), cstr(""), {0, 0, 0, 0, 0, 0, 0}, cstr("Toy 1.0")});
  // The three counts near the end are one byte each: 256 breakpoints leave 0, the watch added with
  // page -1 counts as 1, and the 3-byte remote watch makes 3 views.
  const std::vector<u8> want = cat({{0}, entry, {50, 0, 0, 0, 0, 0x00, 0x40, 0, 0}, {0, 1, 3}, cstr("Toy 1.0")});
  EXPECT_EQ(info, want) << "no frame cycler: 0 cycles; 256 breakpoints read as 0";
  Rig none(nullptr);
  EXPECT_EQ(none(CMD_GET_MACHINE_INFO), (std::vector<u8>{1}));
}

// The constant is added between the two labels but must come out last. The order of the labels
// between themselves is not checked.
TEST(Extension, SymbolsLabelsFirst) {
  EngineMachine m;
  symfile::Table t = symfile::NewTable();
  t.Add(std::vector<symfile::Symbol>{{.Name = "start", .Value = 0x8000, .Kind = symfile::Kind::Address},
                                     {.Name = "SIZE", .Value = 0x20, .Kind = symfile::Kind::Constant},
                                     {.Name = "loop", .Value = 0x8010, .Kind = symfile::Kind::Address}});
  m.engine->SetSymbols(std::move(t));
  Rig ask(&m);
  const auto got = ask(CMD_GET_SYMBOLS);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], 0);
  // The count is a word, low byte first, after the leading 0.
  EXPECT_EQ(got[1] | got[2] << 8, 3);
  // Records: value, kind, name.
  std::vector<std::tuple<u16, u8, std::string>> records;
  reader r(std::span<const u8>(got).subspan(3));
  for (int i = 0; i < 3; i++) {
    const u16 v = r.word();
    const u8 k = r.byte();
    records.emplace_back(v, k, r.cstr());
  }
  EXPECT_TRUE(r.ok());
  // Nothing may be left over after the three records, so a wrong record size would show here.
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(std::get<1>(records[0]), 0);
  EXPECT_EQ(std::get<1>(records[1]), 0);
  EXPECT_EQ(records[2], (std::tuple<u16, u8, std::string>{0x20, 1, "SIZE"}));
  Rig none(nullptr);
  // No machine is not an error for this command: the answer is still 0, with a count of 0.
  EXPECT_EQ(none(CMD_GET_SYMBOLS), (std::vector<u8>{0, 0, 0}));
}

}  // namespace
}  // namespace dzrp
