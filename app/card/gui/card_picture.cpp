/*
 * Draws a card as a body with a narrower tab on its left, which leaves the top right corner cut.
 */
#include "app/card/gui/card_picture.hpp"

namespace tarvo {

void drawCardPicture(kovui::Renderer& r, kovui::Rect at, bool filled, const kovui::Theme& th) {
  if (at.H < 10) return;
  // At height 20, w is 12 and n is 4.
  const int w = (3 * at.H - 12) / 4, n = w / 3, x = at.X + (at.W - w) / 2;
  const kovui::Rect body{x, at.Y + n + 2, w, at.H - n - 4}, tab{x, at.Y + 2, w - n, n};
  if (filled) {
    r.FillRect(body, th.Text);
    r.FillRect(tab, th.Text);
  } else {
    r.StrokeRect(body, th.DimText, 1);
    r.StrokeRect(tab, th.DimText, 1);
  }
}

}  // namespace tarvo
