// The General Instrument AY-3-8912 sound generator of the 128K-class models and
// the Next: three square-wave tones, one noise generator and one envelope,
// mixed into one mono level between 0 and 1.
//
//   AYChip ay;
//   ay.WriteRegister(8, 15);                         // channel A at full level
//   ay.WriteRegister(7, 0x3E);                       // tone A on, every noise off
//   std::vector<float> s = ay.GenerateN(512, 44100); // 512 output samples
//
// The chip runs at 1,773,400 Hz on every model. It keeps its counters between
// GenerateN calls, so consecutive calls continue the waveforms without a seam.
// It has no lock: its owner (the sound engine) guards every access.
#pragma once

#include <array>
#include <vector>

#include "base/types.hpp"

namespace tarvo {

// Output level of a 4-bit channel level: 0, then 2^((n - 15) / 2), halving
// every two steps (the DAC is logarithmic, 3 dB per step).
inline constexpr std::array<float, 16> ayVolumeTable = {
    0.0f,      0.007813f, 0.011049f, 0.015625f, 0.022097f, 0.03125f, 0.044194f, 0.0625f,
    0.088388f, 0.125f,    0.176777f, 0.25f,     0.353553f, 0.5f,     0.707107f, 1.0f,
};

inline constexpr i64 kAYClock = 1'773'400;

class AYChip {
 public:
  // A chip as after Reset: every register 0 but the mixer (255, all off).
  AYChip();

  // Stores value in register reg (0-15) under that register's mask; a higher
  // number is ignored. Writing register 13 restarts the envelope.
  void WriteRegister(u8 reg, u8 value);
  // The register file as stored (masked high bits read as 0).
  [[nodiscard]] const std::array<u8, 16>& Registers() const { return registers; }

  // count samples (none for a negative count) at sampleRate, each the mean
  // mixed level of the chip clocks it spans.
  [[nodiscard]] std::vector<float> GenerateN(int count, int sampleRate);

  // Every register, counter and output to 0, the mixer to 255, the noise
  // register to 1 and the envelope rising; the clock is kept.
  void Reset();

 private:
  void clock();
  void envelopeStep();
  [[nodiscard]] float mixedLevel() const;

  std::array<u8, 16> registers{};
  std::array<i64, 3> toneCounters{};
  std::array<u8, 3> toneOutputs{};
  i64 noiseCounter = 0;
  u8 noiseOutput = 0;
  u32 noiseShift = 1;
  i64 envelopeCounter = 0;
  u8 envelopeOutput = 0;
  i64 envelopeDir = 1;
  i64 clockFreq = kAYClock;
  double cycleAccumulator = 0;
};

}  // namespace tarvo
