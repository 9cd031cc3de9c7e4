// HostKeyboard: the host's strokes played onto the matrix (host_keyboard.hpp).
#include <algorithm>

#include "app/input/host_keyboard.hpp"
#include "app/typing/key_queue.hpp"

namespace tarvo {

namespace {

// The half-rows a reader of the chord must read to see it: those of its keys
// other than the shifts, or of the shifts when it is nothing else.
u8 rowsOf(const SpectrumChord& c) {
  u8 all = 0, keys = 0;
  for (std::size_t r = 0; r < 8; r++) {
    u8 bits = c.rows[r];
    if (bits) all |= u8(1u << r);
    if (r == kCapsShift.row) bits &= u8(~(1u << kCapsShift.col));
    if (r == kSymbolShift.row) bits &= u8(~(1u << kSymbolShift.col));
    if (bits) keys |= u8(1u << r);
  }
  return keys ? keys : all;
}

}  // namespace

void HostKeyboard::Step(const gfx::InputState& in, const MachineKeys& mk, KeySpan span) {
  if (!once(in)) return;
  advance(mk);
  const auto& events = in.KeyEvents();
  for (std::size_t i = 0; i < events.size(); i++) {
    if (span.Holds(i))
      takeEvent(events[i], in.Frame(), i);
    else
      keepOff(events[i], in.Frame(), i);
  }
  release(mk);
  start(mk);
  rebuild();
}

void HostKeyboard::Away(const gfx::InputState& in, const MachineKeys& mk) {
  if (!once(in)) return;
  advance(mk);
  const auto& events = in.KeyEvents();
  for (std::size_t i = 0; i < events.size(); i++) keepOff(events[i], in.Frame(), i);
  // A stroke on the matrix is the machine's until it has taken it: the
  // keyboard taken, its host key counts as let go, and stays off until it is.
  for (Stroke& s : on_)
    if (!s.up) {
      s.up = true;
      s.upAt = now_;
      offKeys_.insert(s.key);
    }
  waitAsTaps();
  release(mk);
  rebuild();
}

void HostKeyboard::Release(const gfx::InputState& in) {
  if (once(in))
    for (const gfx::KeyEvent& e : in.KeyEvents()) keepOff(e, in.Frame(), 0);
  while (!on_.empty()) letGo(on_.size() - 1, now_);
  waitAsTaps();
  rebuild();
}

void HostKeyboard::Restarted(const gfx::InputState& in, std::size_t at, const MachineKeys& mk) {
  const u64 input = in.Frame();
  restart([&](const Stroke& s) { return s.input == input && s.event >= at; });
  looked_ = true;
  restarts_ = mk.restarts;
  machineFrame_ = mk.frame;
  fresh_ = mk.fromROM;
  rebuild();
}

void HostKeyboard::HandedOver(const gfx::InputState& in, std::size_t at) {
  const u64 input = in.Frame();
  const auto after = [&](const Stroke& s) {
    if (s.input != input || s.event < at) return false;
    if (!s.up) offKeys_.insert(s.key);
    return true;
  };
  std::erase_if(on_, after);
  std::erase_if(queue_, after);
  rebuild();
}

void HostKeyboard::Resumed(const gfx::InputState& in, std::size_t at, const MachineKeys& mk, std::size_t until) {
  // Away kept the keys that went down from that event on off the matrix.
  const auto& events = in.KeyEvents();
  for (std::size_t i = at; i < std::min(until, events.size()); i++) {
    if (events[i].down) offKeys_.erase(events[i].key);
    takeEvent(events[i], in.Frame(), i);
  }
  release(mk);
  start(mk);
  rebuild();
}

void HostKeyboard::TypeFirst(std::span<const SpectrumChord> chords) {
  std::deque<Stroke> first;
  for (const SpectrumChord& c : chords) first.push_back({.chord = c, .downAt = now_, .upAt = now_, .up = true});
  for (std::size_t i = 0; i < on_.size();) {
    if (on_[i].heard) {
      i++;
      continue;
    }
    Stroke s = on_[i];
    s.editor = s.taken = false;
    s.unread = 0;
    first.push_back(s);
    on_.erase(on_.begin() + std::ptrdiff_t(i));
  }
  first.insert(first.end(), queue_.begin(), queue_.end());
  queue_ = std::move(first);
  rebuild();
}

bool HostKeyboard::once(const gfx::InputState& in) {
  if (stepped_ && in.Frame() == lastInput_) return false;
  if (stepped_ && in.Frame() != lastInput_ + 1) resync(in);
  stepped_ = true;
  lastInput_ = in.Frame();
  return true;
}

void HostKeyboard::advance(const MachineKeys& mk) {
  // A reset or a snapshot ends the strokes struck before it.
  const bool first = !looked_, restarted = looked_ && (mk.restarts != restarts_ || mk.frame < machineFrame_);
  if (restarted) restart([](const Stroke&) { return false; });
  looked_ = true;
  restarts_ = mk.restarts;
  // The machine's frames since the last look. Whatever the host's clock did
  // meanwhile does not count.
  const u64 ran = mk.frame >= machineFrame_ ? mk.frame - machineFrame_ : mk.frame;
  now_ += ran;
  machineFrame_ = mk.frame;
  // A machine at the start of its ROM (power-on, a reset) starts up: it
  // tests its memory reading no keyboard, then reads it on its way to its
  // editor or menu (the +3 while it looks for its drives, from the ROM and
  // from its routines in the printer buffer), which drops the keys struck
  // before it waits for them. A machine given a snapshot or a program of
  // its own has started.
  if (first || restarted) fresh_ = mk.fromROM;
  if (!restarted && ran) {
    // What reads the keys is known from the first frame that ran all after
    // the restart.
    deaf_ = mk.rowsRead == 0;
    if (fresh_ && deaf_) {
      booting_ = true;
      bootAt_ = now_;
    }
    // A program of the machine's own that reads the keyboard has started,
    // wherever it came from (a file given to the machine, the debugger).
    // While the editor is at work, the spells in which the machine reads no
    // keyboard are part of that work: a command that beeps, 48 BASIC
    // starting from the 128K's menu.
    if (booting_ && mk.rowsRead && mk.pc >= kProgramStart) booting_ = false;
    fresh_ = false;
    if (deaf_ && editorSeen_ && now_ - editorAt_ < kBusyFrames) editorAt_ = now_;
    hear(mk, ran);
  }
  if (mk.rom.editorWaits) {
    editorSeen_ = true;
    editorAt_ = now_;
    booting_ = false;
  }
  if (booting_ && now_ - bootAt_ >= kDeafLimit) booting_ = false;
}

void HostKeyboard::restart(const std::function<bool(const Stroke&)>& keep) {
  // The strokes kept go back to wait, in order; the host keys of the others
  // stay off until let go.
  std::deque<Stroke> kept;
  const auto sort = [&](Stroke& s) {
    if (keep(s)) {
      s.editor = s.taken = s.heard = false;
      s.unread = 0;
      kept.push_back(s);
    } else if (!s.up) {
      offKeys_.insert(s.key);
    }
  };
  for (Stroke& s : on_) sort(s);
  for (Stroke& s : queue_) sort(s);
  on_.clear();
  queue_ = std::move(kept);
  upAt_.clear();
  editorSeen_ = booting_ = deaf_ = started_ = false;
}

void HostKeyboard::waitAsTaps() {
  // A stroke still waiting keeps its press but not the rest of its hold,
  // which went on while the machine did not have the keyboard: it plays as
  // a tap once the keyboard is back, and the key stays off until let go.
  for (Stroke& s : queue_)
    if (!s.up) {
      s.up = true;
      s.upAt = s.downAt;
      offKeys_.insert(s.key);
    }
}

void HostKeyboard::resync(const gfx::InputState& in) {
  // Frames passed without a call: their key events are gone. What the host
  // let go of meanwhile is let go; what it still holds and was not seen
  // going down stays off the matrix until let go.
  const auto& held = in.KeysDownAtStart();
  for (Stroke& s : on_)
    if (!s.up && !held.contains(s.key)) {
      s.up = true;
      s.upAt = now_;
    }
  for (Stroke& s : queue_)
    if (!s.up && !held.contains(s.key)) {
      s.up = true;
      s.upAt = s.downAt;
    }
  std::erase_if(offKeys_, [&](SDL_Keycode k) { return !held.contains(k); });
  for (SDL_Keycode k : held) {
    const auto known = [k](const Stroke& s) { return s.key == k && !s.up; };
    if (HostKeyChords(k, 0).size() && std::ranges::none_of(on_, known) && std::ranges::none_of(queue_, known))
      offKeys_.insert(k);
  }
}

void HostKeyboard::takeEvent(const gfx::KeyEvent& e, u64 input, std::size_t event) {
  if (!e.down) {
    if (offKeys_.erase(e.key)) return;
    // The stroke of the key not yet let go: on the matrix, or still waiting.
    const auto open = [&e](const Stroke& s) { return s.key == e.key && !s.up; };
    Stroke* s = nullptr;
    if (auto it = std::ranges::find_if(on_, open); it != on_.end()) s = &*it;
    if (auto it = std::ranges::find_if(queue_, open); it != queue_.end()) s = &*it;
    if (s) {
      s->up = true;
      s->upAt = now_;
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
    queue_.push_back(
        {.key = e.key, .chord = chords[i], .input = input, .event = event, .downAt = now_, .upAt = now_, .up = tap});
  }
}

void HostKeyboard::keepOff(const gfx::KeyEvent& e, u64 input, std::size_t event) {
  // A key event that is not the machine's: a key let go is let go, a key
  // struck stays off until let go.
  if (!e.down)
    takeEvent(e, input, event);
  else if (!HostKeyChords(e.key, 0).empty())
    offKeys_.insert(e.key);
}

void HostKeyboard::hear(const MachineKeys& mk, u64 ran) {
  // The strokes on the matrix were down in the frames that ran: a stroke the
  // machine read is heard from the last of them on. A machine that reads
  // other half-rows and never a stroke's own does not look at that key; one
  // that reads none at all is waited for, up to a limit.
  for (Stroke& s : on_) {
    if (s.heard) continue;
    if (mk.rowsRead & rowsOf(s.chord)) {
      s.heard = true;
      s.since = now_ - 1;
    } else if (mk.rowsRead) {
      s.unread += ran;
      s.heard = s.unread >= kUnreadLimit;
    } else {
      s.heard = now_ - s.downAt >= kDeafLimit;
    }
  }
}

void HostKeyboard::release(const MachineKeys& mk) {
  for (Stroke& s : on_)
    if (!s.taken && (s.chord.code == 0 || mk.rom.Remembers(s.chord.code))) s.taken = true;
  for (std::size_t i = on_.size(); i-- > 0;) {
    const Stroke& s = on_[i];
    if (!s.up || !s.heard) continue;
    const u64 down = now_ - s.since;
    // As long as it was held, and no shorter than the reader needs. The
    // editor gets a key once however long it is down, unless it is down long
    // enough for the ROM to repeat it: a shorter stroke goes up once taken,
    // which frees the ROM's slot for the next key the sooner.
    u64 held = s.upAt - s.downAt;
    if (s.editor && held < mk.rom.repeatDelay) held = 0;
    const u64 least = s.editor ? 1 : u64(kMinHold);
    if (down < std::max(held, least)) continue;
    if (s.editor && !s.taken && down < kTakeLimit) continue;
    letGo(i, now_);
  }
}

void HostKeyboard::start(const MachineKeys& mk) {
  // Until a frame has run since the machine started, what reads its keys is
  // not known: a ROM starting up reads none and drops the keys held meanwhile.
  // Once it is known to start up, the keys wait for its editor.
  if (fresh_ || booting_) return;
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
  // again only after a frame up. While the machine reads no keyboard the
  // strokes wait, each for at most kDeafLimit frames.
  while (!queue_.empty()) {
    const Stroke& s = queue_.front();
    if (deaf_ && now_ - s.downAt < kDeafLimit) break;
    const auto same = [&s](const Stroke& o) { return o.key == s.key; };
    const auto up = upAt_.find(s.key);
    if (!paced(s) || std::ranges::any_of(on_, same) || (up != upAt_.end() && up->second == now_)) break;
    play(s, now_);
    queue_.pop_front();
  }
}

bool HostKeyboard::editorMayStart(const Stroke& s, const MachineKeys& mk) const {
  // Alone on the matrix, and only when the ROM's next scan has a slot for it.
  return paced(s) && on_.empty() && mk.rom.CanTake(s.chord.code);
}

bool HostKeyboard::paced(const Stroke& s) const {
  // No sooner after the stroke before than typed after it, in the machine's
  // frames; a stroke held back waits no more than kMinHold frames after the
  // one before, so that the lag of a backlog does not last.
  if (!started_) return true;
  return now_ - startedAt_ >= std::min<u64>(s.downAt - startedDown_, kMinHold);
}

void HostKeyboard::play(Stroke s, u64 now) {
  s.since = now;
  started_ = true;
  startedAt_ = now;
  startedDown_ = s.downAt;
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
