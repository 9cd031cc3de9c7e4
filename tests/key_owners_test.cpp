// Who has the keys, in the real window on a virtual X display, read back from
// the machine's screen and its quick saves: every part of the window that
// reads keys, opened with a key struck in the same burst as a key for the
// machine, typed into and closed with its closing key, leaves the machine
// exactly the keys struck while it had the keyboard; the Return that closes
// the console leaves the 128K's start menu alone; the keys still waiting when
// another machine comes to the front reach the machine they were struck on;
// the keys typed as an -autorun starts stand alone.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/typing/typing_testing.hpp"
#include "pkg/tap/tap.hpp"
#include "tests/picture.hpp"
#include "tests/typing_window.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

class KeyOwners : public TypingWindow {
 protected:
  // A 48K, once its start screen shows.
  std::string startAtEditor() {
    const std::string id = start("48k");
    if (id.empty()) return id;
    const testing::AssertionResult shown = x->waitShows(id, "the 48K's start screen", copyright48);
    EXPECT_TRUE(shown);
    return shown ? id : std::string();
  }
  // Two 48Ks side by side, once both have inked their bottom rows.
  std::string startTwo() {
    const std::string id = start("48k", {"-multi=2:48k", "-layout=columns"});
    if (id.empty()) return id;
    const testing::AssertionResult shown = x->waitShows(id, "both copyright lines", [](const picture& p) {
      const auto black = [&](int x0) {
        int n = 0;
        for (int y = p.h * 3 / 4; y < p.h; y++)
          for (int xx = x0; xx < x0 + p.w / 2; xx++) n += toneOf(p.at(xx, y)) == tone::black;
        return n;
      };
      return black(0) > 500 && black(p.w / 2) > 500;
    });
    EXPECT_TRUE(shown);
    return shown ? id : std::string();
  }
  // The tile in front wears an outline: machine 1's on the left, 2's on the
  // right.
  static bool inFront(const picture& p, int machine) {
    const bool second = toneOf(p.at(p.w / 2 + 1, p.h / 2)) == tone::other;
    const bool first = toneOf(p.at(1, p.h / 2)) == tone::other;
    return machine == 2 ? second && !first : first && !second;
  }
  // Waits until the front machine's quick save stores exactly program.
  testing::AssertionResult stores(const std::string& id, const std::string& program) {
    std::string last;
    auto r = waitFor("the quick save to hold " + program, [&] {
      const auto m = quickSaved(id);
      last = m ? test::ProgramText(*m) : "no quick save";
      return last == program;
    });
    return r ? r : r << "; it holds " << last;
  }
};

// The pixels of a picture that are none of the Spectrum's colours.
int notSpectrum(const picture& p) { return count(tones(p, 0, p.h), tone::other); }
// A part of the window over the picture: the console, the demonstration and
// the bar's windows dim the picture, the dock lies over its bottom.
bool partShown(const picture& p) { return notSpectrum(p) > p.w * p.h / 25; }

// Each part of the window that reads keys, on a 48K at its editor: "N0 ea"
// typed at a tool's pace, then in one burst a key for the machine and the
// key that opens the part; keys typed into the part, its closing key, and
// once it has gone keys for the machine again. The line stored holds the
// keys struck while the machine had the keyboard, and nothing typed while
// the part had it: its closing key neither (Return closes the console after
// quit and after a script, whose machine this is).
TEST_F(KeyOwners, EveryPartKeepsTheKeysStruckWhileItHadTheKeyboard) {
  std::ofstream(dir / "s.kov") << "5 snapshot-save ran.tvs\n";
  struct Part {
    const char* name;
    std::string before, opens, typed, closes, after;
    const char* stored;  // the line's text after REM
  };
  const Part parts[] = {
      {"the console, closed by quit", "b", "alt+d", keysOf("quit"), "Return", "c Return", "abc"},
      {"the console, closed by Alt+D", "Return", "alt+d", "x BackSpace", "alt+d", "", "a"},
      {"the console, closed by a script", "b", "alt+d", keysOf("script s.kov"), "Return", "c Return", "abc"},
      {"the dock", "b", "alt+m", "Right Left", "Escape", "c Return", "abc"},
      {"the demonstration menu", "b", "shift+F1", "Down", "Escape", "c Return", "abc"},
      {"the bar's snapshot information", "b", "F12", "x Down", "Escape", "c Return", "abc"},
  };
  const std::string id = startAtEditor();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> lines;
  for (const Part& part : parts) {
    const std::string number = std::to_string(10 * (lines.size() + 1));
    SCOPED_TRACE(part.name + (", line " + number));
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(number + " ea")));
    ASSERT_TRUE(x->key(id, "--delay 0 " + part.before + " " + part.opens));
    ASSERT_TRUE(x->waitShows(id, "the part shown", partShown));
    ASSERT_TRUE(x->key(id, "--delay 30 " + part.typed));
    ASSERT_TRUE(x->key(id, part.closes));
    ASSERT_TRUE(x->waitShows(id, "the part gone", [](const picture& p) { return notSpectrum(p) == 0; }));
    if (!part.after.empty()) {
      ASSERT_TRUE(x->key(id, "--delay 30 " + part.after));
    }
    lines.push_back(std::string(4 - number.size(), ' ') + number + " REM " + part.stored);
    ASSERT_TRUE(listed(id, lines));
  }
  EXPECT_TRUE(fs::exists(dir / "ran.tvs")) << "the console's script never ran";
  end();
}

// The key that opens a part and the keys struck after it in the same burst
// (xdotool with no delay: one input frame) are the part's, read in the order
// struck; the key before it is the machine's. On a 48K at its editor: Alt+D
// then Q, the rest of "quit" typed after, runs quit (the Q was lost, the
// console ran "uit" and stayed); Alt+D twice, Shift+F1 and Escape, F12 and
// Escape open and close the console, the demonstration menu and the
// snapshot information window (they stayed open); Alt+M and Escape the dock.
// The line stored holds the machine's keys alone.
TEST_F(KeyOwners, KeysStruckAfterTheKeyThatOpensAPartInItsFrameAreThePartsInTheOrderStruck) {
  struct Part {
    const char* name;
    std::string burst, typed;
    const char* says;  // what the part prints on standard output as it opens, or null
  };
  const Part parts[] = {
      {"Alt+D Q, then uit", "alt+d q", keysOf("uit") + " Return", nullptr},
      {"Alt+D Alt+D", "alt+d alt+d", "", nullptr},
      {"Shift+F1 Escape", "shift+F1 Escape", "", nullptr},
      {"F12 Escape", "F12 Escape", "", "SNAPSHOT INFO"},
      {"Alt+M Escape", "alt+m Escape", "", nullptr},
  };
  const std::string id = startAtEditor();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> lines;
  for (const Part& part : parts) {
    const std::string number = std::to_string(10 * (lines.size() + 1));
    SCOPED_TRACE(part.name + (", line " + number));
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(number + " ea")));
    const int shown = part.says ? printed(part.says) : 0;
    ASSERT_TRUE(x->key(id, "--delay 0 b " + part.burst));
    if (part.says) {
      ASSERT_TRUE(waitFor("the part opened", [&] { return printed(part.says) == shown + 1; }));
    }
    if (!part.typed.empty()) {
      ASSERT_TRUE(x->key(id, "--delay 30 " + part.typed));
    }
    ASSERT_TRUE(x->waitShows(id, "the part gone", [](const picture& p) { return notSpectrum(p) == 0; }));
    // The machine runs again, its cursor after the b flashing: the part has
    // let go of the keyboard, its closing slide too.
    ASSERT_TRUE(flashes(id, 9, 1));
    ASSERT_TRUE(x->key(id, "--delay 30 c Return"));
    lines.push_back(std::string(4 - number.size(), ' ') + number + " REM abc");
    ASSERT_TRUE(listed(id, lines));
  }
  end();
}

// The 128K at its start menu: the console opened and closed by quit and
// Return, then by a script and Return, leaves the menu waiting (its Tape
// Loader took the Return), and the menu's next choice, 128 BASIC, takes a
// line.
TEST_F(KeyOwners, TheReturnThatClosesTheConsoleLeavesThe128KsMenuAlone) {
  std::ofstream(dir / "s.kov") << "5 snapshot-save ran.tvs\n";
  const std::string id = start("128k");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->waitShows(id, "the start-up menu", menu128));
  for (const std::string line : {"quit", "script s.kov"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(x->key(id, "alt+d"));
    ASSERT_TRUE(x->waitShows(id, "the console", partShown));
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(line) + " Return"));
    ASSERT_TRUE(x->waitShows(id, "the menu again", [](const picture& p) { return menu128(p) && notSpectrum(p) == 0; }));
  }
  ASSERT_TRUE(waitFor("the script's snapshot", [&] { return fs::exists(dir / "ran.tvs"); }));
  ASSERT_TRUE(toEditor(id, 1, false));
  ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf("10 rem a\n")));
  EXPECT_TRUE(listed(id, {"  10 REM a"}));
  end();
}

// Two 48Ks side by side: lines typed at a tool's pace to each in turn, each
// line's Return struck at once with the key that brings the other machine to
// the front (Alt+2, Alt+1, the dock's Alt+M, Right and Return), while the
// ROM still takes the line's keys. Each machine, read back from its quick
// save, stores its own lines whole.
TEST_F(KeyOwners, KeysStillWaitingWhenAnotherMachineComesToTheFrontReachTheirMachine) {
  const std::string id = startTwo();
  ASSERT_FALSE(id.empty());
  // Each round waits until its machine has come to the front: a picture from
  // before (machine 2 in front after the first round) shown while the
  // program has yet to read the keys says nothing of the round.
  const struct {
    std::string line, away;
    bool second;
  } rounds[] = {{"10 p12345", "alt+2", true},
                {"20 p678", "alt+1", false},
                {"30 p9", "alt+m Right Return", true},
                {"40 p0", "alt+1", false}};
  for (const auto& [line, away, second] : rounds) {
    SCOPED_TRACE(line + " then " + away);
    ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf(line)));
    ASSERT_TRUE(x->key(id, "Return " + away));
    // The keys typed while the dock flies to a machine are the dock's: the
    // next line waits until it has gone.
    ASSERT_TRUE(x->waitShows(id, second ? "machine 2 in front, the dock gone" : "machine 1 in front, the dock gone",
                             [&](const picture& p) { return inFront(p, second ? 2 : 1) && !dock(p); }));
  }
  // Machine 1 is in front again.
  EXPECT_TRUE(stores(id, "10  PRINT12345\n30  PRINT9\n"));
  ASSERT_TRUE(x->key(id, "alt+2"));
  ASSERT_TRUE(x->waitShows(id, "machine 2 in front", [](const picture& p) { return inFront(p, 2); }));
  EXPECT_TRUE(stores(id, "20  PRINT678\n40  PRINT0\n"));
  end();
}

// Two 48Ks side by side, typed to in turn: a line's Return, Alt+M, Right
// and Return struck in one burst store the line on the first machine and
// bring the second to the front through the dock (the dock stayed open, its
// selection unmoved, and took the next line); then a dozen lines typed at a
// person's pace, 150 ms a key, each Return struck with Alt+1 or Alt+2. Each
// machine, read back from its quick save, stores every line typed to it.
TEST_F(KeyOwners, TwoMachinesTypedToInTurnManyTimesKeepEveryLine) {
  const std::string id = startTwo();
  ASSERT_FALSE(id.empty());
  std::string programs[2];
  ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf("10 p12345")));
  ASSERT_TRUE(x->key(id, "--delay 0 Return alt+m Right Return"));
  programs[0] += "10  PRINT12345\n";
  ASSERT_TRUE(x->waitShows(id, "machine 2 in front, the dock gone",
                           [](const picture& p) { return inFront(p, 2) && !dock(p); }));
  int front = 1;
  for (int line = 20; line <= 130; line += 10) {
    SCOPED_TRACE("line " + std::to_string(line) + " to machine " + std::to_string(front + 1));
    const std::string digits = std::to_string(line * 7);
    ASSERT_TRUE(x->key(id, "--delay 150 " + keysOf(std::to_string(line) + " p" + digits)));
    front = 1 - front;
    ASSERT_TRUE(x->key(id, "Return alt+" + std::to_string(front + 1)));
    programs[1 - front] += std::to_string(line) + "  PRINT" + digits + "\n";
  }
  ASSERT_EQ(front, 1);
  ASSERT_TRUE(x->waitShows(id, "machine 2 in front", [](const picture& p) { return inFront(p, 2); }));
  EXPECT_TRUE(stores(id, programs[1]));
  ASSERT_TRUE(x->key(id, "alt+1"));
  ASSERT_TRUE(x->waitShows(id, "machine 1 in front", [](const picture& p) { return inFront(p, 1); }));
  EXPECT_TRUE(stores(id, programs[0]));
  end();
}

// A 48K started with -autorun and a tape, keys typed at a tool's pace as
// the window shows: they stand alone in the edit line (the X at the K cursor
// is CLEAR), with no LOAD "" typed after them however long the machine runs
// on, and the tape's program is not loaded.
TEST_F(KeyOwners, KeysTypedAsAnAutorunStartsStandAlone) {
  // 10 PRINT "OK"
  const std::vector<u8> program{0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'O', 'K', '"', 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("prog", program, 10);
  std::ofstream(dir / "game.tap", std::ios::binary)
      .write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  const std::string id = start("48k", {"-autorun=" + (dir / "game.tap").string()});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(x->key(id, "--delay 30 " + keysOf("xcvzxcvj")));
  const std::string typed = "CLEAR cvzxcvj";
  std::optional<picture> last;
  ASSERT_TRUE(x->waitShows(
      id, "the keys typed", [&](const picture& p) { return screenRow(p, rom, 23, 13) == typed; }, &last))
      << (last ? screenText(*last) : "no picture");
  // Eight flashes of the cursor after the keys: 128 frames of the machine.
  ASSERT_TRUE(flashes(id, 13, 8));
  ASSERT_TRUE(last = x->shot(id));
  EXPECT_EQ(screenRow(*last, rom, 23, 32).substr(0, 13), typed) << screenText(*last);
  EXPECT_EQ(screenRow(*last, rom, 23, 32).substr(14), std::string(18, ' ')) << screenText(*last);
  EXPECT_EQ(screenRow(*last, rom, 0, 32), std::string(32, ' ')) << screenText(*last);
  end();
}

// A 48K started with -autorun and a tape, held below real time as a loaded
// host holds it: "123" struck as soon as the autorun's LOAD shows in the edit
// line stands alone there (the line ended "LOAD 123" and nothing loaded), and
// however long the machine runs on nothing more is typed and nothing loads.
TEST_F(KeyOwners, KeysStruckWhileTheAutorunTypesStandAlone) {
  // 10 PRINT "OK"
  const std::vector<u8> program{0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'O', 'K', '"', 0x0D};
  const std::vector<u8> tape = tap::EncodeProgram("prog", program, 10);
  std::ofstream(dir / "game.tap", std::ios::binary)
      .write(reinterpret_cast<const char*>(tape.data()), std::streamsize(tape.size()));
  const std::string id = start("48k", {"-autorun=" + (dir / "game.tap").string()});
  ASSERT_FALSE(id.empty());
  const std::string slowdown = (fs::path(TARVO_SHARED_DIR) / "tools" / "slowdown.sh").string();
  ASSERT_TRUE(fs::exists(slowdown)) << slowdown;
  const pid_t slow = spawnWith("bash", {slowdown, std::to_string(r.pid)}, x->env(), (dir / "slow.out").string(),
                               (dir / "slow.err").string());
  ASSERT_GT(slow, 0);
  std::optional<picture> last;
  const bool typing = x->waitShows(
      id, "LOAD in the edit line", [&](const picture& p) { return screenRow(p, rom, 23, 4) == "LOAD"; }, &last);
  const bool struck = typing && x->key(id, "--delay 30 1 2 3");
  const bool shown = struck && x->waitShows(
                                   id, "123 in the edit line",
                                   [&](const picture& p) { return screenRow(p, rom, 23, 3) == "123"; }, &last);
  kill(slow, SIGTERM);
  waitExit(slow, 60s);
  kill(r.pid, SIGCONT);
  ASSERT_TRUE(shown) << (last ? screenText(*last) : "no picture");
  // Eight flashes of the cursor after the keys: 128 frames of the machine.
  ASSERT_TRUE(flashes(id, 3, 8));
  ASSERT_TRUE(last = x->shot(id));
  EXPECT_EQ(screenRow(*last, rom, 23, 3), "123") << screenText(*last);
  EXPECT_EQ(screenRow(*last, rom, 23, 32).substr(4), std::string(28, ' ')) << screenText(*last);
  EXPECT_EQ(screenRow(*last, rom, 0, 32), std::string(32, ' ')) << screenText(*last);
  end();
}

}  // namespace
}  // namespace tarvo::e2e
