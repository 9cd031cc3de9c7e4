#include "app/program/frame_loop.hpp"

#include <algorithm>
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

// The keys and text of an input frame before those of now: a part read in
// one record.
kovui::Input joined(kovui::Input earlier, kovui::Input now) {
  earlier.Chars.insert(earlier.Chars.end(), now.Chars.begin(), now.Chars.end());
  earlier.Keys.insert(earlier.Keys.end(), now.Keys.begin(), now.Keys.end());
  earlier.Shortcuts.insert(earlier.Shortcuts.end(), now.Shortcuts.begin(), now.Shortcuts.end());
  now.Chars = std::move(earlier.Chars);
  now.Keys = std::move(earlier.Keys);
  now.Shortcuts = std::move(earlier.Shortcuts);
  if (now.Paste.empty()) now.Paste = std::move(earlier.Paste);
  return now;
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

void consoleTurn(debugHUD& hud, const hudHost& host, Tarvo& front, appMenuBar* bar, frameKeys& keys, keyHolder now,
                 gfx::Window& win) {
  hud.FollowResume();
  const gfx::InputState& in = win.Input();
  const std::vector<gfx::KeyEvent>& events = in.KeyEvents();
  // Another part of the window has the keyboard.
  const bool ui = !consoleMay(keys.holder) || !consoleMay(now);
  // The console's keys of the frame, one by one in the order struck: its own
  // keys, which count by the Alt held when they went down (a quick tap lets
  // Alt go within the same frame), Escape, and the typing into its line.
  // Alt+D then a letter in one frame opens the console with the letter in
  // its line; Alt+D twice opens and closes it.
  const KeySpan own = ui ? kNoKeys : keysOf(keys, keyHolder::console, events);
  // The text an input method handed over late, before the frame's first key
  // event, comes with the first key read; the letter of the console's own
  // key of the frame before is none of it.
  std::size_t from = own.from;
  const auto type = [&](std::size_t until) {
    kovui::Input typed = hudInputFrom(kovuisdl::Input(from, until));
    if (from == 0 && hud.tookKey && !typed.Chars.empty() && typed.Chars.front() == hud.tookKey)
      typed.Chars.erase(typed.Chars.begin());
    from = until;
    hud.HandleInput(typed);
  };
  char32_t took = 0;
  // The Watches window takes no keyboard of its own: while the machine has
  // the keys, its Alt+W before the console's keys begin shows or hides it.
  if (!ui && keys.holder == keyHolder::machine)
    for (std::size_t i = 0; i < std::min(own.Empty() ? SIZE_MAX : own.from, events.size()); i++)
      if (events[i].down && (events[i].mods & KMOD_ALT) && events[i].key == SDLK_w) hud.ToggleWatches(), took = U'w';
  for (std::size_t i = own.from; i < std::min(own.until, events.size()); i++) {
    const gfx::KeyEvent& e = events[i];
    if (!e.down) continue;
    if (e.mods & KMOD_ALT) {
      if (e.key == SDLK_d) {
        const bool was = hud.Active();
        showDebugger(hud, host);
        took = U'd';
        if (!was && hud.Active()) noteOpened(keys, keyHolder::console, events);
      }
      if (e.key == SDLK_w) hud.ToggleWatches(), took = U'w';
      from = i + 1;
      continue;
    }
    // With the console open Escape closes it (and never quits).
    if (e.key == SDLK_ESCAPE && hud.Active()) {
      if (front.escape != kEscapeOff) hud.Close();
      from = i + 1;
      continue;
    }
    if (hud.Active()) type(i + 1);
  }
  // The text that came after the span's last key press (with a key's
  // release, or a frame late behind the frame's keys) is typed too.
  if (const std::size_t end = std::min(own.until, events.size()); hud.Active() && from < end) type(end);
  if (from == 0 && own.until == SIZE_MAX && hud.Active()) type(0);
  hud.tookKey = took;
  bool pointerTaken = false;
  if (hud.WatchesShown() && !ui) {
    if (!hud.Active() && host.hasDeck && host.front) {
      Tarvo* f = host.front();
      if (f && f == &front && f != hud.zx) hud.AttachMachine(f, host.frontCaption ? host.frontCaption() : "");
    }
    pointerTaken = hud.UpdateWatches(win.Width(), win.Height(), pointerInput());
  }
  // The pointer over the open console, while it had the keyboard all frame.
  if (hud.Active() && !ui && keys.holder == keyHolder::console && !pointerTaken)
    hud.UpdatePointer(win.Width(), win.Height(), kovuisdl::Input(kNoKeys.from, kNoKeys.until));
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
  // The bar's keys of each frame, as keysOf decides them, after those a hot
  // key of the machine gave it in the frame before.
  std::function<kovui::Input()> barInput;
  if (bar)
    barInput = std::exchange(bar->host.input, [&st, &win] {
      const KeySpan own = keysOf(st.keys, keyHolder::bar, win.Input().KeyEvents());
      return joined(std::exchange(st.carried, {}), kovuisdl::Input(own.from, own.until));
    });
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
      // A hot key that opened a window of the bar: it and the keys struck
      // after it in its frame are the bar's, which has read that frame
      // already and reads them with the next.
      slot->handedOver = [&st, &win, heldBy](std::size_t at) {
        st.keys.handedAt = at;
        st.keys.to = heldBy();
        if (st.keys.to != keyHolder::bar) return;
        const KeySpan own = keysOf(st.keys, keyHolder::bar, win.Input().KeyEvents());
        st.carried = kovuisdl::Input(own.from, own.until);
      };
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
        const KeySpan span = st.keys.machine == &m
                                 ? routeKeys(in.KeyEvents(), st.keys.holder, heldBy(), true, st.keys.handedAt).held
                                 : kNoKeys;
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
      const keyHolder now = heldBy();
      front.uiOwnsEscape = began != keyHolder::machine || now != keyHolder::machine;
      // The Escape preference as it is now reaches whichever machine is in front.
      if (bar) front.escape = bar->escapeChoice();
      // Escape struck while the machine had the keyboard; a part's Escape is
      // the part's (the console, open, closes by it and never quits), struck
      // after the key that opened it in the frame too.
      const auto& events = in.KeyEvents();
      const auto escape =
          std::ranges::find_if(events, [](const gfx::KeyEvent& e) { return e.down && e.key == SDLK_ESCAPE; });
      if (escape != events.end() && std::size_t(escape - events.begin()) < st.keys.handedAt &&
          began == keyHolder::machine && now == keyHolder::machine && escapeQuits(front.escape, win, st.firstPress))
        break;
      if (hud && parts.scripts)
        if (hudScript s = hud->TakeScript(); s.zx && s.sched) parts.scripts->Enter(*s.zx, std::move(s.sched));
      if (parts.scripts && parts.scripts->TickFront(front)) break;
      if (parts.tapeDeck && !front.stopped) parts.tapeDeck(front, heldBy() != keyHolder::machine);
      if (hud) consoleTurn(*hud, parts.consoleHost, front, bar, st.keys, heldBy(), win);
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
      const keyRoute route = routeKeys(in.KeyEvents(), began, heldBy(), switched, st.keys.handedAt);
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
      // The demonstration's keys open its elements while the machine has the
      // keyboard; its menu and dialog read their keys of the frame, those
      // struck after the key that opened them included.
      if (parts.demo) {
        if (st.keys.holder == keyHolder::machine && heldBy() == keyHolder::machine) {
          demoKeys(*parts.demo, in);
          if (parts.demo->kind != kDemoNothing) noteOpened(st.keys, keyHolder::demo, in.KeyEvents());
        }
        const bool reads = parts.demo->kind == kDemoMenu || parts.demo->kind == kDemoDialog;
        const KeySpan own = keysOf(st.keys, keyHolder::demo, in.KeyEvents());
        parts.demo->Update(win.Width(), win.Height(), reads ? kovuisdl::Input(own.from, own.until) : kovui::Input{},
                           win.FrameTime());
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
        const int was = parts.deck->state;
        const bool flew = parts.deck->flying;
        parts.deck->Update(win.Width(), win.Height(), *bar->renderer, busy,
                           keysOf(st.keys, keyHolder::dock, win.Input().KeyEvents()));
        // Alt+M showed the dock, though a key after it may have sent it back.
        if (was != 1 && was != 2 && !flew && (parts.deck->state != was || parts.deck->flying))
          noteOpened(st.keys, keyHolder::dock, win.Input().KeyEvents());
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
    bar->host.input = std::move(barInput);
    if (parts.dropped) bar->openFiles = nullptr;
  }
  // The machine the loop last wired, unless the deck has let go of it since.
  if (Tarvo& last = parts.deck ? parts.deck->Front() : first; current == &last) {
    last.OnInfo = nullptr;
    last.OnDiagnostics = nullptr;
  }
}

}  // namespace tarvo
