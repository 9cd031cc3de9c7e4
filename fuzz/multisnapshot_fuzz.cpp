// A multisnapshot (a zip archive with a manifest and the machines' snapshots)
// read whole from memory, and its manifest alone.
#include "app/snapshot/multisnapshot.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(multisnapshot) {
  const std::span<const u8> bytes(data, size);
  if (auto archive = tarvo::ZipArchive::OpenMemory(bytes)) {
    if (auto read = tarvo::readMultiSnapshot(std::move(*archive))) (void)tarvo::encodeManifest(read->manifest);
  }
  if (auto archive = tarvo::ZipArchive::OpenMemory(bytes)) (void)tarvo::readManifest(**archive);
  return 0;
}
