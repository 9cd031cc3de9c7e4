// The -next-firmware actions: setup downloads the Next's boot files and
// builds the card, check reports where boot files are and whether a Next can
// start from them, cleanup deletes what an unfinished download left behind.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tarvo {

// Runs the action ("check", "setup" or "cleanup") and gives the exit code;
// an error is printed as "Error: %v" on err and gives 1.
[[nodiscard]] int runNextFirmware(std::string_view action, std::string_view filesValue, std::string_view distURL,
                                  std::string_view bootURL, std::FILE* out, std::FILE* err);
// Reports on w the boot files of every searched folder and the start folder;
// fails when no folder holds files a Next can start from.
[[nodiscard]] Result<void> checkNextFirmware(std::string_view filesValue, std::FILE* w);
// Deletes the leftovers of unfinished downloads and reports them on w.
[[nodiscard]] Result<void> cleanupNextFirmware(std::string_view filesValue, std::FILE* w);
// The names of the boot files that are not in folder.
[[nodiscard]] std::vector<std::string> missingFirmware(const std::string& folder);

}  // namespace tarvo
