// The disks window's layout, input and drawing.
#include <algorithm>

#include "app/disk/gui/disks_window.hpp"
#include "app/ui/dialog_head.hpp"
#include "app/ui/file_window.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

// Draws a square in the middle of the row's picture cell: filled, with a shutter, for a disk, and
// only an outline for a file that is not one. The side is the cell's height less 2 pixels above
// and below, so a 30 by 20 cell gives a side of 16 placed 7 pixels in. A cell under 10 pixels high
// gets nothing.
void disksWindow::diskPicture(kovui::Renderer& r, kovui::Rect at, bool isDisk) const {
  const int a = at.H - 4;
  if (a < 6) return;
  const int x = at.X + (at.W - at.H + 4) / 2, y = at.Y + 2;
  if (isDisk) {
    r.FillRect({x, y, a, a}, theme.Text);
    r.FillRect({x + a / 4, y, a / 2, a / 3}, theme.Panel);  // the shutter
  } else {
    r.StrokeRect({x, y, a, a}, theme.DimText, 1);
  }
}

// Both Update and Draw call this, so clicks are tested against the same areas that are drawn. The
// buttons and head lines are renewed first because the measuring and placing depend on them.
void disksWindow::layout(kovui::Renderer& r, int w, int h) {
  setButtons();
  head = headLines();
  const filePanelSizes s = measureFilePanel(r, w, buttons, list);
  scale = s.scale;
  lineH = s.lineH;
  const filePanelAreas a = placeFilePanel(s, w, h, static_cast<int>(head.size()), 5 * s.rowH + 2, 2 * s.lineH + 8, 2);
  panel = a.panel;
  listArea = a.listArea;
  barArea = a.barArea;
  noteY = listArea.Y + listArea.H + s.d;
}

bool disksWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  closedBrowse.reset();
  if (browse) {
    const kovui::Status st = browse->Update(in);
    if (st == kovui::Status::Accepted) {
      const std::string path = browse->Result();
      // Keeps the chosen file listed even when it lies outside dir; the list is read again before
      // its row is selected.
      extra.push_back(path);
      closedBrowse = std::move(browse);
      refresh();
      selectPath(path);
    } else if (st == kovui::Status::Cancelled) {
      closedBrowse = std::move(browse);
    }
    return true;
  }
  layout(r, w, h);
  list.Items.clear();
  for (const diskEntry& e : disks) {
    const bool isDisk = !e.kind.empty();
    list.Items.push_back(
        {row(e), [this, isDisk](kovui::Renderer& rr, kovui::Rect at) { diskPicture(rr, at, isDisk); }});
  }
  const int before = list.Selected;
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter:
        if (!perform("insert")) return false;
        break;
      case kovui::Key::Escape: return false;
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
  // A pending question was about the row selected before, so moving the selection drops it and the
  // next press asks again.
  if (list.Selected != before) confirm.clear();
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return perform(p.id);
  return true;
}

void disksWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (browse) {
    browse->Draw(r, w, h, th);
    return;
  }
  // The rows' picture callbacks read theme, so it is set before the list is drawn.
  theme = th;
  layout(r, w, h);
  drawFilePanel(r, w, h, th, panel, listArea, "FLOPPY DISKS", head, scale, lineH);
  if (disks.empty())
    drawWrapped(r, "No disk images in " + dir, listArea.X + 4, listArea.Y + 4, listArea.W - 8, scale, lineH, 3,
                th.DimText);
  list.Draw(r, listArea, scale, th);
  std::string shown = note;
  if (shown.empty())
    if (const diskEntry* s = selected(); s && s->kind.empty()) shown = "It is not a disk: " + s->why;
  drawWrapped(r, shown, listArea.X, noteY, listArea.W, scale, lineH, 2, th.DimText);
  buttons.Draw(r, barArea, scale, th);
}

}  // namespace tarvo
