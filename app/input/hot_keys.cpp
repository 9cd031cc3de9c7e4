// The hot keys of the front machine (left Alt combinations, F1-F12, Page
// Up/Down), the tape keys' console actions, pause and notices.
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

void handleAltKeys(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  if (in.IsKeyPressed(SDLK_f) && dm) dm->showFPS = !dm->showFPS;
  if (in.IsKeyPressed(SDLK_b) && dm) dm->ToggleBorder();
  if (in.IsKeyPressed(SDLK_RETURN) || in.IsKeyPressed(SDLK_KP_ENTER)) flipFullscreen(dm);
  if (in.IsKeyPressed(SDLK_t)) ToggleTapeMode(m);
  if (in.IsKeyPressed(SDLK_p)) PlayStopTape(m);
  if (in.IsKeyPressed(SDLK_r)) RewindTape(m);
  if (in.IsKeyPressed(SDLK_i)) ShowTapeInfo(m, mi);
}

void handleFunctionKeys(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  const HostInputHooks& h = mi.hooks;
  const bool shift = in.IsKeyDown(SDLK_LSHIFT) || in.IsKeyDown(SDLK_RSHIFT);
  if (in.IsKeyPressed(SDLK_F1)) {
    m.Reset();
    say("Reset");
  }
  if (in.IsKeyPressed(SDLK_F2)) TogglePause(m);
  if (in.IsKeyPressed(SDLK_F3)) call(m.OnDiagnostics);
  if (in.IsKeyPressed(SDLK_F4)) call(h.handleSaveDisk);
  if (in.IsKeyPressed(SDLK_F5)) call(h.handleInsertBlankDisk);
  if (in.IsKeyPressed(SDLK_F6)) call(h.handleEjectDisk);
  if (in.IsKeyPressed(SDLK_F7))
    m.notice("To load a disk, drop a .dsk file on the window, or start with -disk=file.dsk");
  if (in.IsKeyPressed(SDLK_F8)) call(h.handleSaveDiskAs);
  if (in.IsKeyPressed(SDLK_F9)) call(h.handleQuickSave);
  if (in.IsKeyPressed(SDLK_F10)) call(h.handleQuickLoad);
  if (in.IsKeyPressed(SDLK_F11)) {
    if (shift)
      call(h.handleAutoSave);
    else
      flipFullscreen(dm);
  }
  if (in.IsKeyPressed(SDLK_F12)) {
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
}

}  // namespace

void handleHostInput(Tarvo& m, MachineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  if (in.IsKeyDown(SDLK_LALT)) handleAltKeys(m, mi, dm, in);
  call(mi.hooks.handleJoystickInput);
  call(mi.hooks.handleTS2068JoystickInput);
  call(mi.hooks.handleMouseInput);
  handleKeyboard(m, in);
  cancelTypistOnKey(m);
  handleFunctionKeys(m, mi, dm, in);
  if (dm) {
    if (in.IsKeyPressed(SDLK_PAGEUP)) dm->ScaleUp();
    if (in.IsKeyPressed(SDLK_PAGEDOWN)) dm->ScaleDown();
    dm->borderColor = m.io.borderColor & 7;
  }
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
