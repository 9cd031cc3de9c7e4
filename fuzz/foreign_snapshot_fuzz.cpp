// A foreign snapshot (SNA, Z80 or SZX) decoded by every reader; each state
// that decodes is written back out by the encoders and put into a 128K
// machine, a +3 for a +2A/+3 state (any paging, 0x1FFD's included, and
// screen bank it names).
#include "app/machine/machine.hpp"
#include "app/snapshot/foreign.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/snapshot/machine_state.hpp"
#include "pkg/szx/szx.hpp"

TARVO_FUZZ_TARGET(foreign_snapshot) {
  const std::span<const u8> in(data, size);
  auto encodeAll = [](const snapshot::MachineState& st) {
    const bool plus3 = st.Model == snapshot::ModelPlus3 || st.Model == snapshot::ModelPlus2A;
    auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
    m->memory.SetModelFlags(true, plus3);
    tarvo::fromMachineState(*m, st);
    tarvo::resyncAfterLoad(*m);
    (void)snapshot::EncodeSNA(st);
    (void)snapshot::EncodeSNA128(st);
    // A +2A/+3's .z80 keeps its 0x1FFD.
    auto back = snapshot::DecodeZ80(snapshot::EncodeZ80v3(st));
    if (!back || (plus3 && back->Paging.Port1FFD != st.Paging.Port1FFD)) __builtin_trap();
  };
  if (auto st = snapshot::DecodeZ80(in)) encodeAll(*st);
  if (auto st = szx::Decode(in)) encodeAll(*st);
  // The model a .sna's size names is the one its decoder gives, and a size
  // that names none decodes as neither.
  const auto sized = snapshot::SNAModelOfSize(size);
  auto sna48 = snapshot::DecodeSNA(in);
  auto sna128 = snapshot::DecodeSNA128(in);
  if (!sized && (sna48 || sna128)) __builtin_trap();
  if (sna48 && *sized != snapshot::Model48K) __builtin_trap();
  if (sna128 && *sized != snapshot::Model128K) __builtin_trap();
  if (sna48) encodeAll(*sna48);
  if (sna128) encodeAll(*sna128);
  (void)snapshot::decompressZ80(in);
  return 0;
}
