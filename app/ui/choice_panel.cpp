/*
 * Works out where a two-button question goes and paints it: placeChoice gives the rectangles the
 * two painters take, and the frame has to be painted first, since its fills would go over the
 * buttons.
 */
#include "app/ui/choice_panel.hpp"

#include <algorithm>

#include "base/types.hpp"

namespace tarvo {

namespace {

kovui::Colour scaled(kovui::Colour c, double by) {
  c.A = u8(int(c.A * by));
  return c;
}

}  // namespace

choicePlace placeChoice(kovui::Renderer& r, int w, int h, int buttonRow) {
  const int l = r.LineHeight(1), l2 = r.LineHeight(2);
  // The outer min wins: at w 300 with lines of 16 the panel is 268 wide, not 320.
  const int pw = std::min(std::max(320, w * 3 / 5), w - 2 * l);
  // buttonRow lines above the buttons, two for them, one below.
  const int ph = l2 + (buttonRow + 3) * l;
  choicePlace p;
  p.panel = {(w - pw) / 2, (h - ph) / 2, pw, ph};
  // Three margins of l: left, between and right.
  const int bw = (pw - 3 * l) / 2;
  const int by = p.panel.Y + l2 + buttonRow * l;
  p.left = {p.panel.X + l, by, bw, 2 * l};
  p.right = {p.panel.X + 2 * l + bw, by, bw, 2 * l};
  return p;
}

void paintChoiceFrame(kovui::Renderer& r, int w, int h, const kovui::Rect& panel, const kovui::Theme& th) {
  r.FillRect({0, 0, w, h}, scaled(th.Backdrop, 0.8));
  r.FillRect(panel, scaled(th.Panel, 0.85));
  r.StrokeRect(panel, th.Border, 1);
}

void paintChoiceButton(kovui::Renderer& r, const kovui::Rect& b, std::string_view label, int mouseX, int mouseY,
                       const kovui::Theme& th) {
  r.FillRect(b, b.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
  r.StrokeRect(b, th.Border, 1);
  r.DrawText(label, b.X + (b.W - r.TextWidth(label, 1)) / 2, b.Y + (b.H - r.LineHeight(1)) / 2, 1, th.ButtonText);
}

}  // namespace tarvo
