// The form grid: layout, drawing, focus and editing.
#include "kovui/form.hpp"

#include <algorithm>
#include <numeric>

#include "base/assert.hpp"
#include "kovui/menu.hpp"
#include "kovui/text.hpp"

namespace kovui {

namespace {

// Sum of v[from, to).
int span(const std::vector<int>& v, int from, int to) { return std::accumulate(v.begin() + from, v.begin() + to, 0); }

// Rounded up to whole cells of g; nothing sized gets one cell.
int toCells(int v, int g) { return v <= 0 ? g : (v + g - 1) / g * g; }

}  // namespace

// The scale and the grid size are read before cfg is moved from, and focusFirst runs last because
// it looks through the form's own Fields.
Form NewForm(FormConfig cfg) {
  Form f;
  f.scale = cfg.Scale > 0 ? cfg.Scale : 2;
  f.gridSize = cfg.GridSize > 0 ? cfg.GridSize : 8;
  f.cfg = std::move(cfg);
  f.focusFirst();
  return f;
}

void Form::focusFirst() {
  focus = -1;
  for (std::size_t i = 0; i < cfg.Fields.size(); ++i) {
    if (cfg.Fields[i].focusable()) {
      focus = int(i);
      return;
    }
  }
}

// Starts one past the focus and tries n places, so the focused field itself comes last and a lone
// focusable field keeps the focus. With focus -1 the search starts at field 0. Without fields the
// loop never runs, which also avoids a remainder by zero.
void Form::focusNext() {
  const int n = int(cfg.Fields.size());
  for (int k = 1; k <= n; ++k) {
    const int i = ((focus + k) % n + n) % n;
    if (cfg.Fields[std::size_t(i)].focusable()) {
      focus = i;
      return;
    }
  }
}

// Sizes columns and rows from the fields first, then places each field by summing the sizes before
// it. fieldRects ends up parallel to cfg.Fields, and Draw and Update rely on the shared index.
void Form::layout(Renderer& r, int screenWidth, int screenHeight) {
  // Twice the half cell, so that an odd grid still has equal margins: 7 gives 3 on both sides and
  // a pad of 6.
  const int lh = r.LineHeight(scale), g = gridSize, pad = g / 2 * 2;
  int cols = 0, rows = 0;
  for (const FormField& f : cfg.Fields) {
    TARVO_ASSERT(f.Row >= 0 && f.Col >= 0);
    cols = std::max(cols, f.Col + f.colSpan());
    rows = std::max(rows, f.Row + f.rowSpan());
  }
  std::vector<int> colW(std::size_t(cols), 0), rowH(std::size_t(rows), 0);
  for (const FormField& f : cfg.Fields) {
    // A field over several columns sizes none of them, since its width belongs to no single one;
    // rows follow the same rule below.
    if (f.ColSpan < 2) {
      int w = r.TextWidth(f.Label, scale);
      if (f.Type == FieldCheck) w += lh / 2 + g / 2;
      // The minimum is applied before the padding: 5 cells of 8 make 40, and with a pad of 8 the
      // column is 48.
      if (f.MinWidthCells > 0) w = std::max(w, f.MinWidthCells * g);
      colW[std::size_t(f.Col)] = std::max(colW[std::size_t(f.Col)], w + pad);
    }
    if (f.RowSpan < 2) rowH[std::size_t(f.Row)] = std::max(rowH[std::size_t(f.Row)], lh + pad);
  }
  // A width of 58 on a grid of 8 becomes 64, and a column that no field sized becomes one cell.
  for (int& w : colW) w = toCells(w, g);
  for (int& h : rowH) h = toCells(h, g);

  const int titleH = cfg.Title.empty() ? 0 : lh + pad;
  // MinWidth widens the panel but not the columns, so the spare room stays on the right.
  const int width = std::max(cfg.MinWidth, pad + span(colW, 0, cols));
  const int height = cfg.ExtraBottom + titleH + span(rowH, 0, rows) + pad;
  const int x = cfg.Anchor.IsZero() ? (screenWidth - width) / 2 : cfg.Anchor.X;
  const int y = cfg.Anchor.IsZero() ? (screenHeight - height) / 2 : cfg.Anchor.Y;
  bounds = {x, y, width, height};

  fieldRects.clear();
  for (const FormField& f : cfg.Fields) {
    const int c1 = std::min(f.Col + f.colSpan(), cols), r1 = std::min(f.Row + f.rowSpan(), rows);
    fieldRects.push_back({x + g / 2 + span(colW, 0, f.Col), y + g / 2 + titleH + span(rowH, 0, f.Row),
                          span(colW, f.Col, c1), span(rowH, f.Row, r1)});
  }
}

// Lays out anew on each call, so changes to the fields or the screen size show at once and the
// next Update tests presses against what was drawn.
void Form::Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th) {
  layout(r, screenWidth, screenHeight);
  const int lh = r.LineHeight(scale), g = gridSize;
  r.FillRect(bounds, th.Panel);
  drawBorder(r, bounds, th.BorderThickness, th.DropdownBorderSkipTop, th.Border);
  if (!cfg.Title.empty()) r.DrawText(cfg.Title, bounds.X + g / 2, bounds.Y + g / 2, scale, th.Text);

  for (std::size_t i = 0; i < cfg.Fields.size(); ++i) {
    const FormField& f = cfg.Fields[i];
    const Rect rc = fieldRects[i];
    const Colour c = f.Disabled ? th.Disabled : th.Text;
    const int ty = rc.Y + (rc.H - lh) / 2;
    const bool focused = int(i) == focus && !f.Disabled;
    switch (f.Type) {
      case FieldLabel: r.DrawText(f.Label, rc.X, ty, scale, c); break;
      case FieldText: {
        r.FillRect(rc, th.Field);
        drawBorder(r, rc, 1, false, th.Border);
        textW = WidthAt(r, scale);
        // A changed number of fields resets all the editors, carets included, because they are
        // matched to fields by index.
        if (edits.size() != cfg.Fields.size()) edits.assign(cfg.Fields.size(), lineEdit{});
        const std::vector<char32_t> chars = Runes(f.Text != nullptr ? *f.Text : std::string());
        lineEdit& ed = edits[i];
        // The host may have shortened its string since the last frame, which would leave the caret
        // past the end.
        ed.clamp(int(chars.size()));
        // The text's room is the field less a quarter cell on both sides, the caret's width and
        // one pixel.
        const int first = ed.view(chars, rc.W - 2 * (g / 4) - CaretWidth(lh) - 1, textW);
        ed.drawText(r, rc.X + g / 4, rc.Y, rc.W - g / 4, rc.H, first, scale, th, chars, c, focused);
        if (focused) drawBorder(r, rc, 1, false, th.SelFill);
        break;
      }
      case FieldCheck: {
        const int b = std::max(4, lh / 2);
        const Rect box{rc.X, rc.Y + (rc.H - b) / 2, b, b};
        if (f.Checked != nullptr && *f.Checked) {
          r.FillRect(box, c);
        } else {
          r.StrokeRect(box, c, 1);
        }
        r.DrawText(f.Label, rc.X + b + g / 2, ty, scale, c);
        if (focused) drawBorder(r, rc, 1, false, th.SelFill);
        break;
      }
    }
  }
}

// Tab is handled first, then the press, then the typing. A press in the same frame therefore
// overrides Tab, and typed characters go to the field that has the focus after both.
Status Form::Update(const Input& in) {
  // Editors exist from the first drawing; Tab may come before it.
  if (edits.size() != cfg.Fields.size()) edits.assign(cfg.Fields.size(), lineEdit{});
  if (in.pressed(Key::Tab)) {
    focusNext();
    if (focus >= 0) {
      const FormField& f = cfg.Fields[std::size_t(focus)];
      // The caret counts characters, not bytes, hence RuneCount rather than the string's size.
      if (f.Type == FieldText && f.Text != nullptr) edits[std::size_t(focus)].toEnd(RuneCount(*f.Text));
    }
  }
  // Before the first Draw there are no rectangles, so a press hits nothing.
  if (in.LeftPressed) {
    for (std::size_t i = 0; i < cfg.Fields.size() && i < fieldRects.size(); ++i) {
      FormField& f = cfg.Fields[i];
      if (!f.focusable() || !fieldRects[i].Contains(in.MouseX, in.MouseY)) continue;
      focus = int(i);
      if (f.Type == FieldCheck && f.Checked != nullptr) *f.Checked = !*f.Checked;
    }
  }
  if (focus >= 0) {
    const FormField& f = cfg.Fields[std::size_t(focus)];
    if (f.Type == FieldText && f.Text != nullptr) {
      lineEdit& ed = edits[std::size_t(focus)];
      const std::vector<char32_t> chars = Runes(*f.Text);
      ed.clamp(int(chars.size()));
      // The pointer needs a text measure and a rectangle, which exist once Draw has run; typing
      // works without them.
      if (textW && std::size_t(focus) < fieldRects.size()) {
        const Rect rc = fieldRects[std::size_t(focus)];
        const int g = gridSize;
        ed.pointer(chars, rc, textW, in, {rc.X + g / 4, rc.Y, rc.W - g / 4, rc.H});
      }
      auto e = ed.edit(*f.Text, f.MaxLen, f.Accept, in);
      if (e.changed) *f.Text = std::move(e.text);
    }
  }
  return Status::Open;
}

}  // namespace kovui
