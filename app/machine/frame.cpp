// The emulated frame: the interrupt held for its first T-states, then the
// main phase up to the model's frame length; the tape, the sound engine and
// the display kept in step. The frame owns the interrupt line: the
// debugger's own steps run as frame steps (DebugStep), so a stop, a step or
// a run meets the interrupt where the frame gives it.
#include <algorithm>
#include <limits>

#include "app/machine/companions.hpp"
#include "app/machine/display.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"

namespace tarvo {

namespace {
constexpr i64 kAudioUpdateEvery = 500;
}  // namespace

// turbo.cpp: whether the flat memory can hold the machine's paging as it
// stands (no bank paged at 0xC000 that also lies at 0x4000 or 0x8000).
bool turboLayoutFits(const SpectrumMemory& memory);

int Tarvo::stepCPU() {
  if (nextCore) return nextCore->StepCPU();
  // The step compiled for the machine's memory, whose reads and writes inline.
  const int t = cpu.Memory == &memory ? cpu.StepTyped<z80::PagedMemory>() : cpu.Step();
  if (cpu.LastStep.IM2Accepted) [[unlikely]]
    im2Accepted();
  return t;
}

void Tarvo::bringFrameLength() {
  interruptLength = 32;
  if (memory.isNext()) {
    cyclesPerFrame = kFrameNext;
  } else if (memory.isTS2068()) {
    // A TS2068 keeps the length its ROM loader set.
  } else if (memory.is128K()) {
    cyclesPerFrame = kFrame128K;
    if (!memory.isPlus3()) interruptLength = 36;  // the 128K ULA holds the interrupt longer
  } else {
    cyclesPerFrame = kFrame48K;
  }
}

// In AMX mouse mode a queued request becomes the pending vector and raises
// the interrupt line.
void Tarvo::deliverAMX() {
  if (io.mouseMode != MouseMode::AMX || io.amxVectorPending || io.amxIntQueue.empty()) return;
  const amxInterruptRequest r = io.amxIntQueue.front();
  io.amxIntQueue.erase(io.amxIntQueue.begin());
  io.amxPortValue = r.portValue;
  io.amxPendingVector = r.vector;
  io.amxVectorPending = true;
  cpu.INT = true;
}

bool Tarvo::insideOpenFrame() const {
  return frameOpen && frameRestarts == restarts && cpu.Cycles >= frameOrigin &&
         static_cast<i64>(cpu.Cycles - frameOrigin) < cyclesPerFrame;
}

bool Tarvo::openFrame(bool replay) {
  frameOpen = false;
  if (bootWatch) bootWatch->Frame();
  if (autorun) autorun->Step();
  if (atBoot) atBoot->Step();
  if (nexRun) nexRun->Step();
  if (nextReset) nextReset->Service();
  bringFrameLength();
  io.StartFrame();
  frameOrigin = cpu.Cycles;
  if (replay && rzx && rzx->Frame()) return false;
  // The frame interrupt: the ULA's, unless the Next's controller took it or
  // the Next's ULA interrupt is off.
  frameRaisesINT = !nextCore || nextCore->FrameInterrupt();
  if (frameRaisesINT) cpu.INT = true;
  frameOpen = true;
  frameRestarts = restarts;
  return true;
}

void Tarvo::closeFrame() {
  frameOpen = false;
  display->SetBorderChanges(io.borderHistory.changes, frameOrigin, cyclesPerFrame, beamTiming());
  if (io.next) io.next->rasterFrameEnd();
  frameCount++;
  endFrame();
}

template <bool Gated>
bool Tarvo::frameStep(int& n) {
  const bool amx = io.mouseMode == MouseMode::AMX;
  if (amx) deliverAMX();
  const bool amxWaiting = amx && io.amxVectorPending;
  const u16 pc = cpu.PC;
  if constexpr (Gated) {
    if (auto why = gate->GateBefore(pc)) [[unlikely]] {
      holdForDebug(std::move(*why));
      return false;
    }
  }
  const i64 at = static_cast<i64>(cpu.Cycles - frameOrigin);
  n = stepCPU();
  cycleCount += n;
  if (at < interruptLength) {
    // The frame's interrupt ends with its period, unless an AMX interrupt
    // holds the line.
    if (at + n >= interruptLength && frameRaisesINT && (!amx || (!io.amxVectorPending && io.amxIntQueue.empty())))
      cpu.INT = false;
  } else {
    // The AMX interface's interrupt ends at its acknowledge: once the
    // processor has taken the vector in the main phase, INT falls unless
    // another request waits.
    if (amxWaiting && !io.amxVectorPending && io.amxIntQueue.empty()) cpu.INT = false;
    if (nextCore && nextCore->lineOn) nextCore->LineInterrupt(at + n);
  }
  if (tape) tape->Tick(n);
  if constexpr (Gated) {
    if (auto why = gate->GateAfter(pc)) [[unlikely]] {
      holdForDebug(std::move(*why));
      return false;
    }
  }
  return true;
}

template <bool Gated>
bool Tarvo::runPhases() {
  AudioEngine* gen = audio ? audio->Engine() : nullptr;
  const bool tellAudio = gen != nullptr && gen->Enabled();
  Tape* const t = tape.get();

  i64 count = static_cast<i64>(cpu.Cycles - frameOrigin);
  int n = 0;
  while (count < interruptLength && running) {
    if (!frameStep<Gated>(n)) return false;
    count += n;
  }

  i64 audioCount = count;
  if (!Gated && io.mouseMode != MouseMode::AMX && !nextCore && cpu.Memory == &memory) {
    // Nothing watches every step: the processor runs its steps in one go up
    // to the next point where the frame acts (its end, the next sound
    // update, the tape's next edge). The tape is owed the T-states of those
    // steps and gets them in one Tick once they reach its slack.
    int owed = 0;
    int slack = t ? t->Slack() : std::numeric_limits<int>::max();
    while (count < cyclesPerFrame && running) {
      i64 budget = cyclesPerFrame - count;
      if (tellAudio) budget = std::min(budget, kAudioUpdateEvery - audioCount);
      if (t) budget = std::min(budget, i64(slack) - owed + 1);
      n = cpu.StepForTyped<z80::PagedMemory>(static_cast<int>(std::max<i64>(budget, 1)));
      if (cpu.LastStep.IM2Accepted) [[unlikely]]
        im2Accepted();
      cycleCount += n;
      count += n;
      audioCount += n;
      if (tellAudio && audioCount >= kAudioUpdateEvery) {
        gen->UpdateCPUCycle(cpu.Cycles);
        audioCount = 0;
      }
      if (t) {
        owed += n;
        if (owed > slack) {
          t->Tick(owed);
          owed = 0;
          slack = t->Slack();
        }
      }
    }
    if (t && owed > 0) t->Tick(owed);
  } else {
    while (count < cyclesPerFrame && running) {
      if (!frameStep<Gated>(n)) return false;
      count += n;
      audioCount += n;
      if (tellAudio && audioCount >= kAudioUpdateEvery) {
        gen->UpdateCPUCycle(cpu.Cycles);
        audioCount = 0;
      }
    }
  }
  if (tellAudio) gen->UpdateCPUCycle(cpu.Cycles);
  return true;
}

// The companions are called at fixed points, each only when its slot is
// filled: the gate is decided first, then the boot watch looks at the screen,
// the autorun and the boot wait (both read the watch) and the NEX runner
// step, the Next reset is serviced, an RZX replay may take the frame, and a
// counted frame ends with the typist and the screenshot recorder. A
// frame the gate stopped stays open, uncounted: the next RunFrame goes on
// with it from the T-state where it stopped, its interrupt where it was.
void Tarvo::RunFrame() {
  if (paused || debugHeld) return;
  const bool gated = gate && gate->Armed();
  if (!insideOpenFrame() && !openFrame(true)) return;
  if (!(gated ? runPhases<true>() : runPhases<false>())) return;
  closeFrame();
}

int Tarvo::DebugStep() {
  if (!insideOpenFrame()) openFrame(false);
  int n = 0;
  (void)frameStep<false>(n);
  if (static_cast<i64>(cpu.Cycles - frameOrigin) >= cyclesPerFrame) closeFrame();
  return n;
}

bool Tarvo::haltedToFrameEnd() {
  if (!insideOpenFrame() || cpu.INT || cpu.NMI || io.mouseMode == MouseMode::AMX || memory.isNext()) return false;
  const i64 at = static_cast<i64>(cpu.Cycles - frameOrigin);
  if (at < interruptLength) return false;
  if (cpu.ContendedMemDelay && ((memory.contendedSlots() >> (cpu.PC >> 14)) & 1)) return false;
  const int n = cpu.RunHalted(static_cast<int>(cyclesPerFrame - at));
  cycleCount += n;
  if (tape) tape->Tick(n);
  closeFrame();
  return true;
}

bool Tarvo::DebugWake() {
  if (!cpu.Halted || !cpu.IFF1) return false;
  const u64 until = cpu.Cycles + 2 * static_cast<u64>(cyclesPerFrame);
  while (cpu.Halted && cpu.Cycles < until)
    if (!haltedToFrameEnd()) DebugStep();
  return !cpu.Halted;
}

void Tarvo::endFrame() {
  if (typist && typist->Typing()) typist->Frame();
  if (shots) shots->Frame();
}

void Tarvo::loadingFrame() {
  if (paused) return;
  if (nextReset) nextReset->Service();
  bringFrameLength();
  io.StartFrame();
  if (io.next) io.next->rasterSkip();
  frameOrigin = cpu.Cycles;
  Tape* const t = tape.get();
  // The Next's companion, which every machine of the program carries, has
  // work only on a Next; on the other models the processor steps alone.
  NextCoreCompanion* const nx = memory.isNext() ? nextCore.get() : nullptr;
  const auto step = [&] {
    if (nx) return stepCPU();
    const int n = cpu.Step();
    if (cpu.LastStep.IM2Accepted) [[unlikely]]
      im2Accepted();
    return n;
  };

  const bool frameINT = !nx || nx->FrameInterrupt();
  if (frameINT) cpu.INT = true;
  // The tape is handed its T-states in one Tick once they reach its next
  // edge: between edges its EAR level, all the loader reads, stays put.
  int owed = 0;
  int slack = t ? t->Slack() : std::numeric_limits<int>::max();
  const auto tickTape = [&](int n) {
    owed += n;
    if (owed <= slack) return;
    t->Tick(owed);
    owed = 0;
    slack = t->Slack();
  };
  i64 count = 0;
  while (count < interruptLength && running) {
    const int n = step();
    cycleCount += n;
    tickTape(n);
    count += n;
  }
  if (frameINT) cpu.INT = false;
  while (count < cyclesPerFrame && running) {
    // The ROM loader's edge loop in bulk, up to the frame's end and short of
    // the tape's next edge (INT is low from here on).
    if (cpu.PC == 0x05ED) [[unlikely]] {
      if (const int n = turboEdgeLoop(std::min<i64>(cyclesPerFrame - count, i64(slack) - owed)); n > 0) {
        cycleCount += n;
        count += n;
        tickTape(n);
        continue;
      }
    }
    const int n = step();
    cycleCount += n;
    count += n;
    if (nx && nx->lineOn) nx->LineInterrupt(count);
    tickTape(n);
  }
  if (t && owed > 0) t->Tick(owed);
  display->SetBorderChanges(io.borderHistory.changes, frameOrigin, cyclesPerFrame, beamTiming());
  if (io.next) io.next->rasterFrameEnd();
  frameCount++;
  endFrame();
}

void Tarvo::RunTurboAwareFrame(bool scriptWaiting) {
  Tape* const t = tape.get();
  const bool playing = t && t->Playing();
  // The typist follows the ROM's keyboard reads through the port decoder,
  // which loading frames bypass: turbo waits until it has typed everything.
  const bool typing = typist && typist->Typing();
  // A frame the debugger stopped ends as an ordinary frame first.
  if (!scriptWaiting && !typing && playing && !insideOpenFrame() && t->TurboPulses() && turboModel() &&
      (turboActive || turboLayoutFits(memory))) {
    if (!turboActive) {
      turboSnapshotIn();
      turboActive = true;
      if (turboNextBoundary == 0) turboNextBoundary = 1;
    }
    const int from = t->Position();
    loadingFrame();
    // The machine's memory catches up with the flat copy as each data block
    // ends (the loading screen shows, a snapshot holds the code just loaded)
    // and at each boundary an image records.
    bool sync = t->BlockEndPassed(from, t->Position());
    const std::span<const int> boundaries = t->BlockBoundaries();
    while (turboNextBoundary < i64(boundaries.size()) && t->Position() >= boundaries[std::size_t(turboNextBoundary)]) {
      sync = true;
      turboNextBoundary++;
    }
    if (sync) turboSyncToReal();
    return;
  }
  if (turboActive) turboEnd();
  if (!playing) turboNextBoundary = 0;
  RunFrame();
  if (!typist) return;
  for (i64 i = 0; i < typistRunAhead && typist->Typing(); i++) RunFrame();
}

}  // namespace tarvo
