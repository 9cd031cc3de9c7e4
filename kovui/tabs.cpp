/*
 * Draws a strip of tabs and picks one by mouse press, and separately draws section headings.
 * Update and Draw both take their rectangles from Layout, so they must be given the same area and
 * line height. Update stores the pointer that Draw uses for the hover. Draw paints each tab from
 * its fill to its label and lays the underline over the bottom rows last.
 */
#include "kovui/tabs.hpp"

#include <algorithm>
#include <cmath>

namespace kovui {

std::vector<Rect> Tabs::Layout(Rect area, int lh) const {
  std::vector<Rect> out;
  const int n = int(Labels.size());
  if (n == 0) return out;
  // The remainder is handed out from the left so the tabs end exactly at the area's right edge:
  // 100 over three tabs gives 34, 33, 33.
  const int w = area.W / n, extra = area.W % n;
  int x = area.X;
  for (int i = 0; i < n; ++i) {
    const int wi = w + (i < extra ? 1 : 0);
    out.push_back({x, area.Y, wi, Height(lh)});
    x += wi;
  }
  return out;
}

Changed<int> Tabs::Update(Rect area, int lh, const Input& in) {
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (in.LeftPressed) {
    const std::vector<Rect> rects = Layout(area, lh);
    for (int i = 0; i < int(rects.size()); ++i) {
      if (rects[std::size_t(i)].Contains(in.MouseX, in.MouseY) && i != Selected) {
        Selected = i;
        return {i, true};
      }
    }
  }
  return {Selected, false};
}

void Tabs::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const std::vector<Rect> rects = Layout(area, lh);
  const int h = Height(lh);
  // Below three rows, row h - 3 used further down would be a negative index.
  if (h < 3) return;

  // Rows cut from the left of the first tab and the right of the last one: a
  // quarter circle of radius rad at the top and mirrored at the bottom.
  const int rad = std::min(std::max(std::min(lh / 6, 6), 2), h / 2);
  std::vector<int> inset(std::size_t(h), 0);
  for (int i = 0; i < rad && i < h; ++i) {
    const double d = rad - i - 0.5;
    // Measured at the middle of the row and rounded to the nearest pixel. For radius 2 row 0 has d
    // = 1.5, so 2 - 1.32 rounds to 1, and row 1 rounds to 0.
    const int v = int(std::floor(rad - std::sqrt(double(rad) * rad - d * d) + 0.5));
    inset[std::size_t(i)] = inset[std::size_t(h - 1 - i)] = v;
  }
  const auto in = [&](int row) { return inset[std::size_t(row)]; };

  const int last = int(rects.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    const Rect rect = rects[std::size_t(i)];
    const bool first = i == 0, end = i == last, selected = i == Selected;
    Colour fill = theme.Panel, ink = theme.DimText;
    if (selected) {
      fill = theme.SelFill, ink = theme.SelText;
    } else if (rect.Contains(mouseX, mouseY)) {
      // Hovering must never look like selecting.
      if (theme.ButtonHot != theme.SelFill) fill = theme.ButtonHot;
      // The ink changes even where the fill had to stay, so the hover still shows.
      ink = theme.ButtonText;
    }
    for (int j = 0; j < h; ++j) {
      const int L = first ? in(j) : 0, R = end ? in(j) : 0;
      const int E = rect.W - L - R;
      if (E <= 0) continue;
      const Rect span{rect.X + L, rect.Y + j, E, 1};
      r.FillRect(span, fill);
      if (j == 0 || j == h - 1) {
        r.FillRect(span, theme.Border);
        continue;
      }
      // Where the corner steps in by more than a pixel the side grows so
      // that the outline stays closed.
      const int lw = std::min(E, first ? std::max(1, in(j - 1) - in(j)) : 1);
      const int rw = std::min(E, end ? std::max(1, in(j - 1) - in(j)) : 1);
      r.FillRect({span.X, span.Y, lw, 1}, theme.Border);
      r.FillRect({span.X + E - rw, span.Y, rw, 1}, theme.Border);
    }
    // This line sits just above the two-row underline; the selected tab goes without it and so
    // runs open into the underline.
    if (!selected) {
      const int x0 = rect.X + (first ? in(h - 3) : 0);
      const int x1 = rect.X + rect.W - (end ? in(h - 3) : 0);
      if (x1 > x0) r.FillRect({x0, rect.Y + h - 3, x1 - x0, 1}, theme.Border);
    }
    const std::string& label = Labels[std::size_t(i)];
    r.Clip(rect);
    // A label too wide to centre starts 2 pixels in, so its beginning shows and the clip cuts its
    // end.
    r.DrawText(label, rect.X + std::max(2, (rect.W - r.TextWidth(label, scale)) / 2), rect.Y + (rect.H - lh) / 2, scale,
               ink);
    r.ClipEnd();
  }
  // Drawn after the tabs to cover their bottom border. It follows the area, not the tabs, so it
  // appears even with no labels.
  for (int row : {h - 2, h - 1}) {
    const int w = area.W - 2 * in(row);
    if (w > 0) r.FillRect({area.X + in(row), area.Y + row, w, 1}, theme.SelFill);
  }
}

void DrawSection(Renderer& r, Rect area, int scale, std::string_view title, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const int band = lh + lh / 3;
  r.Clip({area.X, area.Y, area.W, band});
  r.DrawText(title, area.X, area.Y + lh / 6, scale, theme.DirText);
  r.ClipEnd();
  // The title is measured in full, though drawn clipped; one that reaches the right edge leaves no
  // rule.
  const int x = area.X + r.TextWidth(title, scale) + LabelGap(lh);
  if (x < area.X + area.W)
    r.DrawLine(x, area.Y + band / 2, area.X + area.W, area.Y + band / 2, 1, theme.SeparatorColour);
}

}  // namespace kovui
