// The SD CARDS window's layout, input and drawing.
#include <algorithm>

#include "app/card/gui/card_picture.hpp"
#include "app/card/gui/cards_window.hpp"
#include "app/ui/dialog_head.hpp"
#include "app/ui/file_window.hpp"
#include "app/ui/text_fit.hpp"
#include "kovui/progress.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

void cardsWindow::cardPicture(kovui::Renderer& r, kovui::Rect at, bool boots) const {
  drawCardPicture(r, at, boots, theme);
}

// The order matters: the button set and the heading lines are measured to place the panel, so they
// are rebuilt first. Update and Draw both call this, so input is tested against the rectangles
// that get drawn.
void cardsWindow::layout(kovui::Renderer& r, int w, int h) {
  setButtons();
  head = headLines();
  const filePanelSizes s = measureFilePanel(r, w, buttons, list);
  scale = s.scale;
  lineH = s.lineH;
  // The progress bar is 8 pixels taller than the two lines of notes it stands for.
  const filePanelAreas a =
      placeFilePanel(s, w, h, static_cast<int>(head.size()), 5 * s.rowH + 2, 2 * s.lineH + 8, 2, 8);
  panel = a.panel;
  listArea = a.listArea;
  barArea = a.barArea;
  progress = {listArea.X, listArea.Y + listArea.H + s.d, listArea.W, lineH + 8};
}

// Input goes to one layer at a time: the question, then the file chooser, then the window itself.
// While either of the first two is open finishCopy is not reached, so an ended task is reported
// only after they close.
int cardsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  closedBrowse.reset();
  if (ask) return updateAsk(in);
  if (browse) {
    const kovui::Status st = browse->Update(in);
    if (st == kovui::Status::Accepted) {
      // The result is read before the move leaves browse null, and the list is rebuilt before
      // selectPath looks for the new path in it.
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
    // The picture function runs later, from list.Draw, so it keeps its own copy of the flag
    // instead of a reference into cards, which refresh can rebuild.
    list.Items.push_back({row(e), [this, boots](kovui::Renderer& rr, kovui::Rect at) { cardPicture(rr, at, boots); }});
  }
  const bool running = taskRunning();
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter:
        if (!running) return act("boot");
        break;
      case kovui::Key::Escape:
        // During a task Escape asks it to stop and the window stays open; the result is taken in a
        // later frame.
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
  // Keys or a click may have just moved the selection, so the button states are renewed before a
  // press is tested against them.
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
  // Kept in the window because the row pictures are drawn through cardPicture, which is handed no
  // theme.
  theme = th;
  layout(r, w, h);
  drawFilePanel(r, w, h, th, panel, listArea,
                fitHead(r, must ? "SD CARDS: A CARD FOR THIS NEXT" : "SD CARDS", panel.W - 2 * r.LineHeight(1), 2),
                head, scale, lineH);
  if (cards.empty())
    drawWrapped(r, "No card images in " + dir, listArea.X + 4, listArea.Y + 4, listArea.W - 8, scale, lineH, 3,
                th.DimText);
  list.Draw(r, listArea, scale, th);
  bool running = false;
  i64 d = 0, t = 0;
  {
    // The three values are copied together and the lock is released before drawing, so the task's
    // thread does not wait for the renderer.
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
    // A note takes precedence over the reason the selected card does not boot. The hint is added
    // only when no machine holds the card and there is a card to take the system from.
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
