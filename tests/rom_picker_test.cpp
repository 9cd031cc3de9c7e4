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

#include "kovui/theme.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROM(const std::string& name) { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / name); }

// The picker draws its menus in the kit's default theme over black.
int pixelsOf(const picture& p, kovui::Colour c) {
  int n = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.at(x, y) == std::array<u8, 3>{c.R, c.G, c.B}) n++;
  return n;
}
bool menuShown(const picture& p) { return pixelsOf(p, kovui::DefaultTheme().Panel) > 1000; }
// The top of the selected row, or -1 when no row is selected.
int selectedTop(const picture& p) {
  const kovui::Colour sel = kovui::DefaultTheme().SelFill;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.at(x, y) == std::array<u8, 3>{sel.R, sel.G, sel.B}) return y;
  return -1;
}

struct pickerRun {
  pid_t pid = -1;
  std::string outPath;
  [[nodiscard]] std::string out() const { return slurp(outPath); }
  [[nodiscard]] testing::AssertionResult printed(const std::string& text) const {
    return waitFor("the line " + text, [&] { return out().find(text) != std::string::npos; });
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
  // The window, once the picker's menu is drawn in it with no row selected:
  // from then on it takes keys. The pointer rests in the bottom-right corner,
  // outside the menu, so that it lights no row.
  std::string window() {
    const std::string id = x->windowOf(run.pid);
    if (id.empty()) {
      ADD_FAILURE() << "the program's window did not show: " << x->windowFault() << "\nthe program's output:\n"
                    << run.out() << slurp((dir / "run.err").string());
      return "";
    }
    const XDisplay::place at = x->placeOf(id);
    EXPECT_TRUE(x->mouseMove(id, at.w - 10, at.h - 10));
    std::optional<picture> last;
    if (!x->waitShows(
            id, "the picker's menu with no row selected",
            [](const picture& p) { return menuShown(p) && selectedTop(p) < 0; }, &last)) {
      ADD_FAILURE() << "the picker's menu did not show";
      return "";
    }
    return id;
  }
  // Down, once: the selection moves to the next row below the one it was on
  // (-1: none); gives the new row's top, or -1 when it did not move.
  int down(const std::string& id, int from) {
    if (!x->key(id, "Down")) return -1;
    int top = -1;
    const auto moved =
        x->waitShows(id, "the selection to move down from " + std::to_string(from), [&](const picture& p) {
          top = selectedTop(p);
          return top > from;
        });
    EXPECT_TRUE(moved);
    return moved ? top : -1;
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
  // One key at a time, each once the last one's row is lit: a.rom, then Set/Sub/b.rom.
  const int first = down(id, -1);
  ASSERT_GE(first, 0);
  ASSERT_GT(down(id, first), first);
  ASSERT_TRUE(x->key(id, "Return"));
  ASSERT_TRUE(run.printed("Loaded Set/Sub/b.rom into ROM bank 0.\n")) << run.out();
  // The toast shows for about three seconds before the frame loop begins.
  expectStartedAfter("Loaded Set/Sub/b.rom into ROM bank 0.\n");
}

TEST_F(ROMPicker, EscapeOrAClickOutsideSkips) {
  addROM("a.rom", 16384);
  start({});
  std::string id = window();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->key(id, "Escape"));
  expectStartedAfter("Skipped -- keeping the standard ROM set.\n");
  kill(run.pid, SIGTERM);
  EXPECT_EQ(waitExit(run.pid, 60s), 0);

  start({});
  id = window();
  ASSERT_FALSE(id.empty());
  // The menu hangs from the top-left corner: the bottom-right corner is outside it.
  const XDisplay::place at = x->placeOf(id);
  ASSERT_TRUE(x->click(id, at.w - 10, at.h - 10));
  expectStartedAfter("Skipped -- keeping the standard ROM set.\n");
}

TEST_F(ROMPicker, OnAPlus3TheBankMenuCanBeCancelled) {
  if (!haveROM("plus3-0.rom")) GTEST_SKIP() << "no +3 ROM images in ../shared/roms";
  addROM("a.rom", 16384);
  start({"-model=plus3"});
  const std::string id = window();
  ASSERT_FALSE(id.empty());
  ASSERT_GE(down(id, -1), 0);
  ASSERT_TRUE(x->key(id, "Return"));
  // The bank menu takes the ROM menu's place, with no row selected yet.
  ASSERT_TRUE(x->waitShows(id, "the bank menu", [](const picture& p) { return menuShown(p) && selectedTop(p) < 0; }));
  ASSERT_TRUE(x->key(id, "Escape"));
  expectStartedAfter("Bank selection cancelled -- keeping the standard ROM set.\n");
  EXPECT_EQ(run.out().find("Loaded a.rom"), std::string::npos);
}

TEST_F(ROMPicker, ROMOfTheWrongSizeKeepsTheStandardROM) {
  addROM("short.rom", 100);
  start({});
  const std::string id = window();
  ASSERT_FALSE(id.empty());
  ASSERT_GE(down(id, -1), 0);
  ASSERT_TRUE(x->key(id, "Return"));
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
