// The host keyboard on the Spectrum's matrix, by key position: host Shift is
// CAPS SHIFT, Ctrl is SYMBOL SHIFT, and a few host keys press the Spectrum
// chord that gives the same character or editing action. The keys' strokes
// are played onto the matrix one frame at a time (HostKeyboard).
#include <algorithm>
#include <array>
#include <initializer_list>

#include "app/input/host_input.hpp"
#include "app/input/host_keyboard.hpp"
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

// The 38 keys with a legend of their own: letters, digits, Space, Enter.
bool legendKey(SDL_Keycode k) {
  return (k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9) || k == SDLK_SPACE || k == SDLK_RETURN;
}

matrixPos legendPos(SDL_Keycode k) {
  if (k == SDLK_SPACE) return kSpaceKey;
  if (k == SDLK_RETURN) return kEnterKey;
  return *plainCharKey(char32_t(k));
}

// Keys that press only CAPS SHIFT or SYMBOL SHIFT: the ROM keeps no record of them.
bool shiftOnly(SDL_Keycode k) {
  return k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_TAB;
}

bool matrixKey(SDL_Keycode k) {
  return legendKey(k) || std::ranges::any_of(kChords, [k](const HostChord& c) { return c.key == k; });
}

void press(Tarvo& m, matrixPos k) { m.io.keyboard[k.row] &= u8(~(1u << k.col)); }

}  // namespace

void HostKeyboard::Step(const gfx::InputState& in) {
  if (stepped_ && in.Frame() == lastFrame_) return;
  const bool gap = !stepped_ || in.Frame() != lastFrame_ + 1;
  stepped_ = true;
  lastFrame_ = in.Frame();
  ++frame_;
  if (gap) resync(in);
  for (const gfx::KeyEvent& e : in.KeyEvents()) take(e);
  play();
}

void HostKeyboard::resync(const gfx::InputState& in) {
  const auto& held = in.KeysDownAtStart();
  pending_.clear();
  for (auto it = on_.begin(); it != on_.end();) {
    if (held.contains(*it)) {
      ++it;
      continue;
    }
    upAt_[*it] = frame_;
    it = on_.erase(it);
  }
  std::erase_if(offKeys_, [&](SDL_Keycode k) { return !held.contains(k); });
  for (SDL_Keycode k : held)
    if (matrixKey(k) && !on_.contains(k)) offKeys_.insert(k);
}

void HostKeyboard::take(const gfx::KeyEvent& e) {
  if (!matrixKey(e.key)) return;
  if (e.down) {
    if (legendKey(e.key) && (e.mods & KMOD_LALT)) {
      offKeys_.insert(e.key);  // a left Alt combination
      return;
    }
  } else if (offKeys_.erase(e.key)) {
    return;
  }
  pending_.push_back(e);
}

void HostKeyboard::play() {
  newlyDown_ = false;
  std::unordered_set<SDL_Keycode> changed;
  while (!pending_.empty()) {
    const gfx::KeyEvent e = pending_.front();
    if (changed.contains(e.key)) break;  // its next change waits for the next frame
    if (e.down) {
      if (on_.contains(e.key)) {
        pending_.pop_front();
        continue;
      }
      if (newlyDown_) break;  // one key down per frame
      if (recentlyUp(e.key) || (!shiftOnly(e.key) && romFull(e.key))) break;
      on_.insert(e.key);
      newlyDown_ = true;
    } else {
      if (!on_.erase(e.key)) {
        pending_.pop_front();
        continue;
      }
      upAt_[e.key] = frame_;
    }
    changed.insert(e.key);
    pending_.pop_front();
  }
}

bool HostKeyboard::recentlyUp(SDL_Keycode k) const {
  const auto up = upAt_.find(k);
  return up != upAt_.end() && !on_.contains(k) && frame_ - up->second < kStrokeGap;
}

bool HostKeyboard::romFull(SDL_Keycode k) const {
  // The ROM remembers two keys, each until it has been up for a few scans; a
  // third key struck meanwhile is not taken. Keys all held do not hold a new
  // one back: the ROM takes none of three held keys anyway, and a game that
  // reads the keys itself wants it at once.
  int remembered = 0;
  bool waitHelps = false;
  for (SDL_Keycode o : on_)
    if (o != k && !shiftOnly(o)) remembered++;
  for (const auto& [o, at] : upAt_) {
    if (o == k || shiftOnly(o) || !recentlyUp(o)) continue;
    remembered++;
    waitHelps = true;
  }
  return waitHelps && remembered >= 2;
}

void handleKeyboard(Tarvo& m, HostKeyboard& kb, const gfx::InputState& in) {
  // While the script owns the matrix the keys are not taken: the next Step
  // sees the frames missed and keeps the keys held meanwhile off the matrix.
  if (m.scriptKeys) return;
  kb.Step(in);
  m.io.keyboard.fill(0x1F);
  for (const HostChord& c : kChords)
    if (kb.OnMatrix(c.key))
      for (int i = 0; i < c.count; i++) press(m, c.keys[std::size_t(i)]);
  for (SDL_Keycode k = SDLK_a; k <= SDLK_z; k++)
    if (kb.OnMatrix(k)) press(m, legendPos(k));
  for (SDL_Keycode k = SDLK_0; k <= SDLK_9; k++)
    if (kb.OnMatrix(k)) press(m, legendPos(k));
  if (kb.OnMatrix(SDLK_SPACE)) press(m, kSpaceKey);
  if (kb.OnMatrix(SDLK_RETURN)) press(m, kEnterKey);
}

}  // namespace tarvo
