// The frame loop: one emulated frame of the front machine per displayed
// frame, paced at 50 frames per second by the window (inside Tarvo::Render),
// until the window closes or Escape quits.
#pragma once

#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "gfx/window.hpp"

namespace tarvo {

// The query mode's second-press test at time now (seconds on the window's
// clock), with firstPress the pending first press (0: none). True when a
// first press is pending no more than 2 seconds back (and clears it); else
// records now as the first press and gives false.
[[nodiscard]] bool confirmQuitAt(double now, double& firstPress);

// confirmQuitAt on the window's clock; a first press retitles the window
// "Tarvo -- press Esc again to quit".
[[nodiscard]] bool confirmQuit(gfx::Window& win);

// What Escape does this turn in mode: true to leave the loop.
[[nodiscard]] bool escapeQuits(escapeMode mode, gfx::Window& win);

// Runs turns until the window is asked to close or Escape quits.
void runFrameLoop(Tarvo& front, DisplayManager& dm, gfx::Window& win);

}  // namespace tarvo
