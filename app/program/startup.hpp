// Start-up after the command-line checks: settings, the first machine, the
// window, the sound, the ROMs and media, the frame loop and shutdown.
//
// An exported program's view (its settings, border and frame-rate counter)
// is applied here; its settings leave the run without a settings file.
// Subsystems that are not in the program yet take their absent path here:
// no mount drawer, play button or tape deck; without a
// menu bar there is no deck (so no -multi of two or more machines). The menu
// bar is built after the first machine; when it cannot be, the run goes on
// without it.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/deck/deck.hpp"
#include "app/machine/machine.hpp"
#include "app/program/start_plan.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {

class appMenuBar;

// Escape mode for the run: the settings' escape word, or -escape when given
// explicitly; an unknown -escape word leaves it off with warning set to
// "Warning: unknown -escape %q; Escape is off. Valid: off, close, query, on".
struct EscapeChoice {
  escapeMode mode;
  std::string warning;
};
[[nodiscard]] EscapeChoice chooseEscapeMode(const CommandLine& o, const settingsconfig::Settings& s);

// The language switch: Portuguese when the settings' microdigital is exactly
// "portuguese", or -language-switch when given explicitly; an unknown word
// gives Spanish with "Warning: unknown -language-switch %q; the switch stays
// at Spanish. Valid: spanish, portuguese".
struct LanguageChoice {
  bool portuguese = false;
  std::string warning;
};
[[nodiscard]] LanguageChoice chooseLanguage(const CommandLine& o, const settingsconfig::Settings& s);

// The window zoom: -scale when given explicitly, else the settings' displayScale.
[[nodiscard]] i64 chooseZoom(const CommandLine& o, const settingsconfig::Settings& s);

// The run's machines in -multi order: the first machine alone, or, for two
// or more places, the deck's machines after it added the others. Several
// places without a deck: "-multi needs the menu bar, which this run does not
// have".
[[nodiscard]] Result<std::vector<Tarvo*>> runMachines(machineDeck* deck, Tarvo& first, const StartPlan& plan);

// The end of start-up for -multi: the primary machine moves to its place and
// machine 1 comes in front; every other Next with a card of its own is
// attached to the boot files with that card; the -layout caption is asked
// of the deck (which ignores a layout needing more machines). machines is
// what runMachines gave.
void settleMulti(machineDeck& deck, const StartPlan& plan, const std::vector<Tarvo*>& machines,
                 const std::function<void(Tarvo&, const NextBootFiles&)>& attachNext);

// The tiled layout -layout asks for; none for "One Machine".
[[nodiscard]] std::optional<deckLayout> layoutAsked(const StartPlan& plan);
// What the user is told when the run's machines are too few for the layout
// -layout asks for (the deck keeps one machine filling the window); empty
// when the layout is taken or none was asked for.
[[nodiscard]] std::string layoutUnmet(const StartPlan& plan);

// Boots the primary machine, a Next, in the media step of start-up: from the
// card -multi names for it when it names one, else as the menu bar boots
// any Next (the standard card). A second card -sdcard2 names that cannot be
// used is the error.
[[nodiscard]] Result<void> startPrimaryNext(appMenuBar& bar, Tarvo& m, const StartPlan& plan);

// How the media step starts the primary machine when it is a Next: with a
// bar, startPrimaryNext; without one, from the card -multi names for it
// (empty: from the boot files -next-files finds).
[[nodiscard]] std::function<bool()> startNextAtStart(appMenuBar* bar, Tarvo& m, const StartPlan& plan, std::FILE* out);

// Runs the program from the settings on, for a plan checkCommandLine gave.
// Returns the exit code (0 after a normal shutdown).
[[nodiscard]] int startAndRun(StartPlan& plan, const ConsoleStreams& io);

}  // namespace tarvo
