// The Preferences window: building, sync, layout, input and drawing.
#include "app/bar/prefs_window.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/ui/text_fit.hpp"
#include "kovui/fit.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace {

// 47 bytes of tail and three dots make 50, so a cut path is never longer than the longest one
// shown whole.
constexpr std::size_t kPathShown = 50, kPathTail = 47;
constexpr std::string_view kFooterNote = "Border and the FPS counter are in the View menu, for the session.";

bool isStepper(const prefRow& row) { return row.step.has_value(); }
// A row with both a step and options counts as a stepper, as in newPrefsWindow. The two must
// agree: these tests size the label column, that function picks the widget.
bool isRadio(const prefRow& row) { return !row.step && !row.options.empty(); }

}  // namespace

std::string prefsFooter(std::string_view where) {
  if (where.empty()) return "Not saved: there is no settings file for this run.";
  std::string shown(where);
  if (where.size() > kPathShown) {
    // For a path of 78 bytes this starts at 31. If bytes 30 and 31 form one letter, the loop moves
    // on to 32 and 46 bytes are kept.
    std::size_t from = where.size() - kPathTail;
    // Never start inside a character of several bytes.
    while (from < where.size() && (static_cast<unsigned char>(where[from]) & 0xC0) == 0x80) ++from;
    shown = "..." + std::string(where.substr(from));
  }
  return "Saved in " + shown + " as you change them.";
}

prefsWindow newPrefsWindow(std::vector<prefSection> sections, std::string where, std::function<void()> save) {
  prefsWindow w;
  w.sections = std::move(sections);
  w.where = std::move(where);
  w.save = std::move(save);
  // Tabs stand in the order in which sections first name them, so the sections of one tab need not
  // be adjacent.
  for (const prefSection& s : w.sections) {
    if (std::ranges::find(w.tabNames, s.tab) == w.tabNames.end()) w.tabNames.push_back(s.tab);
  }
  w.tabs.Labels = w.tabNames;
  w.buttons.Buttons = {{.ID = "close", .Label = "Close"}};
  for (const prefSection& s : w.sections) {
    // Each grid gets one slot per row, empty until filled below. Later code indexes all three with
    // the same (s, i) as sections, so rows cannot be added or removed afterwards without
    // rebuilding the grids.
    auto& radios = w.radios.emplace_back(s.rows.size());
    auto& checks = w.checks.emplace_back(s.rows.size());
    auto& steppers = w.steppers.emplace_back(s.rows.size());
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      const prefRow& row = s.rows[i];
      if (row.step) {
        kovui::Stepper st;
        st.Min = row.step->min, st.Max = row.step->max, st.Value = st.Min, st.Big = row.step->big;
        if (!row.step->unit.empty()) {
          // The unit is captured by value, so the formatter does not depend on where the row lives
          // once the window is moved. With "M", 20 reads "20 M".
          st.Format = [unit = row.step->unit](int v) { return fmt::format("{} {}", v, unit); };
        }
        steppers[i] = std::move(st);
      } else if (!row.options.empty()) {
        radios[i] = kovui::RadioGroup{.Options = row.options, .Horizontal = true};
      } else {
        checks[i] = kovui::Checkbox{.Label = row.label};
      }
    }
  }
  return w;
}

bool prefsWindow::disabled(std::size_t s, std::size_t i) const {
  const prefRow& row = sections[s].rows[i];
  // The reason is asked afresh each time, and sync asks for every row in every layout, so off
  // should be cheap.
  return row.off && !row.off().empty();
}

void prefsWindow::sync() {
  for (std::size_t s = 0; s < sections.size(); ++s) {
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      const prefRow& row = sections[s].rows[i];
      const bool off = disabled(s, i);
      // Without a getter a row reads as 0: the first option, an unchecked box, or the number
      // nearest 0 in a stepper's range.
      const int v = row.get ? row.get() : 0;
      if (auto& g = radios[s][i]) {
        g->Selected = v;
        g->Disabled = off;
      } else if (auto& c = checks[s][i]) {
        c->Checked = v != 0;
        c->Disabled = off;
      } else if (auto& st = steppers[s][i]) {
        // std::clamp needs an upper bound not below the lower one, hence the inner max. A value of
        // 500 in a range of 1 to 100 shows as 100; set is not called, so the value itself stays
        // 500.
        st->Value = std::clamp(v, st->Min, std::max(st->Min, st->Max));
        st->Disabled = off;
      }
    }
  }
}

void prefsWindow::layout(kovui::Renderer& r, int w, int h) {
  sync();
  // The body's scale for the width, smaller still when the window is too
  // low for the panel (fit.hpp); a panel still too tall is cut to the
  // window.
  const int s = kovui::FitScale(kovui::TextBodyScale(r, w), w, h, [&](int sc) {
    layoutAt(r, w, h, sc);
    return kovui::Size{panel.W, panel.H};
  });
  // The trials above overwrite every rectangle and may end on another scale, so the chosen one is
  // laid out once more.
  layoutAt(r, w, h, s);
  body.Step = lineH;
  const int over = panel.H - h;
  if (over <= 0) {
    body.Set({}, 0);
    return;
  }
  // The rows and the footer under them scroll together between the tab
  // strip and the Close button, which stay in the window.
  const int P = r.LineHeight(1);
  const kovui::Rect was = panel;
  panel = kovui::FitPanel(w, h, panel.W, panel.H);
  const int dy = panel.Y - was.Y;
  // The button bar moves with the panel and then up by the part that did not fit: a bar at 460
  // with 100 over and dy 0 lands at 360.
  const int barY = barArea.Y + dy - over;
  // The scrolled content runs from the top of the rows to the end of the footer: a contentBottom
  // of 500, two lines of 16 and a bodyTop of 100 make 432. The view's height stops at 0 in a very
  // low window.
  body.Set({panel.X + P, panel.Y + bodyTop, panel.W - 2 * P, std::max(0, barY - P - (panel.Y + bodyTop))},
           contentBottom + int(footer.size()) * lineH - bodyTop);
  // Headings, rows and footer share this one shift, so they scroll as a block, while the tab strip
  // takes dy alone.
  const int rows = dy - body.Offset;
  tabArea.Y += dy;
  barArea.Y = barY;
  footerY += rows;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    heads[i].Y += rows;
    for (kovui::Rect& a : areas[i]) a.Y += rows;
    for (kovui::Rect& l : labels[i]) l.Y += rows;
  }
}

void prefsWindow::layoutAt(kovui::Renderer& r, int w, int h, int s) {
  scale = s;
  const int L = std::max(1, r.LineHeight(scale));
  lineH = L;
  // Padding and title room come from the fixed scales 1 and 2, so they keep their size while the
  // body scale changes. Draw relies on the same P.
  const int P = r.LineHeight(1), T = r.LineHeight(2);
  const int R = L + L / 2;
  const kovui::TextWidthFn width = kovui::WidthAt(r, scale);

  const int panelW = std::min(w - 2 * P, kovui::TextPanelWidth(r, scale));
  const int Wi = panelW - 2 * P;

  // Per tab: the label column, then every section's and row's y.
  std::vector<int> labelCol(tabNames.size(), 0);
  // Every section's tab must be in tabNames, or this index is one past the end of the vectors it
  // is used on.
  const auto tabOf = [&](const prefSection& s) {
    return std::size_t(std::ranges::find(tabNames, s.tab) - tabNames.begin());
  };
  for (const prefSection& s : sections) {
    int& col = labelCol[tabOf(s)];
    for (const prefRow& row : s.rows) {
      // Check boxes do not widen the column, because their label is part of the widget.
      if (isRadio(row) || isStepper(row)) col = std::max(col, width(row.label));
    }
  }
  for (int& col : labelCol) col += 2 * L;

  const int start = P + T + 8 + R + P;
  // Each tab has its own running y from the same start, so the tabs lie on top of one another and
  // only the selected one is drawn.
  std::vector<int> y(tabNames.size(), start);
  std::vector<int> headY(sections.size());
  std::vector<std::vector<std::pair<int, int>>> rowsAt(sections.size());  // y and height
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::size_t t = tabOf(sections[s]);
    int& at = y[t];
    headY[s] = at;
    at += L + L / 3 + 2;
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      int rh = R;
      if (auto& g = radios[s][i]) {
        // Only the height is wanted, so the position is 0, 0. The width must equal that of the
        // row's area below, or the reserved height would not fit the options.
        rh = std::max(R, g->Layout({0, 0, Wi - labelCol[t], 0}, L, width).height);
      }
      rowsAt[s].emplace_back(at, rh);
      at += rh + 6;
    }
    at += P / 2;
  }
  contentBottom = start;
  // Tabs ending at 300 and 220 give 300, so switching tabs does not resize the panel.
  for (int v : y) contentBottom = std::max(contentBottom, v);
  bodyTop = start;

  // The two footer lines, each wrapped to the inner width; a word wider
  // than that (a long path) keeps its end.
  footer.clear();
  for (const std::string& text : {prefsFooter(where), std::string(kFooterNote)}) {
    for (std::string& line : wrapPx(text, Wi, width))
      footer.push_back(width(line) > Wi ? fitTail(r, line, Wi, scale) : std::move(line));
  }
  const int footH = int(footer.size()) * L;

  const int Hb = buttons.Layout({0, 0, Wi, 0}, L, width).height;
  const int panelH = contentBottom + P + footH + Hb + P;
  const int px = (w - panelW) / 2;
  const int py = std::max(0, (h - panelH) / 2);
  panel = {px, py, panelW, panelH};
  tabArea = {px + P, py + P + T + 8, Wi, R};
  heads.assign(sections.size(), {});
  areas.assign(sections.size(), {});
  labels.assign(sections.size(), {});
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const int col = labelCol[tabOf(sections[s])];
    heads[s] = {px + P, py + headY[s], Wi, L + L / 3};
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      const auto [ry, rh] = rowsAt[s][i];
      if (checks[s][i]) {
        areas[s].push_back({px + P, py + ry, Wi, rh});
        // Check boxes get an empty label rectangle, so index i means the same row in both lists;
        // tipTarget tests for its zero width.
        labels[s].push_back({});
      } else {
        labels[s].push_back({px + P, py + ry, col, rh});
        areas[s].push_back({px + P + col, py + ry, Wi - col, rh});
      }
    }
  }
  barArea = {px + P, py + contentBottom + P + footH, Wi, Hb};
  footerY = py + contentBottom;
}

bool prefsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  // Gives the widgets the current values and this frame's rectangles before any input reaches
  // them.
  layout(r, w, h);
  const kovui::TextWidthFn width = kovui::WidthAt(r, scale);
  // Must come before the early returns, so that the tip counts time and sees clicks in frames that
  // end early.
  hover(width, in);

  const int n = int(tabNames.size());
  const int before = tabs.Selected;
  for (kovui::Key k : in.Keys) {
    // Keys before the closing one have already moved the tab; later ones are dropped and no
    // control sees the pointer.
    if (k == kovui::Key::Enter || k == kovui::Key::Escape) return true;
    if (n == 0) continue;
    // Adding n keeps the left operand from going negative: with three tabs, 0 goes to (0 + 3 - 1)
    // % 3 = 2.
    if (k == kovui::Key::Left) tabs.Selected = (tabs.Selected + n - 1) % n;
    if (k == kovui::Key::Right || k == kovui::Key::Tab) tabs.Selected = (tabs.Selected + 1) % n;
  }
  if (tabs.Selected != before) body.Offset = 0;

  if (tabs.Update(tabArea, lineH, in).changed) {
    body.Offset = 0;
    // Ends the frame, so the press on a tab is not also offered to the rows of the new tab.
    return false;
  }
  // A body too tall for the window scrolls; its rows take the pointer only
  // where they show.
  if (body.Update(in, true)) return false;
  const kovui::Input rowsIn = body.Masked(in);

  const std::string shown = n > 0 ? tabNames[std::size_t(std::clamp(tabs.Selected, 0, n - 1))] : "";
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (sections[s].tab != shown) continue;
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      const prefRow& row = sections[s].rows[i];
      const kovui::Rect a = areas[s][i];
      std::optional<int> changed;
      if (auto& g = radios[s][i]) {
        if (auto c = g->Update(a, lineH, width, rowsIn); c.changed) changed = c.value;
      } else if (auto& cb = checks[s][i]) {
        if (auto c = cb->Update(a, lineH, width, rowsIn); c.changed) changed = c.value ? 1 : 0;
      } else if (auto& st = steppers[s][i]) {
        if (auto c = st->Update(a, lineH, width, rowsIn); c.changed) changed = c.value;
      }
      // The setter runs before save, so the callback meets the new value. The frame ends here
      // because a setter may affect other rows, whose widgets learn of it only at the next sync.
      if (changed) {
        if (row.set) row.set(*changed);
        if (save) save();
        return false;
      }
    }
  }

  // The button takes the unmasked input, since it lies outside the scrolled view.
  const auto pressed = buttons.Update(barArea, lineH, width, in);
  return pressed.pressed && pressed.id == "close";
}

void prefsWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  layout(r, w, h);
  const int P = r.LineHeight(1);
  kovui::Colour back = th.Backdrop;
  back.A = u8(float(back.A) * 0.8f);
  r.FillRect({0, 0, w, h}, back);
  r.FillRect(panel, th.Panel);
  r.StrokeRect(panel, th.Border, th.BorderThickness);
  r.DrawText("PREFERENCES", panel.X + P, panel.Y + P, 2, th.Text);
  tabs.Draw(r, tabArea, scale, th);

  const int n = int(tabNames.size());
  const std::string shown = n > 0 ? tabNames[std::size_t(std::clamp(tabs.Selected, 0, n - 1))] : "";
  std::optional<kovui::BodyRenderer> clipped;
  if (body.Scrolls()) clipped.emplace(r, body.View);
  // Both cases draw through one reference, so the code below need not know whether it is clipped.
  kovui::Renderer& rows = clipped ? static_cast<kovui::Renderer&>(*clipped) : r;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (sections[s].tab != shown) continue;
    kovui::DrawSection(rows, heads[s], scale, sections[s].title, th);
    for (std::size_t i = 0; i < sections[s].rows.size(); ++i) {
      const kovui::Rect a = areas[s][i];
      if (auto& cb = checks[s][i]) {
        cb->Draw(rows, a, scale, th);
        continue;
      }
      const kovui::Rect l = labels[s][i];
      rows.DrawText(sections[s].rows[i].label, l.X, l.Y + (l.H - lineH) / 2, scale,
                    disabled(s, i) ? th.Disabled : th.Text);
      if (auto& g = radios[s][i]) g->Draw(rows, a, scale, th);
      if (auto& st = steppers[s][i]) st->Draw(rows, a, scale, th);
    }
  }
  for (std::size_t i = 0; i < footer.size(); ++i)
    rows.DrawText(footer[i], panel.X + P, footerY + int(i) * lineH, scale, th.DimText);
  // Clipping ends here; the scroll body, the button and the tip go straight to r. The tip comes
  // last, to lie over everything else.
  clipped.reset();
  body.Draw(r, th);

  buttons.Draw(r, barArea, scale, th);
  drawTip(r, w, h, th);
}

}  // namespace tarvo
