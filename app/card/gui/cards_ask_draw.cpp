// The cards dialog's layout, input and drawing.
#include <algorithm>

#include "app/card/gui/card_picture.hpp"
#include "app/card/gui/cards_ask.hpp"
#include "app/ui/dialog_head.hpp"
#include "app/ui/text_fit.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

void cardsAsk::cardPicture(kovui::Renderer& r, kovui::Rect cell, bool usable) const {
  drawCardPicture(r, cell, usable, theme);
}

// The panel is as tall as its parts: F for the heading, text, gaps and buttons, and L for the
// list. Only the asking state has a list; in the other states L and G are 0 and the buttons follow
// the text. The scale, line height and rectangles set here are what frame and draw go on to use,
// so it must run before either reads them.
void cardsAsk::layout(kovui::Renderer& r, int w, int h) {
  const int u = r.LineHeight(1);
  scale = kovui::TextBodyScale(r, w);
  lineH = std::max(1, r.LineHeight(scale));
  const int width = std::min(kovui::TextPanelWidth(r, scale), w - 2 * u);
  const int inner = width - 2 * u;
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  const int B = bar.Layout({0, 0, inner, 0}, lineH, textW).height;
  const int T = r.LineHeight(2);
  int L = 0, G = 0;
  if (state() == cardsAskState::asking) {
    const int rowH = list.Items.empty() ? lineH + 4 : list.ItemRect(0, {0, 0, inner, 16384}, lineH).H;
    L = 6 * rowH + 2;
    G = u;
  }
  const int textH = int(said.size()) * lineH;
  const int F = T + textH + 3 * u + G + B;
  const int E = F + L + 2 * u - h;
  // A list too tall for the window shrinks until the panel leaves 2 * u free, but not below two
  // text lines and 8 pixels. With h 400, u 8, F 250 and L 200, E is 66 and L becomes 126, so the
  // panel is 250 + 126 + 8 = 384 high.
  if (E + 8 > 0 && L > 0) L = std::max(L - E - 8, 2 * lineH + 8);
  panel = {(w - width) / 2, std::max(0, (h - F - L - 8) / 2), width, F + L + 8};
  listArea = {panel.X + u, panel.Y + T + u + textH + u + 8, inner, L};
  barArea = {panel.X + u, listArea.Y + L + G, inner, B};
}

cardsAsk::Answer cardsAsk::frame(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  setButtons();
  layout(r, w, h);
  Answer ans;
  const bool asking = state() == cardsAskState::asking;
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter: ans.enter = true; break;
      // Escape wins at once: later keys and the mouse are not looked at.
      case kovui::Key::Escape: return {.kind = 2, .index = 0, .enter = ans.enter};
      case kovui::Key::Up:
      case kovui::Key::Down:
      case kovui::Key::PageUp:
      case kovui::Key::PageDown:
      case kovui::Key::Home:
      case kovui::Key::End:
        if (asking) {
          step(k);
          list.Reveal(listArea, lineH);
        }
        break;
      default: break;
    }
  }
  if (asking) {
    const int before = list.Selected;
    (void)list.Update(listArea, lineH, in);
    // A click can land on a row that may not be used; the selection then goes back to where it
    // was.
    if (list.Selected != before && !rowUsable(list.Selected)) list.Selected = before;
    setButtons();
  }
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = bar.Update(barArea, lineH, textW, in); p.pressed) {
    const auto at = std::find(buttons.begin(), buttons.end(), p.id);
    // Keeps an Enter seen in the same frame, so that the caller learns of both.
    if (at != buttons.end()) ans = {.kind = 1, .index = int(at - buttons.begin()), .enter = ans.enter};
  }
  return ans;
}

void cardsAsk::draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  theme = th;
  // The caller may act on the answer between frame and draw and so change the state or the text,
  // so the buttons and the layout are worked out again.
  setButtons();
  layout(r, w, h);
  const int u = r.LineHeight(1), T = r.LineHeight(2);
  kovui::Colour back = th.Backdrop;
  back.A = static_cast<u8>(back.A * 0.8);
  r.FillRect({0, 0, w, h}, back);
  r.FillRect(panel, th.Panel);
  r.StrokeRect(panel, th.Border, th.BorderThickness);
  const int fit = panel.W - 2 * u;
  r.DrawText(fitHead(r, cardsAskHeading(multi), fit, 2), panel.X + u, panel.Y + u, 2, th.Text);
  int y = panel.Y + u + T + 8;
  for (size_t i = 0; i < said.size(); i++, y += lineH) {
    const bool isWhy = std::find(whyAt.begin(), whyAt.end(), i) != whyAt.end();
    r.DrawText(fitHead(r, said[i], fit, scale), panel.X + u, y, scale, isWhy ? th.DirText : th.Text);
  }
  if (state() == cardsAskState::asking) {
    r.StrokeRect({listArea.X - 1, listArea.Y - 1, listArea.W + 2, listArea.H + 2}, th.Border, 1);
    if (rows.empty())
      drawWrapped(r, "No card images in the folders looked through: use Browse...", listArea.X + 4, listArea.Y + 4,
                  listArea.W - 8, scale, lineH, 3, th.DimText);
    list.Draw(r, listArea, scale, th);
  }
  bar.Draw(r, barArea, scale, th);
}

}  // namespace tarvo
