// The tape player's shared records: the mode, one data block, the state that
// everything driving the tape reads and changes (the tape keys, the typist,
// the start-up code, the deck, the menus and the reports), and the switch of
// the fast-load trap. Each field means exactly what its comment says, so that
// all of them agree.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/tape/tape_clock.hpp"
#include "base/types.hpp"

namespace tarvo {

class Tarvo;
class TapePlayer;

// The playing mode. Position counts pulses in the accurate and turbo modes
// and blocks in the fast mode.
using TapeMode = int;
inline constexpr TapeMode kTapeAccurate = 0;  // the pulse engine drives the EAR input
inline constexpr TapeMode kTapeFast = 1;      // the ROM loader is trapped (the default)
inline constexpr TapeMode kTapeTurbo = 2;     // pulses, with the machine's lighter loading frame

// One data block of the tape.
struct TapeBlock {
  std::vector<u8> Data;    // the block as stored: flag, payload, checksum
  bool IsHeader = false;   // a standard 19-byte header (flag 0)
  u8 HeaderType = 0;       // 0 Program, 1 number array, 2 character array, 3 code
  std::string HeaderName;  // trailing blanks removed
  u16 DataLength = 0;      // the header's length word
  // Played at the ROM's own timings (every TAP block, a TZX standard-speed
  // block or a turbo block with the same timings): the fast mode's trap
  // takes it. Any other block only a loader of the program's own reads.
  bool Standard = true;
};

// Where one block's pulses lie in Pulses: [first, end), its gap not counted.
struct BlockPulses {
  int first = 0;
  int end = 0;
};

struct TapeState {
  bool Loaded = false;   // an image is in the player
  std::string Filename;  // the path it was loaded from
  TapeMode Mode = kTapeFast;
  bool Playing = false;
  bool Paused = false;    // paused from the tape deck (Playing then false)
  int Position = 0;       // pulse being played (pulse modes); next block to load (fast mode)
  int EdgeOffset = 0;     // T-states already spent in the pulse at Position
  bool EarLevel = false;  // the present EAR level
  std::vector<TapeBlock> Blocks;
  std::vector<int> Pulses;  // T-states between successive EAR edges
  // Counts the replacements of Pulses by a load: a newly built list is
  // another list even when it has the old one's length.
  u64 PulsesGeneration = 0;
  std::vector<int> BlockBoundaries;  // a TZX image's first pulse of each block; none for TAP
  std::set<int> StopPoints;          // pulses at whose end the tape stops
  std::set<int> StopPointsIf48K;     // the same, on a machine without 128K memory
  // One entry per block of Blocks, recorded at load, so that a change between
  // the fast mode and a pulse mode keeps the place on the tape.
  std::vector<BlockPulses> blockPulses;
  // In the fast mode: the tape plays its pulses, as in the accurate mode,
  // for a loader of the program's own (blocks the trap cannot take lie
  // ahead); Position counts pulses while it is set. The trap takes over
  // again when the ROM's loader finds a standard block ahead.
  bool Pulsing = false;

  // Whether Position counts blocks (the fast mode, not pulsing).
  [[nodiscard]] bool countsBlocks() const { return Mode == kTapeFast && !Pulsing; }
};

// The fast-load trap's switch.
class FastLoader {
 public:
  bool Enabled = true;

  // fastload.cpp
  // Called after every instruction in the fast mode: when the processor has
  // just reached the point where the ROM loader starts listening (PC 0x056C
  // with the 48K BASIC ROM paged in; PC 0x0112 on a TS2068 with its
  // extension ROM in the lowest 8K), loads the next block. True when it did.
  // A block the trap cannot take is played as pulses instead, and while
  // pulses play the trap takes the next standard block whole when the tape
  // stands before its data (TapePlayer::backToBlocks).
  bool TryIntercept(Tarvo& zx, TapePlayer& tape);
  // Whether the instruction reading the ULA port runs outside the ROM's
  // loader and keyboard code: in RAM, or in the 48K ROM's edge routines
  // entered by a loader of its own without passing the trap point.
  [[nodiscard]] bool samplingCode(const Tarvo& zx) const;
  // Loads or verifies the next block into memory as the ROM loader would,
  // and returns from the loader; false (changing nothing) past the last block.
  bool trapLoad(Tarvo& zx, TapePlayer& tape);
};

}  // namespace tarvo
