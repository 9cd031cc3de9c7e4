// The hot keys of the front machine (left Alt combinations, F1-F12, Page
// Up/Down), the tape keys' console actions, pause and notices.
#include "app/input/host_input.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

namespace {

void say(std::string_view line) { Fprintf(logOut(), "{}\n", line); }

void call(const std::function<void()>& f) {
  if (f) f();
}

bool tapeLoaded(const machineInputState& mi) { return mi.tape && mi.tape->Loaded(); }

void flipFullscreen(DisplayManager* dm) {
  if (dm) dm->SetFullscreen(!dm->fullscreen);
}

void handleAltKeys(machineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  if (in.IsKeyPressed(SDLK_f) && dm) dm->showFPS = !dm->showFPS;
  if (in.IsKeyPressed(SDLK_b) && dm) dm->ToggleBorder();
  if (in.IsKeyPressed(SDLK_RETURN) || in.IsKeyPressed(SDLK_KP_ENTER)) flipFullscreen(dm);
  if (in.IsKeyPressed(SDLK_t)) ToggleTapeMode(mi);
  if (in.IsKeyPressed(SDLK_p)) PlayStopTape(mi);
  if (in.IsKeyPressed(SDLK_r)) RewindTape(mi);
  if (in.IsKeyPressed(SDLK_i)) ShowTapeInfo(mi);
}

void handleFunctionKeys(Tarvo& m, machineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  const hostInputHooks& h = mi.hooks;
  const bool shift = in.IsKeyDown(SDLK_LSHIFT) || in.IsKeyDown(SDLK_RSHIFT);
  if (in.IsKeyPressed(SDLK_F1)) {
    m.Reset();
    say("Reset");
  }
  if (in.IsKeyPressed(SDLK_F2)) TogglePause(m);
  if (in.IsKeyPressed(SDLK_F3)) call(h.OnDiagnostics);
  if (in.IsKeyPressed(SDLK_F4)) call(h.handleSaveDisk);
  if (in.IsKeyPressed(SDLK_F5)) call(h.handleInsertBlankDisk);
  if (in.IsKeyPressed(SDLK_F6)) call(h.handleEjectDisk);
  if (in.IsKeyPressed(SDLK_F7))
    notice(mi, "To load a disk, drop a .dsk file on the window, or start with -disk=file.dsk");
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
      if (h.OnDiagnostics) {
        h.OnDiagnostics();
      } else {
        say("\nRunning snapshot diagnostics...");
        call(h.runFullDiagnostics);
      }
    } else if (h.OnInfo) {
      h.OnInfo("SNAPSHOT INFO", h.snapshotInfoText ? h.snapshotInfoText() : std::string());
    } else {
      say("To load a snapshot, drop a .tvs, .sna, .z80 or .szx file on the window");
      say("(Shift+F12 runs the diagnostics)");
    }
  }
}

}  // namespace

void handleHostInput(Tarvo& m, machineInputState& mi, DisplayManager* dm, const gfx::InputState& in) {
  if (in.IsKeyDown(SDLK_LALT)) handleAltKeys(mi, dm, in);
  call(mi.hooks.handleJoystickInput);
  call(mi.hooks.handleTS2068JoystickInput);
  call(mi.hooks.handleMouseInput);
  handleKeyboard(m, in);
  cancelTypistOnKey(m, mi.typist.get());
  handleFunctionKeys(m, mi, dm, in);
  if (dm) {
    if (in.IsKeyPressed(SDLK_PAGEUP)) dm->ScaleUp();
    if (in.IsKeyPressed(SDLK_PAGEDOWN)) dm->ScaleDown();
    dm->borderColor = m.io.borderColor & 7;
  }
}

void notice(const machineInputState& mi, std::string_view text) {
  if (mi.hooks.OnNotice)
    mi.hooks.OnNotice(text);
  else
    say(text);
}

void TogglePause(Tarvo& m) {
  m.paused = !m.paused;
  say(m.paused ? "Paused" : "Resumed");
}

void ToggleTapeMode(machineInputState& mi) {
  if (!tapeLoaded(mi)) return;
  if (mi.tape->Mode() == 0) {
    mi.tape->SetMode(1);
    say("Tape: Fast mode");
  } else {
    mi.tape->SetMode(0);
    say("Tape: Accurate mode");
  }
}

void PlayStopTape(machineInputState& mi) {
  if (!tapeLoaded(mi)) return;
  if (mi.tape->Playing()) {
    mi.tape->Stop();
    say("Tape: Stopped");
  } else {
    mi.tape->Play();
    say(fmt::format("Tape: Playing ({} mode)", mi.tape->Mode() == 0 ? "Accurate" : "Fast"));
  }
}

void RewindTape(machineInputState& mi) {
  if (!tapeLoaded(mi)) return;
  mi.tape->Rewind();
  say("Tape: Rewound");
}

void ShowTapeInfo(machineInputState& mi) {
  if (mi.hooks.OnInfo) {
    mi.hooks.OnInfo("TAPE INFO", mi.hooks.tapeInfoText ? mi.hooks.tapeInfoText() : std::string());
    return;
  }
  if (!tapeLoaded(mi)) return;
  say("Tape: " + mi.tape->GetStatus());
  const auto blocks = mi.tape->GetBlockInfo();
  if (blocks.empty()) return;
  say("Blocks:");
  for (const auto& b : blocks) say(b);
}

}  // namespace tarvo
