#include "app/program/frame_loop.hpp"

#include <mutex>
#include <string>

#include "app/disk/fdc.hpp"

#include "app/capture/gif.hpp"

namespace tarvo {

bool confirmQuitAt(double now, double& firstPress) {
  if (firstPress != 0 && now - firstPress <= 2.0) {
    firstPress = 0;
    return true;
  }
  firstPress = now;
  return false;
}

bool confirmQuit(gfx::Window& win, double& firstPress) {
  if (confirmQuitAt(win.Time(), firstPress)) return true;
  win.SetTitle("Tarvo -- press Esc again to quit");
  return false;
}

bool escapeQuits(escapeMode mode, gfx::Window& win, double& firstPress) {
  if (mode == kEscapeQuery) return confirmQuit(win, firstPress);
  return mode == kEscapeOn;
}

namespace {

// The turn's work once the lock is held.
void machineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in) {
  if (!m.stopped)
    handleHostInput(m, input, dm, in);
  else if (in.IsKeyPressed(SDLK_F10) && input.hooks.handleQuickLoad)
    input.hooks.handleQuickLoad();  // a stopped machine answers quick load only
  if (!m.stopped && !m.debugDriven.load()) m.RunTurboAwareFrame(false);
  m.Render();
  if (dm) dm->HandleSingleResize();
  // Finished recordings are announced even while the machine does not run.
  announceShots(m);
}

}  // namespace

void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in) {
  std::lock_guard lock(m.mu);
  machineTurn(m, input, dm, in);
}

void runFrameLoop(Tarvo& front, DisplayManager& dm, gfx::Window& win, appMenuBar* bar, MachineFiles files) {
  FrameLoopState st;
  if (bar) bar->quit = [&st] { st.quit = true; };
  st.input.files = std::move(files);
  installInputHandlers(front, st.input, win.Input());
  wireReportHooks(bar, front, st.input);
  front.OnNotice = dm.OnNotice;
  // The window waits for the next frame after the turn has let go of the lock.
  win.SetPaceInEndFrame(false);
  while (!win.ShouldClose() && !st.quit) {
    {
      std::lock_guard lock(front.mu);
      const bool busy = bar && bar->Active();
      front.uiOwnsEscape = busy || st.escapeCarry;
      if (win.Input().IsKeyPressed(SDLK_ESCAPE) && !front.uiOwnsEscape &&
          escapeQuits(front.escape, win, st.firstPress))
        break;
      machineTurn(front, st.input, &dm, win.Input());
      if (bar) bar->Update(front);
      st.escapeCarry = busy || (bar && bar->Active());
      st.turn++;
      if (!front.stopped)
        if (std::string note = FDCTick(front.io, st.turn, kAutoCommitFrames); !note.empty()) front.notice(note);
    }
    win.Pace();
  }
  win.SetPaceInEndFrame(true);
  if (bar) bar->quit = nullptr;
  front.OnInfo = nullptr;
  front.OnDiagnostics = nullptr;
}

}  // namespace tarvo
