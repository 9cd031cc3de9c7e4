// The machine's own snapshots: a whole machine saved to a .tvs file with its
// JSON sidecar, the same image built in memory, and both read back.
//
// HOWTO:
//   if (auto ok = SaveSnapshot(m, "game"); !ok) ...    // game.tvs, game.json
//   auto bytes = SnapshotBytes(m);                      // no file, no sidecar
//   if (auto ok = LoadSnapshot(m, "game.tvs"); !ok) ... // machine untouched
//
// Progress lines go to standard output; only the returned error reaches the
// user. A load reads and checks the whole image before it changes anything:
// a failed load leaves the machine as it was, only paused (and any RZX
// replay ended). Saves write each file into a temporary file in the same
// folder and rename it over the target, so a failed write keeps the old
// file. The sidecar is written only over nothing or over a sidecar of ours.
//
// Threading: the caller keeps the machine from running frames meanwhile
// (its lock, or the window thread).
#pragma once

#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/snapshot/neighbours.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/classes.hpp"
#include "pkg/snapshot/metadata.hpp"

namespace tarvo {

class Tarvo;

// The class of snapshot a machine takes: Next by its memory, none for a
// TS2068, +3 with +3 paging, 128K with 128K paging, else 48K.
[[nodiscard]] snapshot::machineClass classOfMachine(const Tarvo& m);

// What a save reads of the world: the clock, the file layer's write and a
// Next's card records. Tests
// replace them; the defaults are the real ones.
struct SaveEnv {
  std::function<std::timespec()> now;                                // default: the real-time clock
  std::function<ssize_t(int fd, const void* data, size_t n)> write;  // default: ::write
  std::function<CardChunk(Tarvo&)> cards;                            // default: cardChunk
};

// Writes path (".tvs" appended unless it ends so) and its sidecar. Errors
// wrap their cause: "creating snapshot file: %w", "writing to file: %w",
// "writing memory chunks: %w", "writing disk chunk: %w".
[[nodiscard]] Result<void> SaveSnapshot(Tarvo& m, const std::string& path);
[[nodiscard]] Result<void> SaveSnapshot(Tarvo& m, const std::string& path, const SaveEnv& env);

// The image in memory: Timestamp 0, no sidecar, nothing printed.
[[nodiscard]] Result<std::vector<u8>> SnapshotBytes(Tarvo& m);

// Reads a file and its sidecar into the machine.
[[nodiscard]] Result<void> LoadSnapshot(Tarvo& m, const std::string& path);
// Reads an in-memory image into the machine; it ends paused.
[[nodiscard]] Result<void> LoadSnapshotData(Tarvo& m, std::span<const u8> data);
// LoadSnapshotData under the remote debugger's name.
[[nodiscard]] Result<void> RestoreBytes(Tarvo& m, std::span<const u8> data);
// The reader behind both loads; sidecar may be null.
[[nodiscard]] Result<void> loadSnapshotData(Tarvo& m, std::span<const u8> data,
                                            const snapshot::SnapshotMetadata* sidecar);

// The image and its sidecar record as a save builds them (meta may be null:
// no record, and the in-memory wording of errors).
[[nodiscard]] Result<std::vector<u8>> buildImage(Tarvo& m, u64 timestamp, snapshot::SnapshotMetadata* meta);

}  // namespace tarvo
