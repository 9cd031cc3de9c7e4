// Text typed on the host keyboard into the BASIC editor of every model, at the
// paces of a typing tool and of a person, read back from the program the ROM
// stored.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"
#include "app/input/keyboard_logger_testing.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/raw_loads.hpp"
#include "app/next/devices.hpp"
#include "base/temp_dir_testing.hpp"
#include "base/text.hpp"
#include "pkg/basic/basic.hpp"

namespace tarvo {
namespace {

// A host keyboard driven by a clock: events go into the frame whose time
// they fall in, and each frame the machine's input (the frame loop's
// handleHostInput, function keys included) takes them before the machine runs
// the frame, as the window's frame loop does. frameMs is how long a frame
// takes on the host: 20 for a machine in real time, more for a slow host.
class Typist {
 public:
  explicit Typist(Tarvo& m, u32 frameMs = 20) : m_(m), frameMs_(frameMs) {}

  // Key events at times (ms) from now on.
  void at(u32 ms, SDL_Keycode k, bool down) { events_.insert({clock_ + ms, {k, down}}); }
  // A key struck at ms from now, held for held ms.
  void strike(u32 ms, SDL_Keycode k, u32 held = 60) {
    at(ms, k, true);
    at(ms + held, k, false);
  }
  // Runs frames until every event is in and played, and the ROM has had
  // time to take the last key.
  void runOut(int after = 100) {
    for (int limit = 5000; (!events_.empty() || mi_.keyboard.Waiting()) && limit > 0; limit--) frame();
    ASSERT_FALSE(mi_.keyboard.Waiting()) << "strokes still waiting";
    for (int i = 0; i < after; i++) frame();
  }
  void run(int frames) {
    for (int i = 0; i < frames; i++) frame();
  }
  // Runs frames until cond holds after one, at most limit of them: how many
  // ran, or -1.
  int runUntil(const std::function<bool()>& cond, int limit) {
    for (int n = 1; n <= limit; n++) {
      frame();
      if (cond()) return n;
    }
    return -1;
  }
  // The host stalls for ms: the frame loop takes no turn, and the machine
  // runs no frame, until the next.
  void stall(u32 ms) { clock_ += ms; }
  // Whether something else (the dock, a menu) has the keyboard in the frames
  // to come: the machine runs them, its input away.
  void away(bool on) { away_ = on; }
  u32 clock() const { return clock_; }

 private:
  void frame() {
    in_.BeginFrame();
    clock_ += frameMs_;
    while (!events_.empty() && events_.begin()->first < clock_) {
      const auto [ms, ev] = *events_.begin();
      events_.erase(events_.begin());
      SDL_Event e{};
      e.type = ev.second ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym = ev.first;
      e.key.timestamp = ms;
      in_.Handle(e);
    }
    if (away_)
      releaseHostKeys(m_, mi_.keyboard, in_);
    else
      handleHostInput(m_, mi_, nullptr, in_);
    m_.RunFrame();
  }

  Tarvo& m_;
  u32 frameMs_;
  test::NoMedia media_;
  MachineInputState mi_{media_.files()};
  gfx::InputState in_;
  u32 clock_ = 1000;
  bool away_ = false;
  std::multimap<u32, std::pair<SDL_Keycode, bool>> events_;
};

// How the keys of a text are struck: one key every pace ms, each held hold
// ms (more than pace: the next key goes down before this one is let go).
struct Style {
  int pace, hold;
};

// The host keys of a character, and whether Shift or Ctrl goes with it.
struct HostChar {
  SDL_Keycode key;
  SDL_Keycode mod = 0;
};
HostChar hostChar(char c) {
  if (c >= 'A' && c <= 'Z') return {SDL_Keycode(c - 'A' + 'a'), SDLK_LSHIFT};
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return {SDL_Keycode(c)};
  static const std::map<char, HostChar> kPunctuation{
      {'\n', {SDLK_RETURN}},
      {',', {SDLK_COMMA}},
      {'.', {SDLK_PERIOD}},
      {';', {SDLK_SEMICOLON}},
      {':', {SDLK_SEMICOLON, SDLK_LSHIFT}},
      {'"', {SDLK_QUOTE, SDLK_LSHIFT}},
      {'\'', {SDLK_QUOTE}},
      {'?', {SDLK_SLASH, SDLK_LSHIFT}},
      {'=', {SDLK_EQUALS}},
      {'+', {SDLK_EQUALS, SDLK_LSHIFT}},
      {'-', {SDLK_MINUS}},
      {'(', {SDLK_LEFTBRACKET}},
      {')', {SDLK_RIGHTBRACKET}},
      {'*', {SDLK_b, SDLK_LCTRL}},
      {'<', {SDLK_COMMA, SDLK_LSHIFT}},
  };
  return kPunctuation.at(c);
}

// Schedules the keys of text from `from` ms on; gives the time of the last
// key's release, from now.
u32 strikeText(Typist& t, std::string_view text, Style s, u32 from = 0) {
  // A modifier goes down before the first key that needs it and up before
  // the first that does not, as a typist's hand holds it; a key struck again
  // is let go first.
  u32 ms = from;
  SDL_Keycode held = 0;
  u32 lastUp = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    const HostChar h = hostChar(text[i]);
    if (held && held != h.mod) t.at(ms + 1, held, false), held = 0;
    if (h.mod && !held) t.at(ms + 2, h.mod, true), held = h.mod;
    const bool again = i + 1 < text.size() && hostChar(text[i + 1]).key == h.key;
    lastUp = ms + 4 + u32(again ? std::min(s.hold, s.pace - 2) : s.hold);
    t.at(ms + 4, h.key, true);
    t.at(lastUp, h.key, false);
    ms += u32(s.pace);
  }
  if (held) t.at(lastUp + 2, held, false);
  return lastUp;
}

// Strikes the keys of text from `from` ms on and runs the machine until
// they have all been played.
void typeText(Typist& t, std::string_view text, Style s, u32 from = 0) {
  strikeText(t, text, s, from);
  t.runOut();
}

// The stored program as text: keywords spelt out, hidden numbers left out.
std::string listing(Tarvo& m) {
  const auto word = [&m](u16 a) { return u16(m.memory.Read(a) | m.memory.Read(u16(a + 1)) << 8); };
  std::string out;
  for (u16 p = word(0x5C53), end = word(0x5C4B); p + 4 <= end;) {
    const int number = m.memory.Read(p) << 8 | m.memory.Read(u16(p + 1));
    const u16 length = word(u16(p + 2));
    out += std::to_string(number) + " ";
    for (u16 i = u16(p + 4); i < p + 4 + length; i++) {
      const u8 b = m.memory.Read(i);
      if (b == 0x0D) break;
      if (b == 0x0E) {
        i += 5;
        continue;
      }
      if (b >= 0xA3) {
        for (const auto& k : basic::keywordTable())
          if (k.token == b) out += std::string(TrimSpace(k.text));
        continue;
      }
      out += char(b);
    }
    out += "\n";
    p = u16(p + 4 + length);
  }
  return out;
}

std::string screen(const Tarvo& m) {
  std::string s;
  for (int row = 0; row < 24; row++) s += ScreenTextRow(m, BasicROMBank(m), 0x3D00, row) + "\n";
  return s;
}

struct Editor {
  const char* name;
  const char* model;
  int menuDowns;       // -1: no start-up menu
  bool keywords;       // keywords by a single key in K mode
  int nextSpeed = -1;  // a Next: the CPU speed its register 0x07 is given (0 3.5 MHz ... 3 28 MHz)
};

const Editor kEditors[] = {
    {"48K", "48k", -1, true},
    {"128K 128 BASIC", "128k", 1, false},
    {"128K 48 BASIC", "128k", 3, true},
    {"+2 128 BASIC", "plus2", 1, false},
    {"+2A +3 BASIC", "plus2a", 1, false},
    {"+3 +3 BASIC", "plus3", 1, false},
    {"+3 48 BASIC", "plus3", 3, true},
    {"TS2068", "ts2068", -1, true},
    // The Next runs the +3's ROMs when it has no boot files; its editors'
    // loops run several times a frame at its higher speeds.
    {"Next +3 BASIC at 3.5 MHz", "next", 1, false, 0},
    {"Next +3 BASIC at 28 MHz", "next", 1, false, 3},
    {"Next 48 BASIC at 7 MHz", "next", 3, true, 1},
};

// A machine of the editor's model as the program builds one (a Next with
// its devices); null when the model's ROMs are missing.
std::unique_ptr<Tarvo> newMachine(const Editor& ed) {
  if (ed.nextSpeed < 0) {
    auto made = NewHeadlessMachine(ed.model, "");
    return made ? std::move(*made) : nullptr;
  }
  auto m = NewTarvo(kAudioBackendSilent);
  AttachNext(*m);
  if (!loadModelROMs(*m, ed.model, "").loaded) return nullptr;
  return m;
}

// The Next's CPU speed set as a program sets it, through the register ports.
void setSpeed(Tarvo& m, const Editor& ed) {
  if (ed.nextSpeed < 0) return;
  m.io.WritePort(0x243B, 0x07);
  m.io.WritePort(0x253B, u8(ed.nextSpeed));
}

// The start-up menu's choice, made with the cursor keys and ENTER; then the
// machine runs `after` frames.
void choose(Typist& t, int downs, int after = 100) {
  for (int i = 0; i < downs; i++) {
    t.at(0, SDLK_DOWN, true);
    t.at(60, SDLK_DOWN, false);
    t.runOut(10);
  }
  t.at(0, SDLK_RETURN, true);
  t.at(60, SDLK_RETURN, false);
  t.runOut(after);
}

// A machine of the editor's model on a host that runs a frame every frameMs,
// past its start and, on a model with a start-up menu, with the menu's
// choice made and `settle` frames run after it: its editor waits for keys.
// m is null when the model's ROMs are missing.
struct AtEditor {
  std::unique_ptr<Tarvo> m;
  std::unique_ptr<Typist> t;
};
AtEditor atEditor(const Editor& ed, u32 frameMs = 20, int settle = 100) {
  AtEditor at{newMachine(ed), nullptr};
  if (!at.m) return {};
  at.t = std::make_unique<Typist>(*at.m, frameMs);
  at.t->run(250);
  setSpeed(*at.m, ed);
  if (ed.menuDowns >= 0) choose(*at.t, ed.menuDowns, settle);
  return at;
}

TEST(HostTyping, LinesTypedOneAfterAnotherArriveWhole) {
  // Mixed case, punctuation with and without Shift, doubled keys, a chord
  // with Ctrl, and lines straight after each ENTER.
  const std::string keywordKeys = "10 p\"Hello, World\"\n20 eaabbcc112233\n30 lx=5: px;\"?\"\n40 px<(1+2)*3\n";
  const std::string letterKeys =
      "10 print \"Hello, World\"\n20 rem aabbcc112233\n30 let x=5: print x;\"?\"\n40 print x<(1+2)*3\n";
  // The 48K's editor keeps the spaces typed; the 128K's puts its own.
  const std::string keywordWant =
      "10  PRINT\"Hello, World\"\n20  REMaabbcc112233\n30  LETx=5: PRINTx;\"?\"\n40  PRINTx<(1+2)*3\n";
  const std::string letterWant =
      "10 PRINT\"Hello, World\"\n20 REMaabbcc112233\n30 LETx=5:PRINTx;\"?\"\n40 PRINTx<(1+2)*3\n";
  const Style styles[] = {{10, 1}, {30, 1}, {80, 70}, {150, 90}, {80, 110}};
  for (const Editor& ed : kEditors) {
    for (const Style& s : styles) {
      SCOPED_TRACE(std::string(ed.name) + " at " + std::to_string(s.pace) + " ms a key, held " +
                   std::to_string(s.hold));
      AtEditor at = atEditor(ed);
      if (!at.m) GTEST_SKIP() << "no ROMs for " << ed.model;
      typeText(*at.t, ed.keywords ? keywordKeys : letterKeys, s);
      EXPECT_EQ(listing(*at.m), ed.keywords ? keywordWant : letterWant) << screen(*at.m);
    }
  }
}

// A line typed straight after the machine starts, while its ROM tests the
// memory with the interrupts off and reads no keys: at power-on, after a
// reset, and after the start-up menu's choice, which starts 48 BASIC's ROM
// afresh. Every key waits for the machine to read it.
TEST(HostTyping, ALineTypedAsTheROMStartsArrivesWhole) {
  const Style human{80, 60};
  for (const Editor& ed : kEditors) {
    for (const int after : {0, 100, 400}) {
      SCOPED_TRACE(std::string(ed.name) + ", the keys from " + std::to_string(after) + " ms after the start");
      auto made = newMachine(ed);
      if (!made) GTEST_SKIP() << "no ROMs for " << ed.model;
      Tarvo& m = *made;
      Typist t(m);
      const std::string keys = ed.keywords ? "10 eabc\n" : "10 rem abc\n";
      const std::string want = ed.keywords ? "10  REMabc\n" : "10 REMabc\n";
      if (ed.menuDowns >= 0) {
        // The menu reads the keys once it is up; the choice restarts the ROM.
        t.run(250);
        setSpeed(m, ed);
        choose(t, ed.menuDowns, 0);
      } else {
        t.run(250);
        m.Reset();
      }
      typeText(t, keys, human, u32(after));
      EXPECT_EQ(listing(m), want) << screen(m);
      if (ed.menuDowns >= 0) continue;
      // At power-on: a fresh machine, the keys struck as the window opens.
      auto fresh = NewHeadlessMachine(ed.model, "");
      ASSERT_TRUE(fresh);
      Typist f(**fresh);
      typeText(f, keys, human, u32(after));
      EXPECT_EQ(listing(**fresh), want) << "at power-on\n" << screen(**fresh);
    }
  }
}

// The keys of a line for the model's editor, and the line as the ROM stores
// it: keywords by a single key in the 48K-style editors, spelt out in the
// 128K's.
struct Line {
  std::string keys, stored;
};
Line remLine(const Editor& ed, int number, std::string_view text) {
  const std::string n = std::to_string(number);
  if (ed.keywords) return {n + " e" + std::string(text), n + "  REM" + std::string(text)};
  return {n + " rem " + std::string(text), n + " REM" + std::string(text)};
}

// A pause (F2) of twelve seconds: the keys typed while the machine is paused
// never reach it, and the first key struck after it reaches the matrix in
// the frame after it is struck, however long the pause was.
TEST(HostTyping, APauseNeitherDelaysNorKeepsTheKeys) {
  const Style human{100, 60};
  for (const Editor& ed : kEditors) {
    SCOPED_TRACE(ed.name);
    AtEditor at = atEditor(ed);
    if (!at.m) GTEST_SKIP() << "no ROMs for " << ed.model;
    Tarvo& m = *at.m;
    Typist& t = *at.t;
    const Line head = remLine(ed, 10, "");
    typeText(t, head.keys, human);
    t.strike(0, SDLK_F2);
    t.run(5);
    ASSERT_TRUE(m.paused);
    strikeText(t, "abc", human);
    t.run(600);
    t.strike(0, SDLK_F2);
    t.run(25);
    ASSERT_FALSE(m.paused);
    t.strike(0, SDLK_d);
    // D is on row 1, column 2.
    const int frames = t.runUntil([&m] { return !(m.io.keyboard[1] & 0x04); }, 1000);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2) << "frames from the host key to the matrix";
    typeText(t, "ef\n", human);
    EXPECT_EQ(listing(m), head.stored + "def\n") << screen(m);
  }
}

// F2 and a key within one frame: the key struck after the F2 that pauses is
// typed while the machine is paused and never reaches it; the one struck
// after the F2 that resumes does.
TEST(HostTyping, AKeyStruckInTheFrameOfF2GoesWithThePauseOrTheResume) {
  const Style human{100, 60};
  for (const Editor& ed : kEditors) {
    SCOPED_TRACE(ed.name);
    AtEditor at = atEditor(ed);
    if (!at.m) GTEST_SKIP() << "no ROMs for " << ed.model;
    Tarvo& m = *at.m;
    Typist& t = *at.t;
    const Line head = remLine(ed, 10, "a");
    typeText(t, head.keys, human);
    t.strike(0, SDLK_F2, 10);
    t.strike(5, SDLK_b, 10);
    t.run(50);
    ASSERT_TRUE(m.paused);
    t.strike(0, SDLK_F2, 10);
    t.strike(5, SDLK_c, 10);
    t.run(1);
    ASSERT_FALSE(m.paused);
    typeText(t, "\n", human);
    EXPECT_EQ(listing(m), head.stored + "c\n") << screen(m);
  }
}

// Four lines typed at pace on a machine that runs a frame every frameMs of
// the host's time: the machine's frames from the last key's release until
// the last line is stored; -1 when the lines are not stored whole.
int linesLag(const Editor& ed, u32 frameMs, Style s) {
  AtEditor at = atEditor(ed, frameMs, 150);
  if (!at.m) return -1;
  Tarvo& m = *at.m;
  Typist& t = *at.t;
  std::string keys, want;
  for (int n = 10; n <= 40; n += 10) {
    const Line l = remLine(ed, n, "abcdefghij");
    keys += l.keys + "\n";
    want += l.stored + "\n";
  }
  const u32 end = t.clock() + strikeText(t, keys, s);
  int lag = 0;
  const int frames = t.runUntil(
      [&] {
        if (t.clock() >= end + frameMs) lag++;
        return t.clock() >= end && listing(m) == want;
      },
      3000);
  return frames < 0 ? -1 : lag;
}

// A host that runs the machine at 20 frames a second: four lines typed at
// 150 ms a key reach the machine as they do at full speed typed at 60 ms a
// key, the same keys in the same frames: the gaps and holds are the
// machine's frames, not the host's time. The last line is stored as soon
// as the ROM's own work allows: within a second on the 48K-style editors,
// after the 128K's editor's work on each ENTER (some 40 frames) otherwise.
// So too on a host that holds the machine at 17 frames a second with the
// keys struck at 150 ms, some two and a half of its frames: the ROM's own
// pace, which the keys keep to.
TEST(HostTyping, ASlowMachineKeepsUpWithTheTyping) {
  for (const Editor& ed : kEditors) {
    SCOPED_TRACE(ed.name);
    if (!newMachine(ed)) GTEST_SKIP() << "no ROMs for " << ed.model;
    const int slow = linesLag(ed, 50, {150, 100}), full = linesLag(ed, 20, {60, 40});
    ASSERT_GE(slow, 0) << "the lines were not stored whole";
    EXPECT_EQ(slow, full) << "frames from the last key to the last line stored";
    EXPECT_LE(slow, ed.keywords ? 15 : 130) << "frames from the last key to the last line stored";
    const int held = linesLag(ed, 58, {150, 5});
    ASSERT_GE(held, 0) << "the lines were not stored whole at 17 frames a second";
    EXPECT_LE(held, ed.keywords ? 15 : 130) << "frames from the last key to the last line stored at 17 frames a second";
  }
}

// A host that stalls while a key is down (a late frame under load) does not
// hold the key down for the stall: the machine ran two frames with it down,
// and the ROM's repeat, which starts after 35, types no second B.
TEST(HostTyping, AStallOfTheHostDoesNotRepeatAKey) {
  const Style quick{30, 10};
  for (const Editor& ed : kEditors) {
    SCOPED_TRACE(ed.name);
    AtEditor at = atEditor(ed);
    if (!at.m) GTEST_SKIP() << "no ROMs for " << ed.model;
    Tarvo& m = *at.m;
    Typist& t = *at.t;
    const Line l = remLine(ed, 10, "xxyy");
    typeText(t, l.keys, quick);
    // Shift and B down, Shift up; the host stalls 1.5 s before B's release
    // comes.
    t.at(0, SDLK_LSHIFT, true);
    t.at(5, SDLK_b, true);
    t.at(10, SDLK_LSHIFT, false);
    t.at(1550, SDLK_b, false);
    t.run(2);
    t.stall(1500);
    t.runOut(10);
    typeText(t, "\n", quick);
    EXPECT_EQ(listing(m), l.stored + "B\n") << screen(m);
  }
}

// A line typed at a tool's pace, then at once (as its ENTER goes up, or up to
// a tenth of a second later) a pause (F2) or the dock or a menu taking the
// keyboard for two seconds: the key the ROM is taking stays with the machine,
// the keys not yet played wait, and the line is stored whole once the
// machine has the keyboard back.
TEST(HostTyping, AKeyInPlayWhenTheKeyboardIsTakenArrivesWhole) {
  const Style tool{30, 10};
  for (const Editor& ed : {kEditors[0], kEditors[1]}) {
    for (const bool pause : {true, false}) {
      for (const u32 after : {0u, 20u, 50u, 100u}) {
        SCOPED_TRACE(std::string(ed.name) + (pause ? ", paused " : ", the keyboard taken ") + std::to_string(after) +
                     " ms after the ENTER");
        AtEditor at = atEditor(ed);
        if (!at.m) GTEST_SKIP() << "no ROMs for " << ed.model;
        Tarvo& m = *at.m;
        Typist& t = *at.t;
        const Line l = remLine(ed, 10, "a");
        const u32 takeAt = t.clock() + strikeText(t, l.keys + "\n", tool) + after;
        if (pause) {
          t.strike(takeAt - t.clock(), SDLK_F2, 10);
          t.run(100);
          ASSERT_TRUE(m.paused);
          t.strike(0, SDLK_F2, 10);
        } else {
          ASSERT_GT(t.runUntil([&] { return t.clock() >= takeAt; }, 100), 0);
          t.away(true);
          t.run(100);
          t.away(false);
        }
        t.runOut();
        EXPECT_FALSE(m.paused);
        EXPECT_EQ(listing(m), l.stored + "\n") << screen(m);
      }
    }
  }
}

// A program of the 48K's own that reads the whole keyboard every frame, given
// to it at power-on (as -bin gives it) or started by the debugger while the
// ROM starts up after a reset: Q held gets to it in the frame it is struck
// in, P struck while Q is held too, and each goes up in the frame it is let
// go in, once it has been down three frames. The ROM's start-up, which the
// program never finishes, holds nothing back.
TEST(HostTyping, AProgramStartedFromAFileGetsTheKeysAtOnce) {
  test::TempDir dir("logger");
  const std::string logger = dir.Write("logger.bin", test::KeyboardLogger());
  struct Case {
    const char* name;
    std::function<void(Tarvo&, Typist&)> start;
  };
  const Case cases[] = {
      {"given at power-on",
       [&](Tarvo& m, Typist&) { ASSERT_TRUE(LoadBIN(m, logger, test::kLoggerAt, test::kLoggerAt)); }},
      {"started by the debugger as the ROM starts up after a reset",
       [&](Tarvo& m, Typist& t) {
         t.run(250);
         m.Reset();
         t.run(3);
         ASSERT_TRUE(LoadBIN(m, logger, test::kLoggerAt, test::kLoggerAt));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = NewHeadlessMachine("48k", "");
    if (!made) GTEST_SKIP() << made.error().Message();
    Tarvo& m = **made;
    Typist t(m);
    c.start(m, t);
    // From here on the host's frames, from 0, take 20 ms each: Q goes down
    // in frame 4 and up in 19, P down in 9 and up in 11.
    const auto inFrame = [](int f) { return u32(20 * f + 10); };
    t.at(inFrame(4), SDLK_q, true);
    t.at(inFrame(9), SDLK_p, true);
    t.at(inFrame(11), SDLK_p, false);
    t.at(inFrame(19), SDLK_q, false);
    // The log's frame each host frame wrote (-1: none).
    std::vector<int> logged;
    for (int f = 0; f < 40; f++) {
      t.run(1);
      logged.push_back(int(test::ReadKeyboardLog(m).size()) - 1);
    }
    const auto frames = [&](int from, int to) {
      std::vector<int> out;
      for (int f = from; f <= to; f++) out.push_back(logged[std::size_t(f)]);
      return out;
    };
    ASSERT_GE(logged[4], 0) << "the program logs from the frame Q goes down in";
    const auto log = test::ReadKeyboardLog(m);
    EXPECT_EQ(test::FramesDown(log, 2, 0), frames(4, 18)) << "Q";
    EXPECT_EQ(test::FramesDown(log, 5, 0), frames(9, 11)) << "P";
  }
}

}  // namespace
}  // namespace tarvo
