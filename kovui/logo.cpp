// The logo's palette, step sequence, fade and drawing.
#include "kovui/logo.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace kovui {

namespace {

// Rounds and clamps before the cast, since converting a double outside the range of u8 is
// undefined.
u8 channel(double v) { return u8(std::clamp(std::round(v), 0.0, 255.0)); }

std::array<Colour, 8> makePalette() {
  // The normal (non-bright) Spectrum colours: each channel 0 or 200.
  static constexpr int spectrum[8][3] = {{0, 0, 0},   {0, 0, 200},   {200, 0, 0},   {200, 0, 200},
                                         {0, 200, 0}, {0, 200, 200}, {200, 200, 0}, {200, 200, 200}};
  std::array<Colour, 8> p;
  for (int i = 0; i < 8; ++i) p[std::size_t(i)] = softened(spectrum[i][0], spectrum[i][1], spectrum[i][2]);
  // Set after the loop, which fills entry 0 as well; this grey is final and does not pass through
  // softened.
  p[0] = {179, 179, 179, 255};
  return p;
}

std::mutex randomMu;

// Built on the first call from two draws joined into a 64-bit seed. Each use advances the engine's
// state, so callers must hold randomMu.
std::mt19937_64& generator() {
  static std::mt19937_64 g{[] {
    std::random_device rd;
    return (u64(rd()) << 32) ^ u64(rd());
  }()};
  return g;
}

}  // namespace

const std::array<Colour, 8> logoPalette = makePalette();

// Works in doubles and rounds only at the end. Red (200, 0, 0) becomes (227.5, 127.5, 127.5), its
// luminance is 157.4, and the pull towards that grey gives (220.49, 130.49, 130.49), stored as
// 220, 130, 130.
Colour softened(int r, int g, int b) {
  double c[3] = {double(r), double(g), double(b)};
  for (double& v : c) v += (255 - v) * 0.5;
  const double lum = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  for (double& v : c) v += (lum - v) * 0.1;
  return {channel(c[0]), channel(c[1]), channel(c[2]), 255};
}

Colour blendColour(Colour a, Colour b, double t) {
  const auto mix = [t](u8 x, u8 y) { return channel(double(x) + (double(y) - double(x)) * t); };
  return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

double teskLogoHoldOf(int s) { return s % 11 == teskLogoFixedAt ? 3.0 : 1.0; }

Quartet nextTeskLogoTeethBefore(const LogoRandom& random, const Quartet& a, const Quartet& b) {
  Quartet out{};
  for (std::size_t i = 0; i < 4; ++i) {
    int allowed[8], count = 0;
    for (int k = 0; k < 8; ++k) {
      // With a[i] 2 and b[i] 6, allowed is {0, 1, 3, 4, 5, 7}, so an answer of 2 picks index 3.
      if (k != a[i] && k != b[i]) allowed[count++] = k;
    }
    // At most two indexes are avoided, so count is 6, 7 or 8; a source that
    // answers out of range is held to it.
    const int n = std::clamp(random(count), 0, count - 1);
    out[i] = allowed[n];
  }
  return out;
}

Quartet nextTeskLogoTeeth(const LogoRandom& random, const Quartet& a) {
  return nextTeskLogoTeethBefore(random, a, {-1, -1, -1, -1});
}

Quartet teskLogoQuartetAfter(int s, const LogoRandom& random, const Quartet& current) {
  if ((s + 1) % 11 == teskLogoFixedAt) return teskLogoFixed;
  // The quartet chosen here for step 9 avoids step 8's and the fixed one, so every stripe still
  // changes colour when step 10 brings the fixed quartet.
  if ((s + 2) % 11 == teskLogoFixedAt) return nextTeskLogoTeethBefore(random, current, teskLogoFixed);
  return nextTeskLogoTeeth(random, current);
}

LogoColours teskLogoShownHeld(double hold, double phase, const Quartet& teeth, const Quartet& next) {
  // The factor 2 is 1 / teskLogoFade, so the two must change together. With hold 1, phase 1.25
  // gives t 0.5.
  const double t = std::clamp(2 * (phase - hold), 0.0, 1.0);
  LogoColours out;
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = blendColour(logoPalette[std::size_t(teeth[i] & 7)], logoPalette[std::size_t(next[i] & 7)], t);
  }
  return out;
}

int teskLogoRandom(int n) {
  std::lock_guard lock(randomMu);
  return int(std::uniform_int_distribution<int>(0, n - 1)(generator()));
}

void drawTeskLogo(Renderer& r, int x, int y, int unit, int cellHeight, const LogoColours& colours) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.FillRect({x + unit * (3 * i + j), y + (2 - j) * cellHeight, unit, cellHeight}, colours[std::size_t(i)]);
    }
  }
}

LogoColours TeskLogo::logoColours() {
  const double delta = logoElapsed - logoSeen;
  logoSeen = logoElapsed;
  const LogoRandom& random = logoRandom ? logoRandom : LogoRandom(teskLogoRandom);
  if (!logoPicked) {
    logoTeeth = nextTeskLogoTeeth(random, {-1, -1, -1, -1});
    logoNext = teskLogoQuartetAfter(0, random, logoTeeth);
    logoSeq = 0;
    logoPhase = 0;
    logoPicked = true;
  } else {
    logoPhase += delta;
    if (const double len = teskLogoHoldOf(logoSeq) + teskLogoFade; logoPhase >= len) {
      // Carrying the remainder over keeps the steps from drifting: phase 1.65 in a 1.5 s step
      // starts the next one at 0.15.
      logoPhase -= len;
      ++logoSeq;
      // The old fade target becomes the quartet on show, so the colours do not jump; logoNext is
      // then chosen from the updated logoSeq and logoTeeth.
      logoTeeth = logoNext;
      logoNext = teskLogoQuartetAfter(logoSeq, random, logoTeeth);
      if (logoPhase >= teskLogoHoldOf(logoSeq) + teskLogoFade) logoPhase = 0;
    }
  }
  return teskLogoShownHeld(teskLogoHoldOf(logoSeq), logoPhase, logoTeeth, logoNext);
}

}  // namespace kovui
