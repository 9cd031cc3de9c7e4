// The models on the paths a user takes to them, on a virtual X display: the
// command line, the Machine menu (running and stopped), the dock, dropped
// files, quick save and load, and action scripts. Keys and the pointer go
// through xdotool; what reached the machine is read back from the window's
// pictures and the program's lines.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "assets/roms/romset.hpp"
#include "base/types.hpp"
#include "kovui/theme.hpp"
#include "pkg/snapshot/format.hpp"
#include "pkg/snapshot/machine_state.hpp"
#include "tests/exported_program.hpp"
#include "tests/picture.hpp"
#include "tests/xdnd.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

// Pixels of exactly the colour in the rectangle.
int colourCount(const picture& p, int x0, int y0, int x1, int y1, std::array<u8, 3> c) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, p.h); ++y)
    for (int xx = std::max(x0, 0); xx < std::min(x1, p.w); ++xx)
      if (p.at(xx, y) == c) n++;
  return n;
}

struct Launched {
  pid_t pid = -1;
  std::string outPath, errPath;
  [[nodiscard]] std::string out() const { return slurp(outPath); }
  [[nodiscard]] std::string err() const { return slurp(errPath); }
  // Waits for text on standard output (standard error with err).
  [[nodiscard]] testing::AssertionResult says(const std::string& text, bool onErr = false) const {
    auto r =
        waitFor("the line \"" + text + "\"", [&] { return (onErr ? err() : out()).find(text) != std::string::npos; });
    if (!r) r << "\n--- standard output ---\n" << out() << "\n--- standard error ---\n" << err();
    return r;
  }
};

class ModelsWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "xvfb-run could not start a virtual display";
    if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
    dir = x->dir() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    // The Dark theme's bar slides in at the top edge: the pictures of the
    // machine are whole once the pointer leaves it. Its Spleen labels at bar
    // scale 1 start at x 30, 5 pixels a character and 8 on either side, and
    // the whole Machine menu fits the 640x512 window.
    std::ofstream(dir / "settings.json")
        << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
           "  \"fontZoom\": 2,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
  }
  void TearDown() override {
    for (const pid_t pid : spawned)
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
  }

  // The program on the display, in the test's folder (its "rom" folder and
  // snapshots folder are the test's own).
  Launched start(std::vector<std::string> args, const std::string& tag = "run") {
    args.insert(args.begin(), {"-settings=" + (dir / "settings.json").string(), "-noaudio"});
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    Launched r{-1, (dir / (tag + ".out")).string(), (dir / (tag + ".err")).string()};
    r.pid = spawnWith(TARVO_EXE, args, env, r.outPath, r.errPath, dir.string());
    spawned.push_back(r.pid);
    return r;
  }
  std::string windowOf(const Launched& r) {
    std::string id = x->windowOf(r.pid);
    if (id.empty()) ADD_FAILURE() << x->windowFault() << "\n" << r.out() << r.err();
    return id;
  }
  void end(const Launched& r) {
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
  }

  // Opens the Machine menu as a user does (the pointer at the top edge, then
  // on its label), strikes Down until `downs` rows have lit one after the
  // other, clicks the lit row, closes the menu where it stays open (the
  // model rows keep it) and takes the pointer away.
  testing::AssertionResult machineRow(const std::string& id, int downs) {
    const kovui::Theme dark = kovui::DarkTheme();
    const auto panel = [&](const picture& p) { return colourCount(p, 0, 24, p.w, p.h, rgb(dark.Panel)) > 2000; };
    const auto lit = [&](const picture& p) {
      for (int y = 24; y < p.h; ++y)
        for (int xx = 0; xx < p.w; ++xx)
          if (p.at(xx, y) == rgb(dark.SelFill)) return y;
      return -1;
    };
    if (auto r = x->mouseMove(id, 600, 4); !r) return r;
    if (auto r = x->mouseMove(id, 91, 10); !r) return r;
    if (auto r = x->waitShows(id, "the Machine menu with no row lit",
                              [&](const picture& p) { return panel(p) && lit(p) < 0; });
        !r)
      return r;
    int row = -1;
    for (int i = 0; i < downs; i++) {
      if (auto r = x->key(id, "Down"); !r) return r;
      const int from = row;
      if (auto r = x->waitShows(id, "Down number " + std::to_string(i + 1) + " to light a lower row",
                                [&](const picture& p) { return (row = lit(p)) > from; });
          !r)
        return r;
    }
    if (auto r = x->click(id, 150, row + 8); !r) return r;
    if (auto r = x->key(id, "Escape"); !r) return r;
    return x->mouseMove(id, 320, 300);
  }

  static std::array<u8, 3> rgb(kovui::Colour c) { return {c.R, c.G, c.B}; }

  std::string write(const std::string& name, const std::vector<u8>& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

  static std::unique_ptr<XServer> x;
  fs::path dir;
  std::vector<pid_t> spawned;
};
std::unique_ptr<XServer> ModelsWindow::x;

// The line a Spanish model running its counterpart's ROMs says.
std::string standIn(const std::string& model, const std::string& by, const std::string& file) {
  return "The " + model + " runs the ROMs of the " + by + ": its own could not be loaded (" + file +
         ": not found on disk at rom/" + file + ", and not in the embedded set)";
}

// A Spanish model without its ROMs runs, on every path that starts one, with
// its counterpart's ROMs and a line saying so: from the command line, picked
// in the Machine menu while a machine runs and while it is stopped, and added
// from the dock. Each time the machine's own start screen shows.
TEST_F(ModelsWindow, ASpanishModelRunsItsCounterpartsROMsOnEveryPath) {
  if (BuiltInROM("rom/48-spanish.rom") || BuiltInROM("rom/128-spanish-0.rom"))
    GTEST_SKIP() << "Spanish ROMs are built in";
  Launched r = start({"-model=spanish48k"});
  const std::string es48 = standIn("Spanish 48K", "48K", "48-spanish.rom");
  ASSERT_TRUE(r.says(es48 + "\n"));
  ASSERT_TRUE(r.says("Tarvo Started - spanish48k mode\n"));
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));

  // Running: Reset, Pause, Stop, then the models' rows down to In Spanish's
  // ZX Spectrum 128k (the eleventh row that lights).
  ASSERT_TRUE(machineRow(id, 11));
  ASSERT_TRUE(
      r.says("Switched to Spanish 128K\nSpanish 128K runs the ROMs of the 128K (Sinclair): its own could not "
             "be loaded (128-spanish-0.rom: not found on disk at rom/128-spanish-0.rom, and not in the "
             "embedded set)\n"));
  ASSERT_TRUE(x->waitShows(id, "the 128K's start menu", menu128));

  // Machine > Stop (the third row), then, stopped: Play and the models' rows
  // down to In Spanish's ZX Spectrum 48k (the eighth).
  ASSERT_TRUE(machineRow(id, 3));
  ASSERT_TRUE(r.says("Machines: closed a 128K ES (none running)\n"));
  ASSERT_TRUE(machineRow(id, 8));
  ASSERT_TRUE(r.says("Machines: started a 48K ES (1 running)\n"));
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen again", copyright48));
  EXPECT_NE(r.out().find("Switched to Spanish 48K\nSpanish 48K runs the ROMs of the 48K: "), std::string::npos)
      << r.out();

  // The dock's add tile: a second machine of the front's model. Each key
  // once the dock shows what the last one did: the caption of the chosen
  // tile lit, first the machine's, then the add tile's on its right.
  const kovui::Theme dark = kovui::DarkTheme();
  const auto litCaption = [&](const picture& p, int x0) {
    return colourCount(p, x0, p.h - 40, p.w, p.h, rgb(dark.SelFill)) > 50;
  };
  ASSERT_TRUE(x->key(id, "alt+m"));
  ASSERT_TRUE(x->waitShows(id, "the dock", [&](const picture& p) { return litCaption(p, 0); }));
  ASSERT_TRUE(x->key(id, "Right"));
  ASSERT_TRUE(x->waitShows(id, "the add tile chosen", [&](const picture& p) { return litCaption(p, p.w / 2 + 10); }));
  ASSERT_TRUE(x->key(id, "Return"));
  ASSERT_TRUE(r.says("Machines: added a 48K ES (2 running)\n"));
  ASSERT_TRUE(x->key(id, "Escape"));
  ASSERT_TRUE(x->waitShows(id, "a 48K's start screen", copyright48));
  const std::string out = r.out();
  std::size_t lines = 0;
  for (std::size_t at = out.find("Spanish 48K runs the ROMs of the 48K: "); at != std::string::npos;
       at = out.find("Spanish 48K runs the ROMs of the 48K: ", at + 1))
    lines++;
  EXPECT_EQ(lines, 3u) << "the command line, the stopped pick and the dock each say it\n" << out;
  EXPECT_EQ(out.find("keeping the previous model running"), std::string::npos) << out;
  end(r);
}

// A 128K snapshot: bank 5's attributes bright green paper, interrupts off and
// the processor in "jr $" at 0x8000.
std::vector<u8> greenSnapshot128() {
  snapshot::MachineState st;
  st.Model = snapshot::Model128K;
  st.CPU.SP = 0xFF00;
  st.CPU.PC = 0x8000;
  st.CPU.IM = 1;
  auto& bank5 = st.Memory.RAM[5];
  std::fill(bank5.begin() + 0x1800, bank5.begin() + 0x1B00, u8(0x60));
  st.Memory.RAM[2][0] = 0x18, st.Memory.RAM[2][1] = 0xFE;  // 0x8000: jr $
  st.Paging.Port7FFD = 0x10;
  st.IO.Border = 4;
  return snapshot::EncodeZ80v3(st);
}

// A snapshot the TS2068 cannot take is refused with the reason, on every
// format and on the paths that load into the TS2068 itself: the command line
// and an action script. The TS2068 then starts as it would without it.
TEST_F(ModelsWindow, ATS2068RefusesASnapshotOfAnotherClass) {
  const std::string z80 = write("game128.z80", greenSnapshot128());
  std::vector<u8> sna(27 + 49152, 0);
  const std::string sna48 = write("game48.sna", sna);
  const std::string tvs =
      write("game128.tvs", resetMachineSnapshot("128k", (fs::path(TARVO_SHARED_DIR) / "roms").string()));
  // An SZX file of a +2A (machine 4) with its registers and no memory.
  std::vector<u8> szx{'Z', 'X', 'S', 'T', 1, 4, 4, 0, 'Z', '8', '0', 'R', 37, 0, 0, 0};
  szx.resize(szx.size() + 37, 0);
  szx.insert(szx.end(), {'S', 'P', 'C', 'R', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string plus2a = write("plus2a.szx", szx);
  std::ofstream(dir / "load.kov") << "10 snapshot " << z80 << "\n";
  const std::string refused = "the snapshot is of a ";
  struct Case {
    std::vector<std::string> args;
    std::string line;
    bool onErr = false;
  };
  const Case cases[] = {
      {{"-snapshot", z80},
       "Error loading snapshot " + z80 + ": " + refused +
           "128K and this machine is a TS2068: start the run with -model=128k\n"},
      {{"-snapshot", sna48},
       "Error loading snapshot " + sna48 + ": " + refused +
           "48K and this machine is a TS2068: start the run with -model=48k\n"},
      {{"-snapshot", tvs},
       "Error loading snapshot " + tvs + ": " + refused +
           "128K and this machine is a TS2068: start the run with -model=128k\n"},
      {{"-snapshot", plus2a},
       "Error loading snapshot " + plus2a + ": " + refused +
           "+3 and this machine is a TS2068: start the run with -model=plus2a\n"},
      {{"-script", (dir / "load.kov").string()},
       "script warning: line 1: snapshot: " + refused +
           "128K and this machine is a TS2068: start the run with -model=128k\n",
       true},
  };
  std::vector<Launched> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<std::string> args{"-model=ts2068"};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    runs.push_back(start(args, "case" + std::to_string(i)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::PrintToString(cases[i].args));
    const Launched& r = runs[i];
    EXPECT_TRUE(r.says(cases[i].line, cases[i].onErr));
    EXPECT_TRUE(r.says("Tarvo Started - ts2068 mode\n"));
    // No "Loaded <format> snapshot: " line (the refusal's note, echoed from
    // the NOTICES window, says "could not be loaded as a snapshot: ").
    EXPECT_FALSE(std::regex_search(r.out(), std::regex("Loaded \\S+ snapshot: "))) << "a snapshot said it loaded:\n"
                                                                                   << r.out();
    end(r);
  }

  // Dropped on the TS2068's window (as File > Open... and the snapshot
  // windows open it too), the 128K snapshot gets a 128K of its own, in
  // front, which shows it; the TS2068 runs on beside it.
  Launched r = start({"-model=ts2068"}, "drop");
  ASSERT_TRUE(r.says("Tarvo Started - ts2068 mode\n"));
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the TS2068's start screen", mostlyWhite));
  const XDisplay::place at = x->placeOf(id);
  EXPECT_EQ(
      dropFiles(x->name(), std::strtoul(id.c_str(), nullptr, 10), {z80}, at.x + at.w / 2, at.y + at.h / 2, kWaitLimit),
      "");
  EXPECT_TRUE(r.says("Machines: added a 128K (2 running)\n"));
  EXPECT_TRUE(r.says("Loaded Z80 snapshot: " + z80 + "\n"));
  EXPECT_TRUE(x->waitShows(id, "the snapshot's green paper",
                           [](const picture& p) { return count(tones(p, 0, p.h), tone::green) > p.w * p.h / 3; }));
  end(r);
}

// The TS2068's quick save (F9) comes back with F10 as a TS2068, named so,
// showing what the TS2068 showed when it was saved.
TEST_F(ModelsWindow, ATS2068sQuickSaveComesBackAsATS2068) {
  Launched r = start({"-model=ts2068"});
  ASSERT_TRUE(r.says("Tarvo Started - ts2068 mode\n"));
  const std::string id = windowOf(r);
  ASSERT_FALSE(id.empty());
  std::optional<picture> fresh, typed;
  ASSERT_TRUE(x->waitShows(id, "the TS2068's start screen", mostlyWhite, &fresh));
  // P at the K cursor: the keyword PRINT on the bottom row, where the
  // start screen has its copyright line.
  const auto bottomRow = [](const picture& p) {
    const int s = p.w / 320;
    std::vector<u8> out;
    for (int y = (32 + 23 * 8) * s; y < (32 + 24 * 8) * s; y++)
      for (int xx = 32 * s; xx < (32 + 5 * 8) * s; xx++) {
        const auto c = p.at(xx, y);
        out.insert(out.end(), c.begin(), c.end());
      }
    return out;
  };
  ASSERT_TRUE(x->key(id, "p"));
  // The keyword in ink, and the same in two pictures one after the other:
  // the row is no longer being cleared or drawn.
  std::optional<picture> previous;
  const auto settled = [&](const picture& p) {
    const std::vector<u8> row = bottomRow(p);
    const bool inked = std::ranges::any_of(row, [](u8 v) { return v < 64; });
    const bool same = previous && bottomRow(*previous) == row;
    previous = p;
    return inked && same && row != bottomRow(*fresh);
  };
  ASSERT_TRUE(x->waitShows(id, "PRINT on the bottom row", settled, &typed));
  ASSERT_TRUE(x->key(id, "F9"));
  ASSERT_TRUE(r.says("Snapshot saved: snapshots/quicksave.tvs "));
  ASSERT_TRUE(x->key(id, "F10"));
  ASSERT_TRUE(r.says("Machines: added a TS2068 (2 running)\n"));
  EXPECT_EQ(r.out().find("added a 48K"), std::string::npos) << r.out();
  EXPECT_TRUE(x->waitShows(id, "the saved bottom row in the new machine",
                           [&](const picture& p) { return bottomRow(p) == bottomRow(*typed); }));
  end(r);
}

}  // namespace
}  // namespace tarvo::e2e
