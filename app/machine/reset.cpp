// The reset button: the processor's control state, the counters, the paging,
// the sound chip, the TS2068 ports and the link's half-read byte. RAM, ROM, the model and the
// processor's registers survive.
#include "app/machine/companions.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"
#include "base/assert.hpp"

namespace tarvo {

void Tarvo::Reset() {
  // Turbo frames keep memory and paging in flat copies: they go back first,
  // so that nothing of them is written over the reset later.
  if (turboActive) turboEnd();
  if (rzx) rzx->Stop();
  if (typist) typist->Stop();
  StartFromROM();
  cpu.Reset();
  cycleCount = 0;
  frameCount = 0;
  restarts++;
  if (audio && audio->Backend() == kAudioBackendStream)
    if (AudioEngine* e = audio->Engine()) e->UpdateCPUCycle(0);
  io.keyboard.fill(0x1F);
  if (tape) tape->Stop();
  if (io.link) io.link->Reset();
  resetHardware();
  // A Next's reset request, just raised, is serviced at once.
  if (nextReset) nextReset->Service();
}

void Tarvo::StartFromROM() {
  startedBy = StartedBy::ROM;
  if (bootWatch) bootWatch->Restart();
}

void Tarvo::StartedRunning(StartedBy how) {
  TARVO_ASSERT(how != StartedBy::ROM);
  startedBy = how;
}

void Tarvo::resetHardware() {
  memory.resetPaging();
  io.ayRegister = 0;
  io.ayRegisters.fill(0);
  if (audio) audio->ResetAY();
  io.ts2068HSR = 0;
  io.ts2068Port0xFF = 0;
  if (memory.isTS2068()) ts2068VideoModeChange(0);
  if (io.fdc) io.fdc->resetController();
  if (memory.isNext()) io.nextResetRequest = 2;
}

}  // namespace tarvo
