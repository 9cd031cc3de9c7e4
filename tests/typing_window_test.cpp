// Keys as people type them, into the real window on a virtual X display:
// lines of mixed case and punctuation with ENTER, typed at the pace of a
// typing tool and of a person into the BASIC editor of every model, read back
// from the machine's screen; a key held when the dock or a menu takes the
// keyboard, let go there; keys struck just before a pause or the dock, or
// before a reset; the key that closes a dialog; and a program given on the
// command line that reads the keyboard, its log read back from a snapshot.
#include "tests/typing_window.hpp"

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
