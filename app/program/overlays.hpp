// What the window draws over the machine's picture, and what happens to files
// dropped on it or opened from the File menu.
//
// HOWTO:
//   drawer->say(text);                      // machines' notices go to the drawer's toast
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

#include "app/bar/drop_choice.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/mount_drawer.hpp"
#include "app/input/files.hpp"
#include "app/machine/machine.hpp"
#include "app/ui/toast.hpp"
#include "base/types.hpp"

namespace tarvo {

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
  // Where sentences for the user go.
  std::function<void(std::string_view)> say;
  // The mount drawer, which takes files for the machine's media; null: the
  // loader takes every file.
  mountDrawer* drawer = nullptr;
  // The drop-choice dialog; null: files to ask about are loaded.
  dropChoice* dialog = nullptr;
  // Whether the machine is a Next at its idle prompt, and whether it has a
  // card in SD slot 2; empty: no.
  std::function<bool(Tarvo&)> atIdlePrompt, hasSlot2Card;
  // Offered each file first (with true when it came from the menu): true
  // when the debugger console took it (a symbol file); empty: none does.
  std::function<bool(const std::string&, bool)> takeFile;
};

// Files dropped on the window (position: the mouse's x, -1 when opened from
// the menu) or opened from the File menu: noted as recent files with a bar,
// then planned: to the drawer's card, to the drop-choice dialog, and the rest
// to the drawer or, when it does not take them, one by one to the current
// machine's loader through files (the current machine's), each sentence said.
void openDroppedFiles(dropTarget& t, MachineFiles& files, const std::vector<std::string>& paths, bool shift,
                      int position);

// Acts on the drop-choice dialog's answer (dropChoice::Update), taking its
// files: 1 copies them to the card through the drawer, 2 loads each through
// files, the current machine's (in the reset form runs each NEX with a forced
// reset), 3 forgets them. The question may have come from a drop, the File or
// Snapshot menu or a NEX runner: the answer goes through the current
// machine's files whichever it was.
void answerDropChoice(dropTarget& t, MachineFiles& files, int answer);

}  // namespace tarvo
