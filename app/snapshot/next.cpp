// The Next's own snapshots: its image, its file and sidecar, and its NX chunk.
#include "app/snapshot/next.hpp"

#include <fmt/format.h>

#include "app/machine/display.hpp"
#include "app/machine/machine.hpp"
#include "app/next/state.hpp"
#include "app/snapshot/save_files.hpp"
#include "pkg/machinestate/machinestate.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {

namespace {

// A chunk's size field is 32 bits.
Result<void> fits(size_t n) {
  // 4294967295 bytes still fit; one more would need a 33rd bit, so this is asked before the chunk
  // is appended.
  if (n > 0xFFFFFFFFu) return Failf("a chunk of {} bytes is too large", n);
  return {};
}

void tell(Tarvo& m, const std::string& note) {
  // A note goes to one place: stdout is used only when no hook is set.
  if (m.OnNotice)
    m.OnNotice(note);
  else
    fmt::print("{}\n", note);
}

}  // namespace

Result<NextImage> nextSnapshotImageFrom(Tarvo& m, std::span<const u8> state, const SaveEnv& env) {
  NextImage out;
  const std::timespec now = env.now ? env.now() : realNow();
  snapshot::appendHeader(out.bytes, {.Flags = snapshot::kFlagAlways | snapshot::kFlagNext,
                                     .Timestamp = u64(now.tv_sec),
                                     .Model = snapshot::kModelNext});
  CardChunk cards = env.cards ? env.cards(m) : cardChunk(m);
  out.notes = std::move(cards.notes);
  if (cards.records) {
    if (auto ok = fits(cards.records->size()); !ok) return Fail(Wrap("writing the cards", ok.error()));
    snapshot::appendChunk(out.bytes, snapshot::kChunkCards, *cards.records);
  }
  if (auto ok = fits(state.size()); !ok) return Fail(Wrap("writing the Next's chunk", ok.error()));
  // Room for the headers of the Next's chunk and of the empty end chunk, so the two appends below
  // need not reallocate.
  out.bytes.reserve(out.bytes.size() + state.size() + 2 * snapshot::kChunkHeaderSize);
  snapshot::appendChunk(out.bytes, snapshot::kChunkNext, state);
  snapshot::appendChunk(out.bytes, snapshot::kChunkEnd, {});
  return out;
}

Result<std::vector<u8>> nextSnapshotImage(Tarvo& m) {
  auto state = NextStateBytes(m);
  if (!state) return Fail(Wrap("saving the Next", state.error()));
  auto img = nextSnapshotImageFrom(m, *state);
  if (!img) return Fail(img.error());
  return std::move(img->bytes);
}

Result<void> saveNextSnapshot(Tarvo& m, const std::string& path, snapshot::SnapshotMetadata& meta, const SaveEnv& env) {
  auto state = NextStateBytes(m);
  if (!state) return Fail(Wrap("saving the Next", state.error()));
  auto img = nextSnapshotImageFrom(m, *state, env);
  if (!img) return Fail(img.error());
  // The sum covers the state stream alone, not the header or the cards, so it is taken from the
  // same bytes the image was built around.
  meta.checksums["next"] = snapshot::calculateChecksum(*state);
  meta.chunk_sizes["next"] = state->size();
  // The image goes before the sidecar: when this write fails, the return leaves the earlier
  // sidecar beside the earlier file.
  if (auto ok = writeReplacing(path, img->bytes, 0644, env, "writing to file", "writing to file"); !ok)
    return Fail(ok.error());
  writeSidecar(snapshot::SidecarPath(path), meta, env);
  fmt::print("Snapshot saved: {} (a Next, PC={:04X}, {} bytes of state)\n", path, m.cpu.PC, state->size());
  for (const std::string& note : img->notes) tell(m, note);
  return {};
}

Result<void> loadNextChunk(Tarvo& m, std::span<const u8> payload) {
  // The machine's own state, to go back to when the restore fails part-way.
  auto before = NextStateBytes(m);
  if (auto ok = RestoreNextState(m, payload); !ok) {
    // A refused layout is found before any field is changed, so there is nothing to put back.
    if (Is(ok.error(), machinestate::ErrLayout)) return Fail(Error(ErrNextLayout));
    // The result is dropped because the caller is to hear of the first error, not of this step's.
    if (before) (void)RestoreNextState(m, *before);
    return Fail(ok.error());
  }
  // Reached only after a complete restore; both failure paths return above and leave the boot side
  // pending.
  if (m.next) m.next->cachePending = false;
  m.onNextHandOver = nullptr;
  m.nextSettle.reset();
  // The cast gives null for a missing display as well as for one that keeps no Next textures.
  if (auto* aware = dynamic_cast<NextRestoreAware*>(m.display)) aware->afterNextRestore();
  return {};
}

}  // namespace tarvo
