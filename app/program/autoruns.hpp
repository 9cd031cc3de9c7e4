// The -autorun files of the machines started from the command line.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

// Arms each machine's -autorun file (machines, models and files in -multi
// order; an empty file is none). A TS2068 or a Next skips its file with a
// line on out; the first arming error ends the step as "machine %d: %w".
[[nodiscard]] Result<void> startAutoruns(std::span<Tarvo* const> machines, std::span<const std::string> models,
                                         std::span<const std::string> files, std::FILE* out);

}  // namespace tarvo
