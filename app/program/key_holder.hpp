// Who has the keyboard. Every part of the window that reads keys is on one
// list (keysHeldBy), and each input frame is decided once, as it begins: its
// key events belong to whoever had the keyboard then. The front machine's
// part of a frame ends at the key that hands the keyboard over (Alt+M to
// the dock, Alt+D to the console, Shift+F1 to F3 to the demonstration,
// Alt+1 to 9 to another machine, which takes the keys struck after it); the
// key that closes a part, and every key of its frame, is the part's. The key
// that opens a part and every key struck after it in its frame are the part's,
// read in the order struck (keysOf): Alt+D then a letter types the letter
// into the console, Shift+F1 then Escape closes the menu it opened.
//
//   frameKeys keys{in.Frame(), keysHeldBy(parts), &front};   // as the frame begins
//   ... every part reads its keys of the frame: keysOf(keys, part, in.KeyEvents()) ...
//   const keyRoute r = routeKeys(in.KeyEvents(), keys.holder, keysHeldBy(parts), switched);
//   handleHostInput(front, mi, dm, in, switched ? r.front : r.held);
//
// Window thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "app/input/host_keyboard.hpp"
#include "base/types.hpp"
#include "gfx/input.hpp"

namespace tarvo {

class appMenuBar;
class machineDeck;
class debugHUD;
class demoOverlay;
struct dropChoice;
class manualAsker;
class Tarvo;

// The parts that read keys, in the order they win when several are open.
enum class keyHolder {
  machine,   // the front machine: no part of the window has the keyboard
  stomp,     // the stop animation of a machine
  question,  // the drop choice and the reset question, the manual's question
  bar,       // a menu of the bar or the Help and Tools menu, and every window the bar
             // opens (the card and Next setup windows among them)
  demo,      // the demonstration overlay
  dock,      // the dock while it shows or is shown, and its flight to a machine
  console,   // the debugger console
};

// What the list looks at; a null part is not in the window.
struct keyParts {
  const appMenuBar* bar = nullptr;
  const machineDeck* deck = nullptr;
  const debugHUD* console = nullptr;
  const demoOverlay* demo = nullptr;
  const dropChoice* dialog = nullptr;
  const manualAsker* manuals = nullptr;
};

// The part that has the keyboard now: the first open one of the list, else
// the front machine.
[[nodiscard]] keyHolder keysHeldBy(const keyParts& p);

// The event of the frame's key events at which the front machine handed the
// keyboard over: the first key that opens `to` (or, switched, brings another
// machine to the front). SIZE_MAX when no key of the frame did (a click, a
// drop, a window a hot key of the machine opened).
[[nodiscard]] std::size_t handedOverAt(const std::vector<gfx::KeyEvent>& events, keyHolder to, bool switched);

// Where a frame's key events go once every part has read it: held to the
// machine that was in front as the frame began, front to the one in front
// now when a key of the frame brought it there.
struct keyRoute {
  KeySpan held = kNoKeys, front = kNoKeys;
  friend bool operator==(const keyRoute&, const keyRoute&) = default;
};
// before: who had the keyboard as the frame began; after: who has it now;
// switched: another machine is in front now; opened: the key event at which
// a part took the keyboard in the frame, though it may have closed again
// since (frameKeys::handedAt).
[[nodiscard]] keyRoute routeKeys(const std::vector<gfx::KeyEvent>& events, keyHolder before, keyHolder after,
                                 bool switched, std::size_t opened = SIZE_MAX);

// The decision of one input frame, made as it begins.
struct frameKeys {
  u64 frame = ~u64(0);                    // the input frame (gfx::InputState::Frame)
  keyHolder holder = keyHolder::machine;  // who had the keyboard
  const Tarvo* machine = nullptr;         // the front machine then
  // A hot key of the front machine that gave the keyboard to a part (F12
  // opening the bar's snapshot information): the key event, and the part.
  std::size_t handedAt = SIZE_MAX;
  keyHolder to = keyHolder::machine;
};

// A part opened in the frame, while the front machine had the keyboard: the
// key that opened it (handedOverAt) is noted as the frame's handedAt, unless
// a key before it gave the keyboard away already. The part may close again
// within the frame (Shift+F1 then Escape); its keys stay its own.
void noteOpened(frameKeys& f, keyHolder part, const std::vector<gfx::KeyEvent>& events);

// The key events of the frame that are part's, in the order struck: every
// one when it had the keyboard as the frame began; when the front machine
// had it, those from the key that opened the part on (the key itself
// included: the keys of handedOverAt, or the hot key of handedAt); none
// otherwise.
[[nodiscard]] KeySpan keysOf(const frameKeys& f, keyHolder part, const std::vector<gfx::KeyEvent>& events);

}  // namespace tarvo
