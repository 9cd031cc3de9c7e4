#include "app/program/key_holder.hpp"

#include <algorithm>

#include "app/bar/demo_overlay.hpp"
#include "app/bar/drop_choice.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/fetch/gui/manual_ask.hpp"

namespace tarvo {

keyHolder keysHeldBy(const keyParts& p) {
  if (p.deck && p.deck->stomp) return keyHolder::stomp;
  if ((p.dialog && p.dialog->active) || (p.manuals && p.manuals->ask.active)) return keyHolder::question;
  if (p.bar && p.bar->Active()) return keyHolder::bar;
  if (p.demo && p.demo->kind != kDemoNothing) return keyHolder::demo;
  // The dock reads no keys once it slides away (state 3).
  if (p.deck && (p.deck->state == 1 || p.deck->state == 2 || p.deck->flying)) return keyHolder::dock;
  if (p.console && p.console->Active()) return keyHolder::console;
  return keyHolder::machine;
}

namespace {

// Whether the key event opens `to` from the machine's keyboard, or (switch)
// brings another machine to the front. Alt counts as held when the key went
// down, as the parts that open read it.
bool opens(const gfx::KeyEvent& e, keyHolder to, bool switched) {
  if (!e.down) return false;
  const bool alt = (e.mods & KMOD_ALT) != 0;
  if (switched && alt && ((e.key >= SDLK_1 && e.key <= SDLK_9) || (e.key >= SDLK_KP_1 && e.key <= SDLK_KP_9)))
    return true;
  switch (to) {
    case keyHolder::dock: return alt && e.key == SDLK_m;
    case keyHolder::console: return alt && e.key == SDLK_d;
    case keyHolder::demo: return (e.mods & KMOD_SHIFT) && e.key >= SDLK_F1 && e.key <= SDLK_F3;
    default: return false;
  }
}

}  // namespace

std::size_t handedOverAt(const std::vector<gfx::KeyEvent>& events, keyHolder to, bool switched) {
  for (std::size_t i = 0; i < events.size(); i++)
    if (opens(events[i], to, switched)) return i;
  return SIZE_MAX;
}

KeySpan keysOf(const frameKeys& f, keyHolder part, const std::vector<gfx::KeyEvent>& events) {
  if (f.holder == part) return {};
  if (f.holder != keyHolder::machine || part == keyHolder::machine) return kNoKeys;
  const std::size_t at = f.handedAt != SIZE_MAX && f.to == part ? f.handedAt : handedOverAt(events, part, false);
  if (at == SIZE_MAX) return kNoKeys;
  return {at, SIZE_MAX};
}

void noteOpened(frameKeys& f, keyHolder part, const std::vector<gfx::KeyEvent>& events) {
  if (f.holder != keyHolder::machine || f.handedAt != SIZE_MAX) return;
  if (const std::size_t at = handedOverAt(events, part, false); at != SIZE_MAX) f.handedAt = at, f.to = part;
}

keyRoute routeKeys(const std::vector<gfx::KeyEvent>& events, keyHolder before, keyHolder after, bool switched,
                   std::size_t opened) {
  // A part had the keyboard as the frame began: the frame is the part's,
  // the key that closes it too.
  if (before != keyHolder::machine) return {};
  std::size_t at = opened;
  if (after != keyHolder::machine || switched) at = std::min(at, handedOverAt(events, after, switched));
  // Nothing the keys did: a click or a drop opened the part.
  if (at == SIZE_MAX) return {.held = {}};
  return {.held = {0, at}, .front = switched && after == keyHolder::machine ? KeySpan{at + 1, SIZE_MAX} : kNoKeys};
}

}  // namespace tarvo
