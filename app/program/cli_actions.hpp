// The command-line-only actions: jobs that run on the console and end the run
// without a window. Exactly one runs, the first whose option is given, in this
// order: -fetch, -next-firmware (or -next-setup), -next-new-card,
// -next-bootable, -next-examples or -next-add, -version.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/options.hpp"
#include "app/program/start_plan.hpp"
#include "base/error.hpp"

namespace tarvo {

// The -next-firmware action: "setup", "check", "cleanup", or empty for none.
// The value is trimmed and lower-cased; empty with -next-setup is "setup".
// Fails with "-next-setup is -next-firmware setup; it cannot be given with
// -next-firmware %s" or "-next-firmware %q: it is one of setup, check or
// cleanup".
[[nodiscard]] Result<std::string> nextFirmwareAction(std::string_view value, bool nextSetup);

// Runs the first command-line-only action the options ask for and gives its
// exit code, or none when no action was asked for. A nextFirmwareAction error
// prints "Error: %v" on io.err and gives 2.
[[nodiscard]] std::optional<int> runCommandLineAction(const CommandLine& o, const ConsoleStreams& io);

}  // namespace tarvo
