// The two filters on the sound engine's output: a DC blocker (the beeper and
// the AY only ever give levels of 0 and above) and a second-order low-pass.
#pragma once

#include <cmath>
#include <numbers>

namespace tarvo {

// One-pole high-pass: acc = acc * alpha + (x - prev). With alpha 0.9971586 the
// corner lies near 20 Hz at 44,100 Hz.
struct DCBlocker {
  float alpha = 0.9971586f;
  float prev = 0;
  float acc = 0;

  float Process(float x) {
    acc = acc * alpha + (x - prev);
    prev = x;
    return acc;
  }
};

// Biquad in direct form I with the coefficients a0-normalised.
struct BiquadFilter {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  float Process(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The low-pass of the RBJ audio-equalizer cookbook: unity gain at DC, -3 dB at
// cutoff for q = 0.707, nothing left at the Nyquist frequency.
inline BiquadFilter NewLowpassBiquad(double rate, double cutoff, double q) {
  const double w = 2 * std::numbers::pi * cutoff / rate;
  const double alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha;
  const double cw = std::cos(w);
  BiquadFilter f;
  f.b0 = static_cast<float>((1 - cw) / 2 / a0);
  f.b1 = static_cast<float>((1 - cw) / a0);
  f.b2 = f.b0;
  f.a1 = static_cast<float>(-2 * cw / a0);
  f.a2 = static_cast<float>((1 - alpha) / a0);
  return f;
}

}  // namespace tarvo
