/*
 * Builds a picture of a compact cassette as a list of plain shape records and, as a separate step,
 * paints such a list through a canvas. The builder works in fixed design units and touches no
 * canvas, so equal arguments give equal lists. Colours that belong to the variant go through one
 * hue rotation, while the others are written as they stand. The painter scales each record into
 * the target rectangle and paints in list order, so later shapes cover earlier ones.
 */
#include "app/tape/gui/cassette.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {

namespace {

// One channel of the HSL to RGB conversion, t wrapped into [0, 1).
double hueChannel(double p, double q, double t) {
  // Callers pass the hue plus or minus a third, which can leave the unit range: -1/3 becomes 2/3
  // here.
  t -= std::floor(t);
  // The channel climbs from p to q over the first sixth, holds q up to one half, falls back to p
  // by two thirds and stays there.
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Clamping comes before the cast, so a rounding error just outside 0 to 1 cannot wrap the byte.
u8 channelByte(double v) { return u8(std::round(255 * std::clamp(v, 0.0, 1.0))); }

constexpr canvas::Color kNone{0, 0, 0, 0};
constexpr canvas::Color kWhite{255, 255, 255, 255};
constexpr canvas::Color kHoles{27, 16, 16, 255};

cassetteShape roundRect(float x, float y, float w, float h, float r, canvas::Color fill, canvas::Color stroke = kNone,
                        float sw = 0) {
  cassetteShape s;
  s.Op = kCassetteRoundRect;
  s.X = x;
  s.Y = y;
  s.W = w;
  s.H = h;
  s.R = r;
  s.Fill = fill;
  s.Stroke = stroke;
  s.StrokeW = sw;
  return s;
}

cassetteShape circle(float x, float y, float r, canvas::Color fill, canvas::Color stroke = kNone, float sw = 0) {
  cassetteShape s;
  s.Op = kCassetteCircle;
  s.X = x;
  s.Y = y;
  s.R = r;
  s.Fill = fill;
  s.Stroke = stroke;
  s.StrokeW = sw;
  return s;
}

cassetteShape line(float x0, float y0, float x1, float y1, canvas::Color stroke, float sw) {
  cassetteShape s;
  s.Op = kCassetteLine;
  s.Pts = {{x0, y0}, {x1, y1}};
  s.Stroke = stroke;
  s.StrokeW = sw;
  return s;
}

}  // namespace

// Goes through hue, saturation and lightness and changes only the hue. Pure red turned by 120 has
// l = 0.5 and s = 1, so q = 1 and p = 0; the channels are sampled at 2/3, 1/3 and 0, which gives
// pure green.
canvas::Color rotateHue(canvas::Color c, double degrees) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  // A grey has no hue, and d = 0 would divide by zero below.
  if (d < 1e-9) return c;
  const double l = (mx + mn) / 2;
  const double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double hue;
  if (mx == r)
    hue = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    hue = (b - r) / d + 2;
  else
    hue = (r - g) / d + 4;
  // fmod keeps the sign of its first argument, so a negative turn may need one more 360 to land in
  // range.
  double h = std::fmod(60 * hue + degrees, 360.0);
  if (h < 0) h += 360;
  h /= 360;
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return {channelByte(hueChannel(p, q, h + 1.0 / 3)), channelByte(hueChannel(p, q, h)),
          channelByte(hueChannel(p, q, h - 1.0 / 3)), c.a};
}

// The remainder of a negative int is negative, hence the second step: -1 gives -1, then 11, so 330
// degrees.
double cassetteHue(int variant) { return 30.0 * (((variant % 12) + 12) % 12); }

std::vector<cassetteShape> cassetteShapes(int variant, double spin, double fraction) {
  const double angle = cassetteHue(variant);
  const auto H = [angle](u8 r, u8 g, u8 b, u8 a) { return rotateHue({r, g, b, a}, angle); };
  // A NaN would pass through clamp, since its comparisons are all false, so it is turned into 0
  // first.
  const float f = float(std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0));
  std::vector<cassetteShape> out;
  // The exact number of shapes pushed below; the tests check it and also pick shapes by index, so
  // adding or reordering one affects them.
  out.reserve(73);

  // Body, with a gradient from top to bottom, and its inner rim.
  cassetteShape body = roundRect(0, 0, 512, 325, 16, H(179, 40, 38, 255));
  body.Fill2 = H(165, 13, 13, 255);
  body.Gradient = true;
  out.push_back(body);
  out.push_back(roundRect(5, 5, 502, 315, 12, kNone, H(226, 96, 92, 150), 2));
  // Grip ribs either side of the lower edge.
  for (int i = 0; i <= 8; i++) {
    const float y = 252 + 7.0f * float(i);
    out.push_back(line(14, y, 98, y, H(74, 5, 5, 110), 1.6f));
    out.push_back(line(414, y, 498, y, H(74, 5, 5, 110), 1.6f));
  }
  // The paper label with its side box, the letter A and two writing lines.
  out.push_back(roundRect(33, 32, 446, 196, 7, {246, 246, 246, 255}));
  out.push_back(roundRect(49, 40, 37, 44, 2, {17, 17, 17, 255}));
  out.push_back(line(57, 76, 67.5f, 48, kWhite, 4));
  out.push_back(line(67.5f, 48, 78, 76, kWhite, 4));
  out.push_back(line(60.5f, 67, 74.5f, 67, kWhite, 3.4f));
  out.push_back(line(96, 86, 460, 86, {34, 34, 34, 200}, 1.3f));
  out.push_back(line(96, 95, 460, 95, {34, 34, 34, 200}, 1.3f));
  // The window band and the two reels.
  out.push_back(roundRect(97, 100, 318, 99, 8, H(140, 13, 15, 255), H(194, 58, 54, 255), 2));
  for (const float cx : {147.0f, 365.0f}) {
    constexpr float cy = 150;
    out.push_back(circle(cx, cy, 34, {218, 218, 218, 255}));
    out.push_back(circle(cx, cy, 29, kWhite));
    // Six spokes 60 degrees apart, running from radius 13 to 23, between the hub and the edge of
    // the white disc. A spin of a sixth of a turn therefore looks the same as none.
    for (int j = 0; j <= 5; j++) {
      const double a = j * std::numbers::pi / 3 + spin;
      const float c = float(std::cos(a)), s = float(std::sin(a));
      out.push_back(line(cx + 13 * c, cy + 13 * s, cx + 23 * c, cy + 23 * s, {180, 180, 180, 255}, 5.5f));
    }
    out.push_back(circle(cx, cy, 11, {237, 237, 237, 255}));
  }
  // The tape window: the two packs, the strip between them and the ticks.
  out.push_back(roundRect(193, 117, 126, 66, 3, {38, 38, 38, 255}));
  // The widths always add up to 40, as tape leaving the left pack joins the right one: 33 and 7 at
  // the start, 20 and 20 halfway.
  const float wl = 7 + 26 * (1 - f), wr = 7 + 26 * f;
  out.push_back(roundRect(195, 119, wl, 62, 2, {90, 90, 90, 255}));
  out.push_back(roundRect(317 - wr, 119, wr, 62, 2, {90, 90, 90, 255}));
  // As the packs total 40, the strip stays 76 wide and only slides, from x = 230 at the start to
  // 204 at the end.
  out.push_back(roundRect(195 + wl + 2, 143, 120 - wl - wr - 4, 14, 1, {142, 142, 142, 255}));
  for (int i = 0; i <= 6; i++) {
    const float x = 215 + 13.0f * float(i);
    // Tick lengths repeat as 10, 14 and 18 units.
    out.push_back(line(x, 126, x, 136 + 4.0f * float(i % 3), {255, 255, 255, 90}, 1.4f));
  }
  // The lower ramp with its holes.
  cassetteShape ramp;
  ramp.Op = kCassettePolygon;
  ramp.Pts = {{102, 244}, {410, 244}, {428, 319}, {84, 319}};
  ramp.Fill = H(165, 8, 8, 255);
  ramp.Stroke = H(110, 6, 6, 255);
  ramp.StrokeW = 1.5f;
  out.push_back(ramp);
  out.push_back(circle(132, 303, 8.5f, kHoles));
  out.push_back(circle(378, 303, 8.5f, kHoles));
  out.push_back(roundRect(176, 293, 14, 19, 4, kHoles));
  out.push_back(roundRect(322, 293, 14, 19, 4, kHoles));
  // Screws, each with its slot.
  struct Screw {
    float x, y, r;
  };
  for (const Screw& s :
       {Screw{16, 14, 7}, Screw{496, 14, 7}, Screw{16, 311, 7}, Screw{496, 311, 7}, Screw{256, 262, 7.5f}}) {
    out.push_back(circle(s.x, s.y, s.r, {210, 210, 210, 255}, {138, 138, 138, 255}, 1.2f));
    // The slot's ends lie about 0.85 of the radius from the centre, so it stays inside the screw
    // head.
    const float k = 0.6f * s.r;
    out.push_back(line(s.x - k, s.y + k, s.x + k, s.y - k, {106, 106, 106, 255}, 1.8f));
  }
  // The sheen along the top edge.
  out.push_back(line(20, 2.5f, 492, 2.5f, {255, 255, 255, 90}, 2));
  return out;
}

void drawCassette(canvas::Context& ctx, cassetteRect r, const std::vector<cassetteShape>& shapes) {
  // Positions and rectangle sizes scale per axis, but radii and line widths use sx alone. Circles
  // thus stay round in a rectangle of other proportions, though they no longer fit it exactly.
  const float sx = r.W / kCassetteW, sy = r.H / kCassetteH;
  const auto px = [&](float x) { return r.X + x * sx; };
  const auto py = [&](float y) { return r.Y + y * sy; };
  for (const cassetteShape& s : shapes) {
    const bool stroked = s.StrokeW > 0 && s.Stroke.a != 0;
    const bool filled = s.Fill.a != 0;
    if (stroked) {
      ctx.SetStrokeColor(s.Stroke);
      // In a cassette 16 pixels high the scale is about 0.05, so a 2-unit line would be 0.1 pixel
      // wide without this minimum.
      ctx.SetLineWidth(std::max(s.StrokeW * sx, 1.0f));
    }
    switch (s.Op) {
      case kCassetteRoundRect: {
        const float x = px(s.X), y = py(s.Y), w = s.W * sx, h = s.H * sy, rad = s.R * sx;
        if (filled) {
          if (s.Gradient) {
            ctx.FillRoundRectGradient(s.Fill, s.Fill2, x, y, w, h, rad);
          } else {
            ctx.SetFillColor(s.Fill);
            ctx.FillRoundRect(x, y, w, h, rad);
          }
        }
        // The outline follows the fill so that its inner half is not painted over.
        if (stroked) ctx.StrokeRoundRect(x, y, w, h, rad);
        break;
      }
      case kCassetteCircle:
        if (filled) {
          ctx.SetFillColor(s.Fill);
          ctx.FillCircle(px(s.X), py(s.Y), s.R * sx);
        }
        if (stroked) ctx.StrokeCircle(px(s.X), py(s.Y), s.R * sx);
        break;
      case kCassetteLine:
        // A line has only a stroke, and the size check guards the two point reads below.
        if (!stroked || s.Pts.size() < 2) break;
        ctx.BeginPath();
        ctx.MoveTo(px(s.Pts[0].first), py(s.Pts[0].second));
        ctx.LineTo(px(s.Pts[1].first), py(s.Pts[1].second));
        ctx.Stroke();
        break;
      case kCassettePolygon: {
        if (s.Pts.empty()) break;
        // Fill and outline each build the path afresh, so neither depends on what the other leaves
        // in the context.
        const auto path = [&] {
          ctx.BeginPath();
          ctx.MoveTo(px(s.Pts[0].first), py(s.Pts[0].second));
          for (std::size_t i = 1; i < s.Pts.size(); i++) ctx.LineTo(px(s.Pts[i].first), py(s.Pts[i].second));
          ctx.ClosePath();
        };
        if (filled) {
          ctx.SetFillColor(s.Fill);
          path();
          ctx.Fill();
        }
        if (stroked) {
          path();
          ctx.Stroke();
        }
        break;
      }
      // An unknown operation draws nothing, though the stroke colour and width may already have
      // been set.
      default: break;
    }
  }
}

}  // namespace tarvo
