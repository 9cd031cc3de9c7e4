// Who has the keyboard: the one list of the parts that read keys, where a
// frame's key events go, and on a 48K's editor, a line's ENTER struck in the
// same frame as the key that hands the keyboard over.
#include "app/program/key_holder.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bar/demo_overlay.hpp"
#include "app/bar/drop_choice.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/fetch/gui/manual_ask.hpp"
#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"
#include "app/typing/typing_testing.hpp"
#include "canvas/device.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {

void PrintTo(const keyRoute& r, std::ostream* os) {
  *os << "held [" << r.held.from << ", " << r.held.until << "), front [" << r.front.from << ", " << r.front.until
      << ")";
}

void PrintTo(const KeySpan& k, std::ostream* os) { *os << "[" << k.from << ", " << k.until << ")"; }

namespace {

// The parts of a window, each opened as the case says.
enum : unsigned {
  kConsole = 1,
  kDockShown = 2,
  kDockHiding = 4,
  kFlight = 8,
  kDemo = 16,
  kBarWindow = 32,
  kDropQuestion = 64,
  kManualQuestion = 128,
  kStomp = 256,
};

TEST(KeyHolder, TheFirstOpenPartOfTheListHasTheKeys) {
  struct Case {
    const char* name;
    unsigned open;
    keyHolder holder;
  };
  const Case cases[] = {
      {"nothing open", 0, keyHolder::machine},
      {"the console", kConsole, keyHolder::console},
      {"the dock over the console", kDockShown | kConsole, keyHolder::dock},
      {"the dock sliding away", kDockHiding, keyHolder::machine},
      {"the flight to a machine", kFlight, keyHolder::dock},
      {"the demonstration over the dock", kDemo | kDockShown, keyHolder::demo},
      {"a window of the bar over the demonstration", kBarWindow | kDemo, keyHolder::bar},
      {"the drop question over a window of the bar", kDropQuestion | kBarWindow, keyHolder::question},
      {"the manual's question over the console", kManualQuestion | kConsole, keyHolder::question},
      {"a stop over the question", kStomp | kDropQuestion, keyHolder::stomp},
  };
  auto m = NewTarvo(kAudioBackendSilent);
  test::NoMedia media;
  MachineFiles files = media.files();
  std::FILE* out = std::tmpfile();
  canvas::RecordingDevice device;
  kovui::RecordingRenderer r(8, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsconfig::Settings s{.Font = "Sinclair"};
    auto bar = newAppMenuBar(*m, "", "Dark", "48k", &s, "", out);
    ASSERT_TRUE(bar) << bar.error().Message();
    auto demo = newDemoOverlay(device);
    ASSERT_TRUE(demo) << demo.error().Message();
    auto hud = newDebugHUDOn(r, 8, 8, m.get());
    machineDeck deck(files);
    dropChoice dialog;
    manualAsker manuals([](const std::string&) -> Result<void> { return {}; }, [](const std::string&) {}, "1");
    deckMachine stopping;
    if (c.open & kConsole) hud->open();
    if (c.open & kDockShown) deck.state = 2;
    if (c.open & kDockHiding) deck.state = 3;
    if (c.open & kFlight) deck.flying = true;
    if (c.open & kDemo) (*demo)->TriggerMenu();
    if (c.open & kBarWindow) (*bar)->showInfo("SNAPSHOT INFO", "nothing");
    if (c.open & kDropQuestion) dialog.open({"a.tap"}, 10);
    if (c.open & kManualQuestion) manuals.ask.active = true;
    if (c.open & kStomp) deck.stomp = stompAnim{.machine = &stopping};
    const keyParts parts{.bar = bar->get(),
                         .deck = &deck,
                         .console = hud.get(),
                         .demo = demo->get(),
                         .dialog = &dialog,
                         .manuals = &manuals};
    EXPECT_EQ(keysHeldBy(parts), c.holder);
  }
  std::fclose(out);
}

// Key events as the window records them: each key down, with the modifiers
// held then, and up again.
struct Strokes {
  gfx::InputState in;
  void tap(SDL_Keycode k, std::initializer_list<SDL_Keycode> mods = {}) {
    for (SDL_Keycode mod : mods) send(mod, true);
    send(k, true);
    send(k, false);
    for (SDL_Keycode mod : mods) send(mod, false);
  }
  void send(SDL_Keycode k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    in.Handle(e);
  }
};

TEST(KeyHolder, AFramesKeysAreTheMachinesAsFarAsItHadTheKeyboard) {
  constexpr auto kAll = SIZE_MAX;
  struct Case {
    const char* name;
    std::function<void(Strokes&)> strike;
    keyHolder before, after;
    bool switched;
    keyRoute route;
    std::size_t opened = SIZE_MAX;  // a part opened at this key event, and closed again
  };
  const auto b = [](Strokes& s) { s.tap(SDLK_b); };
  const Case cases[] = {
      {"B alone", b, keyHolder::machine, keyHolder::machine, false, {.held = {0, kAll}}},
      // The key that opens a part ends the machine's keys: B's two events
      // and Alt's come before it.
      {"B, Alt+D",
       [](Strokes& s) { s.tap(SDLK_b), s.tap(SDLK_d, {SDLK_LALT}); },
       keyHolder::machine,
       keyHolder::console,
       false,
       {.held = {0, 3}}},
      {"Return, Alt+M, C",
       [](Strokes& s) { s.tap(SDLK_RETURN), s.tap(SDLK_m, {SDLK_LALT}), s.tap(SDLK_c); },
       keyHolder::machine,
       keyHolder::dock,
       false,
       {.held = {0, 3}}},
      {"B, Shift+F1",
       [](Strokes& s) { s.tap(SDLK_b), s.tap(SDLK_F1, {SDLK_LSHIFT}); },
       keyHolder::machine,
       keyHolder::demo,
       false,
       {.held = {0, 3}}},
      // A part opened and closed again within the frame (Shift+F1 then
      // Escape): the machine's keys end where it opened all the same.
      {"B, Shift+F1, Escape",
       [](Strokes& s) { s.tap(SDLK_b), s.tap(SDLK_F1, {SDLK_LSHIFT}), s.tap(SDLK_ESCAPE); },
       keyHolder::machine,
       keyHolder::machine,
       false,
       {.held = {0, 3}},
       3},
      // Another machine to the front: the keys after Alt+2 are its own.
      {"5, Return, Alt+2, X",
       [](Strokes& s) { s.tap(SDLK_5), s.tap(SDLK_RETURN), s.tap(SDLK_2, {SDLK_LALT}), s.tap(SDLK_x); },
       keyHolder::machine,
       keyHolder::machine,
       true,
       {.held = {0, 5}, .front = {6, kAll}}},
      // A part a click or a drop opened, another machine a click brought: no
      // key of the frame did, and it is the machine's that had it.
      {"B, a menu opened by a click", b, keyHolder::machine, keyHolder::bar, false, {.held = {0, kAll}}},
      {"B, another machine by a click", b, keyHolder::machine, keyHolder::machine, true, {.held = {0, kAll}}},
      // The frame began with a part: every key of it is the part's, the one
      // that closes it too.
      {"Q, Return closing the console",
       [](Strokes& s) { s.tap(SDLK_q), s.tap(SDLK_RETURN); },
       keyHolder::console,
       keyHolder::machine,
       false,
       {}},
      {"Return closing a window of the bar",
       [](Strokes& s) { s.tap(SDLK_RETURN); },
       keyHolder::bar,
       keyHolder::machine,
       false,
       {}},
      {"Return in the dock bringing another machine",
       [](Strokes& s) { s.tap(SDLK_RETURN); },
       keyHolder::dock,
       keyHolder::machine,
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strokes s;
    s.in.BeginFrame();
    c.strike(s);
    EXPECT_EQ(routeKeys(s.in.KeyEvents(), c.before, c.after, c.switched, c.opened), c.route);
  }
}

// A part's keys of a frame: all of them when it had the keyboard as the
// frame began; from the key that opened it on, that key included, when the
// machine had it; none when another part had it. Each is read in the order
// struck, so that a key struck right after the opener in one burst is the
// part's: Alt+D Q types Q into the console, Alt+D Alt+D closes it again,
// Shift+F1 Escape closes the menu, F12 Escape the window it opened.
TEST(KeyHolder, APartsKeysOfAFrameBeginAtTheKeyThatOpenedIt) {
  constexpr auto kAll = SIZE_MAX;
  struct Case {
    const char* name;
    std::function<void(Strokes&)> strike;
    keyHolder began, part;
    std::size_t handedAt;  // a hot key of the machine that gave the part the keyboard
    KeySpan keys;
  };
  const auto altD = [](Strokes& s) { s.tap(SDLK_d, {SDLK_LALT}); };
  const Case cases[] = {
      {"A, Alt+D, Q: the console's from Alt+D",
       [&](Strokes& s) { s.tap(SDLK_a), altD(s), s.tap(SDLK_q); },
       keyHolder::machine,
       keyHolder::console,
       SIZE_MAX,
       {3, kAll}},
      {"Alt+D, Alt+D: both the console's",
       [&](Strokes& s) { altD(s), altD(s); },
       keyHolder::machine,
       keyHolder::console,
       SIZE_MAX,
       {1, kAll}},
      {"Shift+F1, Escape: the menu's from Shift+F1",
       [](Strokes& s) { s.tap(SDLK_F1, {SDLK_LSHIFT}), s.tap(SDLK_ESCAPE); },
       keyHolder::machine,
       keyHolder::demo,
       SIZE_MAX,
       {1, kAll}},
      {"Return, Alt+M, Right, Return: the dock's from Alt+M",
       [](Strokes& s) { s.tap(SDLK_RETURN), s.tap(SDLK_m, {SDLK_LALT}), s.tap(SDLK_RIGHT), s.tap(SDLK_RETURN); },
       keyHolder::machine,
       keyHolder::dock,
       SIZE_MAX,
       {3, kAll}},
      {"B, F12, Escape: the bar's from F12",
       [](Strokes& s) { s.tap(SDLK_b), s.tap(SDLK_F12), s.tap(SDLK_ESCAPE); },
       keyHolder::machine,
       keyHolder::bar,
       2,
       {2, kAll}},
      {"B alone: no part's", [](Strokes& s) { s.tap(SDLK_b); }, keyHolder::machine, keyHolder::dock, SIZE_MAX, kNoKeys},
      {"Alt+M: not the console's", [](Strokes& s) { s.tap(SDLK_m, {SDLK_LALT}); }, keyHolder::machine,
       keyHolder::console, SIZE_MAX, kNoKeys},
      {"F12 giving the bar the keys: not the dock's", [](Strokes& s) { s.tap(SDLK_F12); }, keyHolder::machine,
       keyHolder::dock, 0, kNoKeys},
      {"Q, Return in the open console: all the console's",
       [](Strokes& s) { s.tap(SDLK_q), s.tap(SDLK_RETURN); },
       keyHolder::console,
       keyHolder::console,
       SIZE_MAX,
       {0, kAll}},
      {"Alt+M over the open console: the dock's nothing", [](Strokes& s) { s.tap(SDLK_m, {SDLK_LALT}); },
       keyHolder::console, keyHolder::dock, SIZE_MAX, kNoKeys},
      {"Escape with a window of the bar open: the dock's nothing", [](Strokes& s) { s.tap(SDLK_ESCAPE); },
       keyHolder::bar, keyHolder::dock, SIZE_MAX, kNoKeys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strokes s;
    s.in.BeginFrame();
    c.strike(s);
    frameKeys f{.frame = s.in.Frame(), .holder = c.began};
    if (c.handedAt != SIZE_MAX) f.handedAt = c.handedAt, f.to = keyHolder::bar;
    EXPECT_EQ(keysOf(f, c.part, s.in.KeyEvents()), c.keys);
  }
}

const std::string kROMs = std::string(TARVO_SHARED_DIR) + "/roms";

// The bytes of the edit line (E_LINE up to its ENTER).
std::vector<u8> editLine(Tarvo& m) {
  std::vector<u8> line;
  for (u16 a = u16(m.memory.Read(23641) | m.memory.Read(23642) << 8); m.memory.Read(a) != 0x0D; a++)
    line.push_back(m.memory.Read(a));
  return line;
}

// On a 48K at its editor, "10 ea" typed at a tool's pace, then in one frame
// its ENTER, the key that hands the keyboard over and X: the line is stored
// whole and X never reaches the machine, which after the part has closed
// stores the next line whole. Another machine brought to the front gets X,
// and the first one, running behind it, stores its line.
TEST(KeyHolder, AStrokeStruckWhileTheMachineHadTheKeyboardReachesItWhole) {
  if (!std::filesystem::exists(kROMs + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << kROMs;
  struct Case {
    const char* name;
    SDL_Keycode key, mod;
    keyHolder part;  // who has the keyboard after the key (the machine: another machine)
    bool frozen;     // the machine runs no frame while the part is open
  };
  const Case cases[] = {
      {"the console", SDLK_d, SDLK_LALT, keyHolder::console, true},
      {"the dock", SDLK_m, SDLK_LALT, keyHolder::dock, false},
      {"the demonstration", SDLK_F1, SDLK_LSHIFT, keyHolder::demo, false},
      {"another machine", SDLK_2, SDLK_LALT, keyHolder::machine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Tarvo> machines[2];
    for (auto& m : machines) {
      m = NewTarvo(kAudioBackendSilent);
      ASSERT_TRUE(loadModelROMs(*m, "48k", kROMs).loaded);
    }
    Tarvo &first = *machines[0], &second = *machines[1];
    test::NoMedia media;
    MachineInputState in1(media.files()), in2(media.files());
    Strokes s;
    const bool switched = c.part == keyHolder::machine;
    // One frame of the machines, the first one's keys span; with the
    // first one behind, the second one's keys span2. away: a part has the
    // keyboard over the first one.
    bool behind = false;
    const auto frame = [&](KeySpan span, KeySpan span2 = kNoKeys, bool away = false, bool run = true) {
      if (away)
        releaseHostKeys(first, in1.keyboard, s.in);
      else if (behind)
        handleBehindInput(first, in1, s.in, span);
      else
        handleHostInput(first, in1, nullptr, s.in, span);
      if (run) first.RunFrame();
      if (behind)
        handleHostInput(second, in2, nullptr, s.in, span2);
      else
        handleBehindInput(second, in2, s.in, kNoKeys);
      second.RunFrame();
      s.in.BeginFrame();
    };
    for (int i = 0; i < 250; i++) frame({});
    for (const SDL_Keycode k : {SDLK_1, SDLK_0, SDLK_SPACE, SDLK_e, SDLK_a}) {
      s.tap(k);
      frame({});
      frame({});
    }
    s.tap(SDLK_RETURN);
    s.tap(c.key, {c.mod});
    s.tap(SDLK_x);
    const keyRoute route = routeKeys(s.in.KeyEvents(), keyHolder::machine, c.part, switched);
    behind = switched;
    frame(route.held, route.front, false, !c.frozen);
    for (int i = 0; i < 60; i++) frame(kNoKeys, {}, !switched, !c.frozen);
    if (switched) {
      EXPECT_EQ(test::ProgramText(first), "10  REMa\n") << "the first machine, behind";
      EXPECT_EQ(editLine(second), std::vector<u8>{0xFD}) << "CLEAR, the X, on the machine in front";
      continue;
    }
    // The part closes; the machine has the keys again.
    for (const SDL_Keycode k : {SDLK_2, SDLK_0, SDLK_SPACE, SDLK_e, SDLK_b, SDLK_RETURN}) {
      s.tap(k);
      frame({});
      frame({});
    }
    for (int i = 0; i < 60; i++) frame({});
    EXPECT_EQ(test::ProgramText(first), "10  REMa\n20  REMb\n");
  }
}

}  // namespace
}  // namespace tarvo
