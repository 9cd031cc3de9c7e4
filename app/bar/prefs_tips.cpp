// The Preferences window's tips: what lies under the mouse, how long it has
// rested there, the wrapped text and the box that holds it.
#include <algorithm>
#include <string>

#include "app/bar/prefs_window.hpp"

namespace tarvo {

// off is asked on each call, so a note changes as soon as its reason does; an empty result means
// the row gets no tip.
std::string rowNote(const prefRow& row) {
  if (row.off) {
    if (std::string why = row.off(); !why.empty()) return why;
  }
  return row.hint;
}

std::string groupNote(const std::vector<prefRow>& rows) {
  std::string out;
  for (const prefRow& row : rows) {
    const std::string note = rowNote(row);
    if (note.empty()) continue;
    // The separator goes in before a note, not after it, so rows without a note leave no stray
    // blank lines.
    if (!out.empty()) out += "\n\n";
    out += row.label + ": " + note;
  }
  return out;
}

std::vector<std::string> wrapPx(std::string_view text, int width, const kovui::TextWidthFn& measure) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // One pass per paragraph. Empty text, or text ending in a newline, still gets a pass over an
  // empty paragraph, so the result has at least one line.
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view para = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    std::string line;
    std::size_t i = 0;
    while (i < para.size()) {
      while (i < para.size() && std::isspace(static_cast<unsigned char>(para[i]))) ++i;
      std::size_t j = i;
      while (j < para.size() && !std::isspace(static_cast<unsigned char>(para[j]))) ++j;
      // Only trailing whitespace was left; going on would add a space and an empty word to the
      // line.
      if (j == i) break;
      const std::string_view word = para.substr(i, j - i);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      // A line must hold a word before it can be pushed, so an overlong first word leaves no empty
      // line above it. At width 7 with one unit per character, "one two" fits exactly and "three"
      // starts a new line.
      if (!line.empty() && measure(candidate) > width) {
        lines.push_back(std::move(line));
        line = std::string(word);
      } else {
        line = std::move(candidate);
      }
      i = j;
    }
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reads the rectangles of the last layout, so layout must run first, as it does in Update. An
// empty key means nothing with a note is there.
prefsTarget prefsWindow::tipTarget(int x, int y, const kovui::TextWidthFn& measure) {
  const int n = int(tabNames.size());
  if (n == 0) return {};
  // The rows of a scrolled body are hidden outside its view.
  if (body.Scrolls() && !body.View.Contains(x, y)) return {};
  const std::string& shown = tabNames[std::size_t(std::clamp(tabs.Selected, 0, n - 1))];
  const int L = lineH, R = L + L / 2;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (sections[s].tab != shown) continue;
    if (heads[s].Contains(x, y)) {
      std::string note = groupNote(sections[s].rows);
      if (note.empty()) return {};
      return {"g" + std::to_string(s), std::move(note), heads[s]};
    }
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      std::string note = rowNote(sections[s].rows[i]);
      if (note.empty()) continue;
      const kovui::Rect a = areas[s][i], l = labels[s][i];
      std::vector<kovui::Rect> zones;
      if (auto& g = radios[s][i]) {
        zones.push_back(l);
        for (const kovui::Rect& o : g->Layout(a, L, measure).rects) zones.push_back(o);
      } else if (auto& c = checks[s][i]) {
        // A check box answers on its mark and label only, not on the empty rest of its row.
        const int w = measure(c->Label) + kovui::MarkSize(L) + kovui::LabelGap(L);
        zones.push_back({a.X, a.Y, std::min(w, a.W), R});
      } else if (auto& st = steppers[s][i]) {
        zones.push_back(l);
        // The outermost buttons bound the zone, so the number between them answers too.
        const bool big = st->Big > 0;
        const auto first = st->ButtonRect(big ? "<<" : "<", a, L, measure);
        const auto last = st->ButtonRect(big ? ">>" : ">", a, L, measure);
        if (first.found && last.found) {
          zones.push_back({first.rect.X, first.rect.Y, last.rect.X + last.rect.W - first.rect.X, first.rect.H});
        }
      }
      for (kovui::Rect z : zones) {
        if (!z.Contains(x, y)) continue;
        // Stretches the anchor left over the label: a label at x 20 and a zone at x 100, 60 wide,
        // give x 20 and width 140.
        if (l.W > 0 && l.X < z.X) {
          z.W += z.X - l.X;
          z.X = l.X;
        }
        return {"r" + std::to_string(s) + "." + std::to_string(i), std::move(note), z};
      }
    }
  }
  return {};
}

void prefsWindow::hover(const kovui::TextWidthFn& measure, const kovui::Input& in) {
  handWanted = false;
  for (const kovui::Rect& t : tabs.Layout(tabArea, lineH)) {
    if (t.Contains(in.MouseX, in.MouseY)) handWanted = true;
  }
  prefsTarget t = tipTarget(in.MouseX, in.MouseY, measure);
  // A new key replaces the whole tip, which zeroes dwell and clears hidden; on the same key both
  // carry on.
  if (t.key != tip.key) tip = prefsTip{.key = t.key};
  tip.text = std::move(t.text);
  tip.anchor = t.anchor;
  tip.x = in.MouseX;
  if (!tip.key.empty()) {
    if (in.LeftPressed) tip.hidden = true;
    tip.dwell += in.Dt;
  }
}

prefsTipBox prefsWindow::tipBox(kovui::Renderer& r, int w, int h) {
  const int L = lineH;
  const int m = std::max(4, L / 2);
  const int wrap = std::max(10 * L, panel.W * 3 / 5) - 2 * m;
  const kovui::TextWidthFn measure = kovui::WidthAt(r, scale);
  prefsTipBox b;
  b.margin = m;
  b.lines = wrapPx(tip.text, wrap, measure);
  int widest = 0;
  for (const std::string& l : b.lines) widest = std::max(widest, measure(l));
  b.box.W = widest + 2 * m;
  b.box.H = int(b.lines.size()) * L + 2 * m;
  // The left limit is applied last, so on a screen narrower than the box it wins.
  b.box.X = std::max(4, std::min(tip.x, w - b.box.W - 4));
  const int below = tip.anchor.Y + tip.anchor.H;
  int y = below + 4;
  // With h 720, an anchor at 700 of height 12 and a box 32 high, 748 passes 716, so the box goes
  // above, at 664.
  if (below + b.box.H + 4 > h - 4) y = tip.anchor.Y - b.box.H - 4;
  b.box.Y = std::max(0, std::min(y, h - b.box.H));
  return b;
}

void prefsWindow::drawTip(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (tip.key.empty() || tip.text.empty() || tip.hidden || tip.dwell < kTipDelay) return;
  const prefsTipBox b = tipBox(r, w, h);
  r.FillRect(b.box, th.Text);
  r.StrokeRect(b.box, th.Border, std::max(1, th.BorderThickness));
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    r.DrawText(b.lines[i], b.box.X + b.margin, b.box.Y + b.margin + int(i) * lineH, scale, th.Panel);
  }
}

}  // namespace tarvo
