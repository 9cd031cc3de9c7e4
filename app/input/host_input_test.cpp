/*
 * These tests feed made-up SDL key events to the host input code of a silent machine and check
 * what comes out: the keyboard matrix, the messages, the save hooks and the typist's state. A
 * Frame gathers events in its InputState, handleKeyboard or handleHostInput takes them, and
 * BeginFrame on the same InputState starts the next input frame with the keys still held. No test
 * runs the emulated CPU, so one that needs strokes to move on calls ranAFrame before the input
 * call.
 */
#include "app/input/host_input.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/input/files_testing.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/tape_control.hpp"
#include "app/typing/key_queue.hpp"
#include "app/typing/typing_testing.hpp"
#include "app/typing/typist.hpp"
#include "base/log_capture_testing.hpp"
#include "base/log_writers.hpp"

namespace tarvo {
namespace {

using Matrix = std::array<u8, 8>;
using test::MatrixOf;
// In a matrix a clear bit is a key down, so a row with none down is 0x1F; Q alone, at row 2,
// column 0, makes row 2 0x1E.
constexpr Matrix kReleased = test::kNoKeysDown;

// One frame of host input: held keys (pressed this frame unless listed as held before).
struct Frame {
  gfx::InputState in;
  // Returns the frame so that calls chain, and the order of the calls is the order of the events.
  // The event carries no modifier flags: Shift, Ctrl or Alt must be struck as a key of its own
  // before the key it is to act on.
  Frame& down(SDL_Keycode k, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    in.Handle(e);
    return *this;
  }
  Frame& up(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = k;
    in.Handle(e);
    return *this;
  }
};

using Stdout = test::LogCapture;

// The machine has run a frame since the last input and read every keyboard
// half-row in it, as the ROM's interrupt does: the keys held go down on its
// matrix.
void ranAFrame(Tarvo& m) {
  // HostKeyboard counts time in the machine's frames, so a stroke's hold and the gap to the next
  // one move on only when this count does.
  m.frameCount++;
  // One bit for each of the eight half-rows. TakeMachineKeys sets the field back to 0 as it reads
  // it, so it has to be filled again before each step; with 0 the machine would look deaf and
  // strokes would wait.
  m.io.rowsRead = 0xFF;
}

class FakeTape final : public TapeControl {
 public:
  bool Loaded() const override { return loaded; }
  std::span<const u8> FirstDataBlock() const override { return {}; }
  void Rewind() override { rewinds++; }
  void Play() override { playing = true; }
  void Stop() override { playing = false; }
  bool Playing() const override { return playing; }
  int Mode() const override { return mode; }
  void SetMode(int m) override { mode = m; }
  std::string GetStatus() const override { return "block 1 of 2"; }
  std::vector<std::string> GetBlockInfo() const override { return {"1: Program: hello", "2: Bytes"}; }
  bool loaded = true, playing = false;
  // Mode 0 is the one reported as Accurate, so the first Alt+T is expected to say Fast and the
  // second Accurate again.
  int mode = 0, rewinds = 0;
};

TEST(HostKeys, MatrixFromHeldKeys) {
  struct Case {
    const char* name;
    std::vector<SDL_Keycode> held;
    Matrix want;
  };
  const Case cases[] = {
      {"letters and digits", {SDLK_q, SDLK_m, SDLK_0, SDLK_5}, MatrixOf({{2, 0}, {7, 2}, {4, 0}, {3, 4}})},
      {"space and enter", {SDLK_SPACE, SDLK_RETURN}, MatrixOf({kSpaceKey, kEnterKey})},
      {"keypad enter is not enter", {SDLK_KP_ENTER}, kReleased},
      {"tab is extended mode", {SDLK_TAB}, MatrixOf({kCapsShift, kSymbolShift})},
      {"shift adds caps shift", {SDLK_RSHIFT, SDLK_a}, MatrixOf({kCapsShift, {1, 0}})},
      {"ctrl is symbol shift", {SDLK_LCTRL}, MatrixOf({kSymbolShift})},
      {"backspace deletes", {SDLK_BACKSPACE}, MatrixOf({kCapsShift, {4, 0}})},
      {"arrows", {SDLK_LEFT, SDLK_UP}, MatrixOf({kCapsShift, {3, 4}, {4, 3}})},
      {"punctuation", {SDLK_COMMA, SDLK_EQUALS}, MatrixOf({kSymbolShift, {7, 3}, {6, 1}})},
      {"left alt keeps legends off", {SDLK_LALT, SDLK_p, SDLK_LSHIFT}, MatrixOf({kCapsShift})},
      {"right alt does not", {SDLK_RALT, SDLK_p}, MatrixOf({{5, 0}})},
  };
  for (const auto& c : cases) {
    // A new machine and keyboard for each case, so that no stroke or held key carries over from
    // the one before.
    auto m = NewTarvo(kAudioBackendSilent);
    HostKeyboard kb;
    Frame f;
    f.in.BeginFrame();
    for (SDL_Keycode k : c.held) f.down(k);
    // The keys go down one a frame; then they are held.
    for (std::size_t i = 0; i <= c.held.size(); i++) {
      ranAFrame(*m);
      handleKeyboard(*m, kb, f.in);
      // Step takes the events of an input frame only once, so each pass needs a new one; the keys
      // stay held in it without being pressed again. Three held keys make four passes.
      f.in.BeginFrame();
    }
    EXPECT_EQ(m->io.keyboard, c.want) << c.name;
  }
}

TEST(HostKeys, ScriptKeysOwnTheMatrixButHotKeysWork) {
  auto m = NewTarvo(kAudioBackendSilent);
  Stdout out;
  test::NoMedia media;
  MachineInputState mi(media.files());
  m->scriptKeys = true;
  // A key other than A, which is at {1, 0}: were the host's A to reach the matrix, or the script's
  // key to be cleared, the comparison below would fail.
  m->io.keyboard = MatrixOf({{1, 1}});
  Frame f;
  f.down(SDLK_a).down(SDLK_F2);
  handleHostInput(*m, mi, nullptr, f.in);
  EXPECT_EQ(m->io.keyboard, MatrixOf({{1, 1}}));
  EXPECT_TRUE(m->paused);
  EXPECT_EQ(out.text(), "Paused\n");
}

// The machine has no OnNotice or OnInfo here, so hints and tape details are expected as text; the
// next test sets both callbacks and expects them there instead.
TEST(HotKeys, MessagesOnStandardOutput) {
  struct Case {
    const char* name;
    std::vector<SDL_Keycode> keys;
    bool loaded;
    std::string out;
  };
  const Case cases[] = {
      {"F1", {SDLK_F1}, true, "Reset\n"},
      {"F2 twice", {SDLK_F2, SDLK_F2}, true, "Paused\nResumed\n"},
      {"F7", {SDLK_F7}, true, "To load a disk, drop a .dsk file on the window, or start with -disk=file.dsk\n"},
      {"F12",
       {SDLK_F12},
       true,
       "To load a snapshot, drop a .tvs, .sna, .z80 or .szx file on the window\n(Shift+F12 runs the diagnostics)\n"},
      {"Alt+T twice", {SDLK_t, SDLK_t}, true, "Tape: Fast mode\nTape: Accurate mode\n"},
      {"Alt+P twice", {SDLK_p, SDLK_p}, true, "Tape: Playing (Accurate mode)\nTape: Stopped\n"},
      {"Alt+R", {SDLK_r}, true, "Tape: Rewound\n"},
      {"Alt+I", {SDLK_i}, true, "Tape: block 1 of 2\nBlocks:\n1: Program: hello\n2: Bytes\n"},
      {"tape keys without a tape", {SDLK_t, SDLK_p, SDLK_r, SDLK_i}, false, ""},
  };
  for (const auto& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    FakeTape tape;
    tape.loaded = c.loaded;
    test::NoMedia media;
    MachineInputState mi(media.files());
    m->tapeControl = &tape;
    Stdout out;
    for (SDL_Keycode k : c.keys) {
      // A new Frame for each key makes the second of two equal keys a fresh press, though no
      // release was sent.
      Frame f;
      f.down(SDLK_LALT).down(k);
      // Alt goes up after the function key went down, so the press itself was made with Alt held;
      // the output expected is still that of the plain key.
      if (k >= SDLK_F1 && k <= SDLK_F12) f.up(SDLK_LALT);
      handleHostInput(*m, mi, nullptr, f.in);
    }
    EXPECT_EQ(out.text(), c.out) << c.name;
  }
}

TEST(HotKeys, ResetOncePerPressAndTheWindowSide) {
  auto m = NewTarvo(kAudioBackendSilent);
  Stdout out;
  test::NoMedia media;
  MachineInputState mi(media.files());
  std::vector<std::string> notices, infos;
  int diagnostics = 0, quickSaves = 0, autoSaves = 0;
  m->OnNotice = [&](std::string_view s) { notices.emplace_back(s); };
  m->OnInfo = [&](std::string_view title, std::string_view) { infos.emplace_back(title); };
  m->OnDiagnostics = [&] { diagnostics++; };
  mi.hooks.handleQuickSave = [&] { quickSaves++; };
  mi.hooks.handleAutoSave = [&] { autoSaves++; };
  Frame first;
  first.down(SDLK_F1).down(SDLK_F7).down(SDLK_F9).down(SDLK_F3).down(SDLK_F12);
  handleHostInput(*m, mi, nullptr, first.in);
  // A marker value: the check after the second frame expects it untouched by the F1 that is still
  // held.
  m->frameCount = 7;
  // F1 still held next frame (not pressed again): no second reset.
  Frame held;
  held.down(SDLK_F1).down(SDLK_LSHIFT).down(SDLK_F11).down(SDLK_F12);
  // Turns the presses above into keys merely held. The three struck again below are the only
  // presses of this frame, hence one autosave, not two.
  held.in.BeginFrame();
  held.down(SDLK_LSHIFT).down(SDLK_F11).down(SDLK_F12);
  handleHostInput(*m, mi, nullptr, held.in);
  EXPECT_EQ(m->frameCount, 7);
  EXPECT_EQ(out.text(), "Reset\n");
  EXPECT_EQ(notices,
            (std::vector<std::string>{"To load a disk, drop a .dsk file on the window, or start with -disk=file.dsk"}));
  EXPECT_EQ(infos, (std::vector<std::string>{"SNAPSHOT INFO"}));
  EXPECT_EQ(diagnostics, 2);  // F3, then Shift+F12
  EXPECT_EQ(quickSaves, 1);
  EXPECT_EQ(autoSaves, 1);
  Frame info;
  info.down(SDLK_LALT).down(SDLK_i);
  m->tapeControl = nullptr;
  handleHostInput(*m, mi, nullptr, info.in);
  EXPECT_EQ(infos, (std::vector<std::string>{"SNAPSHOT INFO", "TAPE INFO"}));
}

TEST(HotKeys, TypingStopsTheTypist) {
  auto m = NewTarvo(kAudioBackendSilent);
  test::NoMedia media;
  MachineInputState mi(media.files());
  phantomTypist& typist = installTypist(*m, nullptr);
  Frame f;
  f.in.BeginFrame();
  f.down(SDLK_h);
  ranAFrame(*m);
  handleHostInput(*m, mi, nullptr, f.in);
  typist.start(0);  // H is held as the typing starts
  f.in.BeginFrame();
  ranAFrame(*m);
  handleHostInput(*m, mi, nullptr, f.in);
  EXPECT_EQ(typist.state, 1) << "a key held all along";
  f.in.BeginFrame();
  // J is already up when the input is handled, so the typist can stop only by the press event, not
  // by looking at which keys are held.
  f.down(SDLK_j).up(SDLK_j);
  ranAFrame(*m);
  handleHostInput(*m, mi, nullptr, f.in);
  EXPECT_EQ(typist.state, 0) << "a quick tap";
}

// A hot key goes by the modifiers held when it went down, and acts once for
// each press, however quick.
TEST(HotKeys, ModifiersHeldAtThePress) {
  struct Case {
    const char* name;
    std::vector<std::pair<SDL_Keycode, bool>> events;  // key, down
    int autoSaves, quickSaves;
    std::string out;
    // The matrix after a single frame. A tapped key still shows in it, because its stroke is
    // played whole although the host key is up again: Shift tapped around F11 leaves CAPS SHIFT
    // down. F9 has no Spectrum key and leaves nothing.
    Matrix matrix;
  };
  const Case cases[] = {
      {"Shift tapped around F11",
       {{SDLK_LSHIFT, true}, {SDLK_F11, true}, {SDLK_F11, false}, {SDLK_LSHIFT, false}},
       1,
       0,
       "",
       MatrixOf({kCapsShift})},
      {"Shift after F11", {{SDLK_F11, true}, {SDLK_LSHIFT, true}}, 0, 0, "", MatrixOf({kCapsShift})},
      {"F9 tapped twice", {{SDLK_F9, true}, {SDLK_F9, false}, {SDLK_F9, true}, {SDLK_F9, false}}, 0, 2, "", kReleased},
      {"Alt tapped around P",
       {{SDLK_LALT, true}, {SDLK_p, true}, {SDLK_p, false}, {SDLK_LALT, false}},
       0,
       0,
       "Tape: Playing (Accurate mode)\n",
       kReleased},
      {"P held, then Alt", {{SDLK_p, true}, {SDLK_LALT, true}}, 0, 0, "", MatrixOf({{5, 0}})},
  };
  for (const Case& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    FakeTape tape;
    m->tapeControl = &tape;
    test::NoMedia media;
    MachineInputState mi(media.files());
    int autoSaves = 0, quickSaves = 0;
    mi.hooks.handleAutoSave = [&] { autoSaves++; };
    mi.hooks.handleQuickSave = [&] { quickSaves++; };
    Stdout out;
    Frame f;
    f.in.BeginFrame();
    // All events go into one input frame in the order listed, which alone decides the modifiers of
    // each press: P before Alt is a typed P at {5, 0}, Alt before P starts the tape.
    for (const auto& [k, down] : c.events) down ? (void)f.down(k) : (void)f.up(k);
    ranAFrame(*m);
    handleHostInput(*m, mi, nullptr, f.in);
    EXPECT_EQ(autoSaves, c.autoSaves) << c.name;
    EXPECT_EQ(quickSaves, c.quickSaves) << c.name;
    EXPECT_EQ(out.text(), c.out) << c.name;
    EXPECT_EQ(m->io.keyboard, c.matrix) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
