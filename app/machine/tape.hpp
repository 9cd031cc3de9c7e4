// Tape: the tape player as the frame sees it. The tape player itself comes
// from the tape subsystem and is moved into Tarvo::tape.
#pragma once

#include <string>

namespace tarvo {

class Tape {
 public:
  virtual ~Tape() = default;
  // Advances the tape by t T-states.
  virtual void Tick(int t) = 0;
  // Whether the tape is playing.
  virtual bool Playing() const = 0;
  // Stops playback at the current position (Playing and Paused cleared).
  virtual void Stop() = 0;
  // Whether a tape is loaded and has moved from its start.
  [[nodiscard]] virtual bool Moved() const = 0;
  // The program name of the tape's first Program header that gives one;
  // empty when none does.
  [[nodiscard]] virtual std::string firstProgramName() const = 0;
};

}  // namespace tarvo
