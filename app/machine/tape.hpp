// Tape: the tape player as the frame sees it. The tape player itself comes
// from the tape subsystem and is moved into Tarvo::tape.
#pragma once

#include <span>
#include <string>

namespace tarvo {

class Tape {
 public:
  virtual ~Tape() = default;
  // Advances the tape by t T-states.
  virtual void Tick(int t) = 0;
  // How many T-states the tape can take, in one Tick or many, before
  // anything but its position within the pulse changes: a caller that owes
  // the tape fewer may keep them and hand them over in one Tick later. 0
  // when every Tick counts.
  [[nodiscard]] virtual int Slack() const { return 0; }
  // Whether the tape is playing.
  virtual bool Playing() const = 0;
  // Stops playback at the current position (Playing and Paused cleared).
  virtual void Stop() = 0;
  // Whether a tape is loaded and has moved from its start.
  [[nodiscard]] virtual bool Moved() const = 0;
  // The program name of the tape's first Program header that gives one;
  // empty when none does.
  [[nodiscard]] virtual std::string firstProgramName() const = 0;

  // The running code read the ULA port, whose bit 6 is the EAR input.
  virtual void EarRead() {}

  // What the turbo loading frames read; a tape that cannot play in the turbo
  // mode keeps these answers.
  // 0 Accurate, 1 Fast, 2 Turbo.
  [[nodiscard]] virtual int Mode() const { return 1; }
  // Whether its pulses play in the lighter loading frames (when the model
  // has them): the turbo mode, or the fast mode playing pulses for a loader
  // of the program's own.
  [[nodiscard]] virtual bool TurboPulses() const { return Mode() == 2; }
  // The present EAR level.
  [[nodiscard]] virtual bool EarLevel() const { return false; }
  // The pulse being played (pulse modes).
  [[nodiscard]] virtual int Position() const { return 0; }
  // The first pulse of each block, where the image records them.
  [[nodiscard]] virtual std::span<const int> BlockBoundaries() const { return {}; }
  // Whether the last pulse of a data block was played while the position
  // moved from pulse `from` to pulse `to` (pulse modes).
  [[nodiscard]] virtual bool BlockEndPassed(int from, int to) const { return false; }
};

}  // namespace tarvo
