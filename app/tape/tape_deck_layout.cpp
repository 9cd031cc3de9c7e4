/*
 * Computes the rectangles of the tape deck in its full sizes and as a chip, and blends one layout
 * into another. The layout functions work in whole pixels: they fix the heights first, derive the
 * cassette's width from its 512 x 325 shape, then give the rest of the row to buttons, time and
 * corner buttons. Parts that do not fit stay empty, and an empty Panel means that nothing fits.
 * deckMorph::step takes the finished target each frame and returns it either as it is or blended
 * by lerpLayout from the layout shown before.
 */
#include "app/tape/tape_deck_layout.hpp"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// round(num * v / den) for the cassette's proportions: add 0.5 and truncate.
i64 scaled(i64 v, i64 num, i64 den) {
  return static_cast<i64>(static_cast<double>(num) * static_cast<double>(v) / static_cast<double>(den) + 0.5);
}

// The paper label of a cassette drawn in c (the picture is 512 x 325).
deckRect labelOf(deckRect c) {
  return {c.X + scaled(c.W, 96, 512), c.Y + scaled(c.H, 36, 325), scaled(c.W, 364, 512), scaled(c.H, 48, 325)};
}

// The buttons' shared width rule: bh x 5/4, narrowed when four of them and
// three gaps would take more than three fifths of the row.
i64 buttonWidth(i64 bh, i64 avail, i64 gap) {
  const i64 bw = bh * 5 / 4;
  const i64 share = avail * 3 / 5;
  // With bh 44, gap 8 and avail 300, four buttons of 55 need 244 but the share is 180, so each
  // becomes (180 - 24) / 4 = 39. The floor of 6 can exceed the share in a very narrow row.
  if (share > 0 && share < 3 * gap + 4 * bw) return std::max((share - 3 * gap) / 4, i64{6});
  return bw;
}

// Four buttons from x at y; returns the x after the last one and its gap.
i64 placeButtons(tapeDeckLayout& l, i64 x, i64 y, i64 bw, i64 bh, i64 gap) {
  for (std::size_t i = 0; i < l.Buttons.size(); i++) l.Buttons[i] = {x + static_cast<i64>(i) * (bw + gap), y, bw, bh};
  return x + 4 * (bw + gap);
}

// Scales r by k and puts its centre at the same relative place in p as it has in q. A part 40 wide
// centred at 50 in a q from 0 to 200 sits at a quarter; in a p at 10, 100 wide, with k = 0.5 it is
// 20 wide, centred at 35.
deckRect growFrom(deckRect r, deckRect q, deckRect p, double k) {
  const i64 w = static_cast<i64>(std::round(k * static_cast<double>(r.W)));
  const i64 h = static_cast<i64>(std::round(k * static_cast<double>(r.H)));
  if (w < 3 || h < 3 || q.empty()) return {};
  const auto centre = [](i64 pPos, i64 pLen, i64 rPos, i64 rLen, i64 qPos, i64 qLen) {
    const double rel = (static_cast<double>(rPos) + static_cast<double>(rLen) / 2 - static_cast<double>(qPos)) /
                       static_cast<double>(qLen);
    return static_cast<i64>(std::round(static_cast<double>(pPos) + static_cast<double>(pLen) * rel));
  };
  const i64 cx = centre(p.X, p.W, r.X, r.W, q.X, q.W);
  const i64 cy = centre(p.Y, p.H, r.Y, r.H, q.Y, q.H);
  return {cx - w / 2, cy - h / 2, w, h};
}

// A part present at both ends moves straight across. One present at a single end grows or shrinks
// inside the moving panel p, placed relative to the panel of the layout that has it.
deckRect lerpPart(deckRect a, deckRect b, const tapeDeckLayout& from, const tapeDeckLayout& to, deckRect p, double t) {
  if (a.empty() && b.empty()) return {};
  if (!a.empty() && !b.empty()) return lerpRect(a, b, t);
  if (!b.empty()) return growFrom(b, to.Panel, p, t);
  return growFrom(a, from.Panel, p, 1 - t);
}

}  // namespace

tapeDeckLayout tapeDeckLayout::shifted(i64 dy) const {
  tapeDeckLayout l = *this;
  for (deckRect* r : {&l.Panel, &l.Cassette, &l.Label, &l.Bar, &l.Time, &l.Name, &l.Minimise, &l.Close}) r->Y += dy;
  for (deckRect& b : l.Buttons) b.Y += dy;
  return l;
}

// The chip's one button takes the Play slot, so it morphs into the full deck's Play; the other
// buttons, Label, Name and Minimise stay empty and grow in. layoutAsChip reads the same slots
// back.
tapeDeckLayout chipAsLayout(const deckChipLayout& c) {
  tapeDeckLayout l;
  l.Panel = c.Panel;
  l.Cassette = c.Cassette;
  l.Buttons[0] = c.Play;
  l.Time = c.Time;
  l.Close = c.Close;
  l.Bar = c.Bar;
  return l;
}

deckChipLayout layoutAsChip(const tapeDeckLayout& l) {
  return {
      .Panel = l.Panel, .Cassette = l.Cassette, .Play = l.Buttons[0], .Time = l.Time, .Close = l.Close, .Bar = l.Bar};
}

// The corner buttons are placed only when the time keeps at least four of their widths; otherwise
// the time takes the whole rest. For h = 20 they are 12 square, so with gap 3 they need 78 pixels.
void placeTimeAndCorner(tapeDeckLayout& l, i64 x0, i64 y, i64 h, i64 right, i64 gap) {
  const i64 s = std::clamp(h * 3 / 5, i64{10}, i64{24});
  gap = std::max(gap, i64{3});
  i64 avail = right - x0;
  if (avail >= 6 * s + 2 * gap) {
    const i64 gy = y + (h - s) / 2;
    l.Close = {right - s, gy, s, s};
    l.Minimise = {right - 2 * s - gap, gy, s, s};
    avail -= 2 * s + 2 * gap;
    if (avail < 1) return;
  }
  l.Time = {x0, y, avail, h};
}

tapeDeckLayout layoutTapeDeckSized(i64 x, i64 y, i64 w, i64 h, i64 lineH, i64 cellH, int size, bool bottom) {
  switch (size) {
    case kCassetteBig: return layoutBigCassette(x, y, w, h, cellH, bottom);
    case kCassetteHidden: return layoutNoCassette(x, y, w, h, lineH, bottom);
    default: return layoutTapeDeckMin(x, y, w, h, lineH, cellH);
  }
}

// Lays the cassette on the left with the controls in a column beside it, centred in the area.
// Nothing is placed when the area is too small; when only the column beside the cassette is too
// narrow, the panel and cassette are still returned.
tapeDeckLayout layoutTapeDeckMin(i64 x, i64 y, i64 w, i64 h, i64 lineH, i64 cellH) {
  tapeDeckLayout l;
  if (w <= 0 || h <= 0) return l;
  lineH = std::max(lineH, i64{1});
  cellH = std::max(cellH, i64{1});
  const i64 H = std::min(12 * lineH, h);
  const i64 pad = std::max(H / 12, i64{2});
  const i64 inner = H - 2 * pad;
  if (inner < 4) return l;
  i64 cw = inner * 512 / 325;
  const i64 W = std::min(w, 17 * lineH + cw + 3 * pad);
  i64 ch = inner;
  // Keeps the cassette within two fifths of the inner width. With lineH 16 in an area of 800 x
  // 400, H is 192 and pad 16; the cassette would be 252 wide in a panel of 572, so it shrinks to
  // 216 x 137.
  if (cw > (W - 2 * pad) * 2 / 5) {
    cw = (W - 2 * pad) * 2 / 5;
    ch = cw * 325 / 512;
  }
  if (cw < 4 || ch < 4) return l;

  l.Panel = {x + (w - W) / 2, y + (h - H) / 2, W, H};
  l.Cassette = {l.Panel.X + pad, l.Panel.Y + (H - ch) / 2, cw, ch};
  l.Label = labelOf(l.Cassette);
  l.LabelOnCassette = l.Label.H >= cellH;

  const i64 cx = l.Cassette.X + cw + pad;
  const i64 right = l.Panel.X + W - pad;
  const i64 avail = right - cx;
  if (avail < 8) return l;

  const i64 bar = std::clamp(H / 10, i64{4}, i64{12});
  i64 bh = std::clamp(H * 2 / 5, i64{14}, i64{44});
  const i64 gap = std::max(pad / 2, i64{1});
  // The name gets its own line only when the label on the cassette is too low for the text and the
  // column still fits beside the cassette's height.
  bool name = !l.LabelOnCassette && ch >= bh + bar + 2 * gap + lineH;
  i64 column = bh + gap + bar + (name ? lineH + gap : 0);
  // The controls must stay inside the padding, so the name goes first and then the buttons shrink,
  // to 8 at the least.
  if (column > inner) {
    name = false;
    bh = std::max(inner - gap - bar, i64{8});
    column = bar + gap + bh;
  }
  i64 rowY = l.Panel.Y + (H - column) / 2;
  if (name) {
    l.Name = {cx, rowY, avail, lineH};
    rowY += lineH + gap;
  }
  const i64 bx = placeButtons(l, cx, rowY, buttonWidth(bh, avail, gap), bh, gap);
  if (bx + pad < right) placeTimeAndCorner(l, bx + pad, rowY, bh, right, gap);
  l.Bar = {cx, rowY + bh + gap, avail, bar};
  return l;
}

// Puts the controls above a cassette that fills the remaining height. The four pads in controls
// lie above the buttons, between buttons and bar, between bar and cassette, and below the
// cassette. With h = 500 the controls take 44 + 12 + 40 = 96, which leaves a cassette 404 high and
// 636 wide if w allows it.
tapeDeckLayout layoutBigCassette(i64 x, i64 y, i64 w, i64 h, i64 cellH, bool bottom) {
  tapeDeckLayout l;
  if (w <= 0 || h <= 0) return l;
  const i64 bh = std::clamp(h / 9, i64{14}, i64{44});
  const i64 bar = std::clamp(bh / 3, i64{4}, i64{12});
  const i64 pad = std::max(h / 50, i64{2});
  const i64 controls = bh + bar + 4 * pad;
  i64 ch = h - controls;
  if (ch < 8) return l;
  i64 cw = ch * 512 / 325;
  if (cw > w - 2 * pad) {
    cw = w - 2 * pad;
    ch = cw * 325 / 512;
  }
  if (cw < 8 || ch < 8) return l;

  // The cassette may have shrunk to fit the width, so a bottom panel is moved down by the height
  // left over and its lower edge meets the area's.
  l.Panel = {x + (w - 2 * pad - cw) / 2, bottom ? y + (h - controls) - ch : y, 2 * pad + cw, controls + ch};
  const i64 rowY = l.Panel.Y + pad;
  const i64 left = l.Panel.X + pad;
  const i64 bx = placeButtons(l, left, rowY, buttonWidth(bh, cw, pad), bh, pad);
  if (bx < left + cw) placeTimeAndCorner(l, bx, rowY, bh, left + cw, pad);
  l.Bar = {left, rowY + bh + pad, cw, bar};
  l.Cassette = {left, l.Bar.Y + bar + pad, cw, ch};
  l.Label = labelOf(l.Cassette);
  l.LabelOnCassette = l.Label.H >= std::max(cellH, i64{1});
  return l;
}

// Lays out the controls alone, giving up the name before the button height. With lineH 16, h = 30
// gives no name and 14-high buttons; h = 20 shrinks them to 11; at h = 18 the floor of 10 needs a
// panel of 19, so the layout stays empty.
tapeDeckLayout layoutNoCassette(i64 x, i64 y, i64 w, i64 h, i64 lineH, bool bottom) {
  tapeDeckLayout l;
  if (w <= 0 || h <= 0) return l;
  i64 bh = std::clamp(h * 2 / 5, i64{14}, i64{44});
  const i64 bar = std::clamp(bh / 4, i64{4}, i64{12});
  const i64 pad = std::max(bh / 6, i64{2});
  const i64 gap = std::max(pad / 2, i64{1});
  const i64 text = std::max(lineH, i64{1});
  bool name = h >= bh + bar + 2 * gap + text + 2 * pad;
  i64 column = name ? bh + bar + 2 * gap + text : bh + gap + bar;
  if (h < column + 2 * pad) {
    bh = std::max(h - 2 * pad - gap - bar, i64{10});
    column = bar + gap + bh;
    name = false;
  }
  const i64 W = std::min(2 * pad + 22 * text, w);
  const i64 panelH = column + 2 * pad;
  if (W < 8 * pad || panelH > h) return l;

  l.Panel = {x + (w - W) / 2, bottom ? y + h - panelH : y, W, panelH};
  const i64 left = l.Panel.X + pad;
  const i64 iw = W - 2 * pad;
  i64 rowY = l.Panel.Y + pad;
  if (name) {
    l.Name = {left, rowY, iw, text};
    rowY += text + gap;
  }
  const i64 bx = placeButtons(l, left, rowY, buttonWidth(bh, iw, gap), bh, gap);
  const i64 right = l.Panel.X + W - pad;
  // bx already includes one gap after the last button; taking it off leaves exactly pad before the
  // time.
  if (bx + pad - gap < right) placeTimeAndCorner(l, bx + pad - gap, rowY, bh, right, gap);
  l.Bar = {left, rowY + bh + gap, iw, bar};
  return l;
}

// Fits the chip into the right end of the area. A low area shrinks the cassette row, and a narrow
// one loses the time before anything else. With lineH 16 the chip is 84 x 36, and a time 40 wide
// makes it 128.
deckChipLayout layoutDeckChip(deckRect area, i64 lineH, i64 timeW, bool bottom) {
  deckChipLayout c;
  if (area.W <= 0 || area.H <= 0 || lineH <= 0) return c;
  const i64 bar = std::clamp(lineH / 4, i64{2}, i64{4});
  const i64 pad = std::max(lineH / 4, i64{2});
  i64 ch = std::max(lineH + 4, i64{16});
  i64 height = pad + ch + bar + 2 * pad;
  if (area.H < height) {
    ch = area.H - 3 * pad - bar;
    height = area.H;
  }
  if (ch < 10) return c;
  const i64 s = std::clamp(ch * 3 / 5, i64{8}, i64{24});
  const i64 cw = ch * 512 / 325;
  const i64 pw = ch * 5 / 4;
  i64 width = 2 * pad + cw + pad + pw + pad + s;
  const bool time = timeW > 0 && area.W >= width + pad + timeW;
  if (time) width += pad + timeW;
  if (area.W < width) return c;

  c.Panel = {area.X + area.W - width, bottom ? area.Y + area.H - height : area.Y, width, height};
  c.Cassette = {c.Panel.X + pad, c.Panel.Y + pad, cw, ch};
  c.Play = {c.Cassette.X + cw + pad, c.Cassette.Y, pw, ch};
  i64 after = c.Play.X + pw;
  if (time) {
    c.Time = {after + pad, c.Cassette.Y, timeW, ch};
    after = c.Time.X + timeW;
  }
  c.Close = {after + pad, c.Cassette.Y + (ch - s) / 2, s, s};
  c.Bar = {c.Cassette.X, c.Cassette.Y + ch + pad, width - 2 * pad, bar};
  return c;
}

deckRect lerpRect(deckRect a, deckRect b, double t) {
  // Rounds the difference rather than the sum, so t = 0 gives exactly a and t = 1 exactly b.
  const auto mix = [t](i64 u, i64 v) { return u + static_cast<i64>(std::round(static_cast<double>(v - u) * t)); };
  return {mix(a.X, b.X), mix(a.Y, b.Y), mix(a.W, b.W), mix(a.H, b.H)};
}

tapeDeckLayout lerpLayout(double t, const tapeDeckLayout& from, const tapeDeckLayout& to) {
  t = std::clamp(t, 0.0, 1.0);
  // An empty panel has no size to place parts against, so there is no blend and the other layout
  // is used at once.
  if (from.Panel.empty()) return to;
  if (to.Panel.empty()) return from;
  tapeDeckLayout l;
  // The blended panel comes first because parts that grow or shrink are placed inside it.
  l.Panel = lerpRect(from.Panel, to.Panel, t);
  const auto part = [&](deckRect tapeDeckLayout::*r) { l.*r = lerpPart(from.*r, to.*r, from, to, l.Panel, t); };
  part(&tapeDeckLayout::Cassette);
  part(&tapeDeckLayout::Label);
  part(&tapeDeckLayout::Bar);
  part(&tapeDeckLayout::Time);
  part(&tapeDeckLayout::Name);
  part(&tapeDeckLayout::Minimise);
  part(&tapeDeckLayout::Close);
  for (std::size_t i = 0; i < l.Buttons.size(); i++)
    l.Buttons[i] = lerpPart(from.Buttons[i], to.Buttons[i], from, to, l.Panel, t);
  l.LabelOnCassette = t < 0.5 ? from.LabelOnCassette : to.LabelOnCassette;
  return l;
}

// Starts and ends slowly: 0.25 gives 0.0625 and 0.75 gives 0.9375. Both halves give 0.5 in the
// middle, so there is no jump.
double deckEase(double x) {
  x = std::clamp(x, 0.0, 1.0);
  if (x < 0.5) return 4 * x * x * x;
  const double u = 2 - 2 * x;
  return 1 - u * u * u / 2;
}

// Starts a morph when form, size or side changes, or when dropped is set, even with an unchanged
// key. The target's rectangles are not part of the key, so a target that moves is followed without
// a restart.
std::tuple<tapeDeckLayout, bool, bool> deckMorph::step(int form, int size, bool bottom, bool isChip, double dt,
                                                       const tapeDeckLayout& target) {
  const deckKey now{form, size, bottom};
  // With no earlier layout to start from, the target is shown directly.
  if (!keyed || last.Panel.empty()) {
    active = false;
    dropped = false;
  } else if (dropped) {
    active = true;
    from = dropFrom;
    fromChip = dropIsChip;
    t = 0;
  } else if (now != key) {
    active = true;
    // last is what was returned on the previous frame, so a change in the middle of a morph goes
    // on from the picture then shown.
    from = last;
    fromChip = lastChip;
    t = 0;
  }
  dropped = false;
  key = now;
  keyed = true;

  if (active) {
    t += dt / kDeckMorphSeconds;
    if (t >= 1) active = false;
  }
  if (active) {
    last = lerpLayout(deckEase(t), from, target);
    // Counts as a chip only when both ends are chips; a blend with a full deck has parts that a
    // chip lacks.
    lastChip = isChip && fromChip;
    return {last, lastChip, true};
  }
  last = target;
  lastChip = isChip;
  return {target, isChip, false};
}

}  // namespace tarvo
