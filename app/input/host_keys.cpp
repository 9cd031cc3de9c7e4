// The host keyboard on the Spectrum's matrix, by key position: host Shift is
// CAPS SHIFT, Ctrl is SYMBOL SHIFT, and a few host keys press the Spectrum
// chord that gives the same character or editing action.
#include <array>
#include <initializer_list>

#include "app/input/host_input.hpp"
#include "app/typing/key_queue.hpp"

namespace tarvo {

namespace {

struct HostChord {
  SDL_Keycode key;
  std::array<matrixPos, 2> keys;
  int count;
};

constexpr matrixPos CS = kCapsShift, SS = kSymbolShift;

// Held host keys and the Spectrum keys they hold down.
const HostChord kChords[] = {
    {SDLK_LSHIFT, {CS}, 1},
    {SDLK_RSHIFT, {CS}, 1},
    {SDLK_LCTRL, {SS}, 1},
    {SDLK_RCTRL, {SS}, 1},
    {SDLK_TAB, {CS, SS}, 2},
    {SDLK_BACKQUOTE, {CS, {3, 0}}, 2},
    {SDLK_BACKSPACE, {CS, {4, 0}}, 2},
    {SDLK_DELETE, {CS, {4, 0}}, 2},
    {SDLK_CAPSLOCK, {CS, {3, 1}}, 2},
    {SDLK_LEFT, {CS, {3, 4}}, 2},
    {SDLK_DOWN, {CS, {4, 4}}, 2},
    {SDLK_UP, {CS, {4, 3}}, 2},
    {SDLK_RIGHT, {CS, {4, 2}}, 2},
    {SDLK_COMMA, {SS, {7, 3}}, 2},
    {SDLK_PERIOD, {SS, {7, 2}}, 2},
    {SDLK_SEMICOLON, {SS, {5, 1}}, 2},
    {SDLK_QUOTE, {SS, {4, 3}}, 2},
    {SDLK_SLASH, {SS, {0, 4}}, 2},
    {SDLK_MINUS, {SS, {6, 3}}, 2},
    {SDLK_EQUALS, {SS, {6, 1}}, 2},
    {SDLK_LEFTBRACKET, {SS, {4, 2}}, 2},
    {SDLK_RIGHTBRACKET, {SS, {4, 1}}, 2},
};

void press(Tarvo& m, matrixPos k) { m.io.keyboard[k.row] &= u8(~(1u << k.col)); }

}  // namespace

void handleKeyboard(Tarvo& m, const gfx::InputState& in) {
  if (m.scriptKeys) return;
  m.io.keyboard.fill(0x1F);
  for (const HostChord& c : kChords)
    if (in.IsKeyDown(c.key))
      for (int i = 0; i < c.count; i++) press(m, c.keys[std::size_t(i)]);
  if (in.IsKeyDown(SDLK_LALT)) return;
  // The 38 keys with a legend of their own: letters, digits, Space, Enter.
  for (SDL_Keycode k = SDLK_a; k <= SDLK_z; k++)
    if (in.IsKeyDown(k)) press(m, *plainCharKey(char32_t(k)));
  for (SDL_Keycode k = SDLK_0; k <= SDLK_9; k++)
    if (in.IsKeyDown(k)) press(m, *plainCharKey(char32_t(k)));
  if (in.IsKeyDown(SDLK_SPACE)) press(m, kSpaceKey);
  if (in.IsKeyDown(SDLK_RETURN)) press(m, kEnterKey);
}

}  // namespace tarvo
