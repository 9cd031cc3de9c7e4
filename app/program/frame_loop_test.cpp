#include "app/program/frame_loop.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/capture/gif.hpp"
#include "app/debugger/debugger.hpp"
#include "app/input/files_testing.hpp"
#include "app/remote/server.hpp"
#include "app/tape/tape.hpp"
#include "base/temp_dir_testing.hpp"
#include "canvas/device.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

TEST(ConfirmQuit, ASecondPressWithinTwoSecondsQuits) {
  struct Case {
    std::vector<double> presses;  // seconds on the window's clock
    std::vector<bool> quits;
  };
  const Case cases[] = {
      {{1.0, 2.0}, {false, true}},
      {{1.0, 3.0}, {false, true}},              // exactly 2 s still counts
      {{1.0, 3.5, 4.0}, {false, false, true}},  // after 2.5 s a new first press
      {{1.0, 2.0, 2.5}, {false, true, false}},  // a quit clears the pending press
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.presses));
    double first = 0;
    for (std::size_t i = 0; i < c.presses.size(); ++i) EXPECT_EQ(confirmQuitAt(c.presses[i], first), c.quits[i]) << i;
  }
}

// The question ends once the time for the second press has passed, and
// only then: it leaves nothing pending.
TEST(ConfirmQuit, TheQuestionEndsWithItsTime) {
  struct Case {
    double firstPress, now;
    bool ends;
    double left;  // the pending press afterwards
  };
  const Case cases[] = {
      {0, 10.0, false, 0},     // nothing asked
      {1.0, 2.5, false, 1.0},  // still waiting
      {1.0, 3.0, false, 1.0},  // exactly 2 s: a press now still quits
      {1.0, 3.01, true, 0},    // past: the question is over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstPress << " then " << c.now);
    double first = c.firstPress;
    EXPECT_EQ(quitQueryEndsAt(c.now, first), c.ends);
    EXPECT_EQ(first, c.left);
  }
}

// A ROM that counts at 0x8000 and copies keyboard row 0 (CAPS SHIFT to V) to
// 0x8001, forever:
//   0000 F3        di
//   0001 21 00 80  ld hl,0x8000
//   0004 34        loop: inc (hl)
//   0005 3E FE     ld a,0xFE
//   0007 DB FE     in a,(0xFE)
//   0009 32 01 80  ld (0x8001),a
//   000C 18 F6     jr loop
std::vector<u8> countingROM() {
  std::vector<u8> rom(16384, 0);
  const u8 code[] = {0xF3, 0x21, 0x00, 0x80, 0x34, 0x3E, 0xFE, 0xDB, 0xFE, 0x32, 0x01, 0x80, 0x18, 0xF6};
  std::copy(std::begin(code), std::end(code), rom.begin());
  return rom;
}

// Another thread changes the machine between the loop's frames: while it
// holds the machine's lock no frame runs (the program's counter stays where
// it was put), and the next frame sees the key it pressed.
TEST(FrameLoop, AnotherThreadChangesTheMachineBetweenFrames) {
  auto m = NewTarvo(kAudioBackendSilent);
  ASSERT_TRUE(m->LoadROMBytes(countingROM()).has_value());
  std::atomic<bool> done{false};
  std::thread loop([&] {
    test::NoMedia media;
    MachineInputState input(media.files());
    const gfx::InputState noKeys;
    while (!done.load()) {
      runMachineTurn(*m, input, nullptr, noKeys);
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // the window's wait
    }
  });
  constexpr int kCommands = 20;
  constexpr std::array<u8, 2> kRows{0x1D, 0x1B};  // Z held, then X
  int frozen = 0, seen = 0;
  for (int i = 0; i < kCommands; i++) {
    const u8 row = kRows[std::size_t(i % 2)];
    i64 pressedAt = 0;
    {
      std::lock_guard lock(m->mu);
      m->scriptKeys = true;  // the keys are this thread's, not the host's
      m->io.keyboard[0] = row;
      m->memory.Write(0x8000, 0);
      pressedAt = m->frameCount;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (m->memory.Read(0x8000) == 0 && m->frameCount == pressedAt) frozen++;
    }
    for (bool ran = false; !ran; std::this_thread::yield()) {
      std::lock_guard lock(m->mu);
      ran = m->frameCount > pressedAt;
      if (ran && m->memory.Read(0x8000) != 0 && (m->memory.Read(0x8001) & 0x1F) == row) seen++;
    }
  }
  done = true;
  loop.join();
  EXPECT_EQ(frozen, kCommands);
  EXPECT_EQ(seen, kCommands);
}

// A stopped front machine answers F10 and no other key, and runs no frame.
TEST(FrameLoop, AStoppedMachineAnswersQuickLoadOnly) {
  struct Case {
    bool stopped;
    SDL_Keycode key;
    int loads, saves;
  };
  const Case cases[] = {{true, SDLK_F10, 1, 0}, {true, SDLK_F9, 0, 0}, {false, SDLK_F10, 1, 0}, {false, SDLK_F9, 0, 1}};
  for (const Case& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    m->stopped = c.stopped;
    test::NoMedia media;
    MachineInputState input(media.files());
    int loads = 0, saves = 0;
    input.hooks.handleQuickLoad = [&] { loads++; };
    input.hooks.handleQuickSave = [&] { saves++; };
    gfx::InputState in;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = c.key;
    in.Handle(e);
    runMachineTurn(*m, input, nullptr, in);
    EXPECT_EQ(loads, c.loads) << c.stopped << " " << c.key;
    EXPECT_EQ(saves, c.saves) << c.stopped << " " << c.key;
    EXPECT_EQ(m->frameCount, c.stopped ? 0 : 1);
  }
}

// With the DZRP service on and its hold (-dzrp-break), a served machine runs
// no frame of the window's while no remote run drives it; an unheld or
// unserved one does.
TEST(FrameLoop, AMachineHeldByTheRemoteDebuggerRunsNoFrame) {
  for (bool hold : {true, false}) {
    auto served = NewTarvo(kAudioBackendSilent);
    auto other = NewTarvo(kAudioBackendSilent);
    dzrpService svc;
    svc.port = 0;
    Tarvo* const machines[] = {served.get()};
    const std::string models[] = {"48k"};
    ASSERT_TRUE(svc.Start(machines, models, hold));
    const FrameHeld held = [&svc](const Tarvo& t) { return svc.Held(&t); };
    test::NoMedia media;
    MachineInputState input(media.files());
    for (int i = 0; i < 3; i++) {
      runMachineTurn(*served, input, nullptr, gfx::InputState{}, held);
      runMachineTurn(*other, input, nullptr, gfx::InputState{}, held);
    }
    EXPECT_EQ(served->frameCount, hold ? 0 : 3) << hold;
    EXPECT_EQ(other->frameCount, 3);
    svc.Stop();
    runMachineTurn(*served, input, nullptr, gfx::InputState{}, held);
    EXPECT_EQ(served->frameCount, hold ? 1 : 4) << "free after the service stops";
  }
}

// A recording that finished is announced by the turn, also while the machine
// is paused and runs no frames.
TEST(FrameLoop, TurnsAnnounceFinishedRecordingsOfAPausedMachine) {
  auto m = NewTarvo(kAudioBackendSilent);
  ASSERT_TRUE(m->LoadROMBytes(countingROM()).has_value());
  std::vector<std::string> notices;
  m->OnNotice = [&](std::string_view text) { notices.emplace_back(text); };
  test::TempDir dir("turns");
  const auto start = std::chrono::system_clock::from_time_t(1700000000);
  ASSERT_TRUE(StartGIF(*m, dir.Path(), false, start));
  for (int i = 0; i < 99; i++) m->RunFrame();
  m->paused = true;
  while (machineShots(*m).encoding()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  test::NoMedia media;
  MachineInputState input(media.files());
  runMachineTurn(*m, input, nullptr, gfx::InputState{});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Saved " + screenshotName(ShotMachineName(*m), start, "gif"));
}

// While a script holds a key, the host's keys do not reach the machine; the
// same host key does without the script.
TEST(FrameLoop, AKeyHeldByTheScriptKeepsTheHostKeyboardOut) {
  struct : Writer {
    void Write(std::string_view) override {}
  } quiet;
  for (bool withScript : {true, false}) {
    SCOPED_TRACE(withScript);
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(m->LoadROMBytes(countingROM()).has_value());
    ScriptTable scripts;
    if (withScript) {
      auto script = parseScript("0 press a\n", "s.kov");
      ASSERT_TRUE(script);
      auto s = NewScheduler(std::move(*script), ".", "tarvo", "48k");
      s->out = &quiet;
      scripts.Enter(*m, std::move(s));
    }
    test::NoMedia media;
    MachineInputState input(media.files());
    gfx::InputState in;
    // B goes down once the machine has run a frame (its program reads the
    // keyboard), and is held.
    for (int turn = 0; turn < 3; turn++) {
      in.BeginFrame();
      if (turn == 1) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_b;
        in.Handle(e);
      }
      EXPECT_FALSE(scripts.TickFront(*m));
      runMachineTurn(*m, input, nullptr, in);
    }
    EXPECT_EQ(m->scriptKeys, withScript);
    EXPECT_EQ(m->io.keyboard[1], withScript ? 0x1E : 0x1F);         // A
    EXPECT_EQ(m->io.keyboard[7] & 0x10, withScript ? 0x10 : 0x00);  // B
  }
}

// While the front machine's script waits for the machine, a tape playing in
// the turbo mode runs ordinary frames; a wait for the tape's end alone lets
// it load in turbo.
TEST(FrameLoop, AScriptWaitingForTheMachineKeepsTheTapeOffTurbo) {
  struct : Writer {
    void Write(std::string_view) override {}
  } quiet;
  struct Case {
    std::string_view script;
    bool waiting, turbo;
  };
  const Case cases[] = {
      {"wait-screen 0 Hello\n", true, false},
      {"wait-attr all ink=red count=700\n", true, false},
      {"wait-mem 9000 == 99\n", true, false},
      {"wait-stop\n", true, false},
      {"wait-boot\n", true, false},
      {"wait-tape-done\n", false, true},
      {"100 shot\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(m->LoadROMBytes(countingROM()).has_value());
    TapePlayer& tape = InstallTape(*m);
    ASSERT_TRUE(tape.loadTAP(tap::dataBlock(std::vector<u8>(4000, 0x55))));
    tape.st.Loaded = true;
    tape.SetMode(kTapeTurbo);
    tape.Play();
    auto script = parseScript(c.script, "s.kov");
    ASSERT_TRUE(script);
    ScriptTable scripts;
    scripts.Enter(*m, NewScheduler(std::move(*script), ".", "tarvo", "48k"));
    Scheduler* s = scripts.Find(*m);
    s->out = s->err = &quiet;
    test::NoMedia media;
    MachineInputState input(media.files());
    for (int turn = 0; turn < 3; turn++) {
      EXPECT_FALSE(scripts.TickFront(*m));
      EXPECT_EQ(s->scriptWaiting(), c.waiting);
      runMachineTurn(*m, input, nullptr, gfx::InputState{}, {}, s);
      EXPECT_EQ(m->turboActive, c.turbo);
    }
    EXPECT_TRUE(tape.st.Playing);
  }
}

// The demonstration keys open at most one element a turn, only with Shift.
// After the front machine's frame a breakpoint it met is reported and opens
// the console for it; not while its script waits for a stop, and not for a
// machine the console is not attached to.
TEST(ConsoleAfterFrame, AStopOpensTheConsoleForTheFrontMachine) {
  struct Case {
    bool attached, waits, opens;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.attached << c.waits);
    auto m = NewTarvo(kAudioBackendSilent);
    auto other = NewTarvo(kAudioBackendSilent);
    m->memory.Load(0x8000, std::vector<u8>{0x00, 0x00, 0x18, 0xFC});  // NOP, NOP, JR 8000
    m->cpu.PC = 0x8000;
    kovui::RecordingRenderer r;
    auto hud = newDebugHUDOn(r, 8, 8, c.attached ? m.get() : other.get());
    debug::Engine& e = Engine(*m);
    e.AddBreak(0x8002);
    std::string caption;
    hudHost host{.hasDeck = true,
                 .front = [&] { return m.get(); },
                 .frontCaption = [] { return std::string("Machine 1 - 48K"); }};
    m->RunFrame();
    consoleAfterFrame(*hud, host, *m, c.waits);
    EXPECT_EQ(hud->Active(), c.opens);
    if (c.opens) {
      EXPECT_EQ(hud->zx, m.get());
      EXPECT_EQ(hud->caption, "Machine 1 - 48K");
      EXPECT_EQ(hud->cur->scroll.at(0), " stopped: breakpoint @8002");
      EXPECT_TRUE(hud->WatchesShown());
    } else {
      EXPECT_TRUE(m->debugStop.has_value());  // left for whoever waits for it
    }
  }
}

TEST(DemoKeys, ShiftPicksF1ThenF2ThenF3) {
  struct Case {
    const char* name;
    std::vector<SDL_Keycode> down;
    int kind;
  };
  const Case cases[] = {
      {"F1 alone", {SDLK_F1}, kDemoNothing},
      {"F3 alone", {SDLK_F3}, kDemoNothing},
      {"Shift+F1", {SDLK_LSHIFT, SDLK_F1}, kDemoMenu},
      {"Right Shift+F2", {SDLK_RSHIFT, SDLK_F2}, kDemoNotification},
      {"Shift+F3", {SDLK_LSHIFT, SDLK_F3}, kDemoDialog},
      {"Shift+F3+F2", {SDLK_LSHIFT, SDLK_F3, SDLK_F2}, kDemoNotification},
      {"Shift+F3+F1", {SDLK_LSHIFT, SDLK_F3, SDLK_F1}, kDemoMenu},
  };
  canvas::RecordingDevice device;
  for (const Case& c : cases) {
    auto demo = newDemoOverlay(device);
    ASSERT_TRUE(demo) << demo.error().Message();
    gfx::InputState in;
    for (SDL_Keycode k : c.down) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = k;
      in.Handle(e);
    }
    demoKeys(**demo, in);
    EXPECT_EQ((*demo)->kind, c.kind) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
