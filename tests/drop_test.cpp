// Files dropped on the running program's window, through the X display that
// xvfb-run gives the test (ctest runs these under `xvfb-run -a`).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/temp_dir_testing.hpp"
#include "base/types.hpp"
#include "tests/picture.hpp"
#include "tests/xdnd.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

void writeBytes(const fs::path& path, const std::vector<u8>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 48K SNA snapshot: a red border, every attribute bright red paper and no
// ink, interrupts off and the processor in "jr $" at 0x8000 (the SNA's PC is
// on its stack).
std::vector<u8> redSnapshot() {
  std::vector<u8> sna(27 + 49152, 0);
  sna[25] = 1;                     // IM 1
  sna[23] = 0x00, sna[24] = 0xFF;  // SP 0xFF00
  sna[26] = 2;                     // border red
  auto ram = [&](u16 addr) -> u8& { return sna[27 + (addr - 0x4000)]; };
  for (u16 a = 0x5800; a < 0x5B00; a++) ram(a) = 0x50;
  ram(0x8000) = 0x18, ram(0x8001) = 0xFE;  // jr $
  ram(0xFF00) = 0x00, ram(0xFF01) = 0x80;  // PC 0x8000
  return sna;
}

// A screen file whose attributes are all bright cyan paper.
std::vector<u8> cyanScreen() {
  std::vector<u8> scr(6912, 0);
  std::fill(scr.begin() + 6144, scr.end(), u8(0x68));
  return scr;
}

// The share of the picture's pixels of tone t.
double share(const picture& p, tone t) { return double(count(tones(p, 0, p.h), t)) / (double(p.w) * p.h); }

// A snapshot and then a screen dropped on the running 48K: each is loaded
// into the machine and shows from the next frames. A .sna of no snapshot's
// size is refused for it.
TEST(Drop, ASnapshotAndAScreenDroppedOnTheWindowLoad) {
  const char* env = std::getenv("DISPLAY");
  if (!env || !*env) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  const std::string display = env;
  test::TempDir dir("drop");
  const fs::path root = dir.Path();
  std::ofstream(root / "settings.json") << "{\n  \"version\": 1,\n  \"theme\": \"Spectrum\",\n  \"font\": \"Spleen\",\n"
                                           "  \"fontZoom\": 3,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
  writeBytes(root / "red.sna", redSnapshot());
  writeBytes(root / "cyan screen.scr", cyanScreen());
  writeBytes(root / "big.sna", std::vector<u8>(131130, 0));  // no snapshot's size

  const auto runEnv =
      environmentWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "ASAN_OPTIONS"},
                         {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  const std::string outPath = (root / "run.out").string(), errPath = (root / "run.err").string();
  const pid_t pid = spawnWith(TARVO_EXE, {"-settings=" + (root / "settings.json").string(), "-noaudio", "-model=48k"},
                              runEnv, outPath, errPath);
  ASSERT_GT(pid, 0);
  const auto out = [&] { return slurp(outPath); };
  ASSERT_TRUE(waitFor("the start line", [&] { return out().find("Tarvo Started") != std::string::npos; }))
      << out() << slurp(errPath);
  const XDisplay x(display);
  const std::string id = x.windowOf(pid);
  ASSERT_FALSE(id.empty()) << "the program's window did not show: " << x.windowFault();
  std::optional<picture> last;
  // Drawn: the frame loop runs, and takes the drops.
  ASSERT_TRUE(x.waitShows(id, "the 48K's start screen", copyright48));

  // The drop lands in the middle of the window.
  const XDisplay::place at = x.placeOf(id);
  const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);

  struct Case {
    std::string file, line;
    tone shows;
    double atLeast;  // share of the window in that tone
  };
  const Case cases[] = {
      // Red all over but for the toast that says so.
      {"red.sna", "Loaded SNA snapshot: " + (root / "red.sna").string() + "\n", tone::red, 0.8},
      // The border stays red; the paper turns cyan.
      {"cyan screen.scr", "Loaded screen: " + (root / "cyan screen.scr").string() + "\n", tone::cyan, 0.35},
      // Refused for its size, before any machine is made for it: the
      // picture stays.
      {"big.sna",
       "Error loading snapshot " + (root / "big.sna").string() +
           ": decode .sna: .sna size 131130 is not a 128K snapshot (want 131103)\n",
       tone::cyan, 0.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(dropFiles(display, window, {(root / c.file).string()}, at.x + at.w / 2, at.y + at.h / 2, kWaitLimit), "");
    EXPECT_TRUE(waitFor("the line " + c.line, [&] { return out().find(c.line) != std::string::npos; })) << out();
    EXPECT_TRUE(x.waitShows(
        id, "the dropped file in the window", [&](const picture& p) { return share(p, c.shows) >= c.atLeast; }, &last))
        << (last ? share(*last, c.shows) : -1.0);
  }
  {
    // No machine was made for the refused file.
    const std::string text = out();
    const auto screen = text.find("Loaded screen: "), refused = text.find(root / "big.sna");
    ASSERT_LT(screen, refused);
    EXPECT_EQ(text.substr(screen, refused - screen).find("Machines: added"), std::string::npos) << text;
  }
  if (last) {
    // TARVO_KEEP_SHOTS names a folder that keeps the last picture for a look.
    if (const char* keep = std::getenv("TARVO_KEEP_SHOTS")) {
      std::ofstream f(fs::path(keep) / "drop.ppm", std::ios::binary);
      f << "P6\n" << last->w << " " << last->h << "\n255\n";
      f.write(reinterpret_cast<const char*>(last->rgb.data()), std::streamsize(last->rgb.size()));
    }
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 60s), 0) << slurp(errPath);
}

}  // namespace
}  // namespace tarvo::e2e
