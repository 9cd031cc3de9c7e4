#include "app/program/frame_loop.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/bar/drop_choice.hpp"
#include "app/bar/mount_drawer.hpp"
#include "app/capture/gif.hpp"
#include "app/disk/fdc.hpp"
#include "app/program/machine_menu.hpp"
#include "kovui/kovuisdl/input.hpp"

namespace tarvo {

bool confirmQuitAt(double now, double& firstPress) {
  if (firstPress != 0 && now - firstPress <= kQuitQuerySeconds) {
    firstPress = 0;
    return true;
  }
  firstPress = now;
  return false;
}

bool quitQueryEndsAt(double now, double& firstPress) {
  if (firstPress == 0 || now - firstPress <= kQuitQuerySeconds) return false;
  firstPress = 0;
  return true;
}

bool confirmQuit(gfx::Window& win, double& firstPress) {
  if (confirmQuitAt(win.Time(), firstPress)) return true;
  win.SetTitle(fmt::format("{} -- press Esc again to quit", kWindowTitle));
  return false;
}

void endQuitQuery(gfx::Window& win, double& firstPress) {
  if (quitQueryEndsAt(win.Time(), firstPress)) win.SetTitle(std::string(kWindowTitle));
}

bool escapeQuits(escapeMode mode, gfx::Window& win, double& firstPress) {
  if (mode == kEscapeQuery) return confirmQuit(win, firstPress);
  return mode == kEscapeOn;
}

namespace {

// The turn's work once the lock is held. keys: the input frame's key events
// that are the machine's (none while a part of the window has the
// keyboard); frozen: the debugger console is open, so the machine runs no
// frame; afterFrame runs right after a frame that ran.
void machineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                 const FrameHeld& held, const Scheduler* script, KeySpan keys, bool frozen = false,
                 const std::function<void()>& afterFrame = {}) {
  if (keys.Empty()) {
    // A part of the window has the input this turn: the machine sees every
    // key go up.
    releaseHostKeys(m, input.keyboard, in);
  } else if (!m.stopped) {
    handleHostInput(m, input, dm, in, keys);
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

// Whether the console's keys may act while h has the keyboard.
bool consoleMay(keyHolder h) { return h == keyHolder::machine || h == keyHolder::console; }
// Whether the dock's and the deck's window-wide keys and clicks may act.
bool dockMay(keyHolder h) { return h == keyHolder::machine || h == keyHolder::dock || h == keyHolder::console; }

}  // namespace

void runMachineTurn(Tarvo& m, MachineInputState& input, DisplayManager* dm, const gfx::InputState& in,
                    const FrameHeld& held, const Scheduler* script, bool frozen,
                    const std::function<void()>& afterFrame) {
  std::lock_guard lock(m.mu);
  machineTurn(m, input, dm, in, held, script, {}, frozen, afterFrame);
  if (dm) dm->HandleSingleResize();
}

void consoleTurn(debugHUD& hud, const hudHost& host, Tarvo& front, appMenuBar* bar, keyHolder began, keyHolder now,
                 gfx::Window& win) {
  hud.FollowResume();
  const gfx::InputState& in = win.Input();
  // Another part of the window has the keyboard.
  const bool ui = !consoleMay(began) || !consoleMay(now);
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
  // type nothing into its line, and a frame that began with the keys
  // elsewhere (the machine's, a menu's) types nothing there either.
  if (hud.Active() && !ui && began == keyHolder::console && !altD && !altW) {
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
  // A stop of a remote debugger's run is its session's to report.
  if (hud.zx != &front || waitsForStop || front.HeldByRemoteRun()) return;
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
  // The one list of the parts that read keys.
  const keyParts holders{.bar = bar,
                         .deck = parts.deck,
                         .console = parts.console,
                         .demo = parts.demo,
                         .dialog = parts.dialog,
                         .manuals = parts.manuals};
  const auto heldBy = [&holders] { return keysHeldBy(holders); };
  const auto inputOf = [&](Tarvo& m) -> MachineInputState& {
    std::unique_ptr<MachineInputState>& slot = st.inputs[&m];
    if (!slot) {
      slot = std::make_unique<MachineInputState>(parts.files);
      installInputHandlers(m, *slot, win.Input());
      slot->interfaceHasKeys = [heldBy] { return heldBy() != keyHolder::machine; };
    }
    return *slot;
  };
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
    const gfx::InputState& in = win.Input();
    // A frame no turn saw begin is decided now.
    if (st.keys.frame != in.Frame()) st.keys = {in.Frame(), heldBy(), &front};
    if (&front != current) {
      // A new front machine takes the keys and the dropped files.
      current = &front;
      st.input = &inputOf(front);
      if (parts.hooks) installMachineHooks(*parts.hooks, front, &st.input->files);
      // After the window's hooks: without a bar the reports go to the console.
      wireReportHooks(bar, front, *st.input);
    }
    // The machines behind the front one: each is played the strokes struck
    // while it was in front; the one that was in front as this frame began
    // takes its keys struck before the key that brought another machine to
    // the front.
    if (parts.deck)
      for (const auto& rec : parts.deck->machines) {
        Tarvo& m = *rec->zx;
        if (&m == &front) continue;
        const KeySpan span =
            st.keys.machine == &m ? routeKeys(in.KeyEvents(), st.keys.holder, heldBy(), true).held : kNoKeys;
        std::lock_guard lock(m.mu);
        handleBehindInput(m, inputOf(m), in, span);
      }
    if (parts.hooks) parts.hooks->drain();
    const kovui::Input pointer = drawerPointer(in);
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
      parts.drawer->Update(heldBy() != keyHolder::machine, pointer);
      parts.drawer->Tick(win.Width(), win.Height(), win.FrameTime());
    }
    if (parts.dropped) {
      if (std::vector<std::string> paths = win.Input().TakeDroppedFiles(); !paths.empty()) {
        const bool shift = in.IsKeyDown(SDLK_LSHIFT) || in.IsKeyDown(SDLK_RSHIFT);
        opens.push_back({std::move(paths), shift, in.MouseX()});
      }
      // The idle machine is not locked: a snapshot opened on it replaces it.
      const bool lock = !parts.deck || !parts.deck->machines.empty();
      for (auto& [paths, shift, x] : std::exchange(opens, {})) {
        std::unique_lock frontLock(front.mu, std::defer_lock);
        if (lock) frontLock.lock();
        parts.dropped(paths, shift, x, st.input->files);
      }
    }
    {
      std::lock_guard lock(front.mu);
      debugHUD* hud = parts.console;
      // The console's machine, when it is not the front one, is locked too.
      std::unique_lock<CheckedMutex> attached;
      if (hud && hud->zx && hud->zx != &front) attached = std::unique_lock(hud->zx->mu);
      // Who had the keyboard as this frame began, and who has it now.
      const keyHolder began = st.keys.holder;
      keyHolder now = heldBy();
      front.uiOwnsEscape = began != keyHolder::machine || now != keyHolder::machine;
      // The Escape preference as it is now reaches whichever machine is in front.
      if (bar) front.escape = bar->escapeChoice();
      if (in.IsKeyPressed(SDLK_ESCAPE)) {
        if (began == keyHolder::console && now == keyHolder::console) {
          // With the console open Escape never quits.
          if (front.escape != kEscapeOff) hud->Close();
        } else if (began == keyHolder::machine && now == keyHolder::machine &&
                   escapeQuits(front.escape, win, st.firstPress)) {
          break;
        }
      }
      if (hud && parts.scripts)
        if (hudScript s = hud->TakeScript(); s.zx && s.sched) parts.scripts->Enter(*s.zx, std::move(s.sched));
      if (parts.scripts && parts.scripts->TickFront(front)) break;
      now = heldBy();
      if (parts.demo && began == keyHolder::machine && now == keyHolder::machine) demoKeys(*parts.demo, in);
      if (parts.tapeDeck && !front.stopped) parts.tapeDeck(front, heldBy() != keyHolder::machine);
      if (hud) consoleTurn(*hud, parts.consoleHost, front, bar, began, heldBy(), win);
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
      // next input frame): every part has read the frame by now, and its
      // keys are the machine's as far as it had the keyboard.
      const bool switched = st.keys.machine != &front;
      const keyRoute route = routeKeys(in.KeyEvents(), began, heldBy(), switched);
      machineTurn(front, *st.input, &dm, in, parts.held, script, switched ? route.front : route.held,
                  hud && hud->Active(), afterFrame);
      // The frame the picture began: who has the keyboard as it begins.
      st.keys = {in.Frame(), heldBy(), parts.deck ? &parts.deck->Front() : &first};
      // With a deck the deck answers window resizes (a resized single
      // window is kept and the picture fitted into it).
      if (!parts.deck && !(hud && hud->Active())) dm.HandleSingleResize();
      if (parts.play) {
        // The play button: shown over a paused machine, resuming it on a click.
        playButtonStep& p = *parts.play;
        p.show = playButtonShown(front, hud && hud->Active());
        if (p.show) p.area = playButtonArea(parts.deck, dm, win.Width(), win.Height());
        const bool blocked = heldBy() != keyHolder::machine;
        if (p.button.Update(p.show, blocked, p.area.x, p.area.y, p.area.w, p.area.h)) TogglePause(front);
      }
      // The overlay reads the kit's input only while its menu or dialog is
      // open: reading it takes the frame's typed text, which the bar's
      // windows read next.
      if (parts.demo) {
        const bool reads = parts.demo->kind == kDemoMenu || parts.demo->kind == kDemoDialog;
        parts.demo->Update(win.Width(), win.Height(), reads ? kovuisdl::Input() : kovui::Input{}, win.FrameTime());
      }
      if (bar) bar->Update(front);
      st.turn++;
      if (!front.stopped)
        if (std::string note = FDCTick(front.io, st.turn, kAutoCommitFrames); !note.empty()) front.notice(note);
    }
    if (parts.later)
      for (auto ops = std::exchange(*parts.later, {}); auto& op : ops) op();
    if (parts.deck) {
      // The inputs of machines let go of during the turn go with them, before
      // the machines are freed (a new machine may take a freed one's place).
      std::erase_if(st.inputs, [&](const auto& e) {
        if (parts.deck->numberOf(e.first) > 0 || e.first == &parts.deck->Front()) return false;
        if (e.first == current) current = nullptr, st.input = nullptr;
        if (e.first == st.keys.machine) st.keys.machine = nullptr;
        return true;
      });
      // Machines let go of during the turn are no longer held by it.
      parts.deck->releaseRetired();
      parts.deck->runBehind(st.turn, kAutoCommitFrames);
      parts.deck->HandleWindowResize();
      if (bar && bar->renderer) {
        // The bar, the demonstration, a question or a stop has the keyboard:
        // the deck's window-wide keys and clicks do nothing.
        const bool busy = !dockMay(st.keys.holder) || !dockMay(heldBy());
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
                   .input = st.input,
                   .wired = current,
                   .loop = &parts,
                   .demo = parts.demo && parts.demo->kind != kDemoNothing,
                   .playShown = parts.play && parts.play->show,
                   .drawerOpening = parts.drawer && parts.drawer->opening,
                   .said = parts.drawer ? parts.drawer->msg : std::string()});
    }
    endQuitQuery(win, st.firstPress);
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
