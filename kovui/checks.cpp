/*
 * Draws and operates a toggling box and a group of exclusive options. Both size their rows, marks
 * and label gaps from the line height and share drawControlLabel for the text. Each Update stores
 * the pointer, then acts on a press; Draw reads that pointer for the hover outline, so Update
 * comes first in a frame. Neither keeps rectangles, so both calls need the same area and text
 * metrics.
 */
#include "kovui/checks.hpp"

#include <algorithm>

#include "kovui/disc.hpp"

namespace kovui {

void drawControlLabel(Renderer& r, Rect rect, int markSize, std::string_view label, int lh, int scale, Colour c) {
  r.Clip(rect);
  r.DrawText(label, rect.X + markSize + LabelGap(lh), rect.Y + (rect.H - lh) / 2, scale, c);
  r.ClipEnd();
}

Changed<bool> Checkbox::Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in) {
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (!Disabled && in.LeftPressed) {
    // Must match control in Draw, or the hover outline would not show the area that takes a press.
    // At line height 16 a label 24 wide gives 24 + 12 + 5 = 41.
    const Rect hit{area.X, area.Y, std::min(area.W, textWidth(Label) + MarkSize(lh) + LabelGap(lh)), RowHeight(lh)};
    if (hit.Contains(in.MouseX, in.MouseY)) {
      Checked = !Checked;
      return {Checked, true};
    }
  }
  return {Checked, false};
}

void Checkbox::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const int m = MarkSize(lh);
  const Rect control{area.X, area.Y, std::min(area.W, r.TextWidth(Label, scale) + m + LabelGap(lh)), RowHeight(lh)};
  const Rect box{area.X, area.Y + (RowHeight(lh) - m) / 2, m, m};
  Colour ink = theme.Text;
  Colour mark = !Checked ? theme.CheckboxEmptyColour : theme.UseCheckboxColour ? theme.CheckboxColour : theme.Text;
  if (Disabled) ink = mark = theme.Disabled;
  if (!Disabled && control.Contains(mouseX, mouseY)) r.StrokeRect(control, theme.Border, 1);
  const int t = m < 12 ? 1 : 2;
  r.StrokeRect(box, mark, t);
  if (Checked) {
    const int x = box.X, y = box.Y;
    if (m < 12) {
      // A small box: a cross kept clear of the outline.
      r.DrawLine(x + t + 1, y + t + 1, x + m - t - 2, y + m - t - 2, t, mark);
      r.DrawLine(x + m - t - 2, y + t + 1, x + t + 1, y + m - t - 2, t, mark);
    } else {
      // The thick diagonals run corner to corner, so without the clip their ends could show
      // outside the box.
      r.Clip(box);
      r.DrawLine(x, y, x + m, y + m, t, mark);
      r.DrawLine(x + m, y, x, y + m, t, mark);
      r.ClipEnd();
    }
  }
  drawControlLabel(r, control, m, Label, lh, scale, ink);
}

RadioGroup::Laid RadioGroup::Layout(Rect area, int lh, const TextWidthFn& textWidth) const {
  Laid out;
  const int h = RowHeight(lh);
  int x = area.X, y = area.Y;
  for (const std::string& o : Options) {
    const int w = std::min(area.W, textWidth(o) + MarkSize(lh) + LabelGap(lh));
    if (!Horizontal) {
      out.rects.push_back({area.X, y, w, h});
      y += h + 2;
      continue;
    }
    // An option that is first on its row never wraps. In an area 70 wide from x 5, a third option
    // 28 wide would run from 77 to 105, past 75, so it moves down.
    if (x > area.X && x + w > area.X + area.W) {
      y += h + 2;
      x = area.X;
    }
    out.rects.push_back({x, y, w, h});
    x += w + lh;
  }
  // y never decreases, so the last option is the lowest and its bottom gives the height without a
  // trailing gap.
  if (!out.rects.empty()) out.height = out.rects.back().Y + out.rects.back().H - area.Y;
  return out;
}

Changed<int> RadioGroup::Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in) {
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (!Disabled && in.LeftPressed) {
    const Laid laid = Layout(area, lh, textWidth);
    for (int i = 0; i < int(laid.rects.size()); ++i) {
      // A press on the chosen option falls through and is reported as no change.
      if (laid.rects[std::size_t(i)].Contains(in.MouseX, in.MouseY) && i != Selected) {
        Selected = i;
        return {i, true};
      }
    }
  }
  return {Selected, false};
}

void RadioGroup::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const Laid laid = Layout(area, lh, WidthAt(r, scale));
  const int d = MarkSize(lh);
  for (int i = 0; i < int(laid.rects.size()); ++i) {
    const Rect rect = laid.rects[std::size_t(i)];
    const bool on = i == Selected;
    Colour ink = theme.Text;
    Colour mark = !on ? theme.CheckboxEmptyColour : theme.UseCheckmarkColour ? theme.CheckmarkColour : theme.Text;
    if (Disabled) ink = mark = theme.Disabled;
    if (!Disabled && rect.Contains(mouseX, mouseY)) r.StrokeRect(rect, theme.Border, 1);
    const Rect square{rect.X, rect.Y + (rect.H - d) / 2, d, d};
    strokeCircle(r, square, std::max(2, d / 8), mark);
    // The dot's radius is 0.275 of the mark, so 2.2 for a mark of 8.
    if (on) fillDisc(r, square, d * 0.5 * 0.55, mark);
    drawControlLabel(r, rect, d, Options[std::size_t(i)], lh, scale, ink);
  }
}

}  // namespace kovui
