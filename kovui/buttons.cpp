/*
 * Lays out a wrapping row of buttons, finds the one pressed and paints them. No rectangles are
 * kept: Update, on a press, and Draw each run Layout anew, so presses match the picture only while
 * both get the same area, line height and text widths. Update also stores the pointer that Draw
 * uses for hover, so it belongs before Draw in a frame.
 */
#include "kovui/buttons.hpp"

#include <algorithm>

#include "kovui/text.hpp"

namespace kovui {

namespace {

// Moves rects[from..to) right so that the row's free space is split evenly.
void centreRow(std::vector<Rect>& rects, std::size_t from, std::size_t to, Rect area) {
  if (from >= to) return;
  // Half the space right of the last button: a row 68 wide in an area of 100 moves by 16. The
  // floor of 0 keeps a row that is too wide at the left edge.
  const int dx = std::max(0, (area.X + area.W - (rects[to - 1].X + rects[to - 1].W)) / 2);
  for (std::size_t i = from; i < to; ++i) rects[i].X += dx;
}

}  // namespace

ButtonBar::Laid ButtonBar::Layout(Rect area, int lh, const TextWidthFn& textWidth) const {
  Laid out;
  const int h = RowHeight(lh), gap = SmallGap(lh);
  int x = area.X, y = area.Y;
  std::size_t rowStart = 0;
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    const int w = isIcon(Buttons[i]) ? h : textWidth(Buttons[i].Label) + lh;
    // The first test stops a row's first button from wrapping, which would leave an empty row
    // above it.
    if (x > area.X && x + w > area.X + area.W) {
      if (Centred) centreRow(out.rects, rowStart, i, area);
      y += h + gap;
      x = area.X;
      rowStart = i;
    }
    out.rects.push_back({x, y, w, h});
    x += w + gap;
  }
  if (Centred) centreRow(out.rects, rowStart, out.rects.size(), area);
  // y is the top of the last row, so no gap is counted below it: 28 + 24 = 52 for two rows.
  out.height = Buttons.empty() ? 0 : y - area.Y + h;
  return out;
}

ButtonBar::Pressed ButtonBar::Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in) {
  // Stored before the early return so that hover follows the pointer in frames without a press.
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (!in.LeftPressed) return {};
  const Laid laid = Layout(area, lh, textWidth);
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    if (laid.rects[i].Contains(in.MouseX, in.MouseY) && !Buttons[i].Disabled) return {Buttons[i].ID, true};
  }
  return {};
}

void ButtonBar::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const Laid laid = Layout(area, lh, WidthAt(r, scale));
  int hovered = -1;  // the icon button under the pointer, disabled or not
  for (std::size_t i = 0; i < Buttons.size(); ++i) {
    const BarButton& b = Buttons[i];
    const Rect rect = laid.rects[i];
    const bool hot = rect.Contains(mouseX, mouseY);
    Colour fill = theme.Button, ink = theme.ButtonText;
    if (b.Disabled) {
      ink = theme.Disabled;
    } else if (b.On) {
      fill = theme.SelFill, ink = theme.SelText;
    } else if (hot) {
      fill = theme.ButtonHot;
    }
    r.FillRect(rect, fill);
    r.StrokeRect(rect, theme.Border, 1);
    if (isIcon(b)) {
      const std::string glyph = EncodeRune(b.Icon);
      Icons->DrawText(glyph, rect.X + (rect.W - Icons->TextWidth(glyph, scale)) / 2,
                      rect.Y + (rect.H - Icons->LineHeight(scale)) / 2, scale, ink);
      // Only noted here; the tip is drawn after the loop so that later buttons do not cover it.
      if (hot) hovered = int(i);
    } else {
      r.DrawText(b.Label, rect.X + (rect.W - r.TextWidth(b.Label, scale)) / 2, rect.Y + (rect.H - lh) / 2, scale, ink);
    }
  }
  if (hovered < 0) return;

  // The tool tip: one scale smaller, just below the button, kept inside the
  // area's width where it fits.
  const std::string& label = Buttons[std::size_t(hovered)].Label;
  const Rect rect = laid.rects[std::size_t(hovered)];
  const int s = std::max(1, scale - 1);
  const int tl = r.LineHeight(s);
  const int tipW = r.TextWidth(label, s) + tl;
  // The max keeps the upper bound from falling below area.X, as std::clamp requires. In an area of
  // 120 a tip 72 wide at 80 moves to 48.
  const int x = std::clamp(rect.X, area.X, area.X + std::max(0, area.W - tipW));
  const Rect tip{x, rect.Y + rect.H + 2, tipW, tl + tl / 2};
  r.FillRect(tip, theme.Panel);
  r.StrokeRect(tip, theme.Border, 1);
  r.DrawText(label, x + tl / 2, rect.Y + rect.H + tl / 4 + 2, s, theme.Text);
}

}  // namespace kovui
