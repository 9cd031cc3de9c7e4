/*
 * Plays small hand-built recordings on emulated machines and checks where each recorded frame
 * leaves the CPU, the memory and the messages. snapshotOf turns a few opcodes into a snapshot, the
 * rzx testing helpers wrap it with frames into a recording image, and a Player loads the image and
 * collects what the companion says. A load that succeeds attaches a playback and sets the
 * io.replayIn hook, so tests look at these to tell whether playback is on. After the load each
 * RunFrame plays one recorded frame, and the expected PC follows from the opcode fetches given to
 * it.
 */
#include "app/snapshot/rzx_replay.hpp"

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/foreign.hpp"
#include "pkg/rzx/rzx_testing.hpp"

namespace tarvo {
namespace {

using namespace rzx::testing;

constexpr u16 kStart = 0x8000;

// A 48K state running the program at 0x8000 (RAM bank 2), interrupts as
// given, IM 1, stack at 0xFF00.
std::vector<u8> snapshotOf(const std::vector<u8>& program, bool ei = false) {
  snapshot::MachineState st;
  st.Model = snapshot::Model48K;
  st.CPU.PC = kStart;
  st.CPU.SP = 0xFF00;
  st.CPU.IM = 1;
  // With both flip-flops off, the interrupt line raised at the start of later frames is not
  // accepted, so PC runs straight on through the program.
  st.CPU.IFF1 = st.CPU.IFF2 = ei;
  std::copy(program.begin(), program.end(), st.Memory.RAM[2].begin());
  return snapshot::EncodeZ80v3(st);
}

// The callback holds this, so a Player must stay where it was built. c points to the companion in
// the machine's slot and is good only as long as m. roms is declared before m because m is built
// from it.
struct Player {
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  ReplayCompanion* c = nullptr;
  std::vector<std::string> said;
  explicit Player(std::string_view model = "48k") : m(ModelMachine(roms, model)) {
    c = &InstallReplay(*m);
    c->OnRZX = [this](std::string_view s) { said.emplace_back(s); };
  }
  Result<void> load(const std::vector<u8>& file) { return LoadRZXBytes(*m, "game.rzx", file); }
  u8 peek(u16 a) { return m->memory.Read(a); }
};

// Each refusal must give its exact message and leave neither a playback nor the IN hook behind.
// The .sna size wanted is 27 header bytes plus 49152 bytes of RAM, 49179. The ".TAP" case also
// shows that the extension is reported in lower case with a single dot.
TEST(RZXPlayback, RefusedStarts) {
  const std::vector<u8> snap = Snapshot("z80", snapshotOf({0}));
  struct Case {
    std::string name;
    std::string model;
    std::vector<u8> file;
    std::string error;
  } cases[] = {
      {"not an rzx", "48k", {1, 2, 3}, "decode .rzx: rzx: image too short (3 bytes) to contain a header"},
      {"no snapshot first", "48k", FileOf({Recording(0, {{1, {}}}), snap}), "the recording starts with no snapshot"},
      {"another class", "128k", FileOf({snap, Recording(0, {{1, {}}})}),
       "the recording was made on a 48K, and this machine is a 128K or +2: start that model first"},
      {"encrypted", "48k", FileOf({snap, Recording(0, {{1, {}}}, 3)}),
       "the recording is encrypted, which is not supported"},
      {"no frames", "48k", FileOf({snap, Recording(0, {})}), "the recording has no frames"},
      {"outside file", "48k", FileOf({Snapshot("z80", {'a'}, 1), Recording(0, {{1, {}}})}),
       "the snapshot is a file outside the recording, which is not supported"},
      {"other kind", "48k", FileOf({Snapshot(".TAP", {1}, 0), Recording(0, {{1, {}}})}),
       "the recording's snapshot is a .tap, which is not supported"},
      {"undecodable", "48k", FileOf({Snapshot("sna", {1, 2}, 0), Recording(0, {{1, {}}})}),
       "the recording's snapshot: .sna size 2 is not a 48K snapshot (want 49179)"},
  };
  for (const auto& c : cases) {
    Player p(c.model);
    auto ok = p.load(c.file);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error().Message(), c.error) << c.name;
    EXPECT_EQ(p.c->replay, nullptr) << c.name;
    EXPECT_FALSE(p.m->io.replayIn) << c.name;
  }
}

TEST(RZXPlayback, ANextIsRefused) {
  Player p;
  // The flag in the memory is enough for the refusal, although the machine was made as a 48K and
  // the snapshot is a 48K one.
  p.m->memory.SetNext(true);
  auto ok = p.load(FileOf({Snapshot("z80", snapshotOf({0})), Recording(0, {{1, {}}})}));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Message(), "an .rzx recording is for a 48K, 128K, +2, +2A or +3, not a Next");
}

// In the second case a usable snapshot comes before the bad one, so a loader that applied
// snapshots as it met them would fail here: all those before the first recording block must decode
// before any is put in.
TEST(RZXPlayback, ARefusedStartLeavesTheMachineAsItWas) {
  const std::vector<u8> good = Snapshot("z80", snapshotOf({0x3E, 0x12}));
  struct Case {
    std::string name;
    std::vector<u8> file;
    std::string error;
  } cases[] = {
      {"encrypted first block", FileOf({good, Recording(0, {{1, {}}}, 1)}),
       "the recording is encrypted, which is not supported"},
      {"bad second snapshot", FileOf({good, Snapshot("sna", {9}, 0), Recording(0, {{1, {}}})}),
       "the recording's snapshot: .sna size 1 is not a 48K snapshot (want 49179)"},
  };
  for (const auto& c : cases) {
    Player p;
    p.m->RunFrame();
    // Marks that applying the good snapshot would wipe: 0x9000 lies in RAM bank 2, which the
    // snapshot replaces, and B comes from it too.
    p.m->memory.Write(0x9000, 0xAB);
    p.m->cpu.B = 0x42;
    const snapshot::MachineState before = toMachineState(*p.m);
    auto ok = p.load(c.file);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error().Message(), c.error) << c.name;
    EXPECT_TRUE(toMachineState(*p.m) == before) << c.name;
  }
}

TEST(RZXPlayback, FirstFrameWithoutInterruptThenOneAtEachStart) {
  Player p;
  for (int i = 0; i < 2; i++) p.m->RunFrame();
  // Interrupts on: the second frame's first step accepts the interrupt and
  // runs on in the ROM at 0x0038 (zero bytes: NOPs).
  ASSERT_TRUE(p.load(FileOf({Snapshot("z80", snapshotOf({}, true)), Recording(1000, {{10, {}}, {5, {}}})})));
  ASSERT_TRUE(p.m->io.replayIn);
  const u64 cycles = p.m->cpu.Cycles;
  const i64 frames = p.m->frameCount;
  p.m->RunFrame();
  // The block says it began 1000 T-states into a frame, so the frame's origin lies 1000 cycles
  // before the clock at the load.
  EXPECT_EQ(p.m->frameOrigin, cycles - 1000);
  EXPECT_EQ(p.m->cpu.PC, kStart + 10);
  // Ten NOPs of 4 T-states each: the frame ends by its fetches, long before a normal frame's
  // length.
  EXPECT_EQ(p.m->cpu.Cycles - cycles, 40U);
  EXPECT_EQ(p.m->frameCount, frames + 1);
  p.m->RunFrame();
  // Accepting the interrupt uses none of the five recorded fetches. It pushes 0x800A, which takes
  // SP from 0xFF00 to 0xFEFE, with the low byte at the lower address.
  EXPECT_EQ(p.m->cpu.PC, 0x0038 + 5);
  EXPECT_EQ(p.m->cpu.SP, 0xFEFE);
  EXPECT_EQ(p.peek(0xFEFE) | p.peek(0xFEFF) << 8, kStart + 10);
  EXPECT_FALSE(p.m->cpu.INT);
  EXPECT_TRUE(p.said.empty());

  // Past the last frame: the message, and the machine's own frame.
  const u64 before = p.m->cpu.Cycles;
  p.m->RunFrame();
  EXPECT_EQ(p.said, std::vector<std::string>{"game.rzx has ended: all 2 frames have played"});
  EXPECT_EQ(p.c->replay, nullptr);
  // At least a whole frame, since the last instruction may run past the end.
  EXPECT_GE(p.m->cpu.Cycles - before, static_cast<u64>(p.m->cyclesPerFrame));
}

// IN A,(0xFE); LD (0x9000 + k),A, n times: two fetches each.
std::vector<u8> inStores(int n) {
  std::vector<u8> prog;
  // k is the low byte of the store's address, so n must not exceed 256.
  for (int k = 0; k < n; k++) prog.insert(prog.end(), {0xDB, 0xFE, 0x32, static_cast<u8>(k), 0x90});
  return prog;
}

// Four fetches make two IN and store pairs per frame. The first frame brings bytes 1 and 2, and
// the next two are marked as repeats, so six stores give 1, 2, 1, 2, 1, 2.
TEST(RZXPlayback, RecordedINBytes) {
  Player p;
  ASSERT_TRUE(
      p.load(FileOf({Snapshot("z80", snapshotOf(inStores(9))),
                     Recording(0, {{4, {1, 2}}, {4, {}, true}, {4, {}, true}}), Recording(0, {{4, {}, true}})})));
  for (int i = 0; i < 3; i++) p.m->RunFrame();
  for (int k = 0; k < 6; k++) EXPECT_EQ(p.peek(static_cast<u16>(0x9000 + k)), k % 2 + 1) << k;
  EXPECT_TRUE(p.said.empty());
  // A new block starts with no bytes to repeat: both INs read the port.
  p.m->RunFrame();
  EXPECT_EQ(p.said, std::vector<std::string>{"game.rzx went out of step at frame 4 of 4 (2 IN reads where 0 were "
                                             "recorded): playback has stopped and the machine runs on by itself"});
  EXPECT_FALSE(p.m->io.replayIn);
}

// Six fetches run three INs against two recorded bytes. The third IN still gets an answer, from
// the port, and the frame is played to its end before the mismatch is reported.
TEST(RZXPlayback, MoreINsThanRecorded) {
  Player p;
  ASSERT_TRUE(p.load(FileOf({Snapshot("z80", snapshotOf(inStores(3))), Recording(0, {{6, {7, 8}}})})));
  p.m->RunFrame();
  EXPECT_EQ(p.peek(0x9000), 7);
  EXPECT_EQ(p.peek(0x9001), 8);
  EXPECT_EQ(p.peek(0x9002), p.m->io.In(0xFE));  // from the port
  EXPECT_EQ(p.said, std::vector<std::string>{"game.rzx went out of step at frame 1 of 1 (3 IN reads where 2 were "
                                             "recorded): playback has stopped and the machine runs on by itself"});
}

// Each LDIR step is two fetches and leaves PC on the instruction until BC is 0: three loads and
// two steps make 7 fetches with PC still at +9, and the third step makes 9 with PC at +11. LD A,v
// adds one and LD R,A two, giving 12. LD R,A overwrites the refresh register, so the values 0 and
// 0x7F check that the count does not depend on what is loaded there.
TEST(RZXPlayback, FetchCounting) {
  // LD BC,3; LD HL,0x9000; LD DE,0xA000; LDIR; then LD A,v; LD R,A; NOP.
  auto program = [](u8 v) {
    return std::vector<u8>{0x01, 3, 0, 0x21, 0, 0x90, 0x11, 0, 0xA0, 0xED, 0xB0, 0x3E, v, 0xED, 0x4F, 0x00};
  };
  struct Case {
    std::string name;
    u8 r;
    u16 fetches;
    u16 pc;
  } cases[] = {
      {"setup", 0, 3, kStart + 9},
      {"two LDIR steps", 0, 7, kStart + 9},
      {"the whole LDIR", 0, 9, kStart + 11},
      {"LD R,A of 0", 0, 12, kStart + 15},
      {"LD R,A of 0x7F, then a NOP", 0x7F, 13, kStart + 16},
  };
  for (const auto& c : cases) {
    Player p;
    ASSERT_TRUE(p.load(FileOf({Snapshot("z80", snapshotOf(program(c.r))), Recording(0, {{c.fetches, {}}})})));
    p.m->RunFrame();
    EXPECT_EQ(p.m->cpu.PC, c.pc) << c.name;
    EXPECT_TRUE(p.said.empty()) << c.name << ": " << (p.said.empty() ? "" : p.said[0]);
  }
}

TEST(RZXPlayback, OneFetchOfOvershoot) {
  // NOP; LD IX,0x1234 (0xDD prefix: two fetches); NOP; NOP.
  const std::vector<u8> prog{0x00, 0xDD, 0x21, 0x34, 0x12, 0x00, 0x00};
  Player p;
  ASSERT_TRUE(p.load(FileOf({Snapshot("z80", snapshotOf(prog)), Recording(0, {{2, {}}, {2, {}}})})));
  p.m->RunFrame();
  EXPECT_EQ(p.m->cpu.PC, kStart + 5);
  // NOP and the prefixed load make 3 fetches where 2 were recorded. The one too many is owed to
  // the next frame, which then has room for a single NOP.
  EXPECT_EQ(p.c->replay->carry, 1);
  p.m->RunFrame();  // one fetch already counted: one NOP
  EXPECT_EQ(p.m->cpu.PC, kStart + 6);
  EXPECT_TRUE(p.said.empty());

  // The same instruction first in a frame that raises the interrupt (which
  // it does not accept) counts as unprefixed: the overshoot ends playback.
  Player q;
  ASSERT_TRUE(
      q.load(FileOf({Snapshot("z80", snapshotOf({0x00, 0xDD, 0x21, 0x34, 0x12})), Recording(0, {{1, {}}, {1, {}}})})));
  q.m->RunFrame();
  q.m->RunFrame();
  EXPECT_EQ(q.said, std::vector<std::string>{"game.rzx went out of step at frame 2 of 2 (2 opcodes fetched where 1 "
                                             "was recorded): playback has stopped and the machine runs on by itself"});
}

// Both a reset and a state put in from outside must drop the playback without a message. The
// second load also shows that a machine can start a new playback after one was dropped.
TEST(RZXPlayback, ResetAndSnapshotLoadsEndItSilently) {
  Player p;
  const std::vector<u8> file = FileOf({Snapshot("z80", snapshotOf({})), Recording(0, {{1, {}}, {1, {}}})});
  ASSERT_TRUE(p.load(file));
  p.m->RunFrame();
  p.m->Reset();
  EXPECT_EQ(p.c->replay, nullptr);
  EXPECT_FALSE(p.m->io.replayIn);
  ASSERT_TRUE(p.load(file));
  fromMachineState(*p.m, toMachineState(*p.m));
  EXPECT_EQ(p.c->replay, nullptr);
  EXPECT_TRUE(p.said.empty());
}

TEST(RZXPlayback, SnapshotsBetweenBlocksAndTheRecordingFilesSeam) {
  test::TempDir dir{"rzx"};
  const std::string path =
      dir.Write("two.rzx", FileOf({Snapshot("z80", snapshotOf({})), Recording(0, {{3, {}}}),
                                   Snapshot("z80", snapshotOf({0x3E, 0x99, 0x32, 0, 0x90})), Recording(0, {{2, {}}})}));
  Player p;
  MachineRecordingFiles files;
  auto n = files.LoadRZX(*p.m, path);
  ASSERT_TRUE(n) << n.error().Message();
  // The total covers both recording blocks, one frame each.
  EXPECT_EQ(*n, 2);
  p.m->RunFrame();
  EXPECT_EQ(p.m->cpu.PC, kStart + 3);
  p.m->RunFrame();  // the second snapshot, then its frame without an interrupt
  // Two fetches, LD A,0x99 and LD (0x9000),A, cover five bytes counted from the new snapshot's PC,
  // not from where the first block stopped.
  EXPECT_EQ(p.m->cpu.PC, kStart + 5);
  EXPECT_EQ(p.peek(0x9000), 0x99);
  EXPECT_TRUE(p.said.empty());
  auto missing = files.LoadRZX(*p.m, dir.Path() + "/none.rzx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.Path() + "/none.rzx: no such file or directory");
}

}  // namespace
}  // namespace tarvo
