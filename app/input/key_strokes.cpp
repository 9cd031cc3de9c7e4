// HostKeyboard: the host's strokes played onto the matrix (host_keyboard.hpp).
#include <algorithm>

#include "app/input/host_keyboard.hpp"
#include "app/typing/key_queue.hpp"

namespace tarvo {

namespace {

// Milliseconds from a to b on SDL's clock, which wraps after 49 days.
i64 msBetween(u32 a, u32 b) { return i64(i32(b - a)); }

}  // namespace

void HostKeyboard::Step(const gfx::InputState& in, const MachineKeys& mk) {
  if (stepped_ && in.Frame() == lastInput_) return;
  if (stepped_ && in.Frame() != lastInput_ + 1) resync(in);
  stepped_ = true;
  lastInput_ = in.Frame();
  // The machine's frames since the last call (one, when its count started
  // again).
  now_ += mk.frame >= machineFrame_ ? mk.frame - machineFrame_ : 1;
  machineFrame_ = mk.frame;
  take(in);
  if (mk.rom.editorWaits) {
    editorSeen_ = true;
    editorAt_ = now_;
  }
  release(mk);
  start(mk);
  rebuild();
}

void HostKeyboard::Away(const gfx::InputState& in) {
  if (stepped_ && in.Frame() == lastInput_) return;
  stepped_ = true;
  lastInput_ = in.Frame();
  for (const gfx::KeyEvent& e : in.KeyEvents()) {
    if (e.down) {
      if (HostKeyChords(e.key, 0).size()) offKeys_.insert(e.key);
    } else {
      takeEvent(e);
    }
  }
  while (!on_.empty()) letGo(on_.size() - 1, now_);
  // A stroke still waiting keeps its press but not the rest of its hold,
  // which went on while the machine did not have the keyboard: it plays as
  // a tap once the keyboard is back, and the key stays off until let go.
  for (Stroke& s : queue_)
    if (!s.up) {
      s.up = true;
      s.upMs = s.downMs;
      offKeys_.insert(s.key);
    }
  rebuild();
}

void HostKeyboard::resync(const gfx::InputState& in) {
  // Frames passed without a call: their key events are gone. What the host
  // let go of meanwhile is let go; what it still holds and was not seen
  // going down stays off the matrix until let go.
  const auto& held = in.KeysDownAtStart();
  for (std::size_t i = on_.size(); i-- > 0;)
    if (!held.contains(on_[i].key)) letGo(i, now_);
  for (Stroke& s : queue_)
    if (!s.up && !held.contains(s.key)) {
      s.up = true;
      s.upMs = s.downMs;
    }
  std::erase_if(offKeys_, [&](SDL_Keycode k) { return !held.contains(k); });
  for (SDL_Keycode k : held) {
    const auto known = [k](const Stroke& s) { return s.key == k && !s.up; };
    if (HostKeyChords(k, 0).size() && std::ranges::none_of(on_, known) && std::ranges::none_of(queue_, known))
      offKeys_.insert(k);
  }
}

void HostKeyboard::take(const gfx::InputState& in) {
  for (const gfx::KeyEvent& e : in.KeyEvents()) takeEvent(e);
}

void HostKeyboard::takeEvent(const gfx::KeyEvent& e) {
  if (!e.down) {
    if (offKeys_.erase(e.key)) return;
    // The stroke of the key not yet let go: on the matrix, or still waiting.
    const auto open = [&e](const Stroke& s) { return s.key == e.key && !s.up; };
    Stroke* s = nullptr;
    if (auto it = std::ranges::find_if(on_, open); it != on_.end()) s = &*it;
    if (auto it = std::ranges::find_if(queue_, open); it != queue_.end()) s = &*it;
    if (s) {
      s->up = true;
      s->upMs = e.ms;
    }
    return;
  }
  if (LegendKey(e.key) && (e.mods & KMOD_LALT)) {
    offKeys_.insert(e.key);  // a left Alt combination
    return;
  }
  const std::vector<SpectrumChord> chords = HostKeyChords(e.key, e.mods);
  for (std::size_t i = 0; i < chords.size(); i++) {
    // Every chord but the last is a tap of its own.
    const bool tap = i + 1 < chords.size();
    queue_.push_back({.key = e.key, .chord = chords[i], .downMs = e.ms, .upMs = e.ms, .up = tap});
  }
}

void HostKeyboard::release(const MachineKeys& mk) {
  for (Stroke& s : on_)
    if (!s.taken && (s.chord.code == 0 || mk.rom.Remembers(s.chord.code))) s.taken = true;
  for (std::size_t i = on_.size(); i-- > 0;) {
    const Stroke& s = on_[i];
    if (!s.up) continue;
    const u64 down = now_ - s.since;
    // As long as it was held, and no shorter than the reader needs.
    const u64 held = u64(std::max<i64>(0, msBetween(s.downMs, s.upMs)) + mk.frameMs - 1) / u64(mk.frameMs);
    const u64 least = s.editor ? 1 : u64(kMinHold);
    if (down < std::max(held, least)) continue;
    if (s.editor && !s.taken && down < kTakeLimit) continue;
    letGo(i, now_);
  }
}

void HostKeyboard::start(const MachineKeys& mk) {
  if (mk.rom.editorWaits) {
    // One key at a time, each once the editor has a slot for it. CAPS SHIFT
    // or SYMBOL SHIFT alone is no key to the editor: a stroke of a shift
    // alone is passed over (the keys struck with it carry it themselves).
    while (!queue_.empty() && queue_.front().chord.code == 0) queue_.pop_front();
    if (!queue_.empty() && editorMayStart(queue_.front(), mk)) {
      Stroke s = queue_.front();
      queue_.pop_front();
      s.editor = true;
      play(s, now_);
    }
    return;
  }
  // The editor is still at work on its last key: the strokes wait for it.
  if (editorSeen_ && now_ - editorAt_ < kBusyFrames) return;
  // A program reads the keys: every stroke at once, in order, a key struck
  // again only after a frame up.
  while (!queue_.empty()) {
    const Stroke& s = queue_.front();
    const auto same = [&s](const Stroke& o) { return o.key == s.key; };
    const auto up = upAt_.find(s.key);
    if (!paced(s, mk) || std::ranges::any_of(on_, same) || (up != upAt_.end() && up->second == now_)) break;
    play(s, now_);
    queue_.pop_front();
  }
}

bool HostKeyboard::editorMayStart(const Stroke& s, const MachineKeys& mk) const {
  // Alone on the matrix, and only into a slot the ROM has free.
  return paced(s, mk) && on_.empty() && mk.rom.CanTake(s.chord.code);
}

bool HostKeyboard::paced(const Stroke& s, const MachineKeys& mk) const {
  // No sooner after the stroke before than typed after it, to the nearest
  // frame.
  if (!started_) return true;
  return i64(now_ - startedAt_) * mk.frameMs >= msBetween(startedMs_, s.downMs) - mk.frameMs / 2;
}

void HostKeyboard::play(Stroke s, u64 now) {
  s.since = now;
  started_ = true;
  startedAt_ = now;
  startedMs_ = s.downMs;
  on_.push_back(s);
}

void HostKeyboard::letGo(std::size_t i, u64 now) {
  upAt_[on_[i].key] = now;
  on_.erase(on_.begin() + std::ptrdiff_t(i));
}

void HostKeyboard::rebuild() {
  matrix_.fill(0x1F);
  bool capsUp = false;
  for (const Stroke& s : on_) {
    for (std::size_t r = 0; r < 8; r++) matrix_[r] &= u8(~s.chord.rows[r]);
    capsUp |= s.chord.capsUp;
  }
  // Host Shift's own stroke does not add CAPS SHIFT to a character typed
  // without it.
  if (capsUp) matrix_[kCapsShift.row] |= u8(1u << kCapsShift.col);
}

}  // namespace tarvo
