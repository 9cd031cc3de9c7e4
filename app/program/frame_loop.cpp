#include "app/program/frame_loop.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/bar/drop_choice.hpp"
#include "app/bar/mount_drawer.hpp"
#include "app/capture/gif.hpp"
#include "app/disk/fdc.hpp"
#include "app/program/machine_menu.hpp"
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

// Whether the dock has the keyboard: while it shows or slides in, and while
// the window flies to another machine (the dock's states: 0 hidden, 1
// showing, 2 shown, 3 hiding).
bool dockKeys(const machineDeck* deck) { return deck && (deck->state == 1 || deck->state == 2 || deck->flying); }

// The turn's work once the lock is held. frozen: the debugger console is
// open, so the machine runs no frame and gets no keys; afterFrame runs right
// after a frame that ran.
void machineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                 const FrameHeld& held, const Scheduler* script, bool busy = false, bool frozen = false,
                 const std::function<void()>& afterFrame = {}) {
  if (busy || frozen) {
    // The overlay, the console or a menu or window of the bar has the input
    // this turn: the machine sees every key go up.
    releaseHostKeys(m, input.keyboard, in);
  } else if (!m.stopped) {
    handleHostInput(m, input, dm, in);
  } else {
    letGoHostKeys(m, input.keyboard, in);
    // A stopped machine answers quick load, and the window's zoom keys (a
    // small zoom hides the View menu's label, Page Up brings it back).
    if (in.IsKeyPressed(SDLK_F10) && input.hooks.handleQuickLoad) input.hooks.handleQuickLoad();
    if (dm && in.IsKeyPressed(SDLK_PAGEUP)) dm->ScaleUp();
    if (dm && in.IsKeyPressed(SDLK_PAGEDOWN)) dm->ScaleDown();
  }
  if (!frozen && !m.stopped && !m.debugDriven.load() && !(held && held(m))) {
    m.RunTurboAwareFrame(script != nullptr && script->scriptWaiting());
    if (afterFrame) afterFrame();
  }
  m.Render();
  // Finished recordings are announced even while the machine does not run.
  announceShots(m);
}

}  // namespace

void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                    const FrameHeld& held, const Scheduler* script) {
  std::lock_guard lock(m.mu);
  machineTurn(m, input, dm, in, held, script);
  if (dm) dm->HandleSingleResize();
}

void consoleTurn(debugHUD& hud, const hudHost& host, Tarvo& front, appMenuBar* bar, bool ui, gfx::Window& win) {
  hud.FollowResume();
  const gfx::InputState& in = win.Input();
  // The console's own keys count by the Alt held when they went down: a
  // quick tap lets Alt go within the same frame.
  const bool altD = !ui && in.IsKeyPressedWithAlt(SDLK_d), altW = !ui && in.IsKeyPressedWithAlt(SDLK_w);
  if (altD) showDebugger(hud, host);
  if (altW) hud.ToggleWatches();
  bool pointerTaken = false;
  if (hud.WatchesShown() && !ui) {
    if (!hud.Active() && host.hasDeck && host.front) {
      Tarvo* f = host.front();
      if (f && f == &front && f != hud.zx) hud.AttachMachine(f, host.frontCaption ? host.frontCaption() : "");
    }
    pointerTaken = hud.UpdateWatches(win.Width(), win.Height(), pointerInput());
  }
  // An open window of the bar keeps the keyboard; the console's own keys
  // type nothing into its line.
  if (hud.Active() && !ui && !altD && !altW) {
    kovui::Input typed = hudInput();
    if (hud.tookKey && !typed.Chars.empty() && typed.Chars.front() == hud.tookKey)
      typed.Chars.erase(typed.Chars.begin());
    hud.HandleInput(typed);
    if (!pointerTaken) hud.UpdatePointer(win.Width(), win.Height(), typed);
  }
  hud.tookKey = altD ? U'd' : altW ? U'w' : 0;
  if (bar) {
    hud.SetFont(bar->fontName);
    hud.SetColours(bar->hudColours);
    hud.SetLineGap(bar->hudLineGap);
    hud.SetRunBudget(bar->hudRunBudget);
  }
  hud.UpdateAnim();
}

void consoleAfterFrame(debugHUD& hud, const hudHost& host, Tarvo& front, bool waitsForStop) {
  if (hud.zx != &front || waitsForStop) return;
  const bool reported = hud.PollGateStop() || hud.PollLiveStop();
  if (reported && !hud.Active()) openForFront(hud, host);
}

kovui::Input drawerPointer(const gfx::InputState& in) {
  kovui::Input k;
  k.MouseX = in.MouseX();
  k.MouseY = in.MouseY();
  k.LeftDown = in.IsMouseButtonDown(gfx::MouseButton::Left);
  k.LeftPressed = in.IsMouseButtonPressed(gfx::MouseButton::Left);
  if (in.IsKeyPressed(SDLK_ESCAPE)) k.Keys.push_back(kovui::Key::Escape);
  return k;
}

void demoKeys(demoOverlay& demo, const gfx::InputState& in) {
  // Shift counts as held when the key went down.
  if (in.IsKeyPressedWith(SDLK_F1, KMOD_SHIFT))
    demo.TriggerMenu();
  else if (in.IsKeyPressedWith(SDLK_F2, KMOD_SHIFT))
    demo.TriggerNotification();
  else if (in.IsKeyPressedWith(SDLK_F3, KMOD_SHIFT))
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
  if (bar && parts.dropped)
    bar->openFiles = [&opens](const std::vector<std::string>& paths) { opens.push_back({paths, false, -1}); };
  // The window waits for the next frame after the turn has let go of the lock.
  win.SetPaceInEndFrame(false);
  while (!win.ShouldClose() && !st.quit) {
    Tarvo& front = parts.deck ? parts.deck->Front() : first;
    if (&front != current) {
      // The machine that was in front lets go of the host's keys; a new front
      // machine takes the keys and the dropped files.
      if (current && parts.deck && parts.deck->numberOf(current) > 0) {
        std::lock_guard lock(current->mu);
        letGoHostKeys(*current, st.input->keyboard, win.Input());
      }
      current = &front;
      MachineInputState& input = st.input.emplace(parts.files);
      if (parts.hooks) installMachineHooks(*parts.hooks, front, &input.files);
      installInputHandlers(front, input, win.Input());
      // After the window's hooks: without a bar the reports go to the console.
      wireReportHooks(bar, front, input);
    }
    if (parts.hooks) parts.hooks->drain();
    const kovui::Input pointer = drawerPointer(win.Input());
    // A finished manual download; the question before one.
    const bool manualAsked = parts.manuals && parts.manuals->ask.active;
    if (parts.manuals) {
      parts.manuals->Poll();
      if (manualAsked) parts.manuals->Update(pointer);
    }
    // The dialog's Escape of this turn is no machine's and quits nothing.
    const bool asked = parts.dialog && parts.dialog->active;
    if (asked) {
      if (const int answer = parts.dialog->Update(pointer); answer != kDropNothing && parts.answer) {
        std::lock_guard lock(front.mu);
        parts.answer(answer, st.input->files);
      }
    }
    if (parts.drawer) {
      // The console keeps the pointer too: a drag in it opens no drawer.
      const bool busy = (bar && bar->Active()) || (parts.demo && parts.demo->kind != kDemoNothing) ||
                        (parts.deck && (parts.deck->state != 0 || parts.deck->flying)) ||
                        (parts.console && parts.console->Active());
      parts.drawer->Update(busy, pointer);
      parts.drawer->Tick(win.Width(), win.Height(), win.FrameTime());
    }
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
        parts.dropped(paths, shift, x, st.input->files);
      }
    }
    bool barWasActive = false;
    {
      std::lock_guard lock(front.mu);
      debugHUD* hud = parts.console;
      // The console's machine, when it is not the front one, is locked too.
      std::unique_lock<CheckedMutex> attached;
      if (hud && hud->zx && hud->zx != &front) attached = std::unique_lock(hud->zx->mu);
      const bool busy = bar && bar->Active();
      // While the dock moves it owns Escape, as the bar does.
      const bool dockMoves = parts.deck && (parts.deck->state != 0 || parts.deck->flying);
      barWasActive = busy;
      const bool consoleOpen = hud && hud->Active();
      const bool asking = asked || (parts.dialog && parts.dialog->active) || manualAsked ||
                          (parts.manuals && parts.manuals->ask.active);
      front.uiOwnsEscape = busy || dockMoves || asking || st.escapeCarry || consoleOpen;
      // The Escape preference as it is now reaches whichever machine is in front.
      if (bar) front.escape = bar->escapeChoice();
      if (win.Input().IsKeyPressed(SDLK_ESCAPE) && !busy && !dockMoves && !asking) {
        if (consoleOpen) {
          // With the console open Escape never quits.
          if (front.escape != kEscapeOff) hud->Close();
        } else if (!st.escapeCarry && escapeQuits(front.escape, win, st.firstPress)) {
          break;
        }
      }
      if (hud && parts.scripts)
        if (hudScript s = hud->TakeScript(); s.zx && s.sched) parts.scripts->Enter(*s.zx, std::move(s.sched));
      if (parts.scripts && parts.scripts->TickFront(front)) break;
      if (parts.demo && parts.demo->kind == kDemoNothing && !busy) demoKeys(*parts.demo, win.Input());
      const bool demoShown = parts.demo && parts.demo->kind != kDemoNothing;
      const bool stomping = parts.deck && parts.deck->stomp.has_value();
      if (parts.tapeDeck && !front.stopped)
        parts.tapeDeck(front, busy || demoShown || dockMoves || asking || (hud && hud->Active()));
      if (hud) consoleTurn(*hud, parts.consoleHost, front, bar, busy || demoShown || dockMoves, win);
      const Scheduler* script = parts.scripts ? parts.scripts->Find(front) : nullptr;
      // The console's turn after the frame; its lambda holds one reference,
      // which std::function keeps without allocating.
      const struct {
        debugHUD* hud;
        const hudHost& host;
        Tarvo& front;
        const Scheduler* script;
      } after{hud, parts.consoleHost, front, script};
      std::function<void()> afterFrame;
      if (hud)
        afterFrame = [&after] {
          consoleAfterFrame(*after.hud, after.host, after.front, after.script && after.script->awaitsStop());
        };
      // The overlay, the bar and the dock read an input frame at the end of
      // a turn, and the machine at the next (the turn's picture begins the
      // next input frame): the keys of a frame belong to whichever had the
      // keyboard when they read it. The key that closes a dialog, a
      // menu or the dock is theirs; the keys struck before the one that
      // opens the dock are the machine's, and so are those struck once the
      // dock slides away.
      const bool uiKeys = win.Input().Frame() == st.uiFrame ? st.uiHadKeys : busy || dockKeys(parts.deck);
      machineTurn(front, *st.input, &dm, win.Input(), parts.held, script, demoShown || uiKeys || stomping || asking,
                  hud && hud->Active(), afterFrame);
      // With a deck the deck answers window resizes (a resized single
      // window is kept and the picture fitted into it).
      if (!parts.deck && !(hud && hud->Active())) dm.HandleSingleResize();
      if (parts.play) {
        // The play button: shown over a paused machine, resuming it on a click.
        playButtonStep& p = *parts.play;
        p.show = playButtonShown(front, hud && hud->Active());
        if (p.show) p.area = playButtonArea(parts.deck, dm, win.Width(), win.Height());
        const bool blocked = busy || demoShown || dockMoves || asking || (hud && hud->Active());
        if (p.button.Update(p.show, blocked, p.area.x, p.area.y, p.area.w, p.area.h)) TogglePause(front);
      }
      st.uiFrame = win.Input().Frame();
      st.uiHadKeys = (bar && bar->Active()) || dockKeys(parts.deck) || (parts.demo && parts.demo->kind != kDemoNothing);
      // The overlay reads the kit's input only while its menu or dialog is
      // open: reading it takes the frame's typed text, which the bar's
      // windows read next.
      if (parts.demo) {
        const bool reads = parts.demo->kind == kDemoMenu || parts.demo->kind == kDemoDialog;
        parts.demo->Update(win.Width(), win.Height(), reads ? kovuisdl::Input() : kovui::Input{}, win.FrameTime());
      }
      if (bar) bar->Update(front);
      st.escapeCarry = busy || dockMoves || (bar && bar->Active()) || consoleOpen;
      st.turn++;
      if (!front.stopped)
        if (std::string note = FDCTick(front.io, st.turn, kAutoCommitFrames); !note.empty()) front.notice(note);
    }
    if (parts.later)
      for (auto ops = std::exchange(*parts.later, {}); auto& op : ops) op();
    if (parts.deck) {
      // Machines let go of during the turn are no longer held by it.
      parts.deck->releaseRetired();
      parts.deck->runBehind(st.turn, kAutoCommitFrames);
      parts.deck->HandleWindowResize();
      if (bar && bar->renderer) {
        const bool busy = barWasActive || bar->Active() || (parts.demo && parts.demo->kind != kDemoNothing);
        parts.deck->Update(win.Width(), win.Height(), *bar->renderer, busy);
      } else {
        parts.deck->finishStop();
      }
      if (bar) followFrontModel(*bar, *parts.deck, st.ticked);
    }
    if (parts.watch) {
      Tarvo& shown = parts.deck ? parts.deck->Front() : first;
      const bool asking = (parts.dialog && parts.dialog->active) || (parts.manuals && parts.manuals->ask.active);
      parts.watch({.turn = st.turn,
                   .front = &shown,
                   .bar = bar,
                   .deck = parts.deck,
                   .console = parts.console,
                   .window = &win,
                   .asking = asking,
                   .dropAsk = parts.dialog,
                   .input = st.input ? &*st.input : nullptr,
                   .wired = current,
                   .loop = &parts,
                   .demo = parts.demo && parts.demo->kind != kDemoNothing,
                   .playShown = parts.play && parts.play->show,
                   .drawerOpening = parts.drawer && parts.drawer->opening,
                   .said = parts.drawer ? parts.drawer->msg : std::string()});
    }
    win.Pace();
  }
  win.SetPaceInEndFrame(true);
  if (bar) {
    bar->quit = nullptr;
    if (parts.dropped) bar->openFiles = nullptr;
  }
  // The machine the loop last wired, unless the deck has let go of it since.
  if (Tarvo& last = parts.deck ? parts.deck->Front() : first; current == &last) {
    last.OnInfo = nullptr;
    last.OnDiagnostics = nullptr;
  }
}

}  // namespace tarvo
