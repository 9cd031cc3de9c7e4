/*
 * Draws buttons, circles and small glyphs as stacks of filled rows or single pixels. cornerInset
 * and circleSpan work out where a row of a rounded corner or a disc begins, and the fill and
 * stroke routines turn that into runs passed to fillRow. The two button bodies pick a fill and an
 * outline alpha by state and paint the fill first, so the outline lies on top. Sizes derive from
 * the given rectangle, and nothing is kept between calls.
 */
#include "app/bar/bar_buttons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

namespace {

// Drops empty and negative widths, so callers may pass a computed run that has shrunk to nothing.
void fillRow(kovui::Renderer& r, int x, int y, int w, kovui::Colour c) {
  if (w > 0) r.FillRect({x, y, w, 1}, c);
}

// Replaces the colour's own alpha instead of scaling it: an alpha of 200 given 40 becomes 40.
kovui::Colour withAlpha(u32 colour, int alpha) {
  kovui::Colour c = unpackColour(colour);
  c.A = u8(std::clamp(alpha, 0, 255));
  return c;
}

// How far row m (counted from the nearer edge) of a corner of radius r is
// inset; 0 below the corner.
int cornerInset(int r, int m) {
  if (r <= 0 || m >= r) return 0;
  // Measures the circle at the middle of the row and rounds to whole pixels. For r = 4 and m = 0,
  // d is 3.5, the root of 16 - 12.25 is about 1.94 and rounds to 2, so the inset is 2; rows 1 and
  // 2 give 1 and 0.
  const double d = double(r) - m - 0.5;
  return r - int(std::floor(std::sqrt(double(r) * r - d * d) + 0.5));
}

// Half the shorter side is the limit, so opposite corners cannot overlap: radius 20 in a 30 x 6
// box becomes 3.
int clampRadius(int radius, int w, int h) { return std::max(0, std::min({radius, w / 2, h / 2})); }

}  // namespace

void fillRounded(kovui::Renderer& r, kovui::Rect rect, int radius, u32 colour) {
  const auto [x, y, w, h] = rect;
  if (w <= 0 || h <= 0) return;
  const int rr = clampRadius(radius, w, h);
  const kovui::Colour c = unpackColour(colour);
  for (int i = 0; i < h; ++i) {
    const int in = cornerInset(rr, std::min(i, h - 1 - i));
    fillRow(r, x + in, y + i, w - 2 * in, c);
  }
}

void strokeRounded(kovui::Renderer& r, kovui::Rect rect, int radius, int thickness, u32 colour) {
  const auto [x, y, w, h] = rect;
  if (w <= 0 || h <= 0 || thickness <= 0) return;
  const int rr = clampRadius(radius, w, h), t = thickness;
  const int ri = std::max(0, rr - t);
  const kovui::Colour c = unpackColour(colour);
  for (int i = 0; i < h; ++i) {
    const int f = cornerInset(rr, std::min(i, h - 1 - i));
    if (i < t || i >= h - t) {
      fillRow(r, x + f, y + i, w - 2 * f, c);
      continue;
    }
    // d is the inset of the inner corner, counted from the inner edge. With radius 9, thickness 2
    // and row 2, f is 3 and d is 4, so each side run is 2 + 4 - 3 = 3 pixels long. The cap at half
    // the row, rounded up, keeps a run from passing the far side of a narrow shape.
    const int d = rr - t > 0 ? cornerInset(ri, std::min(h - i - t - 1, i - t)) : 0;
    const int s = std::min(std::max(t, t + d - f), std::max(0, (w - 2 * f + 1) / 2));
    fillRow(r, x + f, y + i, s, c);
    fillRow(r, x + w - f - s, y + i, s, c);
  }
}

void drawBarButton(kovui::Renderer& r, kovui::Rect rect, int dy, int state, u32 colour) {
  const kovui::Rect body{rect.X, rect.Y + dy, rect.W, rect.H};
  // Height 22 gives radius 4 and a 1-pixel outline; height 46 gives 9 and 2.
  const int rr = std::max(2, rect.H / 5), lw = std::max(1, (rect.H + 14) / 24);
  int outline = 90;
  if (state == 1) {
    fillRounded(r, body, rr, packColour(withAlpha(colour, 40)));
    outline = 170;
  } else if (state == 2) {
    fillRounded(r, body, rr, packColour({0, 0, 0, 80}));
    outline = 130;
  }
  strokeRounded(r, body, rr, lw, packColour(withAlpha(colour, outline)));
}

void drawSlashBars(kovui::Renderer& r, kovui::Rect rect, double t, u32 colour) {
  const auto [x, y, w, h] = rect;
  // u is the largest unit for which 15u fits the width and 6u the height. An 18 x 18 box starts at
  // 3 and comes down to 1.
  int u = h / 6;
  while (u >= 1 && 15 * u > w) --u;
  if (u < 1) return;
  const int gw = 15 * u, gh = 6 * u;
  // Each band of 2u rows shifts the bars one unit further left, by 2, 1 and 0 units; a bar is u
  // wide and repeats every 4u.
  const auto ink = [u](int j, int i) {
    const int o = j - (2 - i / (2 * u)) * u;
    return o >= 0 && o % (4 * u) < u && o / (4 * u) < 4;
  };
  const int gx = x + (w - gw) / 2, gy = y + (h - gh) / 2;
  const kovui::Colour c = unpackColour(colour);
  const double a = t * std::numbers::pi, sn = std::sin(a), cs = std::cos(a);
  // Whole turns take the exact path. A half turn has a negative cosine and is sampled below.
  if (std::abs(sn) < 1e-9 && cs > 0) {
    for (int i = 0; i < gh; ++i)
      for (int j = 0; j < gw; ++j)
        if (ink(j, i)) r.FillRect({gx + j, gy + i, 1, 1}, c);
    return;
  }
  const double as = std::abs(sn), ac = std::abs(cs);
  // Shrinks the glyph so that its turned bounding box still fits, and never enlarges it. A 30 x 12
  // box at a quarter turn needs 30 pixels of height, so s is 0.4.
  const double s = std::min({1.0, w / (6.0 * u * as + 15.0 * u * ac), h / (6.0 * u * ac + 15.0 * u * as)});
  const double cx = gx + 7.5 * u, cy = gy + 3.0 * u;
  for (int py = y; py < y + h; ++py) {
    for (int px = x; px < x + w; ++px) {
      int n = 0;
      for (int l = 0; l < 3; ++l) {
        for (int m = 0; m < 3; ++m) {
          const double dx = px + (m + 0.5) / 3 - cx, dy = py + (l + 0.5) / 3 - cy;
          // Turns the sample point back into the unturned glyph, so ink can be asked directly.
          const double col = std::floor((dx * cs + dy * sn) / s + 7.5 * u);
          const double row = std::floor((dy * cs - dx * sn) / s + 3.0 * u);
          if (col >= 0 && col < gw && row >= 0 && row < gh && ink(int(col), int(row))) ++n;
        }
      }
      if (n > 0) r.FillRect({px, py, 1, 1}, {c.R, c.G, c.B, u8(c.A * n / 9)});
    }
  }
}

std::pair<int, int> circleSpan(int n, int i) {
  // For n = 19, row 0 starts at 6 and is 7 long, while the middle row spans all 19. The max guards
  // the root against rows outside the disc.
  const double c = n / 2.0, d = i + 0.5 - c;
  const int start = int(std::floor(c - std::sqrt(std::max(0.0, c * c - d * d)) + 0.5));
  return {start, std::max(0, n - 2 * start)};
}

void fillCircle(kovui::Renderer& r, int x, int y, int w, int h, kovui::Colour c) {
  const int n = std::min(w, h);
  for (int i = 0; i < n; ++i) {
    const auto [start, len] = circleSpan(n, i);
    fillRow(r, x + (w - n) / 2 + start, y + (h - n) / 2 + i, len, c);
  }
}

void strokeCircle(kovui::Renderer& r, int x, int y, int w, int h, kovui::Colour c) {
  const int n = std::min(w, h), ox = x + (w - n) / 2, oy = y + (h - n) / 2;
  for (int i = 0; i < n; ++i) {
    const auto [start, len] = circleSpan(n, i);
    if (len <= 0) continue;
    // a and b are how far this row sticks out past its neighbours on each side. Runs that long
    // close the ring: in a disc of 19, row 1 draws 2 pixels at each end, meeting row 0 diagonally.
    const int a = i > 0 ? (len - circleSpan(n, i - 1).second) / 2 : len;
    const int b = i < n - 1 ? (len - circleSpan(n, i + 1).second) / 2 : len;
    const int l = std::max({1, a, b});
    if (i == 0 || i == n - 1 || 2 * l >= len) {
      fillRow(r, ox + start, oy + i, len, c);
    } else {
      fillRow(r, ox + start, oy + i, l, c);
      fillRow(r, ox + start + len - l, oy + i, l, c);
    }
  }
}

int barCircleDiameter(kovui::Rect rect) {
  const int side = std::min(rect.W, rect.H);
  int d = std::max(1, side - 4);
  // An odd diameter has a true middle row and column: a side of 22 gives 18, then 19.
  if (d % 2 == 0) ++d;
  return std::min(d, std::max(1, side));
}

void drawBarCircle(kovui::Renderer& r, kovui::Rect rect, int dy, int state, u32 colour) {
  const int d = barCircleDiameter(rect);
  const int bx = rect.X + (rect.W - d) / 2, by = rect.Y + dy + (rect.H - d) / 2;
  int ring = 90;
  if (state == 1) {
    fillCircle(r, bx, by, d, d, withAlpha(colour, 40));
    ring = 170;
  } else if (state == 2) {
    fillCircle(r, bx, by, d, d, {0, 0, 0, 80});
    ring = 130;
  }
  strokeCircle(r, bx, by, d, d, withAlpha(colour, ring));
}

kovui::Rect circleIconBox(kovui::Rect rect) {
  const int d = barCircleDiameter(rect);
  // Both sizes are forced odd to match the odd diameter, so the margins are equal. A diameter of
  // 19 gives a box of 9 x 7.
  const int bw = (d / 2) | 1, c = (d * 5 / 16) | 1;
  return {rect.X + (rect.W - d) / 2 + (d - bw) / 2, rect.Y + (rect.H - d) / 2 + (d - c - 2) / 2, bw, c + 2};
}

void drawBurger(kovui::Renderer& r, kovui::Rect rect, kovui::Colour c) {
  const int f = rect.H / 8 < 2 ? 1 : (rect.H / 8) | 1;
  // Three bars and two gaps of at least one bar's height need 5f rows.
  if (rect.H < 5 * f || rect.W <= 0) return;
  for (int i = 0; i < 3; ++i) r.FillRect({rect.X, rect.Y + i * (rect.H - f) / 2, rect.W, f}, c);
}

void drawDots(kovui::Renderer& r, kovui::Rect rect, kovui::Colour c) {
  // Three dots and two gaps of the same size take 5e: 22 x 24 gives 2-pixel dots at x = 6, 10 and
  // 14.
  const int e = std::max(2, rect.H / 12);
  for (int i = 0; i < 3; ++i)
    r.FillRect({rect.X + (rect.W - 5 * e) / 2 + 2 * e * i, rect.Y + (rect.H - e) / 2, e, e}, c);
}

}  // namespace tarvo
