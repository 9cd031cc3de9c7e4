// Keys as people type them, into the real window on a virtual X display:
// lines of mixed case and punctuation with ENTER, typed at the pace of a
// typing tool and of a person into the BASIC editor of every model, read back
// from the machine's screen; and a key held when the dock or a menu takes
// the keyboard, let go there.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/types.hpp"
#include "kovui/theme.hpp"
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

  // The program on the display with the model; its window once shown.
  std::string start(const std::string& model) {
    auto env = x->env();
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    r = {-1, (dir / "run.out").string(), (dir / "run.err").string()};
    r.pid = spawnWith(TARVO_EXE, {"-settings=" + (dir / "settings.json").string(), "-noaudio", "-model=" + model}, env,
                      r.outPath, r.errPath, dir.string());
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
  // The cell of the edit line's cursor at column col of the bottom row.
  static std::vector<std::array<u8, 3>> cell(const picture& p, int col) {
    const int scale = p.w / 320, x0 = (32 + col * 8) * scale, y0 = (32 + 23 * 8) * scale;
    std::vector<std::array<u8, 3>> out;
    for (int y = y0; y < y0 + 8 * scale; y++)
      for (int xx = x0; xx < x0 + 8 * scale; xx++) out.push_back(p.at(xx, y));
    return out;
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
  const auto bottomInked = [](const picture& p) {
    return count(tones(p, p.h * 3 / 4, p.h), tone::black) > 500 && mostlyWhite(p);
  };
  // The 48K's copyright line, which 48 BASIC shows once it waits for keys
  // (the 128K's menu has its own on the bottom row).
  const auto copyright1982 = [&](const picture& p) {
    return screenRow(p, rom, 23, 28).substr(1) == " 1982 Sinclair Research Ltd";
  };
  if (ed.downs < 0) {
    ASSERT_TRUE(x->waitShows(id, "the start screen", bottomInked));
  } else {
    ASSERT_TRUE(x->waitShows(id, "the start-up menu", menu128));
    std::string keys = "--delay 100";
    for (int i = 0; i < ed.downs; i++) keys += " Down";
    ASSERT_TRUE(x->key(id, keys + " Return"));
    if (ed.keywords) {
      ASSERT_TRUE(x->waitShows(id, "48 BASIC's start screen", copyright1982));
    } else {
      ASSERT_TRUE(
          x->waitShows(id, "the editor's screen", [&](const picture& p) { return !menu128(p) && bottomInked(p); }));
    }
  }
  const std::vector<std::string> lines =
      ed.keywords ? std::vector<std::string>{"10 p\"Hello, World\"\n", "20 eaabbcc112233\n", "30 lx=5: px;\"?`\n",
                                             "40 px<(1+2)*3\n", "50 exxyy"}
                  : std::vector<std::string>{"10 print \"Hello, World\"\n", "20 rem aabbcc112233\n",
                                             "30 let x=5: print x;\"?`\n", "40 print x<(1+2)*3\n", "50 rem xxyy"};
  const std::string delay = "--delay " + std::to_string(ed.pace) + " ";
  for (const std::string& line : lines) ASSERT_TRUE(x->key(id, delay + keysOf(line)));
  // Shift and B down, Shift up, B up: one xdotool after the other, so that
  // B is not held long enough to repeat however slow the machine is.
  ASSERT_TRUE(x->focus(id));
  const std::string to = " --window " + id + " ";
  (void)x->run("sh -c 'xdotool keydown" + to + "shift b; xdotool keyup" + to + "shift; xdotool keyup" + to + "b'");
  ASSERT_TRUE(x->key(id, "Return"));

  // Every model lists the lines alike; the 48K-style editors mark the
  // current line with a > after its number.
  const std::vector<std::string> want = {"  10 PRINT \"Hello, World\"", "  20 REM aabbcc112233",
                                         "  30 LET x=5: PRINT x;\"?\"", "  40 PRINT x<(1+2)*3", "  50 REM xxyyB"};
  const auto listed = [&](const picture& p) {
    for (std::size_t i = 0; i < want.size(); i++) {
      std::string row = screenRow(p, rom, int(i), 32);
      if (const auto mark = row.find("> "); mark != std::string::npos && mark < 6) row.erase(mark, 1);
      if (row.substr(0, want[i].size()) != want[i] || row.find_first_not_of(' ', want[i].size()) != std::string::npos)
        return false;
    }
    return screenRow(p, rom, int(want.size()), 32) == std::string(32, ' ');
  };
  std::optional<picture> last;
  EXPECT_TRUE(x->waitShows(id, "the five lines listed", listed, &last)) << (last ? screenText(*last) : "no picture");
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
  // The dock lies over the middle of the bottom rows, dark where the
  // machine's paper is white.
  const auto dock = [](const picture& p) {
    int n = 0;
    for (int y = p.h * 3 / 4; y < p.h; ++y)
      for (int xx = p.w * 3 / 8; xx < p.w * 3 / 4; xx++) n += toneOf(p.at(xx, y)) != tone::white;
    return n > (p.h / 4) * (p.w * 3 / 8) / 2;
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
