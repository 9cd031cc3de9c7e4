// The start-up ROM picker of -custom-roms-menu: before the first frame it
// takes over the window with a full-window menu of every ROM in the custom
// ROM folder, then (on a machine with several ROM banks) a menu of the banks,
// and puts the chosen ROM into the chosen bank of the machine, which has not
// run yet, so it is not reset. A short toast confirms.
//
// HOWTO (the start-up code, once the model's ROMs and ROM switches are in):
//   runGraphicalCustomROMMenu(machine, opts.customROMsDir, stdout);
//
// Its lines go to out. Window thread only; with no window open every
// question counts as unanswered.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/machine/machine.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/menu.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// Runs menu in the window, one frame at a time, until it is answered: (the
// chosen index, true); Escape, a click outside it or a close request of the
// window give (-1, false).
[[nodiscard]] std::pair<int, bool> runMenuLoop(kovui::Menu& menu, kovui::Renderer& r, const kovui::Theme& th);

// Shows text as a toast over a black window until it has risen and faded
// (or the window is asked to close).
void showConfirmationOSD(std::string_view text, kovuisdl::BDFText& txt);

// How the picker asks and confirms: ask runs a menu of the items and gives
// (index, answered); confirm shows the confirmation text.
struct romPickerScreen {
  std::function<std::pair<int, bool>(std::vector<kovui::Item>)> ask;
  std::function<void(std::string_view)> confirm;
};

// The picker's questions and outcome over roms (relative to folder, not
// empty), with its lines on out.
void pickStartROM(Tarvo& m, const std::string& folder, const std::vector<std::string>& roms,
                  const romPickerScreen& screen, std::FILE* out);

// The whole picker in the open window: "No .rom files found ..." for an
// empty folder, else the Sinclair face, the kit's default theme and
// pickStartROM; the face's glyph textures are unloaded on every way out.
void runGraphicalCustomROMMenu(Tarvo& m, const std::string& folder, std::FILE* out = stdout);

}  // namespace tarvo
