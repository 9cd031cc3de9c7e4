// The hot keys of the front machine (left Alt combinations, F1-F12, Page
// Up/Down), the tape keys' console actions, pause and notices.
#include <algorithm>
#include <vector>

#include "app/input/host_input.hpp"
#include "app/machine/tape_control.hpp"
#include "app/typing/typist.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

namespace {

void say(std::string_view line) { Fprintf(logOut(), "{}\n", line); }

void call(const std::function<void()>& f) {
  if (f) f();
}

bool tapeLoaded(const Tarvo& m) { return m.tapeControl && m.tapeControl->Loaded(); }

void flipFullscreen(DisplayManager* dm) {
  if (dm) dm->SetFullscreen(!dm->fullscreen);
}

// One press of a key with left Alt held when it went down.
void altKey(Tarvo& m, MachineInputState& mi, DisplayManager* dm, SDL_Keycode k) {
  switch (k) {
    case SDLK_f:
      if (dm) dm->showFPS = !dm->showFPS;
      break;
    case SDLK_b:
      if (dm) dm->ToggleBorder();
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: flipFullscreen(dm); break;
    case SDLK_t: ToggleTapeMode(m); break;
    case SDLK_p: PlayStopTape(m); break;
    case SDLK_r: RewindTape(m); break;
    case SDLK_i: ShowTapeInfo(m, mi); break;
    default: break;
  }
}

// F12: the snapshot's information, or with Shift the diagnostics.
void functionKey12(Tarvo& m, const HostInputHooks& h, bool shift) {
  if (shift) {
    if (m.OnDiagnostics) {
      m.OnDiagnostics();
    } else {
      say("\nRunning snapshot diagnostics...");
      call(h.runFullDiagnostics);
    }
  } else if (m.OnInfo) {
    m.OnInfo("SNAPSHOT INFO", h.snapshotInfoText ? h.snapshotInfoText() : std::string());
  } else {
    say("To load a snapshot, drop a .tvs, .sna, .z80 or .szx file on the window");
    say("(Shift+F12 runs the diagnostics)");
  }
}

// One press of a function key; shift: a Shift key was held when it went down.
void functionKey(Tarvo& m, MachineInputState& mi, DisplayManager* dm, SDL_Keycode k, bool shift) {
  const HostInputHooks& h = mi.hooks;
  switch (k) {
    case SDLK_F1:
      m.Reset();
      say("Reset");
      break;
    case SDLK_F2: TogglePause(m); break;
    case SDLK_F3: call(m.OnDiagnostics); break;
    case SDLK_F4: call(h.handleSaveDisk); break;
    case SDLK_F5: call(h.handleInsertBlankDisk); break;
    case SDLK_F6: call(h.handleEjectDisk); break;
    case SDLK_F7: m.notice("To load a disk, drop a .dsk file on the window, or start with -disk=file.dsk"); break;
    case SDLK_F8: call(h.handleSaveDiskAs); break;
    case SDLK_F9: call(h.handleQuickSave); break;
    case SDLK_F10: call(h.handleQuickLoad); break;
    case SDLK_F11:
      if (shift)
        call(h.handleAutoSave);
      else
        flipFullscreen(dm);
      break;
    case SDLK_F12: functionKey12(m, h, shift); break;
    default: break;
  }
}

}  // namespace

namespace {

// The machine's keys of one frame, hot keys and strokes alike: those of span.
void machineKeys(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in, KeySpan span) {
  handleKeyboard(m, mi.keyboard, in, span);
  // A user's key stops what types for the machine, and the user's keys stand
  // alone: what a stopped -autorun had typed on the line goes first, by
  // DELETE struck once for each character, before the user's keys reach it.
  if (const int typed = cancelTypistOnKey(m, mi.lastMatrix); typed > 0 && !m.scriptKeys) {
    const std::vector<SpectrumChord> deletes(std::size_t(typed), HostKeyChords(SDLK_BACKSPACE, 0).front());
    mi.keyboard.TypeFirst(deletes);
    m.io.keyboard = mi.keyboard.Matrix();
  }
  mi.lastMatrix = m.io.keyboard;
  const bool hadKeys = mi.interfaceHasKeys && mi.interfaceHasKeys();
  const auto& events = in.KeyEvents();
  for (std::size_t i = span.from; i < std::min(span.until, events.size()); i++) {
    const gfx::KeyEvent& e = events[i];
    if (!e.down) continue;
    const u64 restarts = m.restarts;
    const bool paused = m.paused;
    if (e.mods & KMOD_LALT) altKey(m, mi, dm, e.key);
    if (e.key >= SDLK_F1 && e.key <= SDLK_F12) functionKey(m, mi, dm, e.key, (e.mods & KMOD_SHIFT) != 0);
    if (dm && e.key == SDLK_PAGEUP) dm->ScaleUp();
    if (dm && e.key == SDLK_PAGEDOWN) dm->ScaleDown();
    // The keys struck after a pause in the same frame are typed while the
    // machine is paused; those struck after it resumes are its own.
    if (m.paused != paused && !m.scriptKeys && !m.debugHeld) {
      if (m.paused)
        mi.keyboard.HandedOver(in, i + 1);
      else
        mi.keyboard.Resumed(in, i + 1, TakeMachineKeys(m), span.until);
      m.io.keyboard = mi.keyboard.Matrix();
    }
    // A reset or a quick load ends the keys struck before it; those struck
    // after it in the same frame are for the machine it starts.
    if (m.restarts != restarts) {
      mi.keyboard.Restarted(in, i + 1, TakeMachineKeys(m));
      if (!m.scriptKeys) m.io.keyboard = mi.keyboard.Matrix();
    }
    // A hot key that opened a window (the diagnostics, the tape's
    // information) gives it the keys struck after it.
    if (!hadKeys && mi.interfaceHasKeys && mi.interfaceHasKeys()) {
      if (mi.handedOver) mi.handedOver(i);
      mi.keyboard.HandedOver(in, i + 1);
      if (!m.scriptKeys) m.io.keyboard = mi.keyboard.Matrix();
      break;
    }
  }
}

}  // namespace

void handleHostInput(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in, KeySpan span) {
  call(mi.hooks.handleJoystickInput);
  call(mi.hooks.handleTS2068JoystickInput);
  call(mi.hooks.handleMouseInput);
  machineKeys(m, mi, dm, in, span);
  if (dm) dm->borderColor = m.io.borderColor & 7;
}

void handleBehindInput(Tarvo& m, MachineInputState& mi, const gfx::InputState& in, KeySpan span) {
  if (m.stopped) {
    letGoHostKeys(m, mi.keyboard, in);
    return;
  }
  machineKeys(m, mi, nullptr, in, span);
}

void TogglePause(Tarvo& m) {
  m.paused = !m.paused;
  say(m.paused ? "Paused" : "Resumed");
}

void ToggleTapeMode(Tarvo& m) {
  if (!tapeLoaded(m)) return;
  TapeControl* tape = m.tapeControl;
  if (tape->Mode() == 0) {
    tape->SetMode(1);
    say("Tape: Fast mode");
  } else {
    tape->SetMode(0);
    say("Tape: Accurate mode");
  }
}

void PlayStopTape(Tarvo& m) {
  if (!tapeLoaded(m)) return;
  TapeControl* tape = m.tapeControl;
  if (tape->Playing()) {
    tape->Stop();
    say("Tape: Stopped");
  } else {
    tape->Play();
    say(fmt::format("Tape: Playing ({} mode)", tape->Mode() == 0 ? "Accurate" : "Fast"));
  }
}

void RewindTape(Tarvo& m) {
  if (!tapeLoaded(m)) return;
  m.tapeControl->Rewind();
  say("Tape: Rewound");
}

void ShowTapeInfo(Tarvo& m, const MachineInputState& mi) {
  if (m.OnInfo) {
    m.OnInfo("TAPE INFO", mi.hooks.tapeInfoText ? mi.hooks.tapeInfoText() : std::string());
    return;
  }
  if (!tapeLoaded(m)) return;
  say("Tape: " + m.tapeControl->GetStatus());
  const auto blocks = m.tapeControl->GetBlockInfo();
  if (blocks.empty()) return;
  say("Blocks:");
  for (const auto& b : blocks) say(b);
}

}  // namespace tarvo
