// A TZX image: decoded, summarised, loaded into a tape player and its pulses
// played for a while in the accurate mode.
#include "app/machine/machine.hpp"
#include "app/tape/summary.hpp"
#include "app/tape/tape.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/tzx/tzx.hpp"

TARVO_FUZZ_TARGET(tzx) {
  const std::span<const u8> image(data, size);
  (void)tzx::Decode(image);
  (void)tarvo::summariseTape(image, true);
  auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
  tarvo::TapePlayer& tape = tarvo::InstallTape(*m);
  tape.SetMode(tarvo::kTapeAccurate);
  if (tape.loadTZX(image)) {
    (void)tape.GetBlockInfo();
    tape.st.Loaded = true;
    tape.Play();
    for (int i = 0; i < 2000 && tape.Playing(); ++i) tape.Tick(1000);
    tape.SetMode(tarvo::kTapeFast);
    (void)tape.GetStatus();
  }
  return 0;
}
