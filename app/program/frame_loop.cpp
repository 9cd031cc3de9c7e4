#include "app/program/frame_loop.hpp"

#include <mutex>
#include <string>
#include <vector>
#include <utility>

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
                 const FrameHeld& held, const Scheduler* script, bool busy = false) {
  if (busy) {
    // The overlay or a menu or window of the bar has the input this turn.
  } else if (!m.stopped)
    handleHostInput(m, input, dm, in);
  else if (in.IsKeyPressed(SDLK_F10) && input.hooks.handleQuickLoad)
    input.hooks.handleQuickLoad();  // a stopped machine answers quick load only
  if (!m.stopped && !m.debugDriven.load() && !(held && held(m)))
    m.RunTurboAwareFrame(script != nullptr && script->scriptWaiting());
  m.Render();
  if (dm) dm->HandleSingleResize();
  // Finished recordings are announced even while the machine does not run.
  announceShots(m);
}

}  // namespace

void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                    const FrameHeld& held, const Scheduler* script) {
  std::lock_guard lock(m.mu);
  machineTurn(m, input, dm, in, held, script);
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

void runFrameLoop(Tarvo& first, DisplayManager& dm, gfx::Window& win, appMenuBar* bar, FrameLoopParts parts) {
  FrameLoopState st;
  if (bar) bar->quit = [&st] { st.quit = true; };
  Tarvo* current = nullptr;
  // Files to open this turn: (paths, Shift held, the drop's x; -1 from the menu).
  struct Open {
    std::vector<std::string> paths;
    bool shift = false;
    int x = -1;
  };
  std::vector<Open> opens;
  if (bar && parts.dropped) bar->openFiles = [&opens](const std::vector<std::string>& paths) {
    opens.push_back({paths, false, -1});
  };
  // The window waits for the next frame after the turn has let go of the lock.
  win.SetPaceInEndFrame(false);
  while (!win.ShouldClose() && !st.quit) {
    Tarvo& front = parts.deck ? parts.deck->Front() : first;
    if (&front != current) {
      // A new front machine takes the keys and the dropped files.
      current = &front;
      st.input = {};
      st.input.files = parts.files;
      installInputHandlers(front, st.input, win.Input());
      wireReportHooks(bar, front, st.input);
      if (parts.hooks) installMachineHooks(*parts.hooks, front, &st.input.files);
    }
    if (parts.hooks) parts.hooks->drain();
    if (parts.dropped) {
      if (std::vector<std::string> paths = win.Input().TakeDroppedFiles(); !paths.empty()) {
        const bool shift = win.Input().IsKeyDown(SDLK_LSHIFT) || win.Input().IsKeyDown(SDLK_RSHIFT);
        opens.push_back({std::move(paths), shift, win.Input().MouseX()});
      }
      // The idle machine is not locked: a snapshot opened on it replaces it.
      const bool lock = !parts.deck || !parts.deck->machines.empty();
      for (auto& [paths, shift, x] : std::exchange(opens, {})) {
        std::unique_lock frontLock(front.mu, std::defer_lock);
        if (lock) frontLock.lock();
        parts.dropped(paths, shift, x, st.input.files);
      }
    }
    bool barWasActive = false;
    {
      std::lock_guard lock(front.mu);
      const bool busy = bar && bar->Active();
      // While the dock moves it owns Escape, as the bar does.
      const bool dockMoves = parts.deck && (parts.deck->state != 0 || parts.deck->flying);
      barWasActive = busy;
      front.uiOwnsEscape = busy || dockMoves || st.escapeCarry;
      if (win.Input().IsKeyPressed(SDLK_ESCAPE) && !front.uiOwnsEscape &&
          escapeQuits(front.escape, win, st.firstPress))
        break;
      if (parts.scripts && parts.scripts->TickFront(front)) break;
      if (parts.demo && parts.demo->kind == kDemoNothing && !busy) demoKeys(*parts.demo, win.Input());
      const bool demoShown = parts.demo && parts.demo->kind != kDemoNothing;
      const bool stomping = parts.deck && parts.deck->stomp.has_value();
      const Scheduler* script = parts.scripts ? parts.scripts->Find(front) : nullptr;
      machineTurn(front, st.input, &dm, win.Input(), parts.held, script, demoShown || busy || dockMoves || stomping);
      if (parts.play) {
        // The play button: shown over a paused machine, resuming it on a click.
        playButtonStep& p = *parts.play;
        p.show = playButtonShown(front, false);
        if (p.show) p.area = playButtonArea(parts.deck, dm, win.Width(), win.Height());
        const bool blocked = busy || demoShown || dockMoves;
        if (p.button.Update(p.show, blocked, p.area.x, p.area.y, p.area.w, p.area.h)) TogglePause(front);
      }
      if (parts.demo) parts.demo->Update(win.Width(), win.Height(), kovuisdl::Input(), win.FrameTime());
      if (bar) bar->Update(front);
      st.escapeCarry = busy || dockMoves || (bar && bar->Active());
      st.turn++;
      if (!front.stopped)
        if (std::string note = FDCTick(front.io, st.turn, kAutoCommitFrames); !note.empty()) front.notice(note);
    }
    if (parts.later)
      for (auto ops = std::exchange(*parts.later, {}); auto& op : ops) op();
    if (parts.deck) {
      parts.deck->runBehind(st.turn, kAutoCommitFrames);
      parts.deck->HandleWindowResize();
      if (bar && bar->renderer) {
        const bool busy = barWasActive || bar->Active() || (parts.demo && parts.demo->kind != kDemoNothing);
        parts.deck->Update(win.Width(), win.Height(), *bar->renderer, busy);
      } else {
        parts.deck->finishStop();
      }
    }
    win.Pace();
  }
  win.SetPaceInEndFrame(true);
  if (bar) {
    bar->quit = nullptr;
    if (parts.dropped) bar->openFiles = nullptr;
  }
  if (current) {
    current->OnInfo = nullptr;
    current->OnDiagnostics = nullptr;
  }
}

}  // namespace tarvo
