// A Next in the own snapshot format: instead of the ordinary chunks its image
// carries its card records (NC, only when it has some) and its whole machine
// state (NX, the Next's state stream as NextStateBytes gives it).
//
// HOWTO (SaveSnapshot, SnapshotBytes and the loads hand a Next here):
//   saveNextSnapshot(m, "game.tvs", meta, env);   // image and sidecar, "next" summed
//   auto img = nextSnapshotImage(m);              // the same image in memory
//   loadNextChunk(m, nxPayload);                  // restores the Next in place
//
// A restore that fails after the stream's layout was accepted puts the
// machine's own state back, so a damaged chunk leaves the Next as it was.
//
// Threading: the caller keeps the machine from running frames meanwhile.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/snapshot/own.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/metadata.hpp"

namespace tarvo {

class Tarvo;

// The refusal of a Next state saved by a build whose Next is laid out
// otherwise; loads word it for the user.
inline constexpr ErrorKind ErrNextLayout{
    "the snapshot was made by another build of Tarvo, whose Next was laid out differently"};

// A Next image and the notes its card-record step produced.
struct NextImage {
  std::vector<u8> bytes;
  std::vector<std::string> notes;
};

// The image around a given state stream: header (flags 0x0060, model 5, the
// current time), NC when there are card records, NX, end chunk. Errors:
// "writing header: %w", "writing the cards: %w", "writing the Next's chunk:
// %w", "writing end marker: %w".
[[nodiscard]] Result<NextImage> nextSnapshotImageFrom(Tarvo& m, std::span<const u8> state, const SaveEnv& env = {});
// The machine's image in memory; "saving the Next: %w" when its state cannot
// be had. The notes are dropped.
[[nodiscard]] Result<std::vector<u8>> nextSnapshotImage(Tarvo& m);
// Writes a Next's file (path ends in ".tvs") and its sidecar, meta with
// checksums.next and chunk_sizes.next added; prints the save line and passes
// the notes to OnNotice (or prints them).
[[nodiscard]] Result<void> saveNextSnapshot(Tarvo& m, const std::string& path, snapshot::SnapshotMetadata& meta,
                                            const SaveEnv& env = {});
// Restores the Next from an NX payload. On success a pending boot-cache save
// is cancelled, the hand-over hook and the settle watch are dropped and the
// display's Next textures are dropped when it keeps any.
[[nodiscard]] Result<void> loadNextChunk(Tarvo& m, std::span<const u8> payload);

}  // namespace tarvo
