// The window tests of typing: the program on a virtual X display with the
// 48K's ROM at hand to read the screen's text, and what they do there: start
// a model and wait for its editor, type the keys of a text, read the lines
// listed, open a menu's row, take a quick save, see the dock.
#pragma once

#include <algorithm>
#include <array>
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

#include "app/machine/headless.hpp"
#include "app/machine/machine.hpp"
#include "app/snapshot/own.hpp"
#include "base/types.hpp"
#include "kovui/theme.hpp"
#include "tests/picture.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {

namespace fs = std::filesystem;

inline const fs::path kROM48 = fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom";

inline std::vector<u8> rom48() {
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

  inline static std::unique_ptr<XServer> x;
  fs::path dir;
  Launched r;
  std::vector<u8> rom;
};

// xdotool's keys for a text, as a host keyboard types it: Shift for a
// capital and for the shifted punctuation, [ and ] for the brackets and
// Ctrl+B for the star, as the keyboard map has them, and ` for Ctrl+P (the
// SYMBOL SHIFT quote).
inline std::string keysOf(std::string_view text) {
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
        case '.': k = "period"; break;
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

// Whether the dock shows: it lies over the middle of the bottom rows, dark
// where the 48K's paper is white.
inline bool dock(const picture& p) {
  int n = 0;
  for (int y = p.h * 3 / 4; y < p.h; ++y)
    for (int xx = p.w * 3 / 8; xx < p.w * 3 / 4; xx++) n += toneOf(p.at(xx, y)) != tone::white;
  return n > (p.h / 4) * (p.w * 3 / 8) / 2;
}

}  // namespace tarvo::e2e
