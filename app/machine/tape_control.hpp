// TapeControl: what the keyboard's tape keys and the phantom typist need of
// the inserted tape. The tape player (app/tape) implements it together with
// Tape and installs itself as the machine's tapeControl.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

class TapeControl {
 public:
  virtual ~TapeControl() = default;
  // Whether a tape is loaded.
  virtual bool Loaded() const = 0;
  // The bytes of the first block that carries data, flag byte first; empty
  // when there is none.
  virtual std::span<const u8> FirstDataBlock() const = 0;
  // Position, edge offset and EAR level back to 0; playing state unchanged.
  virtual void Rewind() = 0;
  // Playing on, Paused off.
  virtual void Play() = 0;
  // Playing and Paused off.
  virtual void Stop() = 0;
  virtual bool Playing() const = 0;
  // 0 Accurate, 1 Fast, 2 Turbo.
  virtual int Mode() const = 0;
  virtual void SetMode(int mode) = 0;
  // One line of status, and one line per block (may be none).
  virtual std::string GetStatus() const = 0;
  virtual std::vector<std::string> GetBlockInfo() const = 0;
};

}  // namespace tarvo
