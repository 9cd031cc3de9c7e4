// What the window draws over the machine's picture, and what happens to files
// dropped on it or opened from the File menu.
//
// HOWTO:
//   toastBoard board;                       // machines' notices go to board.say
//   dm->preEndDrawHook = [&] { drawOverlays(layers, w, h); };
//   openDroppedFiles(drop, paths, shift, -1);
//
// Threading: the window thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bar/menu_bar.hpp"
#include "app/input/files.hpp"
#include "app/machine/machine.hpp"
#include "app/ui/toast.hpp"
#include "base/types.hpp"

namespace tarvo {

// The window's message board: the latest message and its sequence number,
// which goes up with every message so that a text said twice shows twice.
struct toastBoard {
  u64 seq = 0;
  std::string text;
  void say(std::string_view message) {
    text = std::string(message);
    seq++;
  }
  // The toast that draws the board; null: messages are not drawn.
  std::unique_ptr<toast> shown;
  // One frame of the toast for a w x h window, dt seconds after the last.
  void Draw(i64 w, i64 h, float dt);
};

// The window's overlays from the bottom up; an empty layer is one whose
// owner does not exist in this run.
struct overlayLayers {
  std::function<void(int, int)> playButton, tapeDeck, demo, deck, console, drawer, bar, dropChoice, manualAsk;
};
// Draws the layers that exist, in order, for a w x h window.
void drawOverlays(const overlayLayers& layers, int w, int h);

// What a drop needs.
struct dropTarget {
  appMenuBar* bar = nullptr;  // null: no menu bar
  // The machine that takes the files (the deck's front, or the only one).
  std::function<Tarvo&()> current;
  MachineFiles* files = nullptr;
  // Where sentences for the user go.
  std::function<void(std::string_view)> say;
  // Splits the files into (to the card, to ask about, to load); empty: all
  // are loaded. Its inputs after the paths: the current machine is a Next at
  // its idle prompt, the machine has a card in SD slot 2, Shift held, the
  // plain and the Shift drop preferences.
  std::function<void(const std::vector<std::string>&, bool, bool, bool, int, int, std::vector<std::string>&,
                     std::vector<std::string>&, std::vector<std::string>&)>
      planDrop;
  // Whether the machine is a Next at its idle prompt, and whether it has a
  // card in SD slot 2; empty: no.
  std::function<bool(Tarvo&)> atIdlePrompt, hasSlot2Card;
  // Offered each file first (with true when it came from the menu): true
  // when the debugger console took it (a symbol file); empty: none does.
  std::function<bool(const std::string&, bool)> takeFile;
};

// Files dropped on the window (position: the mouse's x, -1 when opened from
// the menu) or opened from the File menu: noted as recent files with a bar,
// then loaded one by one into the current machine, each sentence said.
void openDroppedFiles(dropTarget& t, const std::vector<std::string>& paths, bool shift, int position);

}  // namespace tarvo
