#include "app/typing/typist.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/sound/audio_wrapper.hpp"
#include "app/tape/tape_types.hpp"

namespace tarvo {
namespace {

constexpr std::array<u8, 8> kAllUp{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};

// A ROM that does nothing but scan the whole keyboard, half-row by half-row:
//   0000 start: ld bc,0xFEFE   01 FE FE
//   0003 loop:  in a,(c)       ED 78
//   0005        rlc b          CB 00
//   0007        jr c,loop      38 FA   ; carry until B was 0x7F
//   0009        jr start       18 F5
std::vector<u8> scanningROM() {
  std::vector<u8> rom(16384, 0);
  const u8 code[] = {0x01, 0xFE, 0xFE, 0xED, 0x78, 0xCB, 0x00, 0x38, 0xFA, 0x18, 0xF5};
  std::copy(std::begin(code), std::end(code), rom.begin());
  return rom;
}

// A tape that records its rewinds and starts, and the typist's state that
// was current when it was started.
class FakeTape final : public TapeControl {
 public:
  explicit FakeTape(std::vector<u8> first, bool loaded = true) : first(std::move(first)), loaded(loaded) {}
  bool Loaded() const override { return loaded; }
  std::span<const u8> FirstDataBlock() const override { return first; }
  void Rewind() override { rewinds++; }
  void Play() override {
    playing = true;
    if (states && !states->empty()) startedLeaving = states->back();
  }
  void Stop() override { playing = false; }
  bool Playing() const override { return playing; }
  int Mode() const override { return mode; }
  void SetMode(int) override {}
  std::string GetStatus() const override { return {}; }
  std::vector<std::string> GetBlockInfo() const override { return {}; }

  std::vector<u8> first;
  bool loaded;
  bool playing = false;
  int mode = kTapeAccurate;
  int rewinds = 0;
  const std::vector<int>* states = nullptr;
  int startedLeaving = -1;
};

const std::vector<u8> kProgramHeader{0x00, 0x00, 'h', 'e', 'l', 'l', 'o'};
const std::vector<u8> kCodeHeader{0x00, 0x03, 's', 'c', 'r', 'e', 'e', 'n'};
const std::vector<u8> kHeaderless{0xFF, 0x01, 0x02};

std::unique_ptr<Tarvo> scanningMachine() {
  auto m = NewTarvo(kAudioBackendSilent);
  EXPECT_TRUE(m->LoadROMBytes(scanningROM()).has_value());
  return m;
}

TEST(Typist, EachModePassesItsStatesAndStartsTheTape) {
  struct Case {
    int mode;
    std::vector<int> states;
    int tapeMark;
  };
  // The Tape Loader's tape (mode 2) starts after the typing, when the ROM's
  // loader listens; this ROM's never does, so at the end of the wait.
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 0}, 5},
      {1, {1, 2, 3, 4, 12, 13, 5, 0}, 5},
      {2, {1, 6, 0}, 0},
      {3, {1, 20, 21, 22, 8, 9, 10, 11, 3, 4, 14, 15, 16, 17, 5, 0}, 5},
      {4, {1, 19, 20, 21, 22, 8, 9, 10, 11, 3, 4, 14, 15, 16, 17, 5, 0}, 5},
      {5, {1, 18, 19, 20, 21, 22, 8, 9, 10, 11, 3, 23, 24, 4, 5, 25, 26, 10, 11, 3, 4, 14, 15, 16, 17, 5, 0}, 5},
      {6, {1, 27, 8, 9, 10, 11, 3, 4, 5, 0}, 5},
      {7, {1, 27, 8, 9, 10, 11, 3, 4, 14, 15, 16, 17, 5, 0}, 5},
  };
  for (const auto& c : cases) {
    auto m = scanningMachine();
    FakeTape tape(kProgramHeader);
    phantomTypist& typist = installTypist(*m, &tape);
    std::vector<int> seen;
    tape.states = &seen;
    typist.start(c.mode);
    seen.push_back(typist.state);
    for (int i = 0; i < 2000 && typist.Typing(); i++) {
      m->RunFrame();
      // The state's keys are down on the typist's rows only, never on the host's.
      for (u8 row : m->io.keyboard) ASSERT_EQ(row, 0x1F);
      if (typist.state != seen.back()) seen.push_back(typist.state);
    }
    EXPECT_EQ(seen, c.states) << "mode " << c.mode;
    EXPECT_EQ(tape.startedLeaving, c.tapeMark) << "mode " << c.mode;
    EXPECT_TRUE(tape.playing) << "mode " << c.mode;
    EXPECT_EQ(m->io.typistKeys, (std::array<u8, 8>{})) << "mode " << c.mode;
  }
}

// After the Tape Loader's ENTER in a pulse mode the typist waits for the
// ROM's loader: the tape starts at the end of the frame in which a ULA read
// comes from LD-BYTES in the 48K BASIC ROM, and not for a read from the same
// addresses in another ROM; the typist counts as typing until then. In the
// fast mode the tape starts with the ENTER.
TEST(Typist, TheTapeLoaderStartsTheTapeWhenTheROMLoaderListens) {
  struct Case {
    const char* name;
    std::size_t romBytes;
    u8 port7FFD;  // the 128K's paging when the loader runs
    int mode;
    bool heard;
  };
  const Case cases[] = {
      {"48K", 16384, 0, kTapeAccurate, true},
      {"128K, its 48K BASIC ROM", 32768, 0x10, kTapeTurbo, true},
      {"128K, its editor ROM", 32768, 0x00, kTapeAccurate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both halves of a 128K image scan the keyboard and, at 0x0562 where
    // LD-BYTES first reads the EAR input, hold IN A,(0xFE) / JR $-2.
    std::vector<u8> rom = scanningROM();
    const u8 listen[] = {0xDB, 0xFE, 0x18, 0xFC};
    std::copy(std::begin(listen), std::end(listen), rom.begin() + 0x0562);
    if (c.romBytes == 32768) rom.insert(rom.end(), rom.begin(), rom.end());
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(m->LoadROMBytes(rom).has_value());
    FakeTape tape(kProgramHeader);
    tape.mode = c.mode;
    phantomTypist& typist = installTypist(*m, &tape);
    typist.start(2);
    for (int i = 0; i < 100 && typist.state != 0; i++) m->RunFrame();
    ASSERT_EQ(typist.state, 0) << "the menu's ENTER typed";
    RunFrames(*m, 20);
    EXPECT_FALSE(tape.playing) << "the tape waits for the loader";
    EXPECT_TRUE(typist.Typing());
    if (m->memory.is128K()) m->io.WritePort(0x7FFD, c.port7FFD);
    m->cpu.PC = 0x0562;
    m->RunFrame();
    EXPECT_EQ(tape.playing, c.heard);
    EXPECT_EQ(typist.Typing(), !c.heard);
    EXPECT_EQ(tape.rewinds, c.heard ? 1 : 0);
  }
  auto m = scanningMachine();
  FakeTape tape(kProgramHeader);
  tape.mode = kTapeFast;
  phantomTypist& typist = installTypist(*m, &tape);
  typist.start(2);
  for (int i = 0; i < 100 && typist.state != 0; i++) m->RunFrame();
  EXPECT_TRUE(tape.playing) << "the fast mode's tape starts with the ENTER";
  EXPECT_FALSE(typist.Typing());
}

// A Tape Loader whose ROM never listens gets its tape after the wait, and
// the typist ends; a host key during the wait ends it without the tape.
TEST(Typist, TheTapeLoaderStartsTheTapeAfterTheWaitOrNotAtAKey) {
  for (const bool key : {false, true}) {
    SCOPED_TRACE(key ? "a key" : "no key");
    auto m = scanningMachine();
    FakeTape tape(kProgramHeader);
    phantomTypist& typist = installTypist(*m, &tape);
    typist.start(2);
    for (int i = 0; i < 100 && typist.state != 0; i++) m->RunFrame();
    ASSERT_EQ(typist.state, 0);
    RunFrames(*m, kLoaderWaitFrames - 2);
    ASSERT_FALSE(tape.playing);
    ASSERT_TRUE(typist.Typing());
    if (key) {
      m->io.keyboard[1] = 0x1E;  // A
      (void)cancelTypistOnKey(*m, kAllUp);
    }
    RunFrames(*m, 2);
    EXPECT_EQ(tape.playing, !key);
    EXPECT_FALSE(typist.Typing());
  }
}

TEST(Typist, KeysGoDownAfterTheStateDelay) {
  auto m = scanningMachine();
  FakeTape tape(kProgramHeader);
  phantomTypist& typist = installTypist(*m, &tape);
  typist.start(0);
  m->RunFrame();  // the full scan: state 2 (J) entered with a delay of 8
  ASSERT_EQ(typist.state, 2);
  std::vector<u8> jRow;
  for (int i = 0; i < 8; i++) {
    jRow.push_back(m->io.typistKeys[6]);
    m->RunFrame();
  }
  // Released for 7 frames, then J (row 6, bit 3) held until the ROM reads it.
  EXPECT_EQ(jRow, (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0x08}));
  EXPECT_EQ(typist.state, 3);
  EXPECT_EQ(m->io.typistKeys[7], 0x02);  // SYMBOL SHIFT
  EXPECT_EQ(m->io.typistKeys[5], 0x01);  // P
}

TEST(Typist, AutoloadTapeChoosesThePathAndResets) {
  struct Case {
    const char* name;
    std::vector<u8> first;
    bool loaded;
    bool stopped;
    bool custom;
    bool started;
    int mode;
  };
  const Case cases[] = {
      {"program", kProgramHeader, true, false, false, true, 0},   {"code", kCodeHeader, true, false, false, true, 1},
      {"headerless", kHeaderless, true, false, false, true, 0},   {"no block", {}, true, false, false, false, 0},
      {"not loaded", kCodeHeader, false, false, false, false, 0}, {"stopped", kCodeHeader, true, true, false, false, 0},
      {"custom ROM", kCodeHeader, true, false, true, false, 0},
  };
  for (const auto& c : cases) {
    auto m = scanningMachine();
    RunFrames(*m, 1);
    m->stopped = c.stopped;
    m->customROM = c.custom;
    FakeTape tape(c.first, c.loaded);
    const u64 cycles = m->cpu.Cycles;
    EXPECT_EQ(AutoloadTape(*m, &tape, 0), c.started) << c.name;
    if (!c.started) {
      EXPECT_FALSE(m->typist) << c.name;
      EXPECT_EQ(m->frameCount, 1) << c.name << ": not reset";
      EXPECT_EQ(m->cpu.Cycles, cycles) << c.name;
      continue;
    }
    EXPECT_EQ(m->frameCount, 0) << c.name << ": reset";
    EXPECT_EQ(tape.rewinds, 1) << c.name;
    EXPECT_FALSE(tape.playing) << c.name;
    const phantomTypist* typist = installedTypist(*m);
    ASSERT_TRUE(typist) << c.name;
    EXPECT_EQ(typist->mode, c.mode) << c.name;
    EXPECT_EQ(typist->state, 1) << c.name;
    EXPECT_TRUE(m->typist->Typing()) << c.name;
  }
  EXPECT_FALSE(AutoloadTape(*scanningMachine(), nullptr, 5));
}

TEST(Typist, MachineModes) {
  struct Case {
    const char* name;
    int romBytes;
    bool ts2068, fdc, next;
    int program, code;
    bool ok;
  };
  const Case cases[] = {
      {"48K", 16384, false, false, false, 0, 1, true},  {"TS2068", 16384, true, false, false, 0, 1, true},
      {"128K", 32768, false, false, false, 2, 3, true}, {"+2A", 65536, false, false, false, 2, 4, true},
      {"+3", 65536, false, true, false, 2, 5, true},    {"Next", 65536, false, false, true, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(m->LoadROMBytes(std::vector<u8>(std::size_t(c.romBytes), 0)).has_value());
    if (c.ts2068) m->memory.SetTS2068(true);
    if (c.next) m->memory.SetNext(true);
    m->io.hasFDC = c.fdc;
    const auto p = typistMachineMode(*m, false), k = typistMachineMode(*m, true);
    EXPECT_EQ(p.ok, c.ok) << c.name;
    EXPECT_EQ(k.ok, c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(p.mode, c.program) << c.name;
    EXPECT_EQ(k.mode, c.code) << c.name;
  }
}

TEST(Typist, HostKeyStopsItAndTheTapeKeepsItsState) {
  auto m = scanningMachine();
  FakeTape tape(kProgramHeader);
  ASSERT_TRUE(AutoloadTape(*m, &tape, 5));
  phantomTypist* typist = installedTypist(*m);
  ASSERT_TRUE(typist);
  EXPECT_EQ(m->typistRunAhead, 5);
  RunFrames(*m, 8);  // J held down
  ASSERT_NE(m->io.typistKeys, (std::array<u8, 8>{}));
  (void)cancelTypistOnKey(*m, kAllUp);  // no host key: typing goes on
  ASSERT_EQ(typist->state, 2);
  m->io.keyboard[1] = 0x1E;  // A
  std::array<u8, 8> aHeld = kAllUp;
  aHeld[1] = 0x1E;
  (void)cancelTypistOnKey(*m, aHeld);  // A held all along: typing goes on
  ASSERT_EQ(typist->state, 2);
  tape.playing = true;
  (void)cancelTypistOnKey(*m, kAllUp);  // A newly down
  EXPECT_EQ(typist->state, 0);
  EXPECT_EQ(m->io.typistKeys, (std::array<u8, 8>{}));
  EXPECT_TRUE(tape.playing);
  EXPECT_EQ(tape.rewinds, 1);
  // A reset also stops it.
  ASSERT_TRUE(AutoloadTape(*m, &tape, 5));
  ASSERT_EQ(installedTypist(*m), typist);  // the machine's typist is used again
  m->Reset();
  EXPECT_EQ(typist->state, 0);
}

TEST(Typist, RunAheadFramesWhileTyping) {
  auto m = scanningMachine();
  FakeTape tape(kCodeHeader);
  m->typistRunAhead = 3;
  ASSERT_TRUE(AutoloadTape(*m, &tape, 5));
  phantomTypist* typist = installedTypist(*m);
  ASSERT_TRUE(typist);
  EXPECT_EQ(m->typistRunAhead, 3);
  m->RunTurboAwareFrame(false);
  EXPECT_EQ(m->frameCount, 4);
  typist->stop();
  m->RunTurboAwareFrame(false);
  EXPECT_EQ(m->frameCount, 5);
}

// On the +2A/+3 paths the typist's clock is the ROM's keyboard scan: a
// delay runs down only in frames with a whole scan, and a key is let go only
// after a whole scan has seen it. The other paths count frames and move on
// at any ULA read. Each character is one frame from state 20 (CAPS SHIFT +
// 6, delay 4) on: S a whole keyboard scan, B a lone read of the half-row
// 0x7FFE, - no read at all.
TEST(Typist, PlusThreePathsKeepTimeInKeyboardScans) {
  struct Case {
    int mode;
    const char* frames;
    std::vector<int> states;  // after each frame
    std::string keysDown;     // after each frame: x down, . released
  };
  const Case cases[] = {
      {3, "---B", {20, 20, 20, 21}, "..x."},
      {3, "-S-S", {20, 20, 20, 21}, "..x."},
      {4, "-SBSSB-S", {20, 20, 20, 20, 20, 20, 20, 21}, "....xxx."},
      {5, "-SBSSB-S", {20, 20, 20, 20, 20, 20, 20, 21}, "....xxx."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto m = NewTarvo(kAudioBackendSilent);
    phantomTypist typist(*m, nullptr);
    const auto scan = [&] {
      for (int row = 0; row < 8; row++) typist.ulaRead(u16(~(0x100 << row) | 0xFE));
    };
    typist.start(c.mode);
    for (int i = 0; i < 200 && typist.state != 20; i++) {
      scan();
      typist.frame();
    }
    ASSERT_EQ(typist.state, 20);
    std::vector<int> states;
    std::string keysDown;
    for (const char* f = c.frames; *f; f++) {
      if (*f == 'S') scan();
      if (*f == 'B') typist.ulaRead(0x7FFE);
      typist.frame();
      states.push_back(typist.state);
      keysDown += m->io.typistKeys[0] == 0x01 && m->io.typistKeys[4] == 0x10 ? 'x' : '.';
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(keysDown, c.keysDown);
  }
}

// The edit line the ROM has taken in (E_LINE up to its ENTER), with the
// keywords a tape-loading line holds spelled out.
std::string editLine(Tarvo& m) {
  u16 at = u16(m.memory.Read(0x5C59) | m.memory.Read(0x5C5A) << 8);
  std::string text;
  for (int n = 0; n < 64; n++, at++) {
    const u8 b = m.memory.Read(at);
    if (b == 0x0D) return text;
    if (b == 0xEF)
      text += "LOAD ";
    else if (b == 0xAF)
      text += " CODE";
    else if (b >= 0x20 && b < 0x80)
      text += char(b);
    else
      text += fmt::format("{{{:02X}}}", b);
  }
  return text + "{no ENTER}";
}

TEST(Typist, RealROMsTakeTheWholeCodeLoadingLine) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  struct Case {
    const char* model;
    bool fdc;
    int mode;
  };
  const Case cases[] = {
      {"48k", false, 1},
      {"128k", false, 3},
      {"plus2a", false, 4},
      {"plus3", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto made = NewHeadlessMachine(c.model, roms);
    if (!made) GTEST_SKIP() << "no ROM images in " << roms << " nor built in: " << made.error().Message();
    Tarvo& m = **made;
    m.io.hasFDC = c.fdc;  // the typist only asks whether the controller is there
    FakeTape tape(kCodeHeader);
    std::vector<int> seen{1};
    tape.states = &seen;
    ASSERT_TRUE(AutoloadTape(m, &tape, 0));
    phantomTypist* typist = installedTypist(m);
    ASSERT_NE(typist, nullptr);
    EXPECT_EQ(typist->mode, c.mode);
    for (int i = 0; i < 1000 && typist->state != 0; i++) {
      m.RunFrame();
      if (typist->state != seen.back()) seen.push_back(typist->state);
    }
    ASSERT_EQ(typist->state, 0);
    RunFrames(m, 10);
    EXPECT_EQ(editLine(m), "LOAD \"\" CODE");
    EXPECT_TRUE(tape.playing);
    EXPECT_EQ(tape.startedLeaving, 5);
    // The ROM waits in its tape loader (LD-BYTES, 0x0556 on).
    EXPECT_EQ(m.memory.romBank(), BasicROMBank(m));
    EXPECT_GE(m.cpu.PC, 0x0556);
    EXPECT_LT(m.cpu.PC, 0x0605);
  }
}

}  // namespace
}  // namespace tarvo
