// The start-up ROM picker of -custom-roms-menu, in the program's window on a
// virtual X display: its menus answered with keys, a click or a close
// request, and the lines it prints before start-up goes on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROM(const std::string& name) { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / name); }

struct pickerRun {
  pid_t pid = -1;
  std::string outPath;
  [[nodiscard]] std::string out() const { return slurp(outPath); }
  [[nodiscard]] bool printed(const std::string& text, std::chrono::milliseconds limit = 60s) const {
    return pollUntil([&] { return out().find(text) != std::string::npos; }, limit);
  }
};

class ROMPicker : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "xvfb-run could not start a virtual display";
    if (!haveROM("48.rom"))
      GTEST_SKIP() << "no ROM images in ../shared/roms: the picker runs once the model's ROMs load";
    dir = x->dir() / ("picker-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir / "custom");
    std::ofstream(dir / "settings.json") << "{\n  \"version\": 1,\n  \"fixedMenuBar\": false\n}\n";
  }
  void TearDown() override {
    if (run.pid > 0) {
      kill(run.pid, SIGTERM);
      (void)waitExit(run.pid, 60s);
    }
  }
  void addROM(const std::string& name, std::size_t size) {
    fs::create_directories((dir / "custom" / name).parent_path());
    std::ofstream(dir / "custom" / name, std::ios::binary) << std::string(size, '\xC3');
  }
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"-settings=" + (dir / "settings.json").string(), "-noaudio", "-custom-roms-menu",
                                     "-custom-roms-dir=" + (dir / "custom").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    run.outPath = (dir / "run.out").string();
    run.pid = spawnWith(TARVO_EXE, args, env, run.outPath, (dir / "run.err").string());
    ASSERT_GT(run.pid, 0);
  }
  // The window, once mapped, after the picker has had time to draw its menu.
  std::string window() {
    std::string id;
    pollUntil(
        [&] {
          std::istringstream s(
              x->run("xdotool search --onlyvisible --pid " + std::to_string(run.pid) + " --name '^Tarvo'"));
          s >> id;
          return !id.empty();
        },
        60s);
    std::this_thread::sleep_for(1500ms);
    return id;
  }
  void keys(const std::string& id, const std::string& k) {
    (void)x->run("xdotool key --window " + id + " --delay 300 " + k);
  }
  // Start-up went on after the picker: the banner follows its line.
  void expectStartedAfter(const std::string& line) {
    ASSERT_TRUE(run.printed("Tarvo Started")) << run.out();
    const std::string out = run.out();
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LT(at, out.find("Tarvo Started")) << out;
  }

  static std::unique_ptr<XServer> x;
  fs::path dir;
  pickerRun run;
};
std::unique_ptr<XServer> ROMPicker::x;

TEST_F(ROMPicker, EmptyFolderHasNothingToSelect) {
  start({});
  expectStartedAfter("No .rom files found in " + (dir / "custom").string() +
                     " -- nothing to select, keeping the standard ROM set.\n");
}

TEST_F(ROMPicker, On48KTheChosenROMGoesIntoBank0WithItsToast) {
  addROM("a.rom", 16384);
  addROM("Set/Sub/b.rom", 16384);
  start({});
  const std::string id = window();
  ASSERT_FALSE(id.empty());
  keys(id, "Down Down Return");
  ASSERT_TRUE(run.printed("Loaded Set/Sub/b.rom into ROM bank 0.\n")) << run.out();
  // The toast shows for about three seconds before the frame loop begins.
  expectStartedAfter("Loaded Set/Sub/b.rom into ROM bank 0.\n");
}

TEST_F(ROMPicker, EscapeOrAClickOutsideSkips) {
  addROM("a.rom", 16384);
  start({});
  std::string id = window();
  ASSERT_FALSE(id.empty());
  keys(id, "Escape");
  expectStartedAfter("Skipped -- keeping the standard ROM set.\n");
  kill(run.pid, SIGTERM);
  EXPECT_EQ(waitExit(run.pid, 60s), 0);

  start({});
  id = window();
  ASSERT_FALSE(id.empty());
  // The menu hangs from the top-left corner: the bottom-right corner is outside it.
  const std::string geometry = x->run("xdotool getwindowgeometry " + id);
  int w = 0, h = 0;
  const std::size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h), 2) << geometry;
  (void)x->run("xdotool mousemove --window " + id + " " + std::to_string(w - 10) + " " + std::to_string(h - 10) +
               " sleep 0.3 click 1");
  expectStartedAfter("Skipped -- keeping the standard ROM set.\n");
}

TEST_F(ROMPicker, OnAPlus3TheBankMenuCanBeCancelled) {
  if (!haveROM("plus3-0.rom")) GTEST_SKIP() << "no +3 ROM images in ../shared/roms";
  addROM("a.rom", 16384);
  start({"-model=plus3"});
  const std::string id = window();
  ASSERT_FALSE(id.empty());
  keys(id, "Down Return");
  std::this_thread::sleep_for(1000ms);
  keys(id, "Escape");
  expectStartedAfter("Bank selection cancelled -- keeping the standard ROM set.\n");
  EXPECT_EQ(run.out().find("Loaded a.rom"), std::string::npos);
}

TEST_F(ROMPicker, ROMOfTheWrongSizeKeepsTheStandardROM) {
  addROM("short.rom", 100);
  start({});
  const std::string id = window();
  ASSERT_FALSE(id.empty());
  keys(id, "Down Return");
  expectStartedAfter("Warning: could not apply short.rom to bank 0: ROM bank must be 16384 bytes, got 100\n");
}

TEST_F(ROMPicker, CloseRequestDuringTheMenuSkipsAndTheRunEnds) {
  addROM("a.rom", 16384);
  start({});
  ASSERT_FALSE(window().empty());
  kill(run.pid, SIGTERM);
  EXPECT_EQ(waitExit(run.pid, 60s), 0);
  const std::string out = run.out();
  EXPECT_NE(out.find("Skipped -- keeping the standard ROM set.\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Tarvo Stopped\n")) << out;
  run.pid = -1;
}

}  // namespace
}  // namespace tarvo::e2e
