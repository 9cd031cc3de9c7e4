#include "app/program/frame_loop.hpp"

#include <mutex>
#include <string>

#include "app/disk/fdc.hpp"

#include "app/capture/gif.hpp"
#include "kovui/kovuisdl/input.hpp"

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
void machineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                 const FrameHeld& held, bool busy = false) {
  if (busy) {
    // The overlay or a menu or window of the bar has the input this turn.
  } else if (!m.stopped)
    handleHostInput(m, input, dm, in);
  else if (in.IsKeyPressed(SDLK_F10) && input.hooks.handleQuickLoad)
    input.hooks.handleQuickLoad();  // a stopped machine answers quick load only
  if (!m.stopped && !m.debugDriven.load() && !(held && held(m))) m.RunTurboAwareFrame(false);
  m.Render();
  if (dm) dm->HandleSingleResize();
  // Finished recordings are announced even while the machine does not run.
  announceShots(m);
}

}  // namespace

void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                    const FrameHeld& held) {
  std::lock_guard lock(m.mu);
  machineTurn(m, input, dm, in, held);
}

void demoKeys(demoOverlay& demo, const gfx::InputState& in) {
  if (!in.IsKeyDown(SDLK_LSHIFT) && !in.IsKeyDown(SDLK_RSHIFT)) return;
  if (in.IsKeyPressed(SDLK_F1))
    demo.TriggerMenu();
  else if (in.IsKeyPressed(SDLK_F2))
    demo.TriggerNotification();
  else if (in.IsKeyPressed(SDLK_F3))
    demo.TriggerDialog();
}

void runFrameLoop(Tarvo& front, DisplayManager& dm, gfx::Window& win, appMenuBar* bar, MachineFiles files,
                  FrameHeld held, demoOverlay* demo) {
  FrameLoopState st;
  if (bar) bar->quit = [&st] { st.quit = true; };
  st.input.files = std::move(files);
  installInputHandlers(front, st.input, win.Input());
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
      if (demo && demo->kind == kDemoNothing && !busy) demoKeys(*demo, win.Input());
      const bool demoShown = demo && demo->kind != kDemoNothing;
      machineTurn(front, st.input, &dm, win.Input(), held, demoShown || busy);
      if (demo) demo->Update(win.Width(), win.Height(), kovuisdl::Input(), win.FrameTime());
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
}

}  // namespace tarvo
