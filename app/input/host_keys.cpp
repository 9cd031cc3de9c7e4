// The host keyboard on the Spectrum's matrix: host Shift is CAPS SHIFT, Ctrl
// is SYMBOL SHIFT, the keys with a legend press the Spectrum key with the
// same legend, and a few host keys press the Spectrum chord that gives the
// same character or editing action. The strokes are played onto the matrix
// by HostKeyboard (key_strokes.cpp).
#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "app/input/host_input.hpp"
#include "app/input/host_keyboard.hpp"
#include "app/typing/key_queue.hpp"

namespace tarvo {

namespace {

constexpr matrixPos CS = kCapsShift, SS = kSymbolShift;
constexpr matrixPos kF{1, 3}, kG{1, 4};

struct HostChord {
  SDL_Keycode key;
  std::initializer_list<matrixPos> keys;
  // With host Shift: the chord of the character Shift makes of the key on a
  // US keyboard (empty: Shift adds CAPS SHIFT), typed in extended mode when
  // extended.
  std::initializer_list<matrixPos> shifted = {};
  bool extended = false;
};

// Host keys without a legend of their own and the Spectrum keys they press.
const HostChord kChords[] = {
    {SDLK_LSHIFT, {CS}},
    {SDLK_RSHIFT, {CS}},
    {SDLK_LCTRL, {SS}},
    {SDLK_RCTRL, {SS}},
    {SDLK_TAB, {CS, SS}},                               // extended mode
    {SDLK_BACKQUOTE, {CS, {3, 0}}},                     // EDIT
    {SDLK_BACKSPACE, {CS, {4, 0}}},                     // DELETE
    {SDLK_DELETE, {CS, {4, 0}}},                        // DELETE
    {SDLK_CAPSLOCK, {CS, {3, 1}}},                      // CAPS LOCK
    {SDLK_LEFT, {CS, {3, 4}}},                          // cursor left
    {SDLK_DOWN, {CS, {4, 4}}},                          // cursor down
    {SDLK_UP, {CS, {4, 3}}},                            // cursor up
    {SDLK_RIGHT, {CS, {4, 2}}},                         // cursor right
    {SDLK_COMMA, {SS, {7, 3}}, {SS, {2, 3}}},           // , and <
    {SDLK_PERIOD, {SS, {7, 2}}, {SS, {2, 4}}},          // . and >
    {SDLK_SEMICOLON, {SS, {5, 1}}, {SS, {0, 1}}},       // ; and :
    {SDLK_QUOTE, {SS, {4, 3}}, {SS, {5, 0}}},           // ' and "
    {SDLK_SLASH, {SS, {0, 4}}, {SS, {0, 3}}},           // / and ?
    {SDLK_MINUS, {SS, {6, 3}}, {SS, {4, 0}}},           // - and _
    {SDLK_EQUALS, {SS, {6, 1}}, {SS, {6, 2}}},          // = and +
    {SDLK_LEFTBRACKET, {SS, {4, 2}}, {SS, kF}, true},   // ( and, in extended mode, {
    {SDLK_RIGHTBRACKET, {SS, {4, 1}}, {SS, kG}, true},  // ) and, in extended mode, }
};

matrixPos legendPos(SDL_Keycode k) {
  if (k == SDLK_SPACE) return kSpaceKey;
  if (k == SDLK_RETURN) return kEnterKey;
  return *plainCharKey(char32_t(k));
}

SpectrumChord chordOf(std::initializer_list<matrixPos> keys, u16 mods) {
  SpectrumChord c;
  auto press = [&c](matrixPos k) { c.rows[k.row] |= u8(1u << k.col); };
  for (matrixPos k : keys) press(k);
  if (mods & KMOD_SHIFT) press(CS);
  if (mods & KMOD_CTRL) press(SS);
  // The ROM takes the key of the chord that is not a shift; CAPS SHIFT with
  // SYMBOL SHIFT is extended mode, SYMBOL SHIFT's own code.
  for (u8 row = 0; row < 8 && !c.code; row++)
    for (u8 col = 0; col < 5; col++)
      if ((c.rows[row] >> col & 1) && matrixPos{row, col} != CS && matrixPos{row, col} != SS)
        c.code = RomKeyCode({row, col});
  if (!c.code && (c.rows[CS.row] >> CS.col & 1) && (c.rows[SS.row] >> SS.col & 1)) c.code = RomKeyCode(SS);
  return c;
}

}  // namespace

bool LegendKey(SDL_Keycode k) {
  return (k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9) || k == SDLK_SPACE || k == SDLK_RETURN;
}

std::vector<SpectrumChord> HostKeyChords(SDL_Keycode key, u16 mods) {
  if (LegendKey(key)) return {chordOf({legendPos(key)}, mods)};
  const auto* c = std::ranges::find_if(kChords, [key](const HostChord& h) { return h.key == key; });
  if (c == std::end(kChords)) return {};
  if (!(mods & KMOD_SHIFT) || std::empty(c->shifted)) return {chordOf(c->keys, mods)};
  const u16 rest = u16(mods & ~KMOD_SHIFT);
  SpectrumChord shifted = chordOf(c->shifted, rest);
  shifted.capsUp = true;
  if (!c->extended) return {shifted};
  return {chordOf({CS, SS}, 0), shifted};
}

MachineKeys TakeMachineKeys(Tarvo& m) {
  return {.frame = u64(m.frameCount),
          .rowsRead = std::exchange(m.io.rowsRead, u8(0)),
          .restarts = m.restarts,
          .pc = m.cpu.PC,
          .fromROM = m.startedBy == StartedBy::ROM,
          .rom = ReadRomKeyboard(m)};
}

void handleKeyboard(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in, KeySpan span) {
  // While the script owns the matrix the host keys stay off it, as while a
  // menu has them. A paused machine takes no keys, as a stopped one does:
  // what is typed meanwhile never reaches it.
  if (m.scriptKeys || m.paused || m.debugHeld) {
    releaseHostKeys(m, kb, in);
    return;
  }
  kb.Step(in, TakeMachineKeys(m), span);
  m.io.keyboard = kb.Matrix();
}

void releaseHostKeys(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in) {
  if (m.scriptKeys) {
    letGoHostKeys(m, kb, in);
    return;
  }
  kb.Away(in, TakeMachineKeys(m));
  m.io.keyboard = kb.Matrix();
}

void letGoHostKeys(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in) {
  kb.Release(in);
  // Reads of the keyboard while the host keys are off the matrix tell
  // nothing of the strokes to come.
  m.io.rowsRead = 0;
  if (!m.scriptKeys) m.io.keyboard = kb.Matrix();
}

}  // namespace tarvo
