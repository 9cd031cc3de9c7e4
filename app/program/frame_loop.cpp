#include "app/program/frame_loop.hpp"

#include "app/input/host_input.hpp"

namespace tarvo {

namespace {
// The pending first Escape press of the query mode, for the whole process.
double gFirstPress = 0;
}  // namespace

bool confirmQuitAt(double now, double& firstPress) {
  if (firstPress != 0 && now - firstPress <= 2.0) {
    firstPress = 0;
    return true;
  }
  firstPress = now;
  return false;
}

bool confirmQuit(gfx::Window& win) {
  if (confirmQuitAt(win.Time(), gFirstPress)) return true;
  win.SetTitle("Tarvo -- press Esc again to quit");
  return false;
}

bool escapeQuits(escapeMode mode, gfx::Window& win) {
  if (mode == kEscapeQuery) return confirmQuit(win);
  return mode == kEscapeOn;
}

void runFrameLoop(Tarvo& front, DisplayManager& dm, gfx::Window& win) {
  // Without the menu bar, the dock and the overlays nothing else claims the
  // Escape key, so the machine's own mode decides.
  bool escapeCarry = false;
  machineInputState input;
  input.hooks.OnNotice = dm.OnNotice;
  while (true) {
    const bool busy = false;
    front.uiOwnsEscape = busy || escapeCarry;
    if (win.ShouldClose()) break;
    if (win.Input().IsKeyPressed(SDLK_ESCAPE) && !front.uiOwnsEscape && escapeQuits(front.escape, win)) break;
    if (!front.stopped) handleHostInput(front, input, &dm, win.Input());
    if (!front.stopped && !front.debugDriven.load()) front.RunTurboAwareFrame(false);
    front.Render();
    dm.HandleSingleResize();
    escapeCarry = busy;
  }
}

}  // namespace tarvo
