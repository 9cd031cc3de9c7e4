// The scrolling list: geometry, input, keyboard steps and drawing.
#include "kovui/list.hpp"

#include <algorithm>
#include <cmath>

#include "kovui/text.hpp"

namespace kovui {

namespace {

// Changes its own copy, so the theme's colour keeps its alpha.
Colour withAlpha(Colour c, u8 a) {
  c.A = a;
  return c;
}

}  // namespace

List NewList() { return List{}; }

List::Geom List::geom(Rect area, int lh) const {
  Geom g;
  // With lh 8 the pad is 2 and a button 12 wide, which makes the toolbar 12 + 2 * 2 = 16 high.
  g.p = std::max(2, lh / 4);
  g.b = lh + lh / 2;
  const int p = g.p, b = g.b, x = area.X, y = area.Y, w = area.W;
  if (!NoToolbar) {
    g.toolbar = {x, y, w, b + 2 * p};
    g.add = {x + p, y + p, b, b};
    g.duplicate = {x + 2 * p + b, y + p, b, b};
    g.del = {x + 3 * p + 2 * b, y + p, b, b};
    g.gridView = {x + w - p - b, y + p, b, b};
    g.listView = {x + w - 2 * p - 2 * b, y + p, b, b};
  } else {
    g.toolbar = {x, y, w, 0};
  }
  // At least 1, because the cell width, the row count and ItemRect divide by it.
  g.cols = std::max(1, Columns);
  if (Columns <= 1) {
    g.cellW = w;
    g.thumb = 2 * lh;
    g.cellH = 2 * p + 2 * lh;
  } else {
    g.cellW = w / g.cols;
    g.thumb = std::max(1, g.cellW - 2 * p);
    // A 300 pixel wide grid of 3 columns at lh 8 has cells 100 wide, squares of 96 and a height of
    // 6 + 8 + 96 = 110.
    g.cellH = 3 * p + lh + g.thumb;
  }
  const int n = int(Items.size());
  // Rounds up to whole rows: 7 entries in 3 columns give 9 / 3 = 3 rows, and no entries give 0.
  g.content = (n + g.cols - 1) / g.cols * g.cellH;
  g.body = {x, y + g.toolbar.H, w, std::max(0, area.H - g.toolbar.H)};
  // Tested against the full body first; only then does the button strip take its height away.
  // Twenty rows of 20 in a 184 high body overflow, so the body shrinks to 172 and maxScroll
  // becomes 228.
  if (g.content > g.body.H) {
    g.overflow = true;
    g.body.H = std::max(0, g.body.H - (lh + 2 * p));
    const int by = g.body.Y + g.body.H;
    g.top = {x, by, w / 2, lh + 2 * p};
    // Takes the odd pixel when w is odd, so the two buttons cover the full width.
    g.bottom = {x + w / 2, by, w - w / 2, lh + 2 * p};
  }
  g.maxScroll = std::max(0, g.content - g.body.H);
  return g;
}

void List::clamp(const Geom& g) { scroll = std::clamp(scroll, 0, g.maxScroll); }

int List::hit(const Geom& g, int x, int y) const {
  if (!g.body.Contains(x, y) || g.cellW <= 0 || g.cellH <= 0) return -1;
  const int col = (x - g.body.X) / g.cellW;
  // Integer division can leave spare pixels at the right edge: with 301 pixels and 3 columns, x =
  // 300 gives column 3, which is no entry.
  if (col >= g.cols) return -1;
  // The division comes before the multiplication, giving the row's first index. A press 110 pixels
  // into the content in column 1 of the 110 high grid gives 1 + 1 * 3 = 4.
  const int idx = col + (y + scroll - g.body.Y) / g.cellH * g.cols;
  return idx >= 0 && idx < int(Items.size()) ? idx : -1;
}

Rect List::ItemRect(int i, Rect area, int lh) const {
  const Geom g = geom(area, lh);
  const int col = i % g.cols, row = i / g.cols;
  return {area.X + g.cellW * col, g.body.Y + g.cellH * row - scroll, g.cellW, g.cellH};
}

void List::Reveal(Rect area, int lh) {
  const Geom g = geom(area, lh);
  if (Selected >= 0 && Selected < int(Items.size())) {
    const Rect c = ItemRect(Selected, area, lh);
    // Scrolls just far enough: a cell above the body is brought to its top edge, one below it to
    // its bottom edge, and one already inside stays put.
    if (c.Y < g.body.Y) {
      scroll -= g.body.Y - c.Y;
    } else if (c.Y + c.H > g.body.Y + g.body.H) {
      scroll += c.Y + c.H - (g.body.Y + g.body.H);
    }
  }
  clamp(g);
}

ListEvent List::Update(Rect area, int lh, const Input& in) {
  Geom g = geom(area, lh);
  // Items, Columns or the area may have changed since the last call, so the old scroll is brought
  // into range before it is used.
  clamp(g);
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (hoverOff && (mouseX != hoverAtX || mouseY != hoverAtY || in.LeftPressed || in.RightPressed)) hoverOff = false;

  if (in.Wheel != 0 && area.Contains(mouseX, mouseY) && g.overflow) {
    // A positive wheel value moves towards the top. At -2.5 with 20 high rows the list scrolls
    // down by 50 pixels.
    scroll -= int(std::trunc(double(in.Wheel) * g.cellH));
    clamp(g);
  }
  // Looked up after the wheel, so it names the entry that is under the mouse once the content has
  // moved.
  hover = hoverOff ? -1 : hit(g, mouseX, mouseY);
  if (!in.LeftPressed) return {};

  const bool anySel = Selected >= 0;
  if (g.add.Contains(mouseX, mouseY)) return AddDisabled ? ListEvent{} : ListEvent{ListAdd, -1, true};
  if (g.duplicate.Contains(mouseX, mouseY)) {
    return DuplicateDisabled || !anySel ? ListEvent{} : ListEvent{ListDuplicate, Selected, true};
  }
  if (g.del.Contains(mouseX, mouseY)) {
    return DeleteDisabled || !anySel ? ListEvent{} : ListEvent{ListDelete, Selected, true};
  }
  if (g.listView.Contains(mouseX, mouseY) || g.gridView.Contains(mouseX, mouseY)) {
    const int want = g.listView.Contains(mouseX, mouseY) ? 1 : 3;
    if (Columns == want) return {};
    Columns = want;
    // g still describes the old column count; Reveal computes its own layout from the new one.
    Reveal(area, lh);
    return {ListViewChanged, -1, true};
  }
  if (g.overflow && g.top.Contains(mouseX, mouseY)) {
    scroll = 0;
    return {};
  }
  if (g.overflow && g.bottom.Contains(mouseX, mouseY)) {
    scroll = g.maxScroll;
    return {};
  }
  const int i = hit(g, mouseX, mouseY);
  if (i < 0) return {};
  // A press on the entry already selected is reported again, unlike a key step that does not move.
  Selected = i;
  return {ListClicked, i, true};
}

ListEvent List::Step(Key k) {
  const int n = int(Items.size());
  if (n == 0) return {};
  const int c = std::max(1, Columns);
  const bool grid = Columns > 1;
  int move = 0;
  switch (k) {
    case Key::Up: move = -c; break;
    case Key::Down: move = c; break;
    case Key::Left: move = grid ? -1 : 0; break;
    case Key::Right: move = grid ? 1 : 0; break;
    default: break;
  }
  // A key that does not move (Left/Right in row view, any other key) does
  // nothing, also with nothing selected.
  if (move == 0) return {};
  int idx = std::min(n - 1, Selected + move);
  // With nothing selected, any moving key picks the first entry, and Up from the first row also
  // ends there: 1 - 3 = -2 becomes 0.
  if (Selected < 0 || idx <= 0) idx = 0;
  if (idx == Selected) return {};
  Selected = idx;
  hoverOff = true;
  // Update compares the mouse with this position to tell when hovering may resume.
  hoverAtX = mouseX, hoverAtY = mouseY;
  hover = -1;
  return {ListClicked, idx, true};
}

std::string fitText(Renderer& r, std::string_view text, int width, int scale) {
  if (r.TextWidth(text, scale) <= width) return std::string(text);
  // Byte offsets of the code point boundaries, shortest prefix last tried.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size();) {
    at += std::size_t(DecodeRune(text.substr(at)).size);
    ends.push_back(at);
  }
  // ends.back() is the whole text; start one code point shorter.
  for (int k = int(ends.size()) - 2; k >= 0; --k) {
    std::string s = std::string(text.substr(0, ends[std::size_t(k)])) + "..";
    if (r.TextWidth(s, scale) <= width) return s;
  }
  if (r.TextWidth("..", scale) <= width) return "..";
  return {};
}

void List::Draw(Renderer& r, Rect area, int scale, const Theme& th) {
  // Update must be given this same line height, or clicks will not match the cells drawn.
  const int lh = r.LineHeight(scale);
  const Geom g = geom(area, lh);
  clamp(g);
  const int p = g.p;

  if (!NoToolbar) {
    const bool noSel = Selected < 0;
    // The disabled column repeats the conditions under which Update ignores a press, so both must
    // change together.
    const struct {
      Rect rc;
      char32_t glyph;
      const char* fallback;
      bool on, disabled;
    } buttons[] = {
        {g.add, 0xE200, "+", false, AddDisabled},
        {g.duplicate, 0xE201, "c", false, DuplicateDisabled || noSel},
        {g.del, 0xE202, "x", false, DeleteDisabled || noSel},
        {g.listView, 0xE203, "=", Columns == 1, false},
        {g.gridView, 0xE204, "#", Columns != 1, false},
    };
    for (const auto& bt : buttons) {
      Colour fill = th.ButtonHot;
      if (bt.on) {
        fill = th.SelFill;
      } else if (bt.disabled || !bt.rc.Contains(mouseX, mouseY)) {
        fill = th.Button;
      }
      r.FillRect(bt.rc, fill);
      r.StrokeRect(bt.rc, th.Border, 1);
      const Colour tc = bt.disabled ? th.Disabled : bt.on ? th.SelText : th.ButtonText;
      Renderer& gr = Icons != nullptr ? *Icons : r;
      const std::string glyph = Icons != nullptr ? EncodeRune(bt.glyph) : std::string(bt.fallback);
      const int tw = gr.TextWidth(glyph, scale), gh = gr.LineHeight(scale);
      gr.DrawText(glyph, bt.rc.X + (bt.rc.W - tw) / 2, bt.rc.Y + (bt.rc.H - gh) / 2, scale, tc);
    }
  }

  r.Clip(g.body);
  const int n = int(Items.size());
  const int bodyBottom = g.body.Y + g.body.H;
  // Starts at the first entry of the topmost row in view: scroll 10005 with 20 high rows gives
  // entry 500. Cells only go further down from there, so the first one below the body ends the
  // loop.
  for (int i = g.cols * std::max(0, scroll / std::max(1, g.cellH)); i < n; ++i) {
    const Rect c = ItemRect(i, area, lh);
    if (c.Y >= bodyBottom) break;
    Colour tc = th.Text;
    if (i == Selected) {
      if (Unfocused) {
        r.FillRect(c, withAlpha(th.SelFill, 64));
      } else {
        r.FillRect(c, th.SelFill);
        tc = th.SelText;
      }
    } else if (i == hover) {
      r.FillRect(c, withAlpha(th.SelFill, 96));
    }
    const Rect sq{c.X + p, c.Y + p, g.thumb, g.thumb};
    const std::string& name = Items[std::size_t(i)].Name;
    if (Columns <= 1) {
      // The three pads lie left of the square, between it and the name, and right of the name.
      r.DrawText(fitText(r, name, c.W - g.thumb - 3 * p, scale), c.X + 2 * p + g.thumb, c.Y + (c.H - lh) / 2, scale,
                 tc);
    } else {
      const std::string s = fitText(r, name, c.W - 2 * p, scale);
      r.DrawText(s, c.X + (c.W - r.TextWidth(s, scale)) / 2, c.Y + 2 * p + g.thumb, scale, tc);
    }
    // Calling an empty std::function throws, hence the test. The border follows so that it lies
    // over the picture.
    if (Items[std::size_t(i)].Thumb) Items[std::size_t(i)].Thumb(r, sq);
    r.StrokeRect(sq, th.Border, 1);
  }
  if (g.overflow) {
    const int tw = lh / 6 >= 3 ? lh / 6 : 2;
    // The share of the content in view, but no shorter than lh: 88 * 88 / 20000 is 0, so the bar
    // is 8 high.
    const int thH = std::max(lh, g.body.H * g.body.H / std::max(1, g.content));
    // Multiplies first, since scroll / maxScroll would be 0 in integers until the very end. At
    // maxScroll the bar's lower edge meets the body's.
    const int ty = g.body.Y + scroll * (g.body.H - thH) / std::max(1, g.maxScroll);
    r.FillRect({g.body.X + g.body.W - tw - 1, ty, tw, thH}, th.DimText);
  }
  // Must come before the Top and Bottom buttons, which lie below the clipped body.
  r.ClipEnd();

  if (g.overflow) {
    for (const auto& [rc, word] : {std::pair{g.top, "Top"}, std::pair{g.bottom, "Bottom"}}) {
      r.FillRect(rc, rc.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
      r.StrokeRect(rc, th.Border, 1);
      r.DrawText(word, rc.X + (rc.W - r.TextWidth(word, scale)) / 2, rc.Y + (rc.H - lh) / 2, scale, th.ButtonText);
    }
  }
}

}  // namespace kovui
