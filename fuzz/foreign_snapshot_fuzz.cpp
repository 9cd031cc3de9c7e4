// A foreign snapshot (SNA, Z80 or SZX) decoded by every reader, and each
// state that decodes written back out by the encoders.
#include "fuzz/fuzz_target.hpp"
#include "pkg/snapshot/machine_state.hpp"
#include "pkg/szx/szx.hpp"

TARVO_FUZZ_TARGET(foreign_snapshot) {
  const std::span<const u8> in(data, size);
  auto encodeAll = [](const snapshot::MachineState& st) {
    (void)snapshot::EncodeSNA(st);
    (void)snapshot::EncodeSNA128(st);
    (void)snapshot::DecodeZ80(snapshot::EncodeZ80v3(st));
  };
  if (auto st = snapshot::DecodeZ80(in)) encodeAll(*st);
  if (auto st = szx::Decode(in)) encodeAll(*st);
  if (auto st = snapshot::DecodeSNA(in)) encodeAll(*st);
  if (auto st = snapshot::DecodeSNA128(in)) encodeAll(*st);
  (void)snapshot::decompressZ80(in);
  return 0;
}
