// A snapshot in the program's own format, loaded into a 48K machine (a class
// refusal or a failed load must leave it as it was), and its JSON sidecar.
// The first byte chooses which: even, the image; odd, the sidecar text.
#include "app/machine/machine.hpp"
#include "app/snapshot/own.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/snapshot/format.hpp"
#include "pkg/snapshot/metadata.hpp"

TARVO_FUZZ_TARGET(own_snapshot) {
  if (size == 0) return 0;
  const std::span<const u8> rest(data + 1, size - 1);
  if (data[0] & 1) {
    if (auto meta = snapshot::ParseMetadata(fuzz::AsText(rest.data(), rest.size())))
      (void)snapshot::EncodeMetadata(*meta);
    (void)snapshot::IsOwnSidecar(fuzz::AsText(rest.data(), rest.size()));
    return 0;
  }
  (void)snapshot::ReadImage(rest);
  auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
  (void)tarvo::LoadSnapshotData(*m, rest);
  return 0;
}
