// The strip's button shapes: rounded rectangles, discs, rings and small
// glyphs drawn with nothing but 1-pixel-high (or 1x1) filled rectangles, so
// that they look the same on every back end and at every bar scale.
//
//   drawBarButton(r, toggle, y0, state, packColour(theme.SideText));
//   drawBarCircle(r, help, y0, state, packColour(theme.SideText));
//
// Integer arithmetic with truncating division unless a routine says
// otherwise. A button state is 0 idle, 1 hovered, 2 pressed. A packed colour
// is R in the low byte, then G, B and A in the high byte.
#pragma once

#include <utility>

#include "base/types.hpp"
#include "kovui/renderer.hpp"
#include "kovui/types.hpp"

namespace tarvo {

[[nodiscard]] constexpr u32 packColour(kovui::Colour c) {
  return u32(c.R) | u32(c.G) << 8 | u32(c.B) << 16 | u32(c.A) << 24;
}
[[nodiscard]] constexpr kovui::Colour unpackColour(u32 c) { return {u8(c), u8(c >> 8), u8(c >> 16), u8(c >> 24)}; }

// A filled rectangle with corners of radius r (clamped to half the sides).
void fillRounded(kovui::Renderer& r, kovui::Rect rect, int radius, u32 colour);
// The outline, t pixels thick, of the same rounded rectangle.
void strokeRounded(kovui::Renderer& r, kovui::Rect rect, int radius, int thickness, u32 colour);
// The toolbar toggle's body at (x, y + dy): radius max(2, h/5), outline max(1, (h+14)/24).
void drawBarButton(kovui::Renderer& r, kovui::Rect rect, int dy, int state, u32 colour);
// Four slanted bars in a three-step staircase, centred in rect, turned by t
// half-turns (clockwise); drawn pixel for pixel at rest, else 3x3-sampled.
void drawSlashBars(kovui::Renderer& r, kovui::Rect rect, double t, u32 colour);
// The pixels of row i of a disc n across: (start, length).
[[nodiscard]] std::pair<int, int> circleSpan(int n, int i);
// A disc and a closed 1-pixel ring of diameter min(w, h), centred in the box.
void fillCircle(kovui::Renderer& r, int x, int y, int w, int h, kovui::Colour c);
void strokeCircle(kovui::Renderer& r, int x, int y, int w, int h, kovui::Colour c);
// The diameter of the help button's circle: odd, min(w, h) - 4 or so.
[[nodiscard]] int barCircleDiameter(kovui::Rect rect);
// The help button's body: a ring with a hover or pressed fill, shifted by dy.
void drawBarCircle(kovui::Renderer& r, kovui::Rect rect, int dy, int state, u32 colour);
// Where the help button's glyph goes (the caller adds its y offset).
[[nodiscard]] kovui::Rect circleIconBox(kovui::Rect rect);
// Three horizontal bars: top, middle, bottom of rect.
void drawBurger(kovui::Renderer& r, kovui::Rect rect, kovui::Colour c);
// Three square dots across the middle of rect.
void drawDots(kovui::Renderer& r, kovui::Rect rect, kovui::Colour c);

}  // namespace tarvo
