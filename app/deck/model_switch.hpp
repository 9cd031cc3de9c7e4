// Turning a running machine into another model in place: the same machine
// object keeps its deck record, hooks, link, debugger, floppy controller
// (with its disk), Escape mode, snapshot format and non-standard settings,
// while its ROMs, memory and model-dependent devices change. And the smaller
// operation of the Custom ROM menu: one ROM file into one bank, then a reset.
//
// HOWTO:
//   switchModelLive(m, "plus3", customROMsDir);
//   applyCustomROMLive(m, customROMsDir, "x.rom", 0);
// Both report on standard output (the log) and through Tarvo::notice; a
// switch that cannot proceed changes nothing. Neither touches the deck's
// record of the model: the caller ticks the new model.
//
// Threading: the window thread, with the machine not running a frame.
#pragma once

#include <string>
#include <string_view>

#include "app/machine/machine.hpp"

namespace tarvo {

// Whether a machine can be made the model of key with the ROM files of folder
// (as switchModelLive looks for them): the load it would be, or why not
// ("there is no model called \"x\"", "the ROMs of the ts2068 could not be
// loaded (ts2068-0.rom: ...)").
[[nodiscard]] Result<ModelLoad> modelCanRun(std::string_view key, std::string_view folder);

// The machine becomes the model of key with the ROM files of folder (else
// the "rom" folder, else the built-in set): ROMs, wiped memory, reset, a boot
// watch for the model, the model's joystick and, for the Next, the Kempston
// mouse. A model running a stand-in's ROMs says so on both channels.
// Gives whether the machine was switched; a refusal says why.
bool switchModelLive(Tarvo& m, std::string_view key, std::string_view folder);

// The memory wipe of a switch: all RAM, the Next's extra RAM, screen bank 5,
// the screen shadow, the border; after a TS2068 the standard renderer.
void wipeForNewModel(Tarvo& m, bool wasTS2068);

// Puts folder/file into ROM bank of the running machine and resets it; a
// bank the model does not have leaves it running unreset.
void applyCustomROMLive(Tarvo& m, std::string_view folder, std::string_view file, int bank);

}  // namespace tarvo
