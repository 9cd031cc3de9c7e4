// The emulated frame: the interrupt held for its first T-states, then the
// main phase up to the model's frame length; the tape, the sound engine and
// the display kept in step.
#include "app/machine.hpp"

namespace tarvo {

namespace {
constexpr i64 kAudioUpdateEvery = 500;
}  // namespace

int Tarvo::stepCPU() {
  const int t = cpu.Step();
  if (cpu.LastStep.IM2Accepted) [[unlikely]]
    im2Accepted();
  return t;
}

void Tarvo::bringFrameLength() {
  if (memory.isNext())
    cyclesPerFrame = kFrameNext;
  else if (!memory.isTS2068())
    cyclesPerFrame = kFrame48K;
  // A TS2068 keeps the length its ROM loader set.
}

void Tarvo::RunFrame() {
  if (paused || debugHeld) return;
  if (hooks) hooks->beforeFrame();
  bringFrameLength();
  io.StartFrame();
  frameOrigin = cpu.Cycles;
  if (hooks && hooks->rzxFrame()) return;

  AudioEngine* engine = audio ? audio->Engine() : nullptr;
  const bool tellAudio = engine != nullptr && engine->Enabled();
  Tape* const t = tape.get();

  cpu.INT = true;
  i64 count = 0;
  while (count < interruptLength && running) {
    const int n = stepCPU();
    cycleCount += n;
    if (t) t->Tick(n);
    count += n;
  }
  cpu.INT = false;

  i64 audioCount = count;
  while (count < cyclesPerFrame && running) {
    const int n = stepCPU();
    cycleCount += n;
    count += n;
    audioCount += n;
    if (tellAudio && audioCount >= kAudioUpdateEvery) {
      engine->UpdateCPUCycle(cpu.Cycles);
      audioCount = 0;
    }
    if (t) t->Tick(n);
  }
  if (tellAudio) engine->UpdateCPUCycle(cpu.Cycles);

  display->SetBorderChanges(io.borderHistory.changes, frameOrigin, cyclesPerFrame);
  frameCount++;
  if (hooks) hooks->afterFrame();
}

void Tarvo::loadingFrame() {
  if (paused) return;
  bringFrameLength();
  io.StartFrame();
  frameOrigin = cpu.Cycles;
  Tape* const t = tape.get();

  cpu.INT = true;
  i64 count = 0;
  while (count < interruptLength && running) {
    const int n = stepCPU();
    cycleCount += n;
    if (t) t->Tick(n);
    count += n;
  }
  cpu.INT = false;
  while (count < cyclesPerFrame && running) {
    const int n = stepCPU();
    cycleCount += n;
    count += n;
    if (t) t->Tick(n);
  }
  frameCount++;
  if (hooks) hooks->afterFrame();
}

void Tarvo::RunTurboAwareFrame() {
  RunFrame();
  for (i64 i = 0; i < typistRunAhead && !paused && !debugHeld; i++) RunFrame();
}

}  // namespace tarvo
