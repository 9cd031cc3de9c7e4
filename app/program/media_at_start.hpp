// ROMs and media at start: the first machine's ROMs with their fallbacks, the
// ROM switches, the boot ROM and DivMMC pairing, raw loads, the banner and the
// action script, in that order.
//
//   auto end = loadROMsAndMedia(m, plan.opts, plan.model, "rom", stdout, stderr);
//   if (end.stop) { ...end.code, end.runShutdown... }
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/options.hpp"
#include "app/machine/machine.hpp"
#include "app/next/boot/chain.hpp"
#include "app/scripts/scheduler.hpp"

namespace tarvo {

// How start-up goes on after the ROMs and media.
struct MediaOutcome {
  bool stop = false;                  // the run ends here, without the frame loop
  int code = 0;                       // its exit code
  bool runShutdown = false;           // the shutdown steps registered so far run first
  std::unique_ptr<Scheduler> script;  // the -script machine's scheduler, if any
  // The model whose ROMs run in place of the one asked for, when its own did
  // not load; empty when the model asked for runs.
  std::string fallback;
  // Start-up notes that want reading: files given at start that could not
  // be used (the ROM files of the folder, a -disk file on a model without
  // a drive, a tape, snapshot, disk, memory image or screen that did not
  // load).
  std::vector<std::string> notes;
};

// Which ROM set loadStartROMs installed.
enum class StartROMs { own, fallback, none };

// The line printed when a model's own ROMs loaded ("Loaded 48K ROM", ...);
// empty for a text that is no model.
[[nodiscard]] std::string_view modelLoadedLine(std::string_view model);

// Loads the model's ROMs from folder (then the built-in set), else the 128K
// and then the 48K set as fallbacks; prints the lines on out. A model that
// runs a stand-in's ROMs in place of its own (the Spanish models) counts as
// own, with the line "The Spanish 48K runs the ROMs of the 48K: ..." on out
// and in the machine's notice. A known model whose ROMs do not load says why
// before the fallback's line ("The ROMs of the TS2068 (Home + Extension)
// could not be loaded (...)"), and fallback gets the key of the model that
// runs. Files of the folder that cannot be used give way to the model's
// built-in set first (its line "... (built-in)"). Either of these is said in
// notes when given, else in the machine's notice. Returns none when no set
// loaded, after noROMsText for folder and the built-in set.
[[nodiscard]] StartROMs loadStartROMs(Tarvo& m, std::string_view model, std::string_view folder, std::FILE* out,
                                      std::string* fallback = nullptr, std::vector<std::string>* notes = nullptr);

// What the run prints when no ROM set loaded: "Error: No ROM files found in
// ./rom/ or embedded in the binary" and "Please ensure ROM files are present",
// then where it looked (folder as an absolute path, and the built-in set,
// which holds the paths builtIn and which the build took from builtFrom) and
// how to give the program ROMs. Lines end with "\n".
[[nodiscard]] std::string noROMsText(std::string_view folder, const std::vector<std::string_view>& builtIn,
                                     std::string_view builtFrom);

// The start-up options that decide whether a Next boots its firmware.
[[nodiscard]] NextStartOptions nextStartOptions(const CommandLine& o);
// Whether this machine will boot the Next's firmware from its boot files:
// a Next, with the chain wanted and usable boot files found.
[[nodiscard]] bool nextChainWillBoot(Tarvo& m, std::string_view model, const CommandLine& o);
// The start of a Next without a menu bar: the chain attached from the boot
// files given, else from those found (with its line and the second card's),
// or the setup hint. False after an error line: the run ends with code 1.
[[nodiscard]] bool attachNextAtStart(Tarvo& m, const CommandLine& o, std::FILE* out,
                                     const nextcard::Files* given = nullptr);

// The whole step: processor reset, ROMs, the model's drive and -disk file
// (one no drive takes gets kNoDriveLine), ROM switches, the start-up ROM
// picker of -custom-roms-menu (in the window), snapshot, tape, boot ROM,
// DivMMC, the Next's boot chain, -bin, -scr, the banner and -script (read
// into the outcome's scheduler). Progress on out, errors of the ROM switches
// and the files a device needs on err (as each line says); the files that
// could not be used are the outcome's notes too.
// A missing ROM set and a script that does not parse end the run with code 1
// after the registered shutdown steps; the ROM switches, -bootrom and the
// DivMMC pairing end it at once with code 1.
// tapeAutoload says whether a -tape file starts by itself (empty: it does not).
// startNext, when set, starts a Next in its own way (the menu bar's, or from
// the card -multi names for it); false ends the run. Unset, the Next boots
// from the boot files found as -next-files says.
// noteTape is told the path of a -tape file that loaded (the recent tapes).
[[nodiscard]] MediaOutcome loadROMsAndMedia(Tarvo& m, const CommandLine& o, std::string_view model,
                                            std::string_view folder, std::FILE* out, std::FILE* err,
                                            const std::function<bool()>& tapeAutoload = {},
                                            const std::function<bool()>& startNext = {},
                                            const std::function<void(const std::string&)>& noteTape = {});

}  // namespace tarvo
