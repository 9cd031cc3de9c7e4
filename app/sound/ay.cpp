// AY-3-8912: register file, one chip clock (tones, noise, envelope) and the
// resampling to the output rate.
#include "app/sound/ay.hpp"

#include <algorithm>

namespace tarvo {

namespace {

// Bits kept by each register: 12-bit tone periods, 5-bit noise period, 5-bit
// levels (bit 4 selects the envelope), 4-bit envelope shape.
constexpr std::array<u8, 16> kRegisterMask = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
};

constexpr u8 kShapeContinue = 0x08;
constexpr u8 kShapeAttack = 0x04;
constexpr u8 kShapeAlternate = 0x02;
constexpr u8 kShapeHold = 0x01;

}  // namespace

AYChip::AYChip() { Reset(); }

void AYChip::Reset() {
  registers.fill(0);
  registers[7] = 0xFF;
  toneCounters.fill(0);
  toneOutputs.fill(0);
  noiseCounter = 0;
  noiseOutput = 0;
  noiseShift = 1;
  envelopeCounter = 0;
  envelopeOutput = 0;
  envelopeDir = 1;
  cycleAccumulator = 0;
}

void AYChip::WriteRegister(u8 reg, u8 value) {
  if (reg > 15) return;
  registers[reg] = value & kRegisterMask[reg];
  if (reg == 13) {
    envelopeCounter = 0;
    if (value & kShapeAttack) {
      envelopeOutput = 0;
      envelopeDir = 1;
    } else {
      envelopeOutput = 15;
      envelopeDir = -1;
    }
  }
}

std::vector<float> AYChip::GenerateN(int count, int sampleRate) {
  if (count <= 0 || sampleRate <= 0) return {};
  std::vector<float> out(static_cast<std::size_t>(count));
  const double step = static_cast<double>(clockFreq) / sampleRate;
  for (float& s : out) {
    cycleAccumulator += step;
    float sum = 0;
    int clocks = 0;
    while (cycleAccumulator >= 1) {
      cycleAccumulator -= 1;
      clock();
      sum += mixedLevel();
      ++clocks;
    }
    s = clocks > 0 ? sum / static_cast<float>(clocks) : mixedLevel();
  }
  return out;
}

void AYChip::clock() {
  for (int ch = 0; ch < 3; ++ch) {
    const i64 period = (registers[2 * ch + 1] << 8) | registers[2 * ch];
    // A period lowered below the count so far ends the half period at once
    // instead of running the counter on until it wraps.
    if (++toneCounters[ch] >= std::max<i64>(period, 1) * 8) {
      toneCounters[ch] = 0;
      toneOutputs[ch] ^= 1;
    }
  }

  // 17-bit noise register, taps at bits 0 and 3 (XOR 0x12000 on the way
  // down): a maximal sequence of 131,071 steps.
  if (++noiseCounter >= std::max<i64>(registers[6] & 0x1F, 1) * 16) {
    noiseCounter = 0;
    noiseShift = (noiseShift & 1) ? (noiseShift >> 1) ^ 0x12000 : noiseShift >> 1;
    noiseOutput = noiseShift & 1;
  }

  const i64 envPeriod = (registers[12] << 8) | registers[11];
  if (++envelopeCounter >= std::max<i64>(envPeriod, 1) * 16) {
    envelopeCounter = 0;
    envelopeStep();
  }
}

// One step of the envelope ramp; at the end of a ramp the shape bits decide
// what follows (the 16 shapes of the chip's data sheet).
void AYChip::envelopeStep() {
  if (envelopeDir == 0) return;
  if (envelopeDir > 0 && envelopeOutput < 15) {
    ++envelopeOutput;
    return;
  }
  if (envelopeDir < 0 && envelopeOutput > 0) {
    --envelopeOutput;
    return;
  }
  const u8 shape = registers[13];
  if (!(shape & kShapeContinue)) {
    envelopeOutput = 0;
    envelopeDir = 0;
  } else if (shape & kShapeHold) {
    if (shape & kShapeAlternate) envelopeOutput = envelopeDir > 0 ? 0 : 15;
    envelopeDir = 0;
  } else if (!(shape & kShapeAlternate)) {
    envelopeOutput = envelopeDir > 0 ? 0 : 15;
  } else {
    envelopeDir = -envelopeDir;  // a triangle: the end level lasts two steps
  }
}

float AYChip::mixedLevel() const {
  const u8 mixer = registers[7];
  float level = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const bool tone = (mixer >> ch & 1) || toneOutputs[ch];
    const bool noise = (mixer >> (3 + ch) & 1) || noiseOutput;
    if (!(tone && noise)) continue;
    const u8 reg = registers[8 + ch];
    const u8 vol = (reg & 0x10) ? envelopeOutput : (reg & 0x0F);
    level += ayVolumeTable[vol] / 3.0f;
  }
  return level;
}

}  // namespace tarvo
