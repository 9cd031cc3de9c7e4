// The menu bar's recent lists in the program's window on a virtual X display:
// Storage > Recent Disks chosen with the pointer, its rows read back from the
// window's pictures in the menu face, the disk each row loads read from the
// program's lines. Beside them, the settings file that keeps the lists:
// names that are not UTF-8, and the notes of a file that cannot be used.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/dsk.hpp"
#include "base/types.hpp"
#include "kovui/theme.hpp"
#include "pkg/fonts/fonts.hpp"
#include "pkg/settingsconfig/settings.hpp"
#include "pkg/tap/tap.hpp"
#include "tests/picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "plus3-0.rom"); }

std::array<u8, 3> rgb(kovui::Colour c) { return {c.R, c.G, c.B}; }

// Where text drawn in a bitmap face at a whole scale lies in a picture: its
// ink pixels exactly in the colour, every other pixel of its cells in
// another. The top-left corners of every place, top first.
std::vector<std::pair<int, int>> findText(const picture& p, const bdf::Font& face, std::string_view text, int scale,
                                          kovui::Colour colour) {
  std::vector<std::pair<int, int>> ink, paper;
  for (std::size_t i = 0; i < text.size(); i++) {
    const auto [img, found] = face.GlyphImage(u8(text[i]), {255, 255, 255, 255});
    for (int y = 0; y < img.Height; y++)
      for (int x = 0; x < img.Width; x++)
        for (int dy = 0; dy < scale; dy++)
          for (int dx = 0; dx < scale; dx++) {
            const std::pair at{(int(i) * face.CellWidth + x) * scale + dx, y * scale + dy};
            (found && img.At(x, y).A != 0 ? ink : paper).push_back(at);
          }
  }
  std::vector<std::pair<int, int>> places;
  const int w = int(text.size()) * face.CellWidth * scale, h = face.CellHeight * scale;
  if (ink.empty()) return places;
  const std::array<u8, 3> c = rgb(colour);
  for (int y = 0; y + h <= p.h; y++)
    for (int x = 0; x + w <= p.w; x++) {
      const auto is = [&](const std::pair<int, int>& o) { return p.at(x + o.first, y + o.second) == c; };
      if (std::ranges::all_of(ink, is) && std::ranges::none_of(paper, is)) places.emplace_back(x, y);
    }
  return places;
}

class RecentMenus : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "xvfb-run could not start a virtual display";
    if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in ../shared/roms";
    dir = x->dir() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    auto f = fonts::Load("Spleen");
    ASSERT_TRUE(f) << f.error().Message();
    face = std::move(*f);
  }
  void TearDown() override {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  [[nodiscard]] std::string out() const { return slurp((dir / "run.out").string()); }
  [[nodiscard]] testing::AssertionResult says(const std::string& text) const {
    auto r = waitFor("the line " + text, [&] { return out().find(text) != std::string::npos; });
    if (!r)
      r << "\n--- standard output ---\n" << out() << "\n--- standard error ---\n" << slurp((dir / "run.err").string());
    return r;
  }
  // The place of text in the window's picture in the Dark theme, at the
  // menus' scale (1) or the strip's (found among 1 to 3); none when it is
  // not shown.
  std::optional<std::pair<int, int>> where(const picture& p, std::string_view text, kovui::Colour c, int maxScale = 1) {
    for (int s = 1; s <= maxScale; s++)
      if (const auto at = findText(p, face, text, s, c); !at.empty()) {
        shownScale = s;
        return at.front();
      }
    return std::nullopt;
  }
  // The pointer on the middle of text once the window shows it.
  testing::AssertionResult pointAt(const std::string& id, std::string_view text, kovui::Colour c, int maxScale = 1) {
    std::optional<std::pair<int, int>> at;
    auto shown = x->waitShows(id, fmt::format("\"{}\" in the window", text),
                              [&](const picture& p) { return (at = where(p, text, c, maxScale)).has_value(); });
    if (!shown) return shown;
    return x->mouseMove(id, at->first + int(text.size()) * face.CellWidth * shownScale / 2,
                        at->second + face.CellHeight * shownScale / 2);
  }
  // Storage > Recent Disks, opened with the pointer.
  testing::AssertionResult openRecentDisks(const std::string& id) {
    if (auto a = pointAt(id, "Storage", th.SideText, 3); !a) return a;
    return pointAt(id, "Recent Disks", th.Text);
  }
  // Which of the names the submenu's rows show, top to bottom.
  std::vector<std::string> rows(const picture& p, const std::vector<std::string>& names) {
    std::vector<std::pair<int, std::string>> found;
    for (const std::string& n : names)
      for (const auto& [x0, y0] : findText(p, face, n, 1, th.Text)) found.emplace_back(y0, n);
    std::ranges::sort(found);
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }
  // Waits until the submenu's rows are want (among names).
  testing::AssertionResult rowsAre(const std::string& id, const std::vector<std::string>& names,
                                   const std::vector<std::string>& want, std::string_view what,
                                   std::chrono::milliseconds limit = 30s) {
    std::optional<picture> last;
    auto r = x->waitShows(
        id, what, [&](const picture& p) { return rows(p, names) == want; }, &last, limit);
    if (!r && last) r << "; the rows shown: " << fmt::format("{}", fmt::join(rows(*last, names), ", "));
    return r;
  }
  // A click on the row that shows name.
  testing::AssertionResult choose(const std::string& id, const std::string& name) {
    const std::optional<picture> p = x->shot(id);
    const auto at = p ? where(*p, name, th.Text) : std::nullopt;
    if (!at) return testing::AssertionFailure() << "no row shows " << name;
    return x->click(id, at->first + 2, at->second + face.CellHeight / 2);
  }

  static std::unique_ptr<XServer> x;
  fs::path dir;
  pid_t pid = -1;
  bdf::Font face;
  int shownScale = 1;
  const kovui::Theme th = kovui::DarkTheme();
};
std::unique_ptr<XServer> RecentMenus::x;
// The settings file's part in the same window: what it keeps and what it says.
using SettingsWindow = RecentMenus;

// Seventeen recent disks on a +3. A row chosen in Storage > Recent Disks
// loads the disk it names and goes first in the list, and the rows shown
// next follow the list: the row that reads d01.dsk loads d01.dsk. A disk
// deleted while the submenu shows leaves it within a couple of seconds (the
// count of the rest too), and the row below it then loads the disk it names.
TEST_F(RecentMenus, EveryRecentDiskRowLoadsTheDiskItNames) {
  std::vector<std::string> paths, names;
  const Disk blank = test::plus3Disk();
  for (int i = 1; i <= 17; i++) {
    names.push_back(fmt::format("d{:02}.dsk", i));
    paths.push_back((dir / names.back()).string());
    ASSERT_TRUE(blank.SaveDSK(paths.back()));
  }
  const std::vector<std::string> more = {"2 more: Manage Disks...", "1 more: Manage Disks..."};
  std::vector<std::string> shown = names;
  shown.insert(shown.end(), more.begin(), more.end());
  std::ofstream(dir / "settings.json")
      << "{\"version\": 1, \"theme\": \"Dark\", \"font\": \"Spleen\", \"fontZoom\": 1, \"displayScale\": 2, "
      << "\"fixedMenuBar\": true, \"recentFiles\": [\"" << fmt::format("{}", fmt::join(paths, "\", \"")) << "\"]}\n";
  auto env = x->env();
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  pid = spawnWith(TARVO_EXE, {"-settings=" + (dir / "settings.json").string(), "-noaudio", "-model=plus3"}, env,
                  (dir / "run.out").string(), (dir / "run.err").string());
  ASSERT_TRUE(says("Tarvo Started"));
  const std::string id = x->windowOf(pid);
  ASSERT_FALSE(id.empty()) << x->windowFault();

  // The list as it was saved: d01 to d15, then the two beyond.
  const auto order = [&](std::vector<int> numbers, const std::string& tail) {
    std::vector<std::string> want;
    for (int n : numbers) want.push_back(names[std::size_t(n - 1)]);
    want.push_back(tail);
    return want;
  };
  ASSERT_TRUE(openRecentDisks(id));
  ASSERT_TRUE(rowsAre(id, shown, order({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, more[0]),
                      "the recent disks as saved"));
  ASSERT_TRUE(choose(id, "d03.dsk"));
  ASSERT_TRUE(says("Loaded DSK: " + paths[2] + " ("));

  ASSERT_TRUE(openRecentDisks(id));
  ASSERT_TRUE(rowsAre(id, shown, order({3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, more[0]), "d03.dsk first"));
  ASSERT_TRUE(choose(id, "d01.dsk"));
  ASSERT_TRUE(says("Loaded DSK: " + paths[0] + " ("));

  ASSERT_TRUE(openRecentDisks(id));
  ASSERT_TRUE(rowsAre(id, shown, order({1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, more[0]), "d01.dsk first"));
  fs::remove(paths[0]);
  // The submenu looks for its files every two seconds.
  ASSERT_TRUE(rowsAre(id, shown, order({3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, more[1]),
                      "the rows without the deleted d01.dsk", 15s));
  ASSERT_TRUE(choose(id, "d02.dsk"));
  ASSERT_TRUE(says("Loaded DSK: " + paths[1] + " ("));
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 60s), 0);
  pid = -1;
}

// File names that are not UTF-8, as names from old archives are: a tape
// given at start, then a tape and a snapshot opened with File > Open (the
// name completed with Tab, as the bytes cannot be typed), each go into the
// recent lists, and a zoom chosen after them is saved with them all:
// settings.json reads back to the files' own bytes. Tape > Recent Tapes'
// row of the tape given at start opens that file again.
TEST_F(SettingsWindow, NamesThatAreNotUTF8AreSavedAndOpenAgain) {
  const fs::path startTape = dir / "g\xff.tap", menuTape = dir / "m\xfd.tap", menuSnap = dir / "n\xfc.sna";
  // 10 STOP
  const std::vector<u8> program{0x00, 0x0A, 0x02, 0x00, 0xE2, 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("prog", program, 10);
  for (const fs::path& p : {startTape, menuTape})
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  // A 48K SNA whose PC, popped from 0x8000, is 0: the machine starts again.
  std::string sna(27 + 49152, '\0');
  sna[23] = 0x00, sna[24] = char(0x80);
  std::ofstream(menuSnap, std::ios::binary) << sna;
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << "{\"version\": 1, \"theme\": \"Dark\", \"font\": \"Spleen\", \"fontZoom\": 1, "
                          << "\"displayScale\": 2, \"fixedMenuBar\": true}\n";
  auto env = x->env();
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  pid =
      spawnWith(TARVO_EXE, {"-settings=" + settings.string(), "-noaudio", "-model=48k", "-tape=" + startTape.string()},
                env, (dir / "run.out").string(), (dir / "run.err").string());
  ASSERT_TRUE(says("Tarvo Started"));
  const std::string id = x->windowOf(pid);
  ASSERT_FALSE(id.empty()) << x->windowFault();
  const auto saved = [&] {
    return settingsconfig::Load(settings.string(), settingsconfig::DefaultDocument, {"Dark", "Light", "Spectrum"},
                                {"Spleen"});
  };
  ASSERT_TRUE(waitFor("the tape given at start in settings.json", [&] {
    auto s = saved();
    return s && s->Settings.RecentTapes == std::vector<std::string>{startTape.string()};
  })) << slurp(settings.string());
  EXPECT_NE(slurp(settings.string()).find("g\\u0000ff.tap"), std::string::npos);

  // File > Open..., the folder and the name's first letter, Tab and Return.
  const auto open = [&](const fs::path& file, const std::string& said) {
    if (auto a = pointAt(id, "File", th.SideText, 3); !a) return a;
    std::optional<std::pair<int, int>> at;
    if (auto a = x->waitShows(id, "the File menu's Open...",
                              [&](const picture& p) { return (at = where(p, "Open...", th.Text)).has_value(); });
        !a)
      return a;
    if (auto a = x->click(id, at->first + 2, at->second + face.CellHeight / 2); !a) return a;
    // The menu closes as the chooser opens, in the same frame.
    if (auto a = x->waitShows(id, "the menu closed", [&](const picture& q) { return !where(q, "Open...", th.Text); });
        !a)
      return a;
    if (auto a = x->type(id, (dir / file.filename().string().substr(0, 1)).string()); !a) return a;
    if (auto a = x->key(id, "Tab"); !a) return a;
    if (auto a = x->key(id, "Return"); !a) return a;
    return says(said + file.string());
  };
  ASSERT_TRUE(open(menuTape, "Loaded tape: "));
  ASSERT_TRUE(open(menuSnap, "Loaded SNA snapshot: "));

  // A zoom changed after them (View > X 1) is saved with them all.
  ASSERT_TRUE(pointAt(id, "View", th.SideText, 3));
  std::optional<std::pair<int, int>> one;
  ASSERT_TRUE(x->waitShows(id, "the View menu's X 1",
                           [&](const picture& p) { return (one = where(p, "X 1", th.Text)).has_value(); }));
  ASSERT_TRUE(x->click(id, one->first + 2, one->second + face.CellHeight / 2));
  ASSERT_TRUE(waitFor("zoom 1 in settings.json",
                      [&] {
                        auto s = saved();
                        return s && s->Settings.DisplayScale == 1;
                      }))
      << slurp(settings.string()) << out();
  // The setting is saved as it is chosen and the window shrinks over a few
  // frames, its menus placed anew at each size: they are read once it is
  // the 48K's 320 pixels wide.
  ASSERT_TRUE(x->waitShows(id, "the window at zoom 1", [](const picture& p) { return p.w == 320; }));
  const auto back = saved();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->FromDisk);
  EXPECT_EQ(back->Warning, "");
  EXPECT_EQ(back->Settings.RecentTapes, (std::vector<std::string>{menuTape.string(), startTape.string()}));
  EXPECT_EQ(back->Settings.RecentSnapshots, std::vector<std::string>{menuSnap.string()});
  EXPECT_EQ(back->Settings.RecentFiles, (std::vector<std::string>{menuSnap.string(), menuTape.string()}));
  EXPECT_EQ(out().find("could not save"), std::string::npos) << out();

  // Tape > Recent Tapes: the second row (the tape given at start) loads it again.
  ASSERT_TRUE(pointAt(id, "Tape", th.SideText, 3));
  ASSERT_TRUE(pointAt(id, "Recent Tapes", th.Text));
  std::vector<std::pair<int, int>> rowsAt;
  ASSERT_TRUE(x->waitShows(id, "two recent tapes", [&](const picture& p) {
    rowsAt = findText(p, face, ".tap", 1, th.Text);
    return rowsAt.size() == 2;
  }));
  const std::size_t before = out().size();
  ASSERT_TRUE(x->click(id, rowsAt[1].first, rowsAt[1].second + face.CellHeight / 2));
  ASSERT_TRUE(waitFor("the tape loaded again", [&] {
    return out().find("Loaded tape: " + startTape.string(), before) != std::string::npos;
  })) << out();
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 60s), 0);
  pid = -1;
}

// A settings.json that cannot be used: standard output and the window's
// notes say so, the file set aside byte for byte, and each of its problems
// is a row of its own in the notes' window, one under the other in words a
// user reads, after the sentence that says what was done.
TEST_F(SettingsWindow, TheProblemsOfAnUnusableFileAreOneARowInTheWindow) {
  const fs::path settings = dir / "settings.json";
  const std::string bad = R"({"escape": "ESC", "fontZoom": "big", "theme": 2.5, "fileDialog": {"sort": "colour"}})"
                          "\n";
  std::ofstream(settings) << bad;
  auto env = x->env();
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  // Run in the folder of its settings file, as a user runs it.
  pid = spawnWith(TARVO_EXE, {"-noaudio", "-model=48k"}, env, (dir / "run.out").string(), (dir / "run.err").string(),
                  dir.string());
  const std::vector<std::string> problems = {
      "escape: must be one of: off, close, query, on", "fileDialog.sort: must be one of: name, size, date, type",
      "fontZoom: expected number, got a string", "theme: expected string, got a number"};
  std::string said =
      "Warning: settings.json is not usable: using the built-in default, and recreated the file; the old one is "
      "settings.json.bad\n";
  for (const std::string& p : problems) said += "  " + p + "\n";
  ASSERT_TRUE(says(said));
  EXPECT_EQ(slurp(settings.string() + ".bad"), bad);
  const std::string id = x->windowOf(pid);
  ASSERT_FALSE(id.empty()) << x->windowFault();

  // The rows of the notes' window in the default theme: each problem whole,
  // at one left edge, each one row below the one before.
  const kovui::Theme spectrum = kovui::SpectrumTheme();
  std::vector<std::pair<int, int>> at;
  std::optional<picture> last;
  const auto rowsShown = [&](const picture& p) {
    for (int scale = 1; scale <= 2; scale++) {
      at.clear();
      for (const std::string& line : problems) {
        const auto found = findText(p, face, line, scale, spectrum.DimText);
        if (found.size() != 1) break;
        at.push_back(found.front());
      }
      if (at.size() == problems.size()) {
        shownScale = scale;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(x->waitShows(id, "each problem on a row of the notes' window", rowsShown, &last));
  for (std::size_t i = 1; i < at.size(); i++) {
    EXPECT_EQ(at[i].first, at[0].first) << problems[i];
    EXPECT_EQ(at[i].second - at[i - 1].second, face.CellHeight * shownScale) << problems[i];
  }
  // The sentence that says what was done ends its own row, above them.
  const auto end = findText(*last, face, "settings.json.bad", shownScale, spectrum.Text);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(at[0].second - end.front().second, face.CellHeight * shownScale);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 60s), 0);
  pid = -1;
}

}  // namespace
}  // namespace tarvo::e2e
