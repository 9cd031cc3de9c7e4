// Drawing of the chooser, back to front: backdrop, panel, title, up button
// and path, sidebar, column heads, list, preview pane, name field, filter
// button, status line, buttons, and the filter popup on top.
#include <algorithm>

#include "kovui/dialog.hpp"
#include "kovui/dialog_text.hpp"
#include "kovui/text.hpp"

namespace kovui {

// With 8 pixels a character and a width of 40, "abcdef" needs 48 and comes back as "abc..", which
// is exactly 40. Text that fits is returned unchanged, and a width too small even for ".." gives
// an empty string, which drawList skips for its cells.
std::string fit(Renderer& r, std::string_view text, int width, int scale) {
  if (r.TextWidth(text, scale) <= width) return std::string(text);
  // Drop whole characters from the end until the start and ".." fit.
  std::size_t n = detail::charCount(text);
  while (n > 0) {
    --n;
    std::string cand(text.substr(0, detail::byteOffset(text, n)));
    cand += "..";
    if (r.TextWidth(cand, scale) <= width) return cand;
  }
  return {};
}

void Dialog::drawSwitch(Renderer& r, const Theme& t, Rect rect, std::string_view label, bool on, bool enabled) {
  const int l = r.LineHeight(1);
  std::string text = on ? "[x] " : "[ ] ";
  text += label;
  r.DrawText(text, rect.X + 6, rect.Y + (rect.H - l) / 2, 1, enabled ? t.SideText : t.Disabled);
}

void Dialog::drawButton(Renderer& r, const Theme& t, Rect rect, std::string_view label, bool enabled) {
  const int s = scale();
  const int L = r.LineHeight(s);
  r.FillRect(rect, t.Button);
  r.StrokeRect(rect, t.Border, 1);
  const std::string text = detail::foldUpper(label);
  const int w = r.TextWidth(text, s);
  r.DrawText(text, rect.X + (rect.W - w) / 2, rect.Y + (rect.H - L) / 2, s, enabled ? t.ButtonText : t.Disabled);
}

void Dialog::drawClipped(Renderer& r, std::string_view text, int x, int y, int width, Colour c) {
  // Returning before Clip on an empty width keeps Clip and ClipEnd paired. The clip reaches 2
  // pixels above and below the line.
  if (width <= 0) return;
  const int s = scale();
  r.Clip({x, y - 2, width, r.LineHeight(s) + 4});
  r.DrawText(text, x, y, s, c);
  r.ClipEnd();
}

void Dialog::Draw(Renderer& r, int width, int height, const Theme& t) {
  // layout comes first: the rectangles below are members, and the new width and height reach them
  // only through this call.
  layout(r, width, height);
  const int s = scale();
  const int L = r.LineHeight(s);
  r.FillRect({0, 0, width, height}, t.Backdrop);
  r.FillRect(bounds, t.Panel);
  r.StrokeRect(bounds, t.Border, 1);
  r.DrawText(detail::foldUpper(cfg.Title), bounds.X + L, bounds.Y + L, s, t.Text);

  r.FillRect(upRect, t.Button);
  r.StrokeRect(upRect, t.Border, 1);
  r.DrawText("..", upRect.X + (upRect.W - r.TextWidth("..", s)) / 2, upRect.Y + (upRect.H - L) / 2, s, t.Text);
  const int pathX = upRect.X + upRect.W + 8;
  // The width is what remains from pathX to one line height before the panel's right edge. With
  // that edge at 700, L at 16 and the up button ending at 150, the text starts at 158 and gets 526
  // pixels, ending at 684.
  drawClipped(r, recent ? cfg.Labels.Recent : dir, pathX, upRect.Y + (upRect.H - L) / 2,
              bounds.X + bounds.W - L - (upRect.X + upRect.W) - 8, t.DimText);

  drawSidebar(r, t);
  drawHeads(r, t);
  drawList(r, t);
  if (!container.empty() && previewRect.W > 0) drawPreview(r, t);
  drawNameField(r, t);

  if (sets.size() > 1) {
    r.FillRect(filterRect, t.Button);
    r.StrokeRect(filterRect, t.Border, 1);
    const Rect& f = filterRect;
    drawClipped(r, filterLabel() + " v", f.X + 8, f.Y + (f.H - L) / 2, f.W - 12, t.ButtonText);
  }

  if (statusRect.W > 0) {
    const int l = r.LineHeight(1);
    const statusText st = statusLine();
    r.Clip(statusRect);
    r.DrawText(fit(r, st.text, statusRect.W - 4, 1), statusRect.X, statusRect.Y + (statusRect.H - l) / 2, 1,
               st.dim ? t.DimText : t.Text);
    r.ClipEnd();
  }

  drawButton(r, t, cancRect, cfg.Labels.Cancel, true);
  // confirm is set while the replace question is open, and the next accept of the same path
  // replaces, so that label goes ahead of the mode's own.
  const std::string& ok = !confirm.empty()       ? cfg.Labels.Replace
                          : cfg.Mode == ModeSave ? cfg.Labels.Save
                                                 : cfg.Labels.Open;
  drawButton(r, t, okRect, ok, canAccept());
  drawPopup(r, t);
}

void Dialog::drawSidebar(Renderer& r, const Theme& t) {
  const int L = r.LineHeight(scale());
  r.FillRect(sideRect, t.Sidebar);
  r.Clip(sideRect);
  for (std::size_t i = 0; i < placeRects.size(); ++i) {
    const Rect& row = placeRects[i];
    const Place& p = places[i];
    // In the Recent view dir still holds the folder shown before, so that folder's place must not
    // be lit as well; only a place marked with recentPlace is.
    const bool current = recent ? p.Path == recentPlace : p.Path != recentPlace && p.Path == dir;
    if (current) r.FillRect(row, t.SelFill);
    r.DrawText(p.Label, row.X + 6, row.Y + (row.H - L) / 2, scale(), t.SideText);
  }
  if (hiddenAware()) drawSwitch(r, t, hiddenRect, cfg.Labels.Hidden, view.ShowHidden, true);
  drawSwitch(r, t, detailsRect, cfg.Labels.Details, view.Details, container.empty());
  r.ClipEnd();
  r.StrokeRect(sideRect, t.Border, 1);
}

void Dialog::drawHeads(Renderer& r, const Theme& t) {
  const int l = r.LineHeight(1);
  for (const dlgCol& c : cols) {
    r.FillRect(c.rect, t.Button);
    r.StrokeRect(c.rect, t.Border, 1);
    std::string label = c.label;
    const bool sortable = c.kind == colName || c.kind == colSize || c.kind == colModified;
    if (sortable && c.key == view.Sort && !recent) label += view.Descending ? " v" : " ^";
    r.Clip(c.rect);
    r.DrawText(label, c.rect.X + 6, c.rect.Y + (rowH - l) / 2, 1, t.ButtonText);
    r.ClipEnd();
  }
}

void Dialog::drawList(Renderer& r, const Theme& t) {
  const int s = scale();
  const int L = r.LineHeight(s);
  const int l = r.LineHeight(1);
  r.FillRect(listRect, t.Field);
  r.Clip(listRect);
  // Only whole rows are drawn: a list 100 pixels high with rows of 24 shows four and leaves 4
  // pixels bare. The test on rowH avoids a division by zero.
  const int rows = rowH > 0 ? listRect.H / rowH : 0;
  int nameW = listRect.W;
  for (const dlgCol& c : cols) {
    if (c.kind == colName) nameW = c.w;
  }
  for (int j = 0; j < rows; ++j) {
    const int idx = scroll + j;
    if (idx < 0 || idx >= static_cast<int>(entries.size())) break;
    const Entry& e = entries[idx];
    const int y = listRect.Y + j * rowH;
    if (idx == sel) r.FillRect({listRect.X, y, listRect.W, rowH}, t.SelFill);
    std::string label = e.Name;
    Colour colour = t.Text;
    if (e.IsDir) {
      label += "/", colour = t.DirText;
    } else if (e.IsContainer) {
      label += "  [bundle]", colour = t.DirText;
    }
    r.DrawText(fit(r, label, nameW - 10, s), listRect.X + 6, y + (rowH - L) / 2, s, colour);
    for (const dlgCol& c : cols) {
      std::string cell;
      switch (c.kind) {
        case colInfo:
        case colFolder: cell = e.Detail; break;
        case colSize: cell = sizeCell(e); break;
        case colModified: cell = modifiedCell(e); break;
        // The name is already drawn above at the dialog's scale, so its cell stays empty and is
        // skipped.
        case colName: break;
      }
      cell = fit(r, cell, c.w - 16, 1);
      if (cell.empty()) continue;
      // Sizes end 8 pixels before the column's right edge so that they line up: in a column at
      // 200, 80 wide, a cell of 30 starts at 242. Other cells start 8 pixels in.
      const int x = c.kind == colSize ? c.x + c.w - r.TextWidth(cell, 1) - 8 : c.x + 8;
      r.DrawText(cell, x, y + (rowH - l) / 2, 1, t.DimText);
    }
  }
  r.ClipEnd();
  r.StrokeRect(listRect, t.Border, 1);
}

void Dialog::drawPreview(Renderer& r, const Theme& t) {
  const Rect& p = previewRect;
  const int l = r.LineHeight(1);
  r.FillRect(p, t.Field);
  r.StrokeRect(p, t.Border, 1);
  if (sel < 0 || sel >= static_cast<int>(entries.size())) {
    r.DrawText("select an entry", p.X + 6, p.Y + 6, 1, t.DimText);
    return;
  }
  const Entry& e = entries[sel];
  int y = p.Y + 8;
  r.Clip(p);
  if (cfg.Preview) {
    // Runs on every draw while the pane shows a selected entry, as the picture is not kept between
    // frames here, so a slow callback slows drawing.
    const std::optional<EntryPreview> pic = cfg.Preview(container, e);
    // Pixels must hold at least W times H colours, or the loop below would read past its end. The
    // product is taken in 64 bits because two large int sizes could overflow.
    if (pic && pic->W > 0 && pic->H > 0 && static_cast<i64>(pic->Pixels.size()) >= i64{pic->W} * pic->H) {
      // The largest whole scale that fits the pane's width and half its height, but at least 1: a
      // 32 by 24 picture in a 200 by 400 pane gets min(184 / 32, 192 / 24) = 5. A picture too big
      // for that room is drawn at 1 and clipped to the pane.
      const int cell = std::max(std::min((p.W - 16) / pic->W, (p.H / 2 - 8) / pic->H), 1);
      // Rows and columns that start past the pane would be clipped away whole.
      for (int row = 0; row < pic->H && p.Y + 8 + cell * row < p.Y + p.H; ++row) {
        for (int col = 0; col < pic->W && p.X + 8 + cell * col < p.X + p.W; ++col) {
          const Colour c = pic->Pixels[static_cast<std::size_t>(row) * pic->W + col];
          if (c.A != 0) r.FillRect({p.X + 8 + cell * col, p.Y + 8 + cell * row, cell, cell}, c);
        }
      }
      y = p.Y + cell * pic->H + 16;
    }
  }
  r.DrawText(e.Name, p.X + 8, y, 1, t.Text);
  y += l + 4;
  for (const MetaLine& m : e.Meta) {
    r.DrawText(m.Key + ": " + m.Value, p.X + 8, y, 1, t.DimText);
    y += l + 2;
  }
  r.ClipEnd();
}

void Dialog::drawNameField(Renderer& r, const Theme& t) {
  const int s = scale();
  const int L = r.LineHeight(s);
  r.FillRect(nameRect, t.Field);
  r.StrokeRect(nameRect, t.SelFill, 2);
  const Rect ta = nameTextRect();
  const std::vector<char32_t> chars = Runes(name);
  const int first = ed.view(chars, ta.W, textW);
  ed.drawText(r, ta.X, ta.Y, ta.W, ta.H, first, s, t, chars, t.Text, true);
  // The test is on the raw name, so typed blanks hide the hint though canAccept treats them as no
  // name.
  if (name.empty()) {
    const std::string& hintText = cfg.Mode == ModeSave ? cfg.Labels.SaveHint : cfg.Labels.OpenHint;
    drawClipped(r, hintText, nameRect.X + L / 4 + 8, nameRect.Y + (nameRect.H - L - 2) / 2 + 1, ta.W - L / 4 - 2,
                t.Disabled);
  }
}

void Dialog::drawPopup(Renderer& r, const Theme& t) {
  if (popupRows.empty()) return;
  const int L = r.LineHeight(scale());
  r.FillRect(popupRect, t.Panel);
  for (std::size_t j = 0; j < popupRows.size() && j < sets.size(); ++j) {
    const Rect& row = popupRows[j];
    if (static_cast<int>(j) == popupSel) r.FillRect(row, t.SelFill);
    // A typed pattern such as *.tvs takes the place of the named filters, so while custom is set
    // none is marked active. popupSel is separate: it is the row drawn highlighted.
    const bool active = static_cast<int>(j) == view.Filter && custom.empty();
    r.DrawText(sets[j].Name, row.X + 8, row.Y + (row.H - L) / 2, scale(), active ? t.DirText : t.Text);
  }
  r.StrokeRect(popupRect, t.Border, 1);
}

}  // namespace kovui
