// The animated logo of the menu bar: four slanted stripes ("teeth") that
// take new colours from an eight-colour palette at every step, cross-fading
// over half a second; every eleventh step shows a fixed quartet (red,
// yellow, green, cyan) for three seconds instead of one.
//
//   kovui::TeskLogo logo;                  // the menu bar derives from it
//   logo.logoElapsed += dt;                // every Update
//   auto c = logo.logoColours();           // when drawn: advance, then the colours
//   kovui::drawTeskLogo(r, x, y, unit, cellHeight, c);
//
// The random source is injectable (logoRandom) so that sequences are testable.
#pragma once

#include <array>
#include <functional>

#include "kovui/renderer.hpp"
#include "kovui/types.hpp"

namespace kovui {

// Four palette indexes, one per stripe from left to right; -1 in an avoided
// quartet avoids nothing.
using Quartet = std::array<int, 4>;
using LogoColours = std::array<Colour, 4>;
// A random source: an integer in 0..n-1.
using LogoRandom = std::function<int(int)>;

// The eight palette colours: the softened normal Spectrum colours, entry 0
// (black) replaced by grey 179,179,179. Built once before main.
extern const std::array<Colour, 8> logoPalette;
// Palette indexes 2, 6, 4, 5: red, yellow, green, cyan.
inline constexpr Quartet teskLogoFixed = {2, 6, 4, 5};
// Steps s with s mod 11 equal to this show the fixed quartet.
inline constexpr int teskLogoFixedAt = 10;
// Seconds of cross-fade at the end of every step.
inline constexpr double teskLogoFade = 0.5;

// Halfway to white, then a tenth of the way to its own grey; opaque.
[[nodiscard]] Colour softened(int r, int g, int b);
// a + (b - a) x t per channel, rounded half away from zero; alpha 255.
[[nodiscard]] Colour blendColour(Colour a, Colour b, double t);
// Seconds step s is held before it fades: 3 for the fixed quartet's steps, else 1.
[[nodiscard]] double teskLogoHoldOf(int s);
// Per stripe, the random(count)-th of the indexes 0..7 that differ from
// both a[i] and b[i].
[[nodiscard]] Quartet nextTeskLogoTeethBefore(const LogoRandom& random, const Quartet& a, const Quartet& b);
[[nodiscard]] Quartet nextTeskLogoTeeth(const LogoRandom& random, const Quartet& a);
// The quartet that follows step s: the fixed one before its steps; one that
// also avoids the fixed quartet just before that; else one avoiding current.
[[nodiscard]] Quartet teskLogoQuartetAfter(int s, const LogoRandom& random, const Quartet& current);
// The colours at phase seconds into a step held for hold seconds: teeth until
// hold, then a fade to next over half a second.
[[nodiscard]] LogoColours teskLogoShownHeld(double hold, double phase, const Quartet& teeth, const Quartet& next);
// A uniform integer in 0..n-1 from the process-wide generator, seeded
// unpredictably at start; safe to call from any thread. n must be positive.
[[nodiscard]] int teskLogoRandom(int n);
// Stripe i, cell j (0..2) is a unit x cellHeight rectangle at
// (x + unit x (3i + j), y + (2 - j) x cellHeight): 12 units wide, 3 cells tall.
void drawTeskLogo(Renderer& r, int x, int y, int unit, int cellHeight, const LogoColours& colours);

// The logo's animation state, kept by the menu bar (which derives from it).
struct TeskLogo {
  double logoElapsed = 0;                  // seconds of frame time, advanced by the bar's Update
  double logoSeen = 0;                     // logoElapsed at the previous colour query
  double logoPhase = 0;                    // seconds into the current step
  int logoSeq = 0;                         // the current step, 0 the first
  Quartet logoTeeth{};                     // the quartet on show
  Quartet logoNext{};                      // the quartet it fades to
  bool logoPicked = false;                 // the first quartet has been chosen
  LogoRandom logoRandom = teskLogoRandom;  // empty: teskLogoRandom

  // Advances by the time since the previous call (at most one step; a step
  // that is still over after it restarts at phase 0) and gives the colours.
  // The first call picks the first quartet and ignores the elapsed time.
  LogoColours logoColours();
};

}  // namespace kovui
