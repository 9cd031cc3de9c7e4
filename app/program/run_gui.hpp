// The whole run of the program, from the command line on.
//
// Exit codes: 0 a normal end (also after a command-line-only action that
// succeeded, and after -h); 1 a failure; 2 a usage error; -fetch and
// -next-firmware end with their action's own code. Messages go to the
// streams given: usage errors and "Error: " lines to io.err.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/cli/deck_options.hpp"
#include "app/program/start_plan.hpp"

namespace tarvo {

// Parses the arguments (after the program's name), checks -rom-bin's family,
// -multi and its cards, -listen, -autorun, -layout and -next-boot-cache, and
// runs a command-line-only action when one is asked for. Gives the exit code
// when the run ends here, else the plan for the window and the machines.
// checks finds the Next's boot files and verifies the cards -multi names.
[[nodiscard]] std::variant<int, StartPlan> checkCommandLine(std::span<const std::string> args,
                                                            std::string_view programName, const ConsoleStreams& io,
                                                            const NextCardChecks& checks);

// The card checks of -multi: the boot files found by the boot chain's search,
// and a card checked as one a Next boots from.
[[nodiscard]] NextCardChecks builtinCardChecks();

// The run: points the log writers at io, then checkCommandLine and, when the
// run goes on, the window and its machines. Gives the process's exit code.
// watch, when set, is shown every turn of the frame loop (tests that drive
// the whole program).
[[nodiscard]] int RunGUI(std::span<const std::string> args, std::string_view programName, const ConsoleStreams& io,
                         TurnWatch watch = {});

}  // namespace tarvo
