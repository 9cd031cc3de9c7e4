// The tape player: one per machine. It holds the loaded image as blocks and as
// one flat list of pulses. After every instruction the machine hands it the
// T-states that passed: in the accurate and turbo modes it walks the pulses
// and flips the EAR level the ULA port reports as bit 6; in the fast mode it
// lets the ROM loader's trap copy the next block straight into memory.
//
// HOWTO:
//   TapePlayer& tape = InstallTape(m);        // m.tape and m.tapeControl set
//   if (auto ok = tape.LoadFile("game.tap"); !ok) ...ok.error()...
//   tape.SetMode(kTapeAccurate);
//   tape.Play();                              // the machine's frames do the rest
//
// Sections (file that defines them):
//   tape.cpp      InstallTape, loading, pulses, the pulse engine, the small operations
//   tzx_load.cpp  loadTZX, genCustomPulses
//   tapeinfo.cpp  GetStatus, GetBlockInfo, getFilenameOnly
//   fastload.cpp  FastLoader (tape_types.hpp)
//
// Ownership and threading: the machine owns its player (Tarvo::tape) and the
// player refers back to it. Everything runs on the thread that runs the
// machine's frames; others change the tape between frames holding the
// machine's lock.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"
#include "app/machine/tape_control.hpp"
#include "app/tape/tape_types.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/tzx/tzx.hpp"

namespace tarvo {

// The largest tape file read whole.
inline constexpr std::size_t kMaxTapeFileBytes = 64 * 1024 * 1024;
// The most pulses a TZX image may expand to.
inline constexpr std::size_t kMaxTZXPulses = 32 * 1024 * 1024;

class TapePlayer final : public Tape, public TapeControl {
 public:
  explicit TapePlayer(Tarvo& zx) : zx(zx) {}

  // tape.cpp
  // Reads the whole file and loads it (".tzx" in any case as TZX, anything
  // else as TAP) into a fresh state, taken only on success: then Loaded,
  // Filename = path, Position 0, not playing, not paused; EdgeOffset,
  // EarLevel and the mode stay. On failure the player keeps what it had; a
  // file with nothing to play (tapeHoldsNothing) fails with ErrEmptyTape.
  [[nodiscard]] Result<void> LoadFile(const std::string& path);
  // Replaces the contents of the state by a TAP image; when the image is bad
  // the blocks before the bad one stay, with "TAP file loaded partially (%d
  // block(s)): %w".
  [[nodiscard]] Result<void> loadTAP(std::span<const u8> image);
  // tzx_load.cpp
  // Replaces the contents of the state by a TZX image: the data blocks, the
  // pulses, the block boundaries and the stop points. An unknown block ID
  // keeps the blocks before it, any other decoding error none; either way
  // "TZX file loaded partially (%d block(s)): %w". The pulse list is bounded
  // (kMaxTZXPulses); going over it is such an error with no blocks.
  [[nodiscard]] Result<void> loadTZX(std::span<const u8> image);
  // The pulses of a turbo-speed or pure-data block: pilot, the two sync
  // pulses after a pilot, then two pulses a bit, most significant bit first,
  // only BitsInLastByte bits of the last byte.
  [[nodiscard]] static std::vector<int> genCustomPulses(const tzx::Block& b);
  // A block's pulses at the ROM's standard timings (none for an empty block).
  [[nodiscard]] static std::vector<int> genPulses(std::span<const u8> data);
  // Appends a gap of n milliseconds (n >= 1) that leaves the pulse count even.
  void addTZXPause(int n);

  // Advances the tape by t T-states: the pulse engine or the trap.
  void Tick(int t) override;
  [[nodiscard]] int Slack() const override;
  // In the fast mode, when code outside the ROM's loader samples the EAR
  // input (kSamplingReads ULA reads within a frame's length) while blocks
  // the trap cannot take lie ahead, the tape plays its pulses from where it
  // stands.
  void EarRead() override;
  [[nodiscard]] bool TurboPulses() const override {
    return st.Mode == kTapeTurbo || (st.Mode == kTapeFast && st.Pulsing);
  }

  // fastload.cpp
  // The fast mode at the ROM loader's trap point. Pulsing: back to counting
  // blocks when the tape stands before the data of a standard block (or any
  // block after one whose data has begun); true when it did. Not pulsing:
  // the block at Position is one the trap cannot take: the pulses play from
  // where the tape stands.
  bool backToBlocks();
  // From counting blocks to playing the pulses: from the end of the last
  // block taken, so that the tones and pulses a custom loader's data begins
  // with play too (after the gap of that block).
  void playPulses();
  // Whether a block the trap cannot take lies at Position or after it.
  [[nodiscard]] bool customBlockAhead() const;

  // The small operations every user of the tape calls.
  void Play() override;    // a loaded tape: playing, not paused
  void Stop() override;    // not playing, not paused
  void Pause();            // playing <-> paused; nothing on a stopped tape
  void Rewind() override;  // Position, EdgeOffset and EarLevel to 0
  // Sets the mode. Between the fast mode and a pulse mode Position changes
  // meaning: fast to pulses goes to the first pulse of block Position;
  // pulses to fast to the first block whose pulses have not all played.
  void SetMode(int mode) override;
  void AttachFastLoader() { fl = FastLoader{}; }

  // tapeinfo.cpp
  // The program name of the first Program header's name that gives one.
  [[nodiscard]] std::string firstProgramName() const override;
  // tape_deck.cpp: the cassette's label on the tape deck: the first
  // program's name, else the file's name less folder and extension.
  [[nodiscard]] std::string deckLabel() const;
  // "No tape loaded", or "name [Fast|Accurate, Playing|Stopped, n%]".
  [[nodiscard]] std::string GetStatus() const override;
  // One line per block ("> " on the block being played, else two blanks);
  // none without a loaded tape.
  [[nodiscard]] std::vector<std::string> GetBlockInfo() const override;

  // The machine's and the tape keys' view.
  bool Playing() const override { return st.Playing; }
  bool Loaded() const override { return st.Loaded; }
  bool Moved() const override { return st.Loaded && st.Position != 0; }
  int Mode() const override { return st.Mode; }
  bool EarLevel() const override { return st.EarLevel; }
  int Position() const override { return st.Position; }
  std::span<const int> BlockBoundaries() const override { return st.BlockBoundaries; }
  [[nodiscard]] bool BlockEndPassed(int from, int to) const override;
  std::span<const u8> FirstDataBlock() const override;

  // The index of the block whose pulses hold Position (pulse modes); -1 in a
  // gap or past the end.
  [[nodiscard]] int blockAtPulse() const;

  Tarvo& zx;
  TapeState st;
  FastLoader fl;
  tapeClock clock;

 private:
  // The pulse engine from a tick that ends at least one pulse (or finds the
  // tape at its end).
  [[gnu::noinline]] void tickEdges(int t);

  // EarRead's count of the reads since sampleFrom_ (processor cycles).
  u64 sampleFrom_ = 0;
  int samples_ = 0;
};

// ULA reads within a frame's length (69,888 T-states) that tell a loader's
// sampling of the EAR input from a program reading its keys once a frame.
inline constexpr int kSamplingReads = 32;
inline constexpr u64 kSamplingWindow = 69888;

// Gives m a new tape player (not loaded, fast mode, trap enabled) as its
// tape and tape control, replacing any it had.
TapePlayer& InstallTape(Tarvo& m);
// m's tape player, or null when it has none.
[[nodiscard]] TapePlayer* tapeOf(Tarvo& m);

// Whether a tape's contents give nothing to play: no data block and no
// pulse.
[[nodiscard]] bool tapeHoldsNothing(const TapeState& st);

// The text after the last "/" of path; the whole path without one.
[[nodiscard]] std::string getFilenameOnly(std::string_view path);

}  // namespace tarvo
