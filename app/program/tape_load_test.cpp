// Tapes loaded by the real ROMs: the typist types LOAD "", and the ROM
// loads through the fast-load trap or through its own edge detection, in
// normal frames or in turbo loading frames.
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>

#include "app/deck/factory.hpp"
#include "app/machine/machine.hpp"
#include "app/tape/tape.hpp"
#include "app/tape/tape_diff_testing.hpp"
#include "app/tape/turbo_tape_testing.hpp"
#include "app/typing/typist.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

constexpr i64 kFrameTStates = 69888;

std::string romFolder() { return std::string(TARVO_SHARED_DIR) + "/roms"; }

// A machine of the model on the real ROMs with a tape player, or null (test
// skipped) when the ROMs are missing.
std::unique_ptr<Tarvo> realMachine(std::string_view model = "48k") {
  if (!std::filesystem::exists(romFolder() + "/48.rom")) return nullptr;
  auto m = NewTarvo(kAudioBackendSilent);
  if (!loadModelROMs(*m, model, romFolder()).loaded) return nullptr;
  InstallTape(*m);
  return m;
}

// 10 POKE 16384,255
const std::vector<u8> kPokeProgram{0x00, 0x0A, 23,  0x00, 0xF4, '1', '6',  '3',  '8',  '4',  0x0E, 0x00, 0x00, 0x00,
                                   0x40, 0x00, ',', '2',  '5',  '5', 0x0E, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x0D};
// 10 PAUSE 25: LOAD ""CODE
const std::vector<u8> kLoadCodeProgram{0x00, 0x0A, 15,   0x00, 0xF2, '2', '5', 0x0E, 0x00, 0x00,
                                       0x19, 0x00, 0x00, ':',  0xEF, '"', '"', 0xAF, 0x0D};
const std::vector<u8> kPicture{0xAA, 0x55, 0xF0, 0x0F};

std::vector<u8> withCode(std::vector<u8> image) {
  const std::vector<u8> header = tap::headerBlock(3, tap::sinclairName("pic"), 4, 0x4000, 0x8000);
  const std::vector<u8> data = tap::dataBlock(kPicture);
  image.insert(image.end(), header.begin(), header.end());
  image.insert(image.end(), data.begin(), data.end());
  return image;
}

std::vector<u8> screenStart(Tarvo& m, std::size_t n) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < n; i++) out.push_back(m.memory.Read(static_cast<u16>(0x4000 + i)));
  return out;
}

// Boots, types LOAD "" and runs frames until the typist starts the tape;
// false when it never does.
bool typeLoad(Tarvo& m, TapePlayer& tape) {
  for (int i = 0; i < 200; i++) m.RunFrame();  // the copyright message
  if (!AutoloadTape(m, &tape, kDefaultTypistRunAhead)) return false;
  for (int i = 0; i < 600 && !tape.st.Playing; i++) m.RunTurboAwareFrame(false);
  return tape.st.Playing;
}

int pulseFrames(const TapeState& st, int from) {
  const i64 total = std::accumulate(st.Pulses.begin() + from, st.Pulses.end(), i64{0});
  return static_cast<int>((total + kFrameTStates - 1) / kFrameTStates);
}

TEST(TapeLoad, TheROMLoadsAndRunsAProgram) {
  for (const TapeMode mode : {kTapeFast, kTapeAccurate}) {
    SCOPED_TRACE(mode == kTapeFast ? "fast" : "accurate");
    auto m = realMachine();
    if (!m) GTEST_SKIP() << "no 48.rom in " << romFolder();
    TapePlayer& tape = *tapeOf(*m);
    ASSERT_TRUE(tape.loadTAP(tap::EncodeProgram("poke", kPokeProgram, 10)));
    tape.st.Loaded = true;
    tape.SetMode(mode);
    ASSERT_TRUE(typeLoad(*m, tape));
    const int bound = mode == kTapeFast ? 10 : pulseFrames(tape.st, 0);
    int frames = 0;
    while (frames < bound && m->memory.Read(0x4000) != 0xFF) {
      m->RunTurboAwareFrame(false);
      frames++;
    }
    EXPECT_EQ(m->memory.Read(0x4000), 0xFF) << "after " << frames << " of " << bound << " frames";
    if (mode == kTapeFast)
      EXPECT_EQ(tape.st.Position, 2);
    else
      EXPECT_GE(tape.st.Position, tape.st.blockPulses[1].end) << "the data block's pulses all played";
  }
}

TEST(TapeLoad, AccurateModeTakesOverFromTheTrapAtTheNextBlock) {
  auto m = realMachine();
  if (!m) GTEST_SKIP() << "no 48.rom in " << romFolder();
  TapePlayer& tape = *tapeOf(*m);
  ASSERT_TRUE(tape.loadTAP(withCode(tap::EncodeProgram("loader", kLoadCodeProgram, 10))));
  tape.st.Loaded = true;
  ASSERT_TRUE(typeLoad(*m, tape));
  for (int i = 0; i < 20 && tape.st.Position < 2; i++) m->RunTurboAwareFrame(false);
  ASSERT_EQ(tape.st.Position, 2) << "the program's two blocks trapped";
  ASSERT_EQ(screenStart(*m, 4), std::vector<u8>(4, 0));

  tape.SetMode(kTapeAccurate);
  EXPECT_EQ(tape.st.Position, tape.st.blockPulses[2].first);
  EXPECT_EQ(tape.st.EdgeOffset, 0);
  const int bound = pulseFrames(tape.st, tape.st.Position) + 30;  // and the PAUSE
  for (int i = 0; i < bound && screenStart(*m, 4) != kPicture; i++) m->RunTurboAwareFrame(false);
  EXPECT_EQ(screenStart(*m, 4), kPicture);
}

// Turbo loading frames run the ROM loader's edge loop in bulk: a machine
// doing so and one stepping every instruction load a BASIC program that
// loads a CODE block, and are alike after every displayed frame, from the
// typing of LOAD "" to the end of the tape. On the 128K the load runs
// through its menu's Tape Loader, the editor paging the loader's ROM 1 in
// and out, and the tape plays while the typist still types its last keys:
// turbo waits for it.
TEST(TapeLoad, TurboFramesRunTheEdgeLoopInBulkToTheSameMachine) {
  for (const char* model : {"48k", "128k"}) {
    SCOPED_TRACE(model);
    auto bulk = realMachine(model), plain = realMachine(model);
    if (!bulk || !plain) GTEST_SKIP() << "no ROM images in " << romFolder();
    plain->turboEdgeLoopOn = false;
    const std::vector<u8> image = withCode(tap::EncodeProgram("loader", kLoadCodeProgram, 10));
    for (Tarvo* m : {bulk.get(), plain.get()}) {
      TapePlayer& tape = *tapeOf(*m);
      ASSERT_TRUE(tape.loadTAP(image));
      tape.st.Loaded = true;
      // The boundaries a TZX image records, so that turbo syncs at each block.
      for (const BlockPulses& b : tape.st.blockPulses) tape.st.BlockBoundaries.push_back(b.first);
      tape.SetMode(kTapeTurbo);
      ASSERT_TRUE(typeLoad(*m, tape));
    }
    ASSERT_EQ(test::TapeMachineDiff(*bulk, *plain), "") << "after typing";
    const int bound = pulseFrames(tapeOf(*bulk)->st, 0) + 60;
    int frames = 0;
    for (; frames < bound && (screenStart(*bulk, 4) != kPicture || tapeOf(*bulk)->st.Playing); frames++) {
      bulk->RunTurboAwareFrame(false);
      plain->RunTurboAwareFrame(false);
      ASSERT_EQ(test::TapeMachineDiff(*bulk, *plain), "") << "after frame " << frames + 1 << " of the load";
    }
    EXPECT_EQ(screenStart(*bulk, 4), kPicture) << "after " << frames << " frames";
    EXPECT_FALSE(tapeOf(*bulk)->st.Playing) << "the tape ran to its end";
    // The frame after the tape's end runs without the copies.
    bulk->RunTurboAwareFrame(false);
    plain->RunTurboAwareFrame(false);
    ASSERT_EQ(test::TapeMachineDiff(*bulk, *plain), "") << "after the tape";
    EXPECT_FALSE(bulk->turboActive);
    EXPECT_GT(bulk->turboEdgeLoopRounds, 10000u);
    EXPECT_EQ(plain->turboEdgeLoopRounds, 0u);
  }
}

// A machine made the way the program makes every machine of its window: by
// the deck's factory, with the tape player, the drive and the Next's
// companion, on the shared ROMs. Null (test skipped) without them.
struct ProgramMachine {
  machineHooks hooks;
  std::unique_ptr<Tarvo> m;
  explicit ProgramMachine(std::string_view model) {
    if (!std::filesystem::exists(romFolder() + "/128-1.rom")) return;
    m = makeMachineFactory({.hooks = &hooks, .romDir = [] { return romFolder(); }})(model);
    m->typistRunAhead = kDefaultTypistRunAhead;
  }
};

// A CODE tape of a whole screen behind a BASIC loader: 10 PAUSE 25: LOAD ""CODE.
std::vector<u8> screenTape(const std::vector<u8>& picture) {
  std::vector<u8> image = tap::EncodeProgram("loader", kLoadCodeProgram, 10);
  const std::vector<u8> header = tap::headerBlock(3, tap::sinclairName("screen"), u16(picture.size()), 0x4000, 0x8000);
  const std::vector<u8> data = tap::dataBlock(picture);
  image.insert(image.end(), header.begin(), header.end());
  image.insert(image.end(), data.begin(), data.end());
  return image;
}

// Frames from the start of the tape to its end, after which the screen
// memory must hold the picture (its first two thirds: BASIC reports at the
// bottom); whether any of them ran as a turbo loading frame. -1 when the
// tape never ended within the bound or the screen did not load.
struct ScreenLoad {
  int frames = -1;
  bool turbo = false;
};
ScreenLoad loadScreen(Tarvo& m, TapePlayer& tape, const std::vector<u8>& picture, int bound) {
  ScreenLoad r;
  if (!AutoloadTape(m, &tape, kDefaultTypistRunAhead)) return r;
  for (int i = 0; i < 2000 && !tape.st.Playing; i++) m.RunTurboAwareFrame(false);
  int frames = 0;
  for (; frames < bound && tape.st.Playing; frames++) {
    m.RunTurboAwareFrame(false);
    r.turbo = r.turbo || m.turboActive;
  }
  m.RunTurboAwareFrame(false);  // turbo, if on, ends and copies memory back
  if (!tape.st.Playing && screenStart(m, 4096) == std::vector<u8>(picture.begin(), picture.begin() + 4096))
    r.frames = frames;
  return r;
}

// Turbo mode on the machines the program makes (each carries the Next's
// companion): the loading frames run on the 48K and the 128K, the ROM
// loader's edge loop in bulk, the screen loads, and the tape plays for as
// many frames as in the accurate mode: its pulses keep their timing.
TEST(TapeLoad, TurboFramesRunOnTheMachinesTheProgramMakes) {
  std::vector<u8> picture(6912);
  for (std::size_t i = 0; i < picture.size(); i++) picture[i] = u8(i * 13 >> 2);
  for (const char* model : {"48k", "128k"}) {
    SCOPED_TRACE(model);
    int frames[2] = {-1, -1};
    for (const TapeMode mode : {kTapeTurbo, kTapeAccurate}) {
      ProgramMachine pm(model);
      if (!pm.m) GTEST_SKIP() << "no ROM images in " << romFolder();
      Tarvo& m = *pm.m;
      ASSERT_NE(m.nextCore, nullptr) << "the factory gives every machine the Next's companion";
      TapePlayer& tape = *tapeOf(m);
      ASSERT_TRUE(tape.loadTAP(screenTape(picture)));
      tape.st.Loaded = true;
      for (const BlockPulses& b : tape.st.blockPulses) tape.st.BlockBoundaries.push_back(b.first);
      tape.SetMode(mode);
      const ScreenLoad load = loadScreen(m, tape, picture, pulseFrames(tape.st, 0) + 200);
      ASSERT_GE(load.frames, 0) << "the screen did not load";
      EXPECT_EQ(load.turbo, mode == kTapeTurbo);
      if (mode == kTapeTurbo) {
        EXPECT_GT(m.turboEdgeLoopRounds, 10000u);
      }
      frames[mode == kTapeTurbo ? 0 : 1] = load.frames;
    }
    EXPECT_EQ(frames[0], frames[1]) << "turbo " << frames[0] << ", accurate " << frames[1];
    RecordProperty(std::string(model) + "_screen_frames_turbo", frames[0]);
    RecordProperty(std::string(model) + "_screen_frames_accurate", frames[1]);
  }
}

// Puts the tape in the machine's player in the given mode and has the
// machine load it as -tape does; false when any of that fails.
bool autoload(Tarvo& m, const std::string& tzx, TapeMode mode) {
  TapePlayer& tape = *tapeOf(m);
  if (!tape.LoadFile(tzx)) return false;
  tape.SetMode(mode);
  return AutoloadTape(m, &tape, kDefaultTypistRunAhead);
}

// Runs frames as the window does until the loaded program has written its
// mark, at most 4,000: the frames it took, and whether any of them was a
// loading frame.
std::pair<int, bool> runUntilMarked(Tarvo& m) {
  bool turbo = false;
  int n = 0;
  for (; n < 4000 && m.memory.Read(test::kTurboMark) != test::kTurboMarkValue; n++) {
    m.RunTurboAwareFrame(false);
    turbo = turbo || m.turboActive;
  }
  return {n, turbo};
}

// A tape whose machine code loads the rest from turbo blocks (made by
// snap2tzx): in the default fast mode the trap takes the BASIC loader's
// standard blocks at once, the turbo blocks play as pulses for the tape's
// own loader, in turbo loading frames (ordinary ones on the +3), and the
// program runs; sooner than in the accurate mode by the standard blocks'
// time. On the +3, whose Loader tries the disk drive first, the accurate
// mode's tape starts only when the ROM's loader listens.
TEST(TapeLoad, ATapeWithItsOwnLoaderLoadsInTheFastMode) {
  test::TempDir dir("turbo");
  const std::string tzx = test::writeTurboTape(dir.Path(), "own");
  if (tzx.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
  for (const char* model : {"48k", "128k", "plus3"}) {
    SCOPED_TRACE(model);
    int frames[2] = {-1, -1};
    for (const TapeMode mode : {kTapeFast, kTapeAccurate}) {
      SCOPED_TRACE(mode == kTapeFast ? "fast" : "accurate");
      ProgramMachine pm(model);
      if (!pm.m) GTEST_SKIP() << "no ROM images in " << romFolder();
      Tarvo& m = *pm.m;
      ASSERT_TRUE(autoload(m, tzx, mode));
      const auto [n, turbo] = runUntilMarked(m);
      ASSERT_EQ(m.memory.Read(test::kTurboMark), test::kTurboMarkValue) << "the program never ran";
      // The picture, but for the bottom third, where the tape's loader writes.
      const std::vector<u8> shown = screenStart(m, 6912), want = test::turboPicture();
      EXPECT_TRUE(std::equal(want.begin(), want.begin() + 4096, shown.begin()));
      EXPECT_TRUE(std::equal(want.begin() + 6144, want.begin() + 6144 + 512, shown.begin() + 6144));
      if (mode == kTapeFast) {
        // The +3's turbo blocks play in ordinary frames.
        EXPECT_EQ(turbo, m.turboModel()) << "the turbo blocks played in loading frames";
      }
      frames[mode == kTapeFast ? 0 : 1] = n;
    }
    EXPECT_LT(frames[0] + 400, frames[1]) << "fast " << frames[0] << ", accurate " << frames[1];
    RecordProperty(std::string(model) + "_own_loader_frames_fast", frames[0]);
    RecordProperty(std::string(model) + "_own_loader_frames_accurate", frames[1]);
  }
}

// A tape made from a 128K snapshot, whose loader pages each RAM bank at
// 0xC000 in turn to load it (bank 2 among them, which the loading frames
// leave to ordinary ones while it is there), loads every bank in the fast
// mode, its turbo blocks in loading frames, as in the accurate mode and
// sooner.
TEST(TapeLoad, ATapeOfA128KSnapshotLoadsEveryBankInTheFastMode) {
  test::TempDir dir("turbo128");
  const std::string tzx = test::writeSnapshotTape(dir.Path(), "banks", test::turbo128Snapshot(0x17), 3);
  if (tzx.empty()) GTEST_SKIP() << test::kNoSnap2tzx;
  int frames[2] = {-1, -1};
  for (const TapeMode mode : {kTapeFast, kTapeAccurate}) {
    SCOPED_TRACE(mode == kTapeFast ? "fast" : "accurate");
    ProgramMachine pm("128k");
    if (!pm.m) GTEST_SKIP() << "no ROM images in " << romFolder();
    Tarvo& m = *pm.m;
    ASSERT_TRUE(autoload(m, tzx, mode));
    const auto [n, turbo] = runUntilMarked(m);
    ASSERT_EQ(m.memory.Read(test::kTurboMark), test::kTurboMarkValue) << "the program never ran";
    frames[mode == kTapeFast ? 0 : 1] = n;
    // The machine's own memory once the tape has stopped and turbo ended.
    for (int i = 0; i < 200 && (tapeOf(m)->st.Playing || m.turboActive); i++) m.RunTurboAwareFrame(false);
    ASSERT_FALSE(m.turboActive);
    EXPECT_EQ(m.memory.port7FFD(), 0x17);
    for (std::size_t b = 0; b < 8; b++) {
      EXPECT_EQ(m.memory.ram[b][test::kBankMarkOffset], 0xB0 + b) << "bank " << b;
    }
    if (mode == kTapeFast) {
      EXPECT_TRUE(turbo) << "the turbo blocks played in loading frames";
    }
  }
  EXPECT_LT(frames[0] + 400, frames[1]) << "fast " << frames[0] << ", accurate " << frames[1];
}

// The 128K autoload chooses the menu's Tape Loader early and types nothing
// after it: the program the tape brings keeps its screen, and no key of the
// typist reaches it.
TEST(TapeLoad, The128KAutoloadTypesNothingIntoTheLoadedProgram) {
  for (const char* model : {"128k", "plus2", "plus2a", "plus3"}) {
    SCOPED_TRACE(model);
    ProgramMachine pm(model);
    if (!pm.m) GTEST_SKIP() << "no ROM images in " << romFolder();
    Tarvo& m = *pm.m;
    if (!m.memory.is128K()) GTEST_SKIP() << "no ROM images for " << model;
    TapePlayer& tape = *tapeOf(m);
    ASSERT_TRUE(tape.loadTAP(tap::EncodeProgram("poke", kPokeProgram, 10)));
    tape.st.Loaded = true;
    ASSERT_TRUE(AutoloadTape(m, &tape, kDefaultTypistRunAhead));
    int displayed = 0;
    for (; displayed < 500 && !tape.st.Playing; displayed++) m.RunTurboAwareFrame(false);
    ASSERT_TRUE(tape.st.Playing) << "the loader was never chosen";
    EXPECT_LT(displayed, 150) << "displayed frames before the loader was chosen";
    EXPECT_FALSE(m.typist->Typing()) << "the typist ends as the tape starts";
    RecordProperty(std::string(model) + "_frames_to_loader", displayed);
    int frames = 0;
    for (; frames < 500 && m.memory.Read(0x4000) != 0xFF; frames++) m.RunTurboAwareFrame(false);
    ASSERT_EQ(m.memory.Read(0x4000), 0xFF) << "the program never ran";
    for (int i = 0; i < 1500; i++) {
      m.RunTurboAwareFrame(false);
      ASSERT_EQ(m.io.typistKeys, (std::array<u8, 8>{})) << "a key typed at frame " << i;
      ASSERT_EQ(m.memory.Read(0x4000), 0xFF) << "the screen changed at frame " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo
