// A TAP image: decoded, loaded into a tape player, its pulses played for a
// while in the accurate mode and its block list and status made.
#include "app/machine/machine.hpp"
#include "app/tape/tape.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/tap/tap.hpp"

TARVO_FUZZ_TARGET(tap) {
  const std::span<const u8> image(data, size);
  const tap::Decoded d = tap::Decode(image);
  for (const auto& b : d.blocks) (void)tap::decodeSinclairName(tap::sinclairName(b.Name));
  auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
  tarvo::TapePlayer& tape = tarvo::InstallTape(*m);
  if (tape.loadTAP(image)) {
    (void)tape.GetBlockInfo();
    tape.SetMode(tarvo::kTapeAccurate);
    tape.Play();
    for (int i = 0; i < 2000 && tape.Playing(); ++i) tape.Tick(1000);
    (void)tape.GetStatus();
  }
  return 0;
}
