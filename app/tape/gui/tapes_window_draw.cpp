// The tapes window's layout, texts and drawing.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "app/tape/gui/tapes_window.hpp"
#include "app/ui/file_window.hpp"
#include "app/ui/text_fit.hpp"
#include "base/text.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace {

// Turns the window's state into rectangles, texts and pixels. layout sets the scale, line height
// and areas, which Update also uses for its hit tests, so both it and Draw call fillItems and then
// layout before anything else. Drawing the list runs the item callbacks, which read uncached tapes
// within the frame's budget and stamp the pictures they draw with the frame number. evict relies
// on those stamps and so comes after the list; the blocks, the status lines, the buttons and an
// open question follow.
constexpr std::size_t kMaxPictures = 48;
constexpr kovui::Colour kThumbBack{0, 0, 0, 255}, kThumbText{153, 153, 153, 255};

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One "?" for each character outside printable ASCII: a header name's pound
// sign and copyright sign are two bytes of UTF-8 each, a stray byte is one.
std::string printable(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const Utf8Rune r = DecodeUTF8Rune(s);
    out += r.cp >= U' ' && r.cp <= U'~' ? static_cast<char>(r.cp) : '?';
    s.remove_prefix(static_cast<std::size_t>(r.size));
  }
  return out;
}

}  // namespace

// A dot before the last slash belongs to a folder, so "a.b/c" comes back whole, while "a.b.tap"
// gives "a.b". The result is always a prefix of name, which the rename action relies on to split
// off the extension.
std::string tapeStem(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (cut != std::string_view::npos && dot < cut)) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::vector<std::string> tapeCells(const tapeFile& f) {
  const auto sys = std::chrono::file_clock::to_sys(f.When);
  // The date is in local time. tm counts years from 1900 and months from 0, so 124 and 2 are
  // printed as 2024-03.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(sys));
  std::tm tm{};
  (void)localtime_r(&t, &tm);
  return {tapeStem(f.Name), upper(f.Ext), humanBytes(f.Size),
          fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)};
}

std::string tapeRow(const tapeFile& f) {
  const auto c = tapeCells(f);
  return c[0] + "  " + c[1] + "  " + c[2] + "  " + c[3];
}

std::string tapeCaption(const tapeFile& f) { return tapeStem(f.Name) + " " + upper(f.Ext); }

// Fits the panel to the window by shrinking the list first and the block lines second. Needs
// list.Items filled, and ends by clamping blockTop because blockLines may have changed.
void tapesWindow::layout(kovui::Renderer& r, int w, int h) {
  setButtons();
  head = headLines();
  const int d = r.LineHeight(1), g = r.LineHeight(2);
  scale = kovui::TextBodyScale(r, w);
  const int L = std::max(r.LineHeight(scale), 1);
  lineH = L;
  const int W = std::min(kovui::TextPanelWidth(r, scale), w - 2 * d), I = W - 2 * d;
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  const int B = buttons.Layout({0, 0, I, 0}, L, textW).height;
  int ih = 0;
  // The tall dummy area only serves to learn the height of one item. With no items, the lines
  // below estimate it so that an empty list still gets a sensible area.
  if (!list.Items.empty())
    ih = list.ItemRect(0, {0, 0, I, 16384}, L).H;
  else
    ih = list.Columns <= 1 ? L + 4 : I / 3 + L + 3 * std::max(L / 4, 2);
  const int H = int(head.size()) * L;
  const int base = list.Columns <= 1 ? 6 * ih : 2 * ih;
  // How far the panel would overshoot the window with the full list and 7 block lines, counting a
  // margin of d above and below.
  const int over = base + H + g + 8 * d + 10 * L + B - h;
  // Taking off over + 14 makes panel and margins exactly h high, unless the lower limit of one
  // item or about two lines applies. The list keeps its full height only if over is -16 or less,
  // which leaves room for the 2 and the 14 added elsewhere.
  const int listH = over + 16 > 0 ? std::max(base - over - 14, std::min(ih, 2 * L + 8)) : base + 2;
  const auto total = [&](int t) { return H + g + 6 * d + (t + 3) * L + B + listH; };
  // Block lines are given up only when the shortened list was not enough, and at least 3 remain.
  blockLines = 7;
  while (blockLines > 3 && total(blockLines) + 14 > h - 2 * d) blockLines--;
  const int tot = total(blockLines);
  // The extra 14 is the 8 above the list plus the 6 inside the block area. Y stops at 0, so a
  // panel that is too tall keeps its top in view.
  panel = {(w - W) / 2, std::max((h - tot - 14) / 2, 0), W, tot + 14};
  listArea = {panel.X + d, panel.Y + 2 * d + g + H + 8, I, listH};
  blockArea = {panel.X + d, listArea.Y + listH + d + L, I, blockLines * L + 6};
  barArea = {panel.X + d, blockArea.Y + blockArea.H + 2 * d + 2 * L, I, B};
  clampBlocks();
}

// Pads the four cells with spaces to line them up in a proportional font. Widths are in pixels and
// are turned into whole spaces, so a column can end up to one space short of its width.
std::vector<std::string> tapesWindow::alignedRows(kovui::Renderer& r) const {
  const int sp = std::max(r.TextWidth(" ", scale), 1);
  std::vector<std::vector<std::string>> cells;
  std::array<int, 4> width{};
  for (const tapeFile& f : all) {
    cells.push_back(tapeCells(f));
    for (std::size_t c = 0; c < 4; c++) width[c] = std::max(width[c], r.TextWidth(cells.back()[c], scale));
  }
  if (listArea.W > 0) {
    const int L = lineH;
    // Only the name gives way when a row is too wide. The 6 spaces are the three gaps of two
    // between the cells, and the name keeps room for at least 8. Before the first layout
    // listArea.W is 0 and nothing is cut.
    const int avail =
        std::max(listArea.W - (2 * L + 3 * std::max(L / 4, 2) + width[1] + width[2] + width[3] + 6 * sp), 8 * sp);
    if (width[0] > avail) {
      width[0] = avail;
      for (auto& row : cells) row[0] = fitHead(r, row[0], avail, scale);
    }
  }
  std::vector<std::string> out;
  for (const auto& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < 4; c++) {
      // With a 6 pixel space, a cell 20 pixels short gets 3 spaces.
      const int n = std::max((width[c] - r.TextWidth(row[c], scale)) / sp, 0);
      const std::string pad(std::size_t(n), ' ');
      if (c > 0) line += "  ";
      // The size, cell 2, is padded on the left so that it lines up at the right; the others are
      // padded on the right.
      line += c == 2 ? pad + row[c] : row[c] + pad;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string tapesWindow::captionFor(kovui::Renderer* r, const tapeFile& f) const {
  // Without a renderer or an earlier layout there is no width to fit to, so the full caption is
  // used.
  if (!r || scale <= 0 || listArea.W <= 0) return tapeCaption(f);
  const std::string suffix = " " + upper(f.Ext);
  // The type is measured first and only the stem is shortened, so the type stays readable in a
  // narrow cell, which is a third of the list's width.
  const int room = listArea.W / 3 - 2 * std::max(lineH / 4, 2) - r->TextWidth(suffix, scale);
  return fitHead(*r, tapeStem(f.Name), room, scale) + suffix;
}

// Uses scale and listArea from the previous layout, as it has to run before the next one. On the
// first frame scale is 0 and the rows are plain, unaligned text.
void tapesWindow::fillItems(kovui::Renderer* r) {
  list.Items.clear();
  std::vector<std::string> rows;
  if (list.Columns <= 1 && r && scale > 0) rows = alignedRows(*r);
  for (std::size_t i = 0; i < all.size(); i++) {
    const tapeFile& f = all[i];
    std::string text = list.Columns <= 1 ? (rows.empty() ? tapeRow(f) : rows[i]) : captionFor(r, f);
    // The callback keeps an index rather than a pointer, since refresh replaces all; the range
    // check covers a list that has become shorter since.
    list.Items.push_back({std::move(text), [this, i](kovui::Renderer& rr, kovui::Rect box) {
                            if (i < all.size()) drawThumb(rr, box, all[i]);
                          }});
  }
}

void tapesWindow::drawThumb(kovui::Renderer& r, kovui::Rect box, const tapeFile& f) {
  r.FillRect(box, kThumbBack);
  // Unforced, so a tape over the budget shows "..." and is tried again in a later frame.
  const tapeEntry* e = entryFor(false, f);
  std::string_view say;
  if (!e)
    say = "...";
  else if (!e->err.empty())
    say = "?";
  else if (!e->made)
    say = "No screen";
  if (!say.empty()) {
    const std::string t = fitHead(r, say, box.W, scale);
    r.DrawText(t, box.X + (box.W - r.TextWidth(t, scale)) / 2, box.Y + (box.H - r.LineHeight(scale)) / 2, scale,
               kThumbText);
    return;
  }
  tapeEntry& live = entries[entryKey(f)];
  // This stamp is what keeps the entry when evict runs later in the same frame.
  live.used = frame;
  const imaging::Picture& p = *live.pic;
  if (p.width <= 0 || p.height <= 0 || box.W <= 0 || box.H <= 0 || !thumbs) return;
  // The smaller ratio fits the whole picture and keeps its shape: 256 by 192 in a box of 100 by
  // 100 becomes 100 by 75, centred with 12.5 above and below.
  const float k = std::min(float(box.W) / float(p.width), float(box.H) / float(p.height));
  const float dw = float(p.width) * k, dh = float(p.height) * k;
  thumbs->draw(live.tex, float(box.X) + (float(box.W) - dw) / 2, float(box.Y) + (float(box.H) - dh) / 2, dw, dh);
}

// Does nothing up to 48 entries. Above that it drops those whose picture was not drawn in this
// frame, freeing textures along with them; entryFor reads such a tape again when it is next
// needed.
void tapesWindow::evict() {
  if (entries.size() <= kMaxPictures) return;
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->second.used == frame) {
      ++it;
      continue;
    }
    drop(it->second);
    it = entries.erase(it);
  }
}

void tapesWindow::drawBlocks(kovui::Renderer& r, const kovui::Theme& th) {
  const tapeFile* s = selected();
  const std::vector<tapeLine>* rowsP = blocksOf();
  const int n = rowsP ? int(rowsP->size()) : 0;
  std::string title = s ? "Blocks of " + s->Name : "Blocks";
  // blockTop counts from 0 and the title from 1: at 7 of 20 rows with 7 lines it says "8 to 14 of
  // 20".
  if (n > blockLines) title += fmt::format("  ({} to {} of {})", blockTop + 1, std::min(n, blockTop + blockLines), n);
  if (blocksFocus)
    title += "  The arrow and Page keys scroll";
  else if (n > blockLines)
    title += "  Tab scrolls";
  r.DrawText(fitHead(r, title, blockArea.W, scale), blockArea.X, blockArea.Y - lineH, scale, th.Text);
  r.StrokeRect({blockArea.X - 1, blockArea.Y - 1, blockArea.W + 2, blockArea.H + 2},
               blocksFocus ? th.DirText : th.Border, 1);
  // blocksOf gives no rows for several reasons, so the cache is looked up again to tell a tape not
  // yet read from one that failed or is empty.
  if (n == 0) {
    std::string say;
    if (!s) {
      say = "No tape is chosen.";
    } else {
      const auto it = entries.find(entryKey(*s));
      if (it == entries.end())
        say = "Reading the tape...";
      else if (!it->second.err.empty())
        say = "This file cannot be read: " + it->second.err;
      else
        say = "No blocks in it.";
    }
    r.DrawText(fitHead(r, say, blockArea.W - 8, scale), blockArea.X + 4, blockArea.Y + 3, scale, th.DimText);
    return;
  }
  const std::vector<tapeLine>& rows = *rowsP;
  const int screenAt = [&] {
    const auto it = entries.find(entryKey(*s));
    // ScreenAt counts from 1, so 0 matches no row and nothing is highlighted.
    return it == entries.end() ? 0 : it->second.sum.ScreenAt;
  }();
  const int last = std::min(blockTop + blockLines, n);
  const int sp = std::max(r.TextWidth(" ", scale), 1), G = 2 * sp;
  int wn = 0, wk = 0, wm = 0;
  // Widths come from the visible rows only, so the columns can shift while scrolling. The name is
  // measured through printable because that is the text drawn.
  for (int j = blockTop; j < last; j++) {
    wn = std::max(wn, r.TextWidth(std::to_string(j + 1), scale));
    wk = std::max(wk, r.TextWidth(rows[std::size_t(j)].Kind, scale));
    wm = std::max(wm, r.TextWidth(printable(rows[std::size_t(j)].Name), scale));
  }
  const int x = blockArea.X;
  for (int j = blockTop; j < last; j++) {
    const tapeLine& l = rows[std::size_t(j)];
    const int y = blockArea.Y + 3 + (j - blockTop) * lineH;
    const std::string num = std::to_string(j + 1);
    const kovui::Colour c = j + 1 == screenAt ? th.DirText : th.Text;
    r.DrawText(num, x + wn + 4 - r.TextWidth(num, scale), y, scale, th.DimText);
    r.DrawText(l.Kind, x + wn + G + 4, y, scale, c);
    const int nameX = x + wn + 2 * G + wk + 4;
    r.DrawText(printable(l.Name), nameX, y, scale, c);
    const int detailX = nameX + wm + G;
    // The detail comes last and is cut to the space left by the other columns.
    r.DrawText(fitHead(r, l.Detail, blockArea.X + blockArea.W - 4 - detailX, scale), detailX, y, scale, c);
  }
}

void tapesWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  // Repeated after Update because its actions may have changed the layout, the selection or the
  // list since.
  fillItems(&r);
  layout(r, w, h);
  drawFilePanel(r, w, h, th, panel, listArea, "TAPES", head, scale, lineH, blocksFocus ? th.Border : th.DirText);
  const int d = r.LineHeight(1);
  if (all.empty()) {
    const auto lines = wrapToWidth(r, "No tapes yet: put some in " + dir + "/, or choose Load Tape in the Tape menu.",
                                   listArea.W - 8, scale);
    for (std::size_t i = 0; i < lines.size(); i++)
      r.DrawText(lines[i], listArea.X + 4, listArea.Y + 4 + int(i) * lineH, scale, th.DimText);
  }
  list.Unfocused = blocksFocus;
  list.Draw(r, listArea, scale, th);
  evict();
  drawBlocks(r, th);
  const int y = blockArea.Y + blockArea.H + d;
  const tapeFile* s = selected();
  // A note takes the place of both the path and the detail line until the selection changes.
  if (!note.empty()) {
    r.DrawText(fitTail(r, note, listArea.W, scale), listArea.X, y, scale, th.DimText);
  } else if (s) {
    const auto [path, text] = detail(*s);
    r.DrawText(fitTail(r, path, listArea.W, scale), listArea.X, y, scale, th.DimText);
    r.DrawText(fitHead(r, text, listArea.W, scale), listArea.X, y + lineH, scale, th.DimText);
  }
  buttons.Draw(r, barArea, scale, th);
  // Drawn last so that the question lies on top of the window.
  if (ask) ask->draw(r, w, h, th);
}

}  // namespace tarvo
