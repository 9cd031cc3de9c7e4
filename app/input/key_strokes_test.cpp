// The host keyboard's strokes on the matrix, frame by frame, for a program
// that reads the keys and for the ROM's editor (with a ROM model that keeps
// two key slots as the BASIC ROM's interrupt does).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/host_keyboard.hpp"
#include "app/typing/key_queue.hpp"
#include "app/typing/typing_testing.hpp"

namespace tarvo {
namespace {

using Matrix = std::array<u8, 8>;
using test::MatrixOf;
constexpr Matrix kUp = test::kNoKeysDown;

SpectrumChord chord(std::initializer_list<matrixPos> keys, u8 code, bool capsUp = false) {
  SpectrumChord c;
  for (matrixPos k : keys) c.rows[k.row] |= u8(1u << k.col);
  c.code = code;
  c.capsUp = capsUp;
  return c;
}

TEST(HostKeyChords, ModifiersAndPunctuation) {
  constexpr matrixPos CS = kCapsShift, SS = kSymbolShift;
  struct PlayCase {
    const char* name;
    SDL_Keycode key;
    u16 mods;
    std::vector<SpectrumChord> want;
  };
  const PlayCase cases[] = {
      {"a letter", SDLK_j, 0, {chord({{6, 3}}, 'J')}},
      {"Shift adds CAPS SHIFT", SDLK_j, KMOD_LSHIFT, {chord({CS, {6, 3}}, 'J')}},
      {"Ctrl adds SYMBOL SHIFT", SDLK_p, KMOD_RCTRL, {chord({SS, {5, 0}}, 'P')}},
      {"Shift with a digit is a cursor key", SDLK_5, KMOD_RSHIFT, {chord({CS, {3, 4}}, '5')}},
      {"Enter", SDLK_RETURN, 0, {chord({kEnterKey}, 0x0D)}},
      {"Backspace is DELETE", SDLK_BACKSPACE, 0, {chord({CS, {4, 0}}, '0')}},
      {"Tab is extended mode", SDLK_TAB, 0, {chord({CS, SS}, 0x0E)}},
      {"Shift alone", SDLK_LSHIFT, 0, {chord({CS}, 0)}},
      {"Ctrl with Shift held is extended mode", SDLK_LCTRL, KMOD_LSHIFT, {chord({CS, SS}, 0x0E)}},
      {"an apostrophe", SDLK_QUOTE, 0, {chord({SS, {4, 3}}, '7')}},
      {"Shift with an apostrophe is a double quote", SDLK_QUOTE, KMOD_LSHIFT, {chord({SS, {5, 0}}, 'P', true)}},
      {"Shift with a semicolon is a colon", SDLK_SEMICOLON, KMOD_RSHIFT, {chord({SS, {0, 1}}, 'Z', true)}},
      {"Shift with a comma is less than", SDLK_COMMA, KMOD_LSHIFT, {chord({SS, {2, 3}}, 'R', true)}},
      {"Shift with a period is greater than", SDLK_PERIOD, KMOD_LSHIFT, {chord({SS, {2, 4}}, 'T', true)}},
      {"Shift with a slash is a question mark", SDLK_SLASH, KMOD_LSHIFT, {chord({SS, {0, 3}}, 'C', true)}},
      {"Shift with a minus is an underline", SDLK_MINUS, KMOD_LSHIFT, {chord({SS, {4, 0}}, '0', true)}},
      {"Shift with an equals sign is a plus", SDLK_EQUALS, KMOD_LSHIFT, {chord({SS, {6, 2}}, 'K', true)}},
      {"Shift with a bracket is a brace, in extended mode",
       SDLK_LEFTBRACKET,
       KMOD_LSHIFT,
       {chord({CS, SS}, 0x0E), chord({SS, {1, 3}}, 'F', true)}},
      {"a key off the Spectrum's keyboard", SDLK_F5, 0, {}},
  };
  for (const PlayCase& c : cases) EXPECT_EQ(HostKeyChords(c.key, c.mods), c.want) << c.name;
}

// The keys' two slots as the BASIC ROM's interrupt keeps them in KSTATE,
// each its key's code and a count: a key struck alone takes a free slot, and
// a slot frees once its key has been up five scans, in the scan that counts
// the fifth, before that scan looks at the keys.
struct RomModel {
  RomKeyboard rom;
  void scan(const Matrix& m) {
    u8 down = 0;
    int keys = 0;
    for (u8 r = 0; r < 8; r++)
      for (u8 c = 0; c < 5; c++)
        if (!(m[r] >> c & 1) && matrixPos{r, c} != kCapsShift && matrixPos{r, c} != kSymbolShift)
          down = RomKeyCode({r, c}), keys++;
    for (std::size_t s : {0u, 4u}) {
      u8& slot = rom.kstate[s];
      u8& count = rom.kstate[s + 1];
      if (slot & 0x80) continue;
      if (keys == 1 && slot == down)
        count = 5;
      else if (--count == 0)
        slot = 0xFF;
    }
    if (keys != 1 || rom.Remembers(down)) return;
    for (std::size_t s : {0u, 4u})
      if (u8& slot = rom.kstate[s]; slot & 0x80) {
        slot = down;
        rom.kstate[s + 1] = 5;
        return;
      }
  }
};

struct KeyEv {
  SDL_Keycode key;  // 0: the window lost the focus
  bool down;
};
KeyEv D(SDL_Keycode k) { return {k, true}; }
KeyEv U(SDL_Keycode k) { return {k, false}; }
KeyEv focusLost() { return {0, false}; }

// One frame: its events, who has the keys, and whether the machine reads
// them in the frame.
struct KeyBatch {
  std::vector<KeyEv> events;
  bool away = false;  // a menu or window has the keyboard
  bool busy = false;  // the editor works on its last key (editor cases)
  bool deaf = false;  // the machine reads no half-row in the frame
  bool held = false;  // the machine runs no frame (held by a debugger)
};

struct PlayCase {
  const char* name;
  std::vector<KeyBatch> batches;  // one a frame; frames past the last have none
  std::vector<Matrix> want;       // the matrix after each frame
};

// Plays the batches frame by frame; editor: the ROM's editor reads the keys.
std::vector<Matrix> play(const PlayCase& c, bool editor) {
  HostKeyboard kb;
  gfx::InputState in;
  RomModel rom;
  // A machine that has run a frame, reading its keys: the ROM's editor, or a
  // program in RAM.
  MachineKeys mk{.frame = 1, .rowsRead = 0xFF, .pc = u16(editor ? 0x15E6 : 0x8000)};
  std::vector<Matrix> got;
  for (std::size_t i = 0; got.size() < c.want.size(); i++) {
    in.BeginFrame();
    const KeyBatch none;
    const KeyBatch& b = i < c.batches.size() ? c.batches[i] : none;
    for (const KeyEv& e : b.events) {
      SDL_Event s{};
      if (e.key == 0) {
        s.type = SDL_WINDOWEVENT;
        s.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
      } else {
        s.type = e.down ? SDL_KEYDOWN : SDL_KEYUP;
        s.key.keysym.sym = e.key;
      }
      in.Handle(s);
    }
    mk.rom.editorWaits = editor && !b.busy;
    mk.rom.kstate = rom.rom.kstate;
    if (b.away)
      kb.Away(in, mk);
    else
      kb.Step(in, mk);
    got.push_back(kb.Matrix());
    // The machine's frame: the ROM's interrupt scans the keys, or the
    // program reads them all.
    if (b.held) continue;
    mk.frame++;
    mk.rowsRead = b.deaf ? 0 : 0xFF;
    if (editor && !b.deaf) rom.scan(kb.Matrix());
  }
  return got;
}

const Matrix one = MatrixOf({{3, 0}}), two = MatrixOf({{3, 1}}), three = MatrixOf({{3, 2}});
const Matrix J = MatrixOf({{6, 3}}), P = MatrixOf({{5, 0}}), Q = MatrixOf({{2, 0}});

TEST(HostKeyboardPlay, AProgramGetsEveryStrokeAtOnce) {
  const PlayCase cases[] = {
      {"a tap between frames stays down three frames", {{{D(SDLK_1), U(SDLK_1)}}}, {one, one, one, kUp}},
      {"a burst of taps goes down together",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_2), U(SDLK_2)}}},
       {MatrixOf({{3, 0}, {3, 1}}), MatrixOf({{3, 0}, {3, 1}}), MatrixOf({{3, 0}, {3, 1}}), kUp}},
      {"a key struck again goes down again after a frame up",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_1), U(SDLK_1)}}},
       {one, one, one, kUp, one, one, one, kUp}},
      {"two held keys and a third tapped, each in the frame it went down",
       {{{D(SDLK_1)}}, {{D(SDLK_2)}}, {{D(SDLK_3), U(SDLK_3)}}},
       {one, MatrixOf({{3, 0}, {3, 1}}), MatrixOf({{3, 0}, {3, 1}, {3, 2}}), MatrixOf({{3, 0}, {3, 1}, {3, 2}}),
        MatrixOf({{3, 0}, {3, 1}, {3, 2}}), MatrixOf({{3, 0}, {3, 1}})}},
      {"Shift let go before its key: CAPS SHIFT stays with the key",
       {{{D(SDLK_LSHIFT), D(SDLK_j), U(SDLK_LSHIFT)}}, {}, {}, {}, {{U(SDLK_j)}}},
       {MatrixOf({kCapsShift, {6, 3}}), MatrixOf({kCapsShift, {6, 3}}), MatrixOf({kCapsShift, {6, 3}}),
        MatrixOf({kCapsShift, {6, 3}}), kUp}},
      {"Ctrl and P stay together",
       {{{D(SDLK_LCTRL), D(SDLK_p), U(SDLK_LCTRL), U(SDLK_p)}}},
       {MatrixOf({kSymbolShift, {5, 0}}), MatrixOf({kSymbolShift, {5, 0}}), MatrixOf({kSymbolShift, {5, 0}}), kUp}},
      {"Shift with an apostrophe is SYMBOL SHIFT and P without CAPS SHIFT",
       {{{D(SDLK_RSHIFT), D(SDLK_QUOTE)}}, {}, {}, {{U(SDLK_QUOTE)}}, {{U(SDLK_RSHIFT)}}},
       {MatrixOf({kSymbolShift, {5, 0}}), MatrixOf({kSymbolShift, {5, 0}}), MatrixOf({kSymbolShift, {5, 0}}),
        MatrixOf({kCapsShift}), kUp}},
      {"a held key stays down", {{{D(SDLK_p)}}}, {P, P, P, P, P, P}},
      {"left Alt around a tap keeps the legend off",
       {{{D(SDLK_LALT), D(SDLK_m), U(SDLK_m), U(SDLK_LALT)}}, {{D(SDLK_p)}}},
       {kUp, P}},
      {"right Alt does not", {{{D(SDLK_RALT), D(SDLK_p), U(SDLK_p), U(SDLK_RALT)}}}, {P, P, P, kUp}},
      {"a key held when a menu takes the keyboard stays down as long as a stroke must, then goes up",
       {{{D(SDLK_q)}}, {{}, true}, {{U(SDLK_q)}, true}, {{}, true}, {}},
       {Q, Q, Q, kUp, kUp}},
      {"a key pressed while a menu had the keyboard stays off until let go",
       {{{D(SDLK_q)}, true}, {{D(SDLK_p)}}, {}, {}, {{U(SDLK_q)}}, {{D(SDLK_q)}}},
       {kUp, P, P, P, P, MatrixOf({{5, 0}, {2, 0}})}},
      {"a stall of the machine's frames does not stretch a key held through it",
       {{{D(SDLK_1)}},
        {{}, false, false, false, true},
        {{}, false, false, false, true},
        {{}, false, false, false, true},
        {{U(SDLK_1)}}},
       {one, one, one, one, one, one, kUp}},
      {"a key down when the machine stops reading stays down until it reads again",
       {{{D(SDLK_1), U(SDLK_1)}, false, false, true}, {{}, false, false, true}, {{}, false, false, true}},
       {one, one, one, one, one, one, kUp}},
      // 1 and 2 typed a frame apart go down a frame apart; 3, typed five
      // frames after 2, goes down three frames after it: the backlog catches
      // up.
      {"keys typed while the machine reads none wait for it, then keep their gaps",
       {{},
        {{}, false, false, true},
        {{D(SDLK_1), U(SDLK_1)}, false, false, true},
        {{D(SDLK_2), U(SDLK_2)}, false, false, true},
        {{}, false, false, true},
        {{}, false, false, true},
        {{}, false, false, true},
        {{}, false, false, true},
        {{D(SDLK_3), U(SDLK_3)}, false, false, true},
        {{}, false, false, true}},
       {kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, kUp, one, MatrixOf({{3, 0}, {3, 1}}),
        MatrixOf({{3, 0}, {3, 1}}), two, three, three, three, kUp}},
      {"a lost focus lets every key go",
       {{{D(SDLK_j), D(SDLK_LSHIFT)}}, {}, {}, {{focusLost()}}},
       {MatrixOf({kCapsShift, {6, 3}}), MatrixOf({kCapsShift, {6, 3}}), MatrixOf({kCapsShift, {6, 3}}), kUp}},
  };
  for (const PlayCase& c : cases) EXPECT_EQ(play(c, false), c.want) << c.name;
}

TEST(HostKeyboardPlay, TheEditorGetsOneKeyAtATimeOnceItTookTheLast) {
  const PlayCase cases[] = {
      {"a burst of taps, one key a frame while the ROM has a slot free",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_2), U(SDLK_2), D(SDLK_3), U(SDLK_3)}}},
       // 1 and 2 fill the two slots; 3 goes down for the scan in which 1 has
       // been up five scans, which frees its slot.
       {one, two, kUp, kUp, kUp, three, kUp}},
      {"a key struck again goes down for the scan in which the ROM forgets it",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_1), U(SDLK_1)}}},
       {one, kUp, kUp, kUp, kUp, one, kUp}},
      {"Shift let go in the same frame: the capital still comes",
       {{{D(SDLK_LSHIFT), D(SDLK_j), U(SDLK_LSHIFT), U(SDLK_j)}}},
       {MatrixOf({kCapsShift, {6, 3}}), kUp}},
      {"a held key stays down for the ROM to repeat", {{{D(SDLK_j)}}}, {J, J, J, J}},
      {"keys wait while the editor works on the last one",
       {{{D(SDLK_RETURN), U(SDLK_RETURN), D(SDLK_1), U(SDLK_1)}}, {{}, false, true}, {{}, false, true}},
       {MatrixOf({kEnterKey}), kUp, kUp, one, kUp}},
      {"keys typed before a menu took the keyboard wait for it",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_2), U(SDLK_2)}}, {{}, true}, {{}, true}},
       {one, kUp, kUp, two, kUp}},
      {"a waiting key let go under a menu comes as a tap, not for as long as it was held",
       {{{D(SDLK_1), U(SDLK_1), D(SDLK_q)}}, {{}, true}, {{U(SDLK_q)}, true}},
       {one, kUp, kUp, Q, kUp, kUp}},
  };
  for (const PlayCase& c : cases) EXPECT_EQ(play(c, true), c.want) << c.name;
}

// After the editor was last seen waiting, a program that reads the keys
// itself gets them at once.
TEST(HostKeyboardPlay, AfterTheEditorAProgramGetsTheKeysAtOnce) {
  PlayCase c{"", {{{D(SDLK_RETURN), U(SDLK_RETURN)}}}, {}};
  for (u64 i = 0; i < HostKeyboard::kBusyFrames; i++) c.batches.push_back({{}, false, true});
  c.batches.push_back({{D(SDLK_1), D(SDLK_2)}, false, true});
  c.want.assign(c.batches.size(), kUp);
  c.want.front() = MatrixOf({kEnterKey});
  c.want.back() = MatrixOf({{3, 0}, {3, 1}});
  EXPECT_EQ(play(c, true), c.want);
}

}  // namespace
}  // namespace tarvo
