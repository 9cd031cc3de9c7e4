// RZX playback: the recording's snapshot is loaded, and from then on every
// frame of the machine is one recorded frame. A recorded frame ends after its
// recorded number of opcode fetches, not after a fixed number of T-states,
// and every IN during it answers the next recorded byte. Every frame but the
// first after a snapshot starts with the interrupt line raised for its first
// instruction. When the emulation and the recording disagree, or the
// recording is used up, playback ends with a message and the machine runs on.
//
// HOWTO:
//   ReplayCompanion& c = InstallReplay(m);     // once; the machine's rzx slot
//   c.OnRZX = [](std::string_view text) { ...tell the user... };
//   if (auto ok = LoadRZX(m, "game.rzx"); !ok) ...nothing attached...
//   m.RunFrame();                              // plays one recorded frame
//
// Ownership and threading: the companion lives in the machine's rzx slot and
// holds the playback while it runs. Everything runs on the thread that runs
// the machine's frames, under the machine's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/companions.hpp"
#include "app/machine/media.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/rzx/rzx.hpp"
#include "pkg/snapshot/machine_state.hpp"

namespace tarvo {

class Tarvo;

// One playback.
struct rzxReplay {
  rzx::File file;
  std::string name;                // the file's base name, for messages
  std::size_t blk = 0;             // next block of file to look at
  std::vector<rzx::Frame> frames;  // of the current recording block
  std::size_t frame = 0;           // next frame in frames
  bool fresh = false;              // a snapshot was loaded since the last frame
  bool have = false;               // a snapshot was loaded at all
  u32 tstates = 0;                 // the current block's T-states at its start
  std::vector<u8> last;            // IN bytes of the latest frame that had its own
  std::vector<u8> reads;           // IN bytes of the frame being played
  std::size_t rd = 0;              // INs the frame has executed
  bool over = false;               // an IN found no recorded byte left
  i64 want = 0;                    // the frame's recorded fetches
  i64 count = 0;                   // fetches counted so far
  i64 carry = 0;                   // fetches owed to the next frame (0 or 1)
  i64 total = 0;                   // frames of all recording blocks
  i64 played = 0;                  // frames started

  // Moves to the next recording block with frames, loading the snapshots on
  // the way: true when there is one, false past the last block.
  [[nodiscard]] Result<bool> advance(Tarvo& m);
  // The recorded byte of the next IN; none past the recorded ones.
  std::optional<u8> in();
};

// The machine's rzx slot: runs the frames of the playback it holds.
class ReplayCompanion final : public RZXCompanion {
 public:
  explicit ReplayCompanion(Tarvo& m) : m(m) {}
  // One recorded frame; false without a playback, or when it ended before
  // the frame (the machine's own frame then runs).
  bool Frame() override;
  // Ends the playback silently.
  void Stop() override { stop(""); }
  // Ends the playback; a message is printed and passed to OnRZX.
  void stop(std::string_view message);
  // The port decoder's IN hook.
  std::optional<u8> in() { return replay ? replay->in() : std::nullopt; }

  Tarvo& m;
  std::unique_ptr<rzxReplay> replay;
  std::function<void(std::string_view)> OnRZX;
};

// The machine's replay companion, installed when it has none.
ReplayCompanion& InstallReplay(Tarvo& m);

// Reads the file (a read error is returned unchanged) and starts it under its
// base name.
[[nodiscard]] Result<void> LoadRZX(Tarvo& m, const std::string& path);
// Decodes and starts a recording. Every check that can refuse it (a Next,
// no frames, an encrypted first recording block, no snapshot before it, a
// snapshot that cannot be used) is made before the machine changes, so a
// refused recording leaves the machine as it was.
[[nodiscard]] Result<void> LoadRZXBytes(Tarvo& m, const std::string& name, std::span<const u8> bytes);
// Frames of all recording blocks of the machine's playback; 0 without one.
[[nodiscard]] i64 rzxTotal(Tarvo& m);

// The steps of the above.
// The snapshot of a block, decoded by its extension, checked against the
// machine's class.
[[nodiscard]] Result<snapshot::MachineState> rzxDecodeSnapshot(Tarvo& m, const rzx::SnapshotBlock& b);
// Decodes the snapshot and puts it into the machine, leaving the playback on.
[[nodiscard]] Result<void> rzxLoadSnapshot(Tarvo& m, const rzx::SnapshotBlock& b);
[[nodiscard]] Result<void> rzxModelFits(Tarvo& m, snapshot::Model model);
// 1 for LD R,A at a, 2 for a repeating block instruction, else 0.
[[nodiscard]] int rzxKind(Tarvo& m, u16 a);
// After a step that began with the interrupt line high: whether it was the
// interrupt's acceptance.
[[nodiscard]] bool rzxTookInterrupt(Tarvo& m, u16 pc, u16 sp);

// RZX recordings for the input code: starts the playback and gives its frames.
class MachineRecordingFiles final : public RecordingFiles {
 public:
  [[nodiscard]] Result<i64> LoadRZX(Tarvo& m, const std::string& path) override;
};

}  // namespace tarvo
