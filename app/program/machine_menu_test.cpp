#include "app/program/machine_menu.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "app/program/next_services.hpp"
#include "assets/roms/romset.hpp"
#include "base/env_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

struct MachineMenuPick : test::BarFixture {
  RomFolder roms;
  std::vector<std::string> started;

  int rowOf(std::string_view key) {
    const auto& keys = bar->machineModelFlags;
    const auto it = std::find(keys.begin(), keys.end(), key);
    EXPECT_NE(it, keys.end()) << key;
    return int(it - keys.begin());
  }
  std::vector<std::string> ticked() {
    std::vector<std::string> out;
    for (const auto& [k, on] : bar->modelChecked)
      if (*on) out.push_back(k);
    return out;
  }
  void pick(std::string_view key) {
    pickMachineModel(*bar, *m, rowOf(key), -1, [this](std::string k) { started.push_back(std::move(k)); });
  }
};

TEST_F(MachineMenuPick, AStoppedMachineStartsThePickedModelWithoutASwitch) {
  bar->romDir = roms.path;
  m->stopped = true;
  pick("plus3");
  EXPECT_EQ(started, std::vector<std::string>{"plus3"});
  EXPECT_FALSE(m->memory.isPlus3());
  EXPECT_TRUE(notices.empty());
}

TEST_F(MachineMenuPick, ARunningMachineIsSwitchedAndThatModelTickedAlone) {
  bar->romDir = roms.path;
  pick("plus3");
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(m->memory.isPlus3());
  EXPECT_EQ(ticked(), std::vector<std::string>{"plus3"});
  EXPECT_EQ(notices.back(), "Switched to the Spectrum +3");
  pick("128k");
  EXPECT_EQ(ticked(), std::vector<std::string>{"128k"});
}

// A switch the machine refuses (a TS2068 home ROM cut short in the custom ROM
// folder and in the working folder's rom folder, each found before the
// built-in one) leaves the machine, its
// tick and the deck's record of it as they were, with or without the
// program's Next services; a Spanish model without its ROMs is switched to,
// running its counterpart's, and ticked.
TEST_F(MachineMenuPick, ARefusedSwitchLeavesTheTickOnTheRunningModel) {
  if (BuiltInROM("rom/48-spanish.rom")) GTEST_SKIP() << "the Spanish 48K's ROM is built in";
  test::TempDir home("home"), work("work");
  const test::EnvSet h("HOME", home.Path()), x("XDG_CONFIG_HOME", home.Path());
  std::filesystem::create_directory(work / "rom");
  (void)work.Write("rom/ts2068-0.rom", std::vector<u8>(100, 0));
  struct InFolder {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InFolder(const std::string& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(was); }
  } in(work.Path());
  const std::unique_ptr<nextStartServices> services = newNextStartServices();
  for (const bool withServices : {false, true}) {
    SCOPED_TRACE(withServices ? "with the Next services" : "without them");
    bar->nextServices = withServices ? services.get() : nullptr;
    bar->romDir = work / "rom";
    pick("48k");
    ASSERT_EQ(ticked(), std::vector<std::string>{"48k"});
    notices.clear();
    pick("ts2068");
    EXPECT_EQ(notices, std::vector<std::string>{"The ROMs of the ts2068 could not be loaded (ts2068-0.rom: TS2068 Home "
                                                "ROM must be 16384 bytes, got 100): the machine is as it was"});
    EXPECT_EQ(ticked(), std::vector<std::string>{"48k"});
    EXPECT_FALSE(m->memory.isTS2068());
    notices.clear();
    pick("spanish48k");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Switched to the Spanish 48K, which runs the ROMs of the 48K: ")) << notices[0];
    EXPECT_EQ(ticked(), std::vector<std::string>{"spanish48k"});
    EXPECT_FALSE(m->memory.is128K());
  }
}

// Play on a stopped machine starts the ticked model, or a 48K without one.
TEST_F(MachineMenuPick, PlayStartsTheTickedModel) {
  std::vector<std::string> starts;
  bar->startMachine = [&starts](std::string_view k) -> Tarvo* {
    starts.emplace_back(k);
    return nullptr;
  };
  m->stopped = true;
  tickModel(*bar, "ts2068");
  bar->playMachine(*m);
  tickModel(*bar, "none of them");
  bar->playMachine(*m);
  EXPECT_EQ(starts, (std::vector<std::string>{"ts2068", "48k"}));
}

// The Next services the program gives the bar: a running machine is switched
// live, and a Next without boot files gets the first-start window.
TEST_F(MachineMenuPick, WithTheProgramsNextServicesTheSwitchHappensAndTheNextAsksForItsFiles) {
  test::TempDir home("home"), files("next-files");
  const test::EnvSet h("HOME", home.Path()), x("XDG_CONFIG_HOME", home.Path()), n("NEXT_FILES", std::nullopt);
  const std::unique_ptr<nextStartServices> services = newNextStartServices();
  bar->nextServices = services.get();
  bar->romDir = roms.path;
  bar->nextFilesDir = files.Path();
  (void)AttachNext(*m);
  pick("plus3");
  EXPECT_TRUE(m->memory.isPlus3());
  EXPECT_EQ(ticked(), std::vector<std::string>{"plus3"});
  EXPECT_FALSE(bar->nextSetup);
  pick("next");
  EXPECT_TRUE(m->memory.isNext());
  ASSERT_TRUE(bar->nextSetup);
  EXPECT_EQ(bar->nextSetup->folder(), files.Path());
  frame(10, 10);
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "ZX SPECTRUM NEXT: FIRST START"), texts.end());
  bar->nextSetup.reset();
}

}  // namespace
}  // namespace tarvo
