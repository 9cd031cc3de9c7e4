// The SD CARDS window's layout, input and drawing.
#include <algorithm>

#include "app/card/gui/cards_window.hpp"
#include "app/ui/dialog_head.hpp"
#include "app/ui/text_fit.hpp"
#include "kovui/progress.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

void cardsWindow::cardPicture(kovui::Renderer& r, kovui::Rect at, bool boots) const {
  if (at.H - 4 < 6) return;
  const int w = (3 * at.H - 12) / 4, n = w / 3, x = at.X + (at.W - w) / 2;
  const kovui::Rect body{x, at.Y + n + 2, w, at.H - n - 4}, tab{x, at.Y + 2, w - n, n};
  if (boots) {
    r.FillRect(body, theme.Text);
    r.FillRect(tab, theme.Text);
  } else {
    r.StrokeRect(body, theme.DimText, 1);
    r.StrokeRect(tab, theme.DimText, 1);
  }
}

void cardsWindow::layout(kovui::Renderer& r, int w, int h) {
  setButtons();
  head = headLines();
  const int l1 = r.LineHeight(1), l2 = r.LineHeight(2);
  scale = kovui::TextBodyScale(r, w);
  lineH = std::max(1, r.LineHeight(scale));
  const int pw = std::min(kovui::TextPanelWidth(r, scale), w - 2 * l1);
  const int iw = pw - 2 * l1;
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  const int bh = buttons.Layout({0, 0, iw, 0}, lineH, textW).height;
  const int rh = list.Items.empty() ? lineH + 4 : list.ItemRect(0, {0, 0, iw, 16384}, lineH).H;
  const int heads = static_cast<int>(head.size());
  const int fixed = l2 + 5 * l1 + (heads + 2) * lineH + bh;
  int listH = 5 * rh + 2;
  if (fixed + 5 * rh + 2 + 16 > h - 2 * l1) listH = std::max(h - 2 * l1 - fixed - 16, 2 * lineH + 8);
  panel = {(w - pw) / 2, std::max(0, (h - fixed - listH - 16) / 2), pw, fixed + listH + 16};
  listArea = {panel.X + l1, panel.Y + 2 * l1 + l2 + heads * lineH + 8, iw, listH};
  progress = {listArea.X, listArea.Y + listH + l1, iw, lineH + 8};
  barArea = {listArea.X, listArea.Y + listH + 2 * l1 + 2 * lineH + 8, iw, bh};
}

int cardsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  closedBrowse.reset();
  if (ask) return updateAsk(in);
  if (browse) {
    const kovui::Status st = browse->Update(in);
    if (st == kovui::Status::Accepted) {
      const std::string path = browse->Result();
      closedBrowse = std::move(browse);
      extra.push_back(path);
      refresh();
      selectPath(path);
    } else if (st == kovui::Status::Cancelled) {
      closedBrowse = std::move(browse);
    }
    return 0;
  }
  finishCopy();
  layout(r, w, h);
  list.Items.clear();
  for (const cardEntry& e : cards) {
    const bool boots = e.system;
    list.Items.push_back({row(e), [this, boots](kovui::Renderer& rr, kovui::Rect at) { cardPicture(rr, at, boots); }});
  }
  const bool running = taskRunning();
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter:
        if (!running) return act("boot");
        break;
      case kovui::Key::Escape:
        if (!running) return 1;
        (void)act("stop");
        break;
      case kovui::Key::Up:
      case kovui::Key::Down:
      case kovui::Key::PageUp:
      case kovui::Key::PageDown:
      case kovui::Key::Home:
      case kovui::Key::End:
        if (list.Step(k).ok) list.Reveal(listArea, lineH);
        break;
      default: break;
    }
  }
  (void)list.Update(listArea, lineH, in);
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return act(p.id);
  return 0;
}

void cardsWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (browse) {
    browse->Draw(r, w, h, th);
    return;
  }
  theme = th;
  layout(r, w, h);
  const int l1 = r.LineHeight(1), l2 = r.LineHeight(2);
  kovui::Colour back = th.Backdrop;
  back.A = static_cast<u8>(back.A * 0.8);
  r.FillRect({0, 0, w, h}, back);
  r.FillRect(panel, th.Panel);
  r.StrokeRect(panel, th.Border, th.BorderThickness);
  r.DrawText(fitHead(r, must ? "SD CARDS: A CARD FOR THIS NEXT" : "SD CARDS", panel.W - 2 * l1, 2), panel.X + l1,
             panel.Y + l1, 2, th.Text);
  drawDialogHead(r, head, panel.X + l1, panel.Y + l1 + l2 + 8, panel.W - 2 * l1, scale, lineH, th);
  r.StrokeRect({listArea.X - 1, listArea.Y - 1, listArea.W + 2, listArea.H + 2}, th.Border, 1);
  if (cards.empty())
    drawWrapped(r, "No card images in " + dir, listArea.X + 4, listArea.Y + 4, listArea.W - 8, scale, lineH, 3,
                th.DimText);
  list.Draw(r, listArea, scale, th);
  bool running = false;
  i64 d = 0, t = 0;
  {
    std::lock_guard lock(mu);
    running = copying;
    d = done;
    t = total;
  }
  if (running) {
    kovui::DrawProgressBar(r, progress, d, t, th);
    r.DrawText(kovui::ProgressText(d, t), progress.X, progress.Y + progress.H + 2, scale, th.Text);
  } else {
    std::string line = note;
    if (line.empty())
      if (const cardEntry* s = selected(); s && !s->system) {
        line = "It does not boot a Next: " + s->why;
        if (useOf(s->path).machine == 0 && !systemSource().empty()) line += ". Make bootable puts the system on it.";
      }
    drawWrapped(r, line, progress.X, progress.Y, listArea.W, scale, lineH, 2, th.DimText);
  }
  buttons.Draw(r, barArea, scale, th);
  if (ask) ask->draw(r, w, h, th);
}

}  // namespace tarvo
