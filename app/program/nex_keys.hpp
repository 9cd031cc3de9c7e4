// The NEX runner's key typer over the program's key queue.
#pragma once

#include <memory>

#include "app/next/boot/nex_run.hpp"

namespace tarvo {

// A typer whose presses are held for hold frames and followed by gap frames.
[[nodiscard]] std::unique_ptr<NEXKeys> newQueueKeys(int hold, int gap);

}  // namespace tarvo
