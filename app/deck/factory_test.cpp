#include "app/deck/factory.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/deck/model_switch.hpp"
#include "app/input/files_testing.hpp"
#include "app/machine/input_modes.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/snapshot/snapshot_files.hpp"
#include "assets/roms/romset.hpp"
#include "base/log_capture_testing.hpp"
#include "pkg/rzx/rzx_testing.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace tarvo {
namespace {

// The hooks with their toast recorded, and a factory over the test's ROMs.
struct Window {
  RomFolder roms;
  machineHooks hooks;
  std::vector<std::string> toasts;
  Window() {
    hooks.toast = [this](std::string_view s) { toasts.emplace_back(s); };
  }
  machineFactoryConfig config() {
    machineFactoryConfig c;
    c.hooks = &hooks;
    c.romDir = [this] { return roms.path; };
    return c;
  }
};

TEST(MachineFactory, AMachineMadeBeforeTheDeckOpensSnapshotsThroughIt) {
  Window w;
  MachineSnapshotFiles snapshots;
  test::NoMedia none;
  MachineFiles files({none, snapshots, none, none});
  auto made = makeMachineFactory(w.config());
  auto first = made("48k");
  Tarvo& m = *first;
  installMachineHooks(w.hooks, m, &files);

  // A 48K snapshot and a 128K one.
  test::TempDir dir("factory");
  auto plain = ModelMachine(w.roms, "48k");
  plain->memory.Write(0x8000, 0x48);
  auto big = ModelMachine(w.roms, "128k");
  big->memory.Write(0x8000, 0x80);
  const std::string p48 = dir.Path() + "/a.z80", p128 = dir.Path() + "/b.z80";
  ASSERT_TRUE(SaveSnapshotFormat(*plain, p48, "z80"));
  ASSERT_TRUE(SaveSnapshotFormat(*big, p128, "z80"));

  // Before the deck the machine loads into itself and refuses a 128K file.
  ASSERT_TRUE(files.OpenSnapshot(p48, "", false));
  EXPECT_EQ(m.memory.Read(0x8000), 0x48);
  EXPECT_FALSE(files.OpenSnapshot(p128, "", false));

  auto deck = newMachineDeck(std::move(first), "48k", nullptr, nullptr, made, files);
  w.hooks.openSnapshot = [&](const std::string& p, const std::string& f, bool k) {
    return deck->openSnapshot(p, f, k);
  };
  // Now the deck chooses: a new 128K machine in front takes it.
  ASSERT_TRUE(files.OpenSnapshot(p128, "", false));
  ASSERT_EQ(deck->machines.size(), 2u);
  EXPECT_EQ(deck->machines[1]->model, "128k");
  EXPECT_EQ(&deck->Front(), deck->machines[1]->zx.get());
  EXPECT_EQ(deck->Front().memory.Read(0x8000), 0x80);
  EXPECT_EQ(m.memory.Read(0x8000), 0x48);
}

// With one machine allowed, the front machine is retyped for a snapshot of
// another class; a retype the machine refuses stops the open with the reason
// and leaves the machine and the deck's record of it as they were.
TEST(MachineFactory, ASnapshotOfAnotherClassRetypesTheFrontMachineOnlyWhenItCan) {
  Window w;
  MachineSnapshotFiles snapshots;
  test::NoMedia none;
  MachineFiles files({none, snapshots, none, none});
  auto made = makeMachineFactory(w.config());
  auto deck = newMachineDeck(made("48k"), "48k", nullptr, nullptr, made, files);
  Tarvo& m = deck->Front();
  installMachineHooks(w.hooks, m, &files);
  deck->multiOn = [] { return false; };
  bool refuse = true;
  deck->retype = [&](Tarvo& t, std::string_view model) { return !refuse && switchModelLive(t, model, w.roms.path); };

  test::TempDir dir("retype");
  auto big = ModelMachine(w.roms, "128k");
  big->memory.Write(0x8000, 0x80);
  const std::string p128 = dir.Path() + "/b.z80";
  ASSERT_TRUE(SaveSnapshotFormat(*big, p128, "z80"));
  m.memory.Write(0x8000, 0x48);

  auto refused = deck->openSnapshot(p128, "", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "the machine could not become a 128K");
  EXPECT_EQ(deck->machines.size(), 1u);
  EXPECT_EQ(deck->machines[0]->model, "48k");
  EXPECT_FALSE(m.memory.is128K());
  EXPECT_EQ(m.memory.Read(0x8000), 0x48);

  refuse = false;
  ASSERT_TRUE(deck->openSnapshot(p128, "", false));
  EXPECT_EQ(deck->machines.size(), 1u);
  EXPECT_EQ(deck->machines[0]->model, "128k");
  EXPECT_TRUE(m.memory.is128K());
  EXPECT_EQ(m.memory.Read(0x8000), 0x80);
}

// A model that cannot run (no stand-in, ROMs that do not load) makes no
// machine, and the user is told why; a Spanish model without its ROMs is made,
// running its counterpart's, and says so.
TEST(MachineFactory, AModelThatCannotRunMakesNoMachineAndSaysWhy) {
  Window w;
  test::TempDir work("factory-work");
  std::filesystem::create_directory(work / "rom");
  (void)work.Write("rom/ts2068-0.rom", std::vector<u8>(100, 0));
  struct InFolder {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InFolder(const std::string& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(was); }
  } in(work.Path());
  machineFactoryConfig c = w.config();
  c.romDir = [&work] { return work / "rom"; };
  auto made = makeMachineFactory(c);
  test::LogCapture out;
  EXPECT_EQ(made("ts2068"), nullptr);
  const std::string why =
      "the ROMs of the ts2068 could not be loaded (ts2068-0.rom: TS2068 Home ROM must be 16384 bytes, got 100)";
  EXPECT_EQ(w.toasts, std::vector<std::string>{"The TS2068 cannot start: " + why});
  EXPECT_EQ(out.text(), "Machines: a TS2068 cannot start: " + why + "\n");
  EXPECT_EQ(made("pentagon"), nullptr);
  EXPECT_EQ(w.toasts.back(), "The PENTAGON cannot start: there is no model called \"pentagon\"");

  if (BuiltInROM("rom/48-spanish.rom")) GTEST_SKIP() << "the Spanish 48K's ROM is built in";
  w.toasts.clear();
  auto spanish = made("spanish48k");
  ASSERT_NE(spanish, nullptr);
  EXPECT_FALSE(spanish->memory.is128K());
  ASSERT_EQ(w.toasts.size(), 1u);
  EXPECT_EQ(w.toasts[0],
            "Switched to the Spanish 48K, which runs the ROMs of the 48K: its own could not be loaded (48-spanish.rom: "
            "not found on disk at rom/48-spanish.rom, and not in the embedded set)");
  // The Spanish +3 on the +3's ROMs keeps its own floppy drive.
  if (BuiltInROM("rom/plus3-spanish-0.rom")) return;
  auto plus3 = made("spanishplus3");
  ASSERT_NE(plus3, nullptr);
  EXPECT_TRUE(plus3->memory.isPlus3());
  EXPECT_TRUE(plus3->io.hasFDC);
}

// A TS2068's snapshot is a TS2068's: the deck opens its own snapshot (as the
// quick load does) into a new TS2068, named so in the deck; a snapshot of
// another class is refused by the TS2068 itself, and the deck gives it a
// machine of its class, as it does for a 48K.
TEST(MachineFactory, ATS2068TakesOnlyItsOwnSnapshots) {
  Window w;
  MachineSnapshotFiles snapshots;
  test::NoMedia none;
  MachineFiles files({none, snapshots, none, none});
  auto made = makeMachineFactory(w.config());
  auto deck = newMachineDeck(made("ts2068"), "ts2068", nullptr, nullptr, made, files);
  Tarvo& ts = deck->Front();
  installMachineHooks(w.hooks, ts, &files);
  deck->retype = [&](Tarvo& t, std::string_view model) { return switchModelLive(t, model, w.roms.path); };

  test::TempDir dir("ts2068-snapshots");
  ts.memory.Write(0x8000, 0x68);
  const std::string own = dir.Path() + "/quicksave.tvs";
  ASSERT_TRUE(SaveSnapshotFormat(ts, own, "tvs"));
  auto big = ModelMachine(w.roms, "128k");
  big->memory.Write(0x8000, 0x80);
  const std::string p128 = dir.Path() + "/game128.z80";
  ASSERT_TRUE(SaveSnapshotFormat(*big, p128, "z80"));

  // Loaded into the TS2068 itself (the command line, a script): refused.
  for (const std::string& format : {std::string("z80"), std::string()}) {
    auto refused = LoadSnapshotFormat(ts, p128, format);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "the snapshot is of a 128K and this machine is a TS2068");
    EXPECT_EQ(snapshotRefusal("game128.z80", refused.error()),
              "game128.z80 is a 128K snapshot and this machine is a TS2068");
  }
  EXPECT_EQ(ts.memory.Read(0x8000), 0x68);
  EXPECT_TRUE(ts.memory.isTS2068());

  // Through the deck, as F10 opens it: a new TS2068 in front.
  ASSERT_TRUE(deck->openSnapshot(own, "", true));
  ASSERT_EQ(deck->machines.size(), 2u);
  EXPECT_EQ(deck->machines[1]->model, "ts2068");
  EXPECT_EQ(modelLabel(deck->machines[1]->model), "TS2068");
  EXPECT_EQ(&deck->Front(), deck->machines[1]->zx.get());
  EXPECT_TRUE(deck->Front().memory.isTS2068());
  EXPECT_EQ(deck->Front().memory.Read(0x8000), 0x68);
  EXPECT_EQ(deck->Front().cyclesPerFrame, kFrameTS2068);

  // One machine allowed: the TS2068 in front becomes a 128K for the 128K file.
  deck->remove(1);
  deck->multiOn = [] { return false; };
  ASSERT_TRUE(deck->openSnapshot(p128, "", false));
  ASSERT_EQ(deck->machines.size(), 1u);
  EXPECT_EQ(deck->machines[0]->model, "128k");
  EXPECT_TRUE(ts.memory.is128K());
  EXPECT_FALSE(ts.memory.isTS2068());
  EXPECT_EQ(ts.memory.Read(0x8000), 0x80);
}

TEST(MachineFactory, CopiesTheRunsSettingsIntoEveryMachine) {
  Window w;
  machineFactoryConfig c = w.config();
  c.noaudio = true;
  c.format = "z80";
  c.escape = [] { return kEscapeClose; };
  c.nonStandard.Enabled = true;
  test::NoMedia none;
  MachineFiles files = none.files();
  auto deck = newMachineDeck(makeMachineFactory(c)("48k"), "48k", nullptr, nullptr, makeMachineFactory(c), files);
  Tarvo& added = *deck->machines[size_t(deck->add("128k"))]->zx;
  ASSERT_NE(added.audio->Engine(), nullptr);
  EXPECT_FALSE(added.audio->Engine()->Enabled());
  EXPECT_EQ(added.escape, kEscapeClose);
  EXPECT_EQ(added.snapshotFormat, "z80");
  EXPECT_TRUE(added.nonStandard.Enabled);
  EXPECT_TRUE(added.memory.is128K());
  EXPECT_NE(added.tape, nullptr);
  EXPECT_NE(added.io.next, nullptr);
  // Without -noaudio the engine stays on.
  EXPECT_TRUE(makeMachineFactory(w.config())("48k")->audio->Engine()->Enabled());
}

// The mouse mode resolved against the start model holds for every machine,
// over the Kempston mouse a Next's set-up gives.
TEST(MachineFactory, MouseModeOfTheStartModel) {
  struct Case {
    const char* start;
    const char* added;
    MouseMode want;
  };
  const Case cases[] = {
      {"48k", "next", MouseMode::None},
      {"next", "48k", MouseMode::Kempston},
      {"next", "plus3", MouseMode::Kempston},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + " then " + k.added);
    Window w;
    machineFactoryConfig c = w.config();
    auto mouse = resolveMouseMode("auto", k.start);
    ASSERT_TRUE(mouse);
    c.mouse = *mouse;
    EXPECT_EQ(makeMachineFactory(c)(k.added)->io.mouseMode, k.want);
  }
}

TEST(MachineFactory, TheSwitchNoticeReachesTheToast) {
  Window w;
  auto m = makeMachineFactory(w.config())("plus3");
  EXPECT_EQ(w.toasts, std::vector<std::string>{"Switched to the Spectrum +3"});
  // A model the factory cannot set up gives no machine, with the reason.
  w.toasts.clear();
  EXPECT_EQ(makeMachineFactory(w.config())("pentagon"), nullptr);
  EXPECT_EQ(w.toasts, std::vector<std::string>{"The PENTAGON cannot start: there is no model called \"pentagon\""});
}

// A recording dropped on a machine from the factory plays to its end, and
// the end reaches the toast, not only the log.
TEST(MachineFactory, TheEndOfARecordingReachesTheToast) {
  using namespace rzx::testing;
  Window w;
  auto m = makeMachineFactory(w.config())("48k");
  w.toasts.clear();
  MachineRecordingFiles recordings;
  test::NoMedia none;
  MachineFiles files({none, none, recordings, none});
  snapshot::MachineState st;
  st.Model = snapshot::Model48K;
  st.CPU.PC = 0x8000;
  st.CPU.SP = 0xFF00;
  test::TempDir dir("factory");
  const std::string path =
      dir.Write("game.rzx", FileOf({Snapshot("z80", snapshot::EncodeZ80v3(st)), Recording(0, {{10, {}}, {5, {}}})}));
  EXPECT_EQ(loadDroppedFile(*m, files, path), "The recording game.rzx is ready: 2 frames, about 0 seconds");
  m->paused = false;  // the play button
  for (int i = 0; i < 3; i++) m->RunFrame();
  EXPECT_EQ(w.toasts, std::vector<std::string>{"game.rzx has ended: all 2 frames have played"});
}

TEST(MachineHooks, EmptyCellsDoNothingAndFilledOnesAreReadWhenCalled) {
  Window w;
  test::NoMedia none;
  MachineFiles files = none.files();
  auto m = NewTarvo(kAudioBackendSilent);
  installMachineHooks(w.hooks, *m, &files);
  m->OnInfo("t", "x");
  m->OnDiagnostics();
  files.OpenMultisnapshot("a.tvm");
  EXPECT_FALSE(files.NEXAskReset("a.nex")) << "no one to ask";
  std::vector<std::string> seen;
  w.hooks.info = [&](std::string_view t, std::string_view x) { seen.push_back(std::string(t) + ":" + std::string(x)); };
  w.hooks.diagnostics = [&](Tarvo& t) { seen.push_back(&t == m.get() ? "diagnostics" : "other"); };
  w.hooks.openMultisnapshot = [&](Tarvo& t, const std::string& p) { seen.push_back(&t == m.get() ? p : "other"); };
  w.hooks.askReset = [&](const std::string& p) { seen.push_back("reset " + p); };
  m->OnInfo("t", "x");
  m->OnDiagnostics();
  files.OpenMultisnapshot("a.tvm");
  EXPECT_TRUE(files.NEXAskReset("a.nex"));
  EXPECT_EQ(seen, (std::vector<std::string>{"t:x", "diagnostics", "a.tvm", "reset a.nex"}));
}

TEST(MachineHooks, ANoticeFromAnotherThreadWaitsForTheNextTurn) {
  Window w;
  auto m = NewTarvo(kAudioBackendSilent);
  installMachineHooks(w.hooks, *m);
  std::thread([&m] { m->notice("from the debugger"); }).join();
  EXPECT_TRUE(w.toasts.empty());
  m->notice("here");
  EXPECT_EQ(w.toasts, std::vector<std::string>{"here"});
  w.hooks.drain();
  EXPECT_EQ(w.toasts, (std::vector<std::string>{"here", "from the debugger"}));
  w.hooks.drain();
  EXPECT_EQ(w.toasts.size(), 2u);
}

}  // namespace
}  // namespace tarvo
