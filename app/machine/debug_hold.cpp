// The debugger's hold on the machine: a stop found inside the frame holds it
// until the debugger releases it; a remote debugger runs it frame by frame.
#include "app/machine/machine.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {

void Tarvo::holdForDebug(debug::StopReason reason) {
  debugHeld = true;
  debugStop = std::move(reason);
  debugHeldByRun = false;
}

std::optional<debug::StopReason> Tarvo::TakeDebugStop() {
  if (!debugHeld || !debugStop) return std::nullopt;
  std::optional<debug::StopReason> r = std::move(debugStop);
  debugStop.reset();
  return r;
}

void Tarvo::ResumeDebug() {
  debugHeld = false;
  debugStop.reset();
  debugHeldByRun = false;
  debugResumes++;
  if (engine) engine->ArmContinue();
}

std::pair<debug::StopReason, bool> Tarvo::RunDebugFrame() {
  if (debugHeld) {
    debugHeld = false;
    debugStop.reset();
  }
  debugHeldByRun = false;
  RunFrame();
  if (debugHeld) {
    debugHeldByRun = true;
    return {debugStop.value_or(debug::StopEnded{}), true};
  }
  return {debug::StopFrameEnd{cyclesPerFrame}, false};
}

void Tarvo::ReleaseRemoteHold() {
  if (!HeldByRemoteRun()) return;
  debugHeld = false;
  debugStop.reset();
  debugHeldByRun = false;
  if (engine) engine->ArmContinue();
}

}  // namespace tarvo
