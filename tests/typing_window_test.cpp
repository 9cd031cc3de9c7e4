// Keys as people type them, into the real window on a virtual X display:
// lines of mixed case and punctuation with ENTER, typed at the pace of a
// typing tool and of a person into the BASIC editor of every model, read back
// from the machine's screen; a key held when the dock or a menu takes the
// keyboard, let go there; keys struck just before a pause or the dock, or
// before a reset; the key that closes a dialog; and a program given on the
// command line that reads the keyboard, its log read back from a snapshot.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "app/disk/fdc.hpp"
#include "app/input/keyboard_logger_testing.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/snapshot/own.hpp"
#include "app/typing/typing_testing.hpp"
#include "base/types.hpp"
#include "kovui/theme.hpp"
#include "pkg/tap/tap.hpp"
#include "tests/picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kROM48 = fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom";

std::vector<u8> rom48() {
  const std::string text = slurp(kROM48.string());
  return {text.begin(), text.end()};
}

struct Launched {
  pid_t pid = -1;
  std::string outPath, errPath;
  [[nodiscard]] std::string out() const { return slurp(outPath); }
  [[nodiscard]] std::string err() const { return slurp(errPath); }
};

class TypingWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!x->ready()) GTEST_SKIP() << "xvfb-run could not start a virtual display";
    if (!fs::exists(kROM48)) GTEST_SKIP() << "no ROM images in ../shared/roms";
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::ranges::replace(name, '/', '_');
    dir = x->dir() / name;
    fs::create_directories(dir);
    rom = rom48();
    ASSERT_EQ(rom.size(), 16384u);
    // The bar slides in at the top edge and the pointer stays away from it:
    // the window shows the machine alone, at twice its size.
    std::ofstream(dir / "settings.json")
        << "{\n  \"version\": 1,\n  \"theme\": \"Dark\",\n  \"font\": \"Spleen\",\n"
           "  \"fontZoom\": 2,\n  \"displayScale\": 2,\n  \"fixedMenuBar\": false\n}\n";
  }
  void TearDown() override {
    if (r.pid > 0 && waitpid(r.pid, nullptr, WNOHANG) == 0) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, nullptr, 0);
    }
  }

  // The program on the display with the model (and more options and
  // environment); its window once shown.
  std::string start(const std::string& model, const std::vector<std::string>& more = {},
                    const std::vector<std::string>& moreEnv = {}) {
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<std::string> args{"-settings=" + (dir / "settings.json").string(), "-noaudio", "-model=" + model};
    args.insert(args.end(), more.begin(), more.end());
    r = {-1, (dir / "run.out").string(), (dir / "run.err").string()};
    r.pid = spawnWith(TARVO_EXE, args, env, r.outPath, r.errPath, dir.string());
    std::string id = x->windowOf(r.pid);
    if (id.empty()) ADD_FAILURE() << x->windowFault() << "\n" << r.out() << r.err();
    return id;
  }
  void end() {
    kill(r.pid, SIGTERM);
    EXPECT_EQ(waitExit(r.pid, 60s), 0) << r.err();
  }

  // The screen's text, row by row.
  std::string screenText(const picture& p) const {
    std::string s;
    for (int row = 0; row < 24; row++) s += screenRow(p, rom, row, 32) + "\n";
    return s;
  }
  // The pixels of the character cell at column col of a row (the bottom
  // row, where the 48K-style editors' edit line is, unless another is given).
  static std::vector<std::array<u8, 3>> cell(const picture& p, int col, int row = 23) {
    const int scale = p.w / 320, x0 = (32 + col * 8) * scale, y0 = (32 + row * 8) * scale;
    std::vector<std::array<u8, 3>> out;
    for (int y = y0; y < y0 + 8 * scale; y++)
      for (int xx = x0; xx < x0 + 8 * scale; xx++) out.push_back(p.at(xx, y));
    return out;
  }
  // Waits until the model's BASIC editor waits for keys: the start screen,
  // or the start-up menu's choice (downs times Down, then ENTER) made and
  // the chosen BASIC up. keywords: the chosen editor types keywords by a
  // single key (48 BASIC).
  testing::AssertionResult toEditor(const std::string& id, int downs, bool keywords) {
    const auto bottomInked = [](const picture& p) {
      return count(tones(p, p.h * 3 / 4, p.h), tone::black) > 500 && mostlyWhite(p);
    };
    // The 48K's copyright line, which 48 BASIC shows once it waits for keys
    // (the 128K's menu has its own on the bottom row).
    const auto copyright1982 = [&](const picture& p) {
      return screenRow(p, rom, 23, 28).substr(1) == " 1982 Sinclair Research Ltd";
    };
    if (downs < 0) return x->waitShows(id, "the start screen", bottomInked);
    if (auto shown = x->waitShows(id, "the start-up menu", menu128); !shown) return shown;
    std::string keys = "--delay 100";
    for (int i = 0; i < downs; i++) keys += " Down";
    if (auto sent = x->key(id, keys + " Return"); !sent) return sent;
    if (keywords) return x->waitShows(id, "48 BASIC's start screen", copyright1982);
    return x->waitShows(id, "the editor's screen", [&](const picture& p) { return !menu128(p) && bottomInked(p); });
  }
  // Waits until the first rows list exactly these lines (the 48K-style
  // editors' > after the current line's number left out) and nothing else.
  testing::AssertionResult listed(const std::string& id, const std::vector<std::string>& want) {
    const auto shows = [&](const picture& p) {
      for (std::size_t i = 0; i < want.size(); i++) {
        std::string row = screenRow(p, rom, int(i), 32);
        if (const auto mark = row.find("> "); mark != std::string::npos && mark < 6) row.erase(mark, 1);
        if (row.substr(0, want[i].size()) != want[i] || row.find_first_not_of(' ', want[i].size()) != std::string::npos)
          return false;
      }
      return screenRow(p, rom, int(want.size()), 32) == std::string(32, ' ');
    };
    std::optional<picture> last;
    auto r = x->waitShows(id, "the lines listed", shows, &last);
    if (!r) r << "\n" << (last ? screenText(*last) : "no picture");
    return r;
  }
  // Strikes Shift and B down, lets Shift go, then B, in one xdotool run (as
  // a person's hand does: B is let go after Shift), however loaded the host.
  testing::AssertionResult humanShiftB(const std::string& id) {
    if (auto focused = x->focus(id); !focused) return focused;
    const std::string to = " --window " + id + " ";
    (void)x->run("xdotool keydown" + to + "shift b keyup" + to + "shift keyup" + to + "b");
    return testing::AssertionSuccess();
  }
  // How many times the program has printed line on its standard output.
  int printed(const std::string& line) const {
    const std::string out = r.out();
    int n = 0;
    for (std::size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1)) n++;
    return n;
  }

  // Waits until the cursor at column col has flashed `flashes` times: the
  // machine has run 16 frames for each.
  testing::AssertionResult flashes(const std::string& id, int col, int times) {
    for (int i = 0; i < times; i++) {
      const std::optional<picture> now = x->shot(id);
      if (!now) return testing::AssertionFailure() << "no picture of the window";
      const auto was = cell(*now, col);
      auto shown = x->waitShows(id, "the cursor at column " + std::to_string(col) + " to flash",
                                [&](const picture& p) { return cell(p, col) != was; });
      if (!shown) return shown;
    }
    return testing::AssertionSuccess();
  }

  // The bar's menus and windows in the dark theme: a menu's panel or a
  // dialog's, and the top of the menu's lit row (-1: none is lit).
  static bool panelShown(const picture& p, int x0, int x1) {
    const kovui::Theme dark = kovui::DarkTheme();
    int n = 0;
    for (int y = 24; y < p.h; ++y)
      for (int xx = x0; xx < x1; ++xx) n += p.at(xx, y) == std::array<u8, 3>{dark.Panel.R, dark.Panel.G, dark.Panel.B};
    return n > 2000;
  }
  static int litRow(const picture& p) {
    const kovui::Theme dark = kovui::DarkTheme();
    const std::array<u8, 3> lit{dark.SelFill.R, dark.SelFill.G, dark.SelFill.B};
    for (int y = 24; y < p.h; ++y) {
      int n = 0;
      for (int xx = 0; xx < p.w / 4; ++xx) n += p.at(xx, y) == lit;
      if (n > p.w / 8) return y;
    }
    return -1;
  }
  // Opens the File menu (the pointer at the top edge brings the bar, on
  // File's label opens the menu), moves the pointer off it, lights its row
  // `row` with Down and picks it with Return.
  testing::AssertionResult fileMenuRow(const std::string& id, int row) {
    for (const auto& [px, py] : {std::pair{600, 4}, std::pair{45, 10}})
      if (auto moved = x->mouseMove(id, px, py); !moved) return moved;
    const auto menu = [](const picture& p) { return panelShown(p, 0, p.w / 2); };
    if (auto shown = x->waitShows(id, "the File menu", menu); !shown) return shown;
    if (auto moved = x->mouseMove(id, 400, 300); !moved) return moved;
    int lit = -1;
    for (int i = 0; i <= row; i++) {
      if (auto sent = x->key(id, "Down"); !sent) return sent;
      const int from = lit;
      auto moved = x->waitShows(id, "Down to light a lower row",
                                [&](const picture& p) { return menu(p) && (lit = litRow(p)) > from; });
      if (!moved) return moved;
    }
    return x->key(id, "Return");
  }
  // The machine as its quick save (F9) keeps it, once the save is written;
  // null when none comes.
  std::unique_ptr<Tarvo> quickSaved(const std::string& id) {
    const fs::path saved = dir / "snapshots" / "quicksave.tvs";
    fs::remove(saved);
    if (!x->key(id, "F9") || !waitFor("the quick save", [&] { return fs::exists(saved); })) return nullptr;
    auto m = NewHeadlessMachine("48k", "");
    if (!m || !LoadSnapshot(**m, saved.string())) return nullptr;
    return std::move(*m);
  }

  static std::unique_ptr<XServer> x;
  fs::path dir;
  Launched r;
  std::vector<u8> rom;
};
std::unique_ptr<XServer> TypingWindow::x;

// xdotool's keys for a text, as a host keyboard types it: Shift for a
// capital and for the shifted punctuation, [ and ] for the brackets and
// Ctrl+B for the star, as the keyboard map has them, and ` for Ctrl+P (the
// SYMBOL SHIFT quote).
std::string keysOf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    std::string k;
    if (c >= 'A' && c <= 'Z') {
      k = std::string("shift+") + char(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      k = std::string(1, c);
    } else {
      switch (c) {
        case ' ': k = "space"; break;
        case '\n': k = "Return"; break;
        case '"': k = "shift+apostrophe"; break;
        case '`': k = "ctrl+p"; break;
        case ',': k = "comma"; break;
        case ';': k = "semicolon"; break;
        case ':': k = "shift+semicolon"; break;
        case '?': k = "shift+slash"; break;
        case '=': k = "equal"; break;
        case '+': k = "shift+equal"; break;
        case '<': k = "shift+comma"; break;
        case '(': k = "bracketleft"; break;
        case ')': k = "bracketright"; break;
        case '*': k = "ctrl+b"; break;
        default: ADD_FAILURE() << "no key for '" << c << "'";
      }
    }
    out += (out.empty() ? "" : " ") + k;
  }
  return out;
}

struct Editor {
  const char* name;
  const char* model;
  int downs;      // the start-up menu's choice; -1: the model has none
  bool keywords;  // a keyword by a single key at the K cursor
  int pace;       // ms from one key to the next
};

class TypedLines : public TypingWindow, public testing::WithParamInterface<Editor> {};

// Five lines typed one after another into the editor, each right after the
// ENTER of the one before: capitals and Shift punctuation, a quote by
// Ctrl+P, doubled letters and digits, the keyboard map's brackets and star,
// and last a person's Shift+B (the letter let go after Shift) straight after
// a burst. Each line shows in the listing whole.
TEST_P(TypedLines, ArriveWholeLineAfterLine) {
  const Editor& ed = GetParam();
  const std::string id = start(ed.model);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(toEditor(id, ed.downs, ed.keywords));
  const std::vector<std::string> lines =
      ed.keywords ? std::vector<std::string>{"10 p\"Hello, World\"\n", "20 eaabbcc112233\n", "30 lx=5: px;\"?`\n",
                                             "40 px<(1+2)*3\n", "50 exxyy"}
                  : std::vector<std::string>{"10 print \"Hello, World\"\n", "20 rem aabbcc112233\n",
                                             "30 let x=5: print x;\"?`\n", "40 print x<(1+2)*3\n", "50 rem xxyy"};
  const std::string delay = "--delay " + std::to_string(ed.pace) + " ";
  for (const std::string& line : lines) ASSERT_TRUE(x->key(id, delay + keysOf(line)));
  ASSERT_TRUE(humanShiftB(id));
  ASSERT_TRUE(x->key(id, "Return"));

  // Every model lists the lines alike; the 48K-style editors mark the
  // current line with a > after its number.
  EXPECT_TRUE(listed(id, {"  10 PRINT \"Hello, World\"", "  20 REM aabbcc112233", "  30 LET x=5: PRINT x;\"?\"",
                          "  40 PRINT x<(1+2)*3", "  50 REM xxyyB"}));
  end();
}

std::string editorName(const testing::TestParamInfo<Editor>& info) {
  std::string n;
  for (const char* c = info.param.name; *c; c++) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n + "_at_" + std::to_string(info.param.pace) + "ms";
}

constexpr Editor kEditors[] = {
    {"48K", "48k", -1, true, 30},
    {"48K", "48k", -1, true, 80},
    {"48K", "48k", -1, true, 150},
    {"128K 128 BASIC", "128k", 1, false, 30},
    {"128K 128 BASIC", "128k", 1, false, 80},
    {"128K 128 BASIC", "128k", 1, false, 150},
    {"128K 48 BASIC", "128k", 3, true, 30},
    {"128K 48 BASIC", "128k", 3, true, 80},
    {"128K 48 BASIC", "128k", 3, true, 150},
    {"plus2A", "plus2a", 1, false, 30},
    {"plus2A", "plus2a", 1, false, 80},
    {"plus2A", "plus2a", 1, false, 150},
    {"plus3", "plus3", 1, false, 30},
    {"plus3", "plus3", 1, false, 80},
    {"plus3", "plus3", 1, false, 150},
    {"TS2068", "ts2068", -1, true, 30},
    {"TS2068", "ts2068", -1, true, 80},
    {"TS2068", "ts2068", -1, true, 150},
};
INSTANTIATE_TEST_SUITE_P(Editors, TypedLines, testing::ValuesIn(kEditors), editorName);

// The editors of the models a user meets first: the 48K, the 128K's 128
// BASIC and the TS2068; row is where the edit line's cursor lies.
struct TimedEditor {
  const char* name;
  const char* model;
  int downs;
  bool keywords;
  int row;
};

class KeysInTheMachinesTime : public TypingWindow, public testing::WithParamInterface<TimedEditor> {};

// Keys count in the frames the machine runs, not in the host's time:
// - a pause (F2) of seconds: keys typed while paused never arrive, and the
//   keys typed after it come at once (before the cursor has flashed a few
//   times), not after as long as the pause lasted;
// - a reset (F1) struck while a line typed at a tool's pace waits for the
//   ROM: none of it reaches the new machine; the keys typed at once after
//   F1, while the ROM starts up and reads none (on the 128K, the start-up
//   menu's choice among them), wait for the ROM;
// - a host that runs the machine below real time (stopped and let run in
//   turns): lines typed at 150 ms a key arrive whole, and a B struck with
//   Shift and let go a moment later is not repeated.
TEST_P(KeysInTheMachinesTime, AfterAPauseAResetAndOnASlowHost) {
  const TimedEditor& ed = GetParam();
  const std::string id = start(ed.model);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(toEditor(id, ed.downs, ed.keywords));
  const auto line = [&](const std::string& number, const std::string& text) {
    return number + (ed.keywords ? " e" : " rem ") + text;
  };
  const std::string head = ed.keywords ? "10 REM " : "10 rem ";
  std::optional<picture> last;
  ASSERT_TRUE(x->key(id, "--delay 80 " + keysOf(line("10", ""))));
  ASSERT_TRUE(x->waitShows(
      id, "\"" + head + "\" in the edit line", [&](const picture& p) { return screenRow(p, rom, ed.row, 7) == head; },
      &last))
      << (last ? screenText(*last) : "no picture");

  // The pause.
  ASSERT_TRUE(x->key(id, "F2"));
  ASSERT_TRUE(waitFor("the program to say it paused", [&] { return printed("Paused") == 1; }));
  ASSERT_TRUE(x->key(id, "--delay 100 a b c"));
  const auto resume = std::chrono::steady_clock::now() + 3s;
  ASSERT_TRUE(waitFor("three seconds of the pause", [&] { return std::chrono::steady_clock::now() >= resume; }));
  ASSERT_TRUE(x->key(id, "F2"));
  ASSERT_TRUE(waitFor("the program to say it resumed", [&] { return printed("Resumed") == 1; }));
  std::optional<picture> before = x->shot(id);
  ASSERT_TRUE(before);
  ASSERT_TRUE(x->key(id, "--delay 100 d e f"));
  // The cursor's cell, where d goes, changes at each flash until d shows.
  int flashes = 0;
  auto was = cell(*before, 7, ed.row);
  ASSERT_TRUE(x->waitShows(
      id, "\"def\" after the pause",
      [&](const picture& p) {
        if (screenRow(p, rom, ed.row, 10) == head + "def") return true;
        if (auto now = cell(p, 7, ed.row); now != was && screenRow(p, rom, ed.row, 7) == head) {
          flashes++;
          was = now;
        }
        return false;
      },
      &last))
      << (last ? screenText(*last) : "no picture");
  EXPECT_LE(flashes, 3) << "the cursor's flashes before the first key after the pause showed";
  ASSERT_TRUE(x->key(id, "Return"));
  ASSERT_TRUE(listed(id, {"  10 REM def"}));

  // The reset, struck while the keys of a line typed at a tool's pace, its
  // ENTER among them, still wait for the ROM, which takes some two and a
  // half frames a key: they end with the machine they were struck on.
  const std::string menu = ed.downs < 0 ? "" : "Down Return ";
  ASSERT_TRUE(x->key(id, "--delay 10 " + keysOf(line("30", "bookkeeper committee") + "\n")));
  ASSERT_TRUE(x->key(id, "--delay 80 F1 " + menu + keysOf(line("20", "abc") + "\n")));
  ASSERT_TRUE(listed(id, {"  20 REM abc"}));

  // The slow host, as the shared tool makes one: 35 ms stopped, 15 ms run.
  const std::string slowdown = (fs::path(TARVO_SHARED_DIR) / "tools" / "slowdown.sh").string();
  ASSERT_TRUE(fs::exists(slowdown)) << slowdown;
  const pid_t slow = spawnWith("bash", {slowdown, std::to_string(r.pid)}, x->env(), (dir / "slow.out").string(),
                               (dir / "slow.err").string());
  ASSERT_GT(slow, 0);
  const bool typed = x->key(id, "--delay 150 " + keysOf(line("30", "abcdefghij") + "\n" + line("40", "abcdefghij") +
                                                        "\n" + line("50", "xxyy"))) &&
                     humanShiftB(id) && x->key(id, "Return");
  kill(slow, SIGTERM);
  waitExit(slow, 60s);
  kill(r.pid, SIGCONT);
  ASSERT_TRUE(typed);
  EXPECT_TRUE(listed(id, {"  20 REM abc", "  30 REM abcdefghij", "  40 REM abcdefghij", "  50 REM xxyyB"}));
  end();
}

constexpr TimedEditor kTimedEditors[] = {
    {"48K", "48k", -1, true, 23},
    {"128K 128 BASIC", "128k", 1, false, 0},
    {"TS2068", "ts2068", -1, true, 23},
};
INSTANTIATE_TEST_SUITE_P(Editors, KeysInTheMachinesTime, testing::ValuesIn(kTimedEditors),
                         [](const testing::TestParamInfo<TimedEditor>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; c++)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

// A Next without its boot files, as a user first meets it: the first-start
// window closed with Escape and +3 BASIC chosen from the +3's menu. At each
// of the Next's CPU speeds, set as a program sets it (register 0x07 through
// the register ports, by a typed OUT command: 3.5, 7, 14 and 28 MHz), two
// lines with doubled digits and letters are typed, one at a person's pace and
// one at a typing tool's; each is listed whole, as on the +3.
TEST_F(TypingWindow, TheNextTakesTypedLinesAtEachOfItsSpeeds) {
  const fs::path home = dir / "home", files = dir / "next-files";
  fs::create_directories(home);
  fs::create_directories(files);
  const std::string id = start("next", {"-next-files=" + files.string()},
                               {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(), "NEXT_FILES="});
  ASSERT_FALSE(id.empty());
  // The first-start window dims the machine's picture behind it.
  ASSERT_TRUE(x->waitShows(id, "the first-start window", [](const picture& p) {
    const auto [r, g, b] = p.at(0, 0);
    return r == g && g == b && r > 64 && r < 150;
  }));
  ASSERT_TRUE(x->key(id, "Escape"));
  ASSERT_TRUE(toEditor(id, 1, false));
  const int paces[] = {300, 150, 80, 60};
  std::vector<std::string> want;
  for (int speed = 0; speed < 4; speed++) {
    SCOPED_TRACE("register 0x07 given " + std::to_string(speed));
    const std::string n = std::to_string(10 + 20 * speed), n2 = std::to_string(20 + 20 * speed);
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf("out 9275,7: out 9531," + std::to_string(speed) + "\n")));
    ASSERT_TRUE(x->key(id, "--delay " + std::to_string(paces[speed]) + " " + keysOf(n + " print 1122\n")));
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(n2 + " rem aabb 11\n")));
    want.push_back(std::string(4 - n.size(), ' ') + n + " PRINT 1122");
    want.push_back(std::string(4 - n2.size(), ' ') + n2 + " REM aabb 11");
    ASSERT_TRUE(listed(id, want));
  }
  end();
}

// An action script types two lines into the 128K's 128 BASIC and the +3's
// +3 BASIC, each line's text and its ENTER falling due in one frame, so that
// the second line's first key comes straight after the first line's ENTER,
// and saves a snapshot. Read back from the snapshot, each machine has both
// lines stored whole.
TEST_F(TypingWindow, AScriptsLinesAreStoredWholeOnThe128KAndPlus3) {
  std::ofstream(dir / "type.kov") << "wait-boot\n10 key down\n10 key enter\n60 type 10 print 12345\n60 key enter\n"
                                     "60 type 20 rem hello world\n60 key enter\n100 snapshot-save typed.tvs\n"
                                     "101 quit\n";
  auto env = x->env();
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  struct Run {
    std::string model;
    fs::path here;
    pid_t pid = -1;
  };
  std::vector<Run> runs;
  for (const std::string model : {"128k", "plus3"}) {
    Run run{model, dir / model};
    fs::create_directories(run.here);
    run.pid = spawnWith(TARVO_EXE,
                        {"-settings=" + (dir / "settings.json").string(), "-noaudio", "-model=" + model,
                         "-script=" + (dir / "type.kov").string()},
                        env, (run.here / "run.out").string(), (run.here / "run.err").string(), run.here.string());
    runs.push_back(run);
  }
  std::vector<int> codes;
  for (const Run& run : runs) codes.push_back(waitExit(run.pid, 180s));
  for (std::size_t i = 0; i < runs.size(); i++) {
    const Run& run = runs[i];
    SCOPED_TRACE(run.model);
    const std::string out = slurp((run.here / "run.out").string());
    EXPECT_EQ(codes[i], 0) << out << slurp((run.here / "run.err").string());
    // A machine of the model with a drive, which the +3's snapshot holds.
    auto m = NewTarvo(kAudioBackendSilent);
    InstallDrive(*m);
    ASSERT_TRUE(loadModelROMs(*m, run.model, "").loaded);
    const auto loaded = LoadSnapshot(*m, (run.here / "typed.tvs").string());
    ASSERT_TRUE(loaded) << loaded.error().Message() << "\n" << out;
    EXPECT_EQ(test::ProgramText(*m), "10 PRINT12345\n20 REMhello world\n") << out;
  }
}

// Whether the dock shows: it lies over the middle of the bottom rows, dark
// where the 48K's paper is white.
bool dock(const picture& p) {
  int n = 0;
  for (int y = p.h * 3 / 4; y < p.h; ++y)
    for (int xx = p.w * 3 / 8; xx < p.w * 3 / 4; xx++) n += toneOf(p.at(xx, y)) != tone::white;
  return n > (p.h / 4) * (p.w * 3 / 8) / 2;
}

// A key held when the dock (Alt+M) or the File menu takes the keyboard and
// let go there goes up on the machine too: the ROM's repeat types no more
// of it while the dock or the menu stays open, nor after.
TEST_F(TypingWindow, AKeyLetGoUnderTheDockOrAMenuGoesUp) {
  const kovui::Theme dark = kovui::DarkTheme();
  const auto panel = [&](const picture& p) {
    int n = 0;
    for (int y = 24; y < p.h; ++y)
      for (int xx = 0; xx < p.w; ++xx)
        if (p.at(xx, y) == std::array<u8, 3>{dark.Panel.R, dark.Panel.G, dark.Panel.B}) n++;
    return n > 2000;
  };
  const std::string id = start("48k");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  const std::string typed = "10 REM q";
  for (const std::string way : {"dock", "menu"}) {
    SCOPED_TRACE("under the " + way);
    ASSERT_TRUE(x->key(id, "--delay 80 " + keysOf("10 e")));
    ASSERT_TRUE(x->keyDown(id, "q"));
    std::optional<picture> last;
    ASSERT_TRUE(x->waitShows(
        id, "\"10 REM q\" on the bottom row", [&](const picture& p) { return screenRow(p, rom, 23, 8) == typed; },
        &last))
        << (last ? screenText(*last) : "no picture");
    if (way == "dock") {
      ASSERT_TRUE(x->key(id, "alt+m"));
      ASSERT_TRUE(x->waitShows(id, "the dock", dock));
    } else {
      // The pointer at the top edge brings the bar, on File's label opens
      // its menu.
      ASSERT_TRUE(x->mouseMove(id, 600, 4));
      ASSERT_TRUE(x->mouseMove(id, 45, 10));
      ASSERT_TRUE(x->waitShows(id, "the File menu", panel));
    }
    ASSERT_TRUE(x->keyUp(id, "q"));
    // Seven flashes of the cursor after the q: more than the 35 frames the
    // ROM waits before it repeats a held key, and then some repeats.
    ASSERT_TRUE(flashes(id, 8, 7));
    if (way == "dock") {
      ASSERT_TRUE(x->key(id, "alt+m"));
      ASSERT_TRUE(x->waitShows(id, "the dock gone", [&](const picture& p) { return !dock(p); }));
    } else {
      // Away from the label, which would open the menu again, then Escape.
      ASSERT_TRUE(x->mouseMove(id, 320, 300));
      ASSERT_TRUE(x->key(id, "Escape"));
      ASSERT_TRUE(x->waitShows(id, "the menu gone", [&](const picture& p) { return !panel(p); }));
    }
    ASSERT_TRUE(flashes(id, 8, 2));
    ASSERT_TRUE(last = x->shot(id));
    EXPECT_EQ(screenRow(*last, rom, 23, 8), typed) << screenText(*last);
    EXPECT_NE(screenRow(*last, rom, 23, 9).back(), 'q') << "the q repeated:\n" << screenText(*last);
    // The line goes: ENTER stores it, and the next turn types on an empty
    // edit line.
    ASSERT_TRUE(x->key(id, "Return"));
    ASSERT_TRUE(x->waitShows(
        id, "the line stored",
        [&](const picture& p) {
          return screenRow(p, rom, 0, 32).find("REM q ") != std::string::npos && screenRow(p, rom, 23, 8) != typed;
        },
        &last))
        << (last ? screenText(*last) : "no picture") << r.out();
  }
  end();
}

// A line typed at a tool's pace on the 48K and its ENTER, then at once, or
// 50 or 100 ms later, a pause (F2) or the dock (Alt+M), twice each: the line
// is stored whole once the machine has the keyboard back, as the key the ROM
// was taking stays with the machine and the keys not yet played wait.
TEST_F(TypingWindow, KeysJustBeforeAPauseOrTheDockArriveWhole) {
  const std::string id = start("48k");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  std::vector<std::string> lines;
  int pauses = 0;
  for (const std::string way : {"F2", "alt+m"}) {
    for (const int after : {0, 50, 100}) {
      for (int run = 0; run < 2; run++) {
        const std::string number = std::to_string(10 * (lines.size() + 1));
        SCOPED_TRACE(way + " " + std::to_string(after) + " ms after the ENTER of line " + number);
        ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(number + " ea")));
        ASSERT_TRUE(x->key(id, "--delay " + std::to_string(after) + " Return " + way));
        if (way == "F2") {
          pauses++;
          ASSERT_TRUE(waitFor("the program to say it paused", [&] { return printed("Paused") == pauses; }));
          ASSERT_TRUE(x->key(id, "F2"));
          ASSERT_TRUE(waitFor("the program to say it resumed", [&] { return printed("Resumed") == pauses; }));
        } else {
          ASSERT_TRUE(x->waitShows(id, "the dock", dock));
          ASSERT_TRUE(x->key(id, "alt+m"));
          ASSERT_TRUE(x->waitShows(id, "the dock gone", [&](const picture& p) { return !dock(p); }));
        }
        lines.push_back(std::string(4 - number.size(), ' ') + number + " REM a");
        ASSERT_TRUE(listed(id, lines));
      }
    }
  }
  end();
}

// F2 with a key struck straight after it, in the same frame or the next: the
// key struck after the F2 that pauses the 48K is typed while it is paused and
// never reaches it, the one struck after the F2 that resumes it does.
TEST_F(TypingWindow, AKeyStruckStraightAfterF2GoesWithThePauseOrTheResume) {
  const std::string id = start("48k");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  std::vector<std::string> lines;
  int pauses = 0;
  for (const int delay : {0, 20}) {
    const std::string number = std::to_string(10 * (lines.size() + 1));
    SCOPED_TRACE("keys " + std::to_string(delay) + " ms after F2, line " + number);
    const std::string keys = "--delay " + std::to_string(delay) + " F2 ";
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(number + " ea")));
    pauses++;
    ASSERT_TRUE(x->key(id, keys + "b"));
    ASSERT_TRUE(waitFor("the program to say it paused", [&] { return printed("Paused") == pauses; }));
    ASSERT_TRUE(x->key(id, keys + "c"));
    ASSERT_TRUE(waitFor("the program to say it resumed", [&] { return printed("Resumed") == pauses; }));
    ASSERT_TRUE(x->key(id, "Return"));
    lines.push_back(std::string(4 - number.size(), ' ') + number + " REM ac");
    ASSERT_TRUE(listed(id, lines));
  }
  end();
}

// A program given on the command line (-bin) that logs the keyboard every
// frame gets Q in the frame it is struck and loses it in the frame it is
// let go: at each, a quick save (F9) struck just after shows how many frames
// the program had logged, and the log written meanwhile shows Q from no
// later than the first and up no later than the second. Nothing waits for
// the ROM's start-up, which the program never runs (it held the keys for
// 250 frames).
TEST_F(TypingWindow, AProgramFromTheCommandLineGetsTheKeysAtOnce) {
  const fs::path logger = dir / "logger.bin";
  const std::vector<u8> code = test::KeyboardLogger();
  std::ofstream(logger, std::ios::binary)
      .write(reinterpret_cast<const char*>(code.data()), std::streamsize(code.size()));
  const std::string id = start("48k", {"-bin=" + logger.string()});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->keyDown(id, "q"));
  const auto held = quickSaved(id);
  ASSERT_TRUE(held) << r.out() << r.err();
  const int down = int(test::ReadKeyboardLog(*held).size());
  ASSERT_TRUE(x->keyUp(id, "q"));
  const auto letGo = quickSaved(id);
  ASSERT_TRUE(letGo) << r.out() << r.err();
  const int up = int(test::ReadKeyboardLog(*letGo).size());
  // The log from then on, with some frames after the second save.
  std::unique_ptr<Tarvo> last;
  ASSERT_TRUE(waitFor("ten frames logged after the second quick save", [&] {
    last = quickSaved(id);
    return last && int(test::ReadKeyboardLog(*last).size()) >= up + 10;
  }));
  const std::vector<int> q = test::FramesDown(test::ReadKeyboardLog(*last), 2, 0);
  ASSERT_FALSE(q.empty()) << "Q never reached the program";
  EXPECT_LE(q.front(), down + 1) << "Q held when the program had logged " << down << " frames";
  EXPECT_LE(q.back(), up + 1) << "Q let go when the program had logged " << up << " frames";
  end();
}

// The key that closes a dialog is the dialog's. On the 48K at its start
// screen, File > Export... and a name ended with Return writes the program
// and leaves the machine at its start screen (Return reached the machine,
// which put its K cursor up); File > Open..., the path of a tape and Return
// loads the tape, which the machine then loads by itself and runs (Return
// reached the machine and stopped its typing of LOAD "").
TEST_F(TypingWindow, TheKeyThatClosesADialogIsTheDialogs) {
  // 10 PRINT "OK"
  const std::vector<u8> program{0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'O', 'K', '"', 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("prog", program, 10);
  std::ofstream(dir / "prog.tap", std::ios::binary)
      .write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  const std::string id = start("48k");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the 48K's start screen", copyright48));
  const auto dialog = [](const picture& p) { return panelShown(p, p.w / 3, p.w * 2 / 3); };
  const auto bottom = [&](const picture& p) { return screenRow(p, rom, 23, 32); };
  std::optional<picture> last;

  ASSERT_TRUE(fileMenuRow(id, 1));
  ASSERT_TRUE(x->waitShows(id, "the Export dialog", dialog));
  ASSERT_TRUE(x->key(id, "x Return"));
  ASSERT_TRUE(waitFor("the exported program", [&] { return fs::exists(dir / "spectrum-48kx.exe"); })) << r.out();
  EXPECT_TRUE(x->waitShows(
      id, "the start screen again, the notice gone",
      [&](const picture& p) { return copyright48(p) && bottom(p).substr(1, 27) == " 1982 Sinclair Research Ltd"; },
      &last))
      << (last ? screenText(*last) : "no picture");

  ASSERT_TRUE(fileMenuRow(id, 0));
  ASSERT_TRUE(x->waitShows(id, "the file chooser", dialog));
  ASSERT_TRUE(x->type(id, (dir / "prog.tap").string()));
  ASSERT_TRUE(x->key(id, "Return"));
  EXPECT_TRUE(x->waitShows(
      id, "the program loaded and run", [&](const picture& p) { return bottom(p).starts_with("0 OK, 10:1"); }, &last))
      << (last ? screenText(*last) : "no picture") << r.out();
  end();
}

// The TS2068's DELETE (BackSpace) struck once, as a tool strikes it: after a
// letter it deletes the letter; at the K cursor after a line number the ROM
// takes it as the keyword DELETE (its editor inserts the code unless the key
// is repeating), as on the machine itself.
TEST_F(TypingWindow, ATS2068sDeleteIsTakenWhole) {
  const std::string id = start("ts2068");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the start screen", [](const picture& p) {
    return count(tones(p, p.h * 3 / 4, p.h), tone::black) > 500 && mostlyWhite(p);
  }));
  std::optional<picture> last;
  const auto bottom = [&](const std::string& text) {
    return x->waitShows(
        id, "\"" + text + "\" on the bottom row",
        [&](const picture& p) {
          const std::string row = screenRow(p, rom, 23, 32);
          return row.starts_with(text) && row[text.size()] != text.back();
        },
        &last);
  };
  ASSERT_TRUE(x->key(id, "--delay 80 " + keysOf("1234pxy")));
  ASSERT_TRUE(bottom("1234 PRINT xy")) << (last ? screenText(*last) : "no picture");
  ASSERT_TRUE(x->key(id, "BackSpace"));
  EXPECT_TRUE(bottom("1234 PRINT x")) << (last ? screenText(*last) : "no picture");
  ASSERT_TRUE(x->key(id, "--delay 80 BackSpace BackSpace Return " + keysOf("5678")));
  ASSERT_TRUE(bottom("5678")) << (last ? screenText(*last) : "no picture");
  ASSERT_TRUE(x->key(id, "BackSpace"));
  EXPECT_TRUE(bottom("5678 DELETE")) << (last ? screenText(*last) : "no picture");
  end();
}

}  // namespace
}  // namespace tarvo::e2e
