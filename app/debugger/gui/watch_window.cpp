/*
 * Lays out, draws and takes input for a floating panel of live values from a debug engine. Update
 * and Draw both begin with layout, which rebuilds the rows and rectangles from the engine's
 * groups, so neither works on an old list. The position, the scroll offset and the width of the
 * value column live on between frames, and layout brings them back into range. A press on a type
 * cell opens a menu, and the choice is applied in a later Update to the view found again by name.
 */
#include "app/debugger/gui/watch_window.hpp"

#include <algorithm>
#include <cmath>

#include "kovui/text.hpp"

namespace tarvo {

namespace {

int chars(std::string_view s) { return kovui::RuneCount(s); }

// Walks whole runes, not bytes, so a character of several bytes is never split.
std::string firstChars(std::string_view s, int n) {
  std::string out;
  int i = 0;
  for (char32_t c : kovui::Runes(s)) {
    if (i++ >= n) break;
    out += kovui::EncodeRune(c);
  }
  return out;
}

bool isNumberKind(debug::ViewKind k) {
  return k == debug::ViewKind::U8 || k == debug::ViewKind::U16 || k == debug::ViewKind::U32;
}

}  // namespace

std::string cutText(std::string_view text, int n) {
  if (chars(text) <= n) return std::string(text);
  // With n = 16 a text of 20 characters keeps 14 and gains two dots, so it fills the column
  // exactly.
  if (n > 2) return firstChars(text, n - 2) + "..";
  return firstChars(text, std::max(n, 0));
}

void watchWindow::Hide() {
  shown = false;
  dragging = false;
  hot.clear();
  menu.reset();
}

// The rows hold pointers into the engine's groups and views. These are good only until those lists
// change, so after a change nothing may use rows before the next layout.
void watchWindow::layout(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH) {
  lineH = std::max(1, r.LineHeight(2));
  charW = std::max(1, r.TextWidth("0", 2));
  const int rowH = lineH + 2;
  nameChars = 6;
  typeChars = 7;
  int w = 12;
  if (engine)
    for (const debug::ViewGroup& g : engine->ViewGroups())
      for (const debug::View& v : g.Views) {
        nameChars = std::max(nameChars, chars(v.Name));
        typeChars = std::max(typeChars, chars(v.TypeString()));
        if (!g.Collapsed) {
          w = std::max(w, chars(engine->FormatView(v)));
          // The stop line runs from the value column to the end of the row, valueChars + typeChars
          // + 2 characters. "stops when it " takes 14 of them, hence 12 - typeChars: a stop text
          // of 20 beside a type column of 7 asks for 25.
          if (v.Stop.Armed()) w = std::max(w, chars(v.StopString()) + 12 - typeChars);
        }
      }
  nameChars = std::min(nameChars, 16);
  // The column only grows from frame to frame, so the window keeps its width while values get
  // shorter and longer. To have it measured afresh, set valueChars to 0 first. It ends up between
  // 12 and 36 characters.
  valueChars = std::min(std::max(valueChars, w), 36);
  // The 5 spare characters are 2 for the marker, 1 after the name, 1 after the value and 1 in the
  // type cell; the 12 pixels are the margins of 6 beside the body.
  const int W = std::min(charW * (nameChars + valueChars + typeChars + 5) + 12, screenW);

  rows.clear();
  int ry = 0;
  const int rowW = W - 12;
  if (engine)
    for (const debug::ViewGroup& g : engine->ViewGroups()) {
      rows.push_back({.rect = {0, ry, rowW, rowH}, .group = &g});
      ry += rowH;
      if (g.Collapsed) continue;
      for (const debug::View& v : g.Views) {
        const int tw = (typeChars + 1) * charW;
        rows.push_back({.rect = {0, ry, rowW, rowH}, .group = &g, .view = &v, .typeRect = {rowW - tw, ry, tw, rowH}});
        ry += rowH;
        if (v.Stop.Armed()) {
          rows.push_back({.rect = {0, ry, rowW, rowH}, .group = &g, .view = &v, .cond = true});
          ry += rowH;
        }
      }
    }
  const bool noGroup = !engine || engine->ViewGroups().empty();
  contentH = noGroup ? 2 * lineH + 4 : ry;
  // The body takes at most 55% of the screen less the title, rounded down to whole rows: 600
  // pixels with 16 pixel lines give 330 - 22 = 308, so 17 rows of 18, or 306.
  const int fit = ((screenH * 55 / 100 - lineH - 6) / rowH) * rowH;
  const int bodyH = std::min(contentH, std::max(rowH, fit));
  const int winH = minimised ? lineH + 6 : lineH + bodyH + 12;
  if (!placed) {
    x = screenW - W - 12;
    y = 44;
    placed = true;
  }
  // Keeps the title bar within reach. At the far left the window's right edge stays at 2 * lineH +
  // 45, which leaves both buttons and 40 pixels of title beside them on the screen.
  x = std::min(std::max(x, 2 * lineH - W + 45), screenW - 40);
  y = std::min(std::max(y, 0), std::max(screenH - lineH - 6, 0));
  // Uses bodyH, not body.H, which is 0 while minimised, so minimising does not lose the scroll
  // position.
  scroll = std::min(std::max(scroll, 0), std::max(contentH - bodyH, 0));
  frame = {x, y, W, winH};
  title = {x, y, W, lineH + 6};
  closeBtn = {x + W - lineH - 3, y + 3, lineH, lineH};
  minBtn = {x + W - 2 * lineH - 5, y + 3, lineH, lineH};
  body = {x + 6, y + lineH + 6, W - 12, minimised ? 0 : bodyH};
  for (watchRow& row : rows) {
    row.rect.X += body.X;
    row.rect.Y += body.Y - scroll;
    if (row.view && !row.cond) {
      row.typeRect.X += body.X;
      row.typeRect.Y += body.Y - scroll;
    }
  }
}

bool watchWindow::Update(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH, const kovui::Input& in) {
  if (!shown) return false;
  layout(r, engine, screenW, screenH);
  if (menu) {
    const kovui::Status s = menu->Update(in);
    if (s == kovui::Status::Accepted) {
      // The choice may remove a view that rows still point to, so this branch returns without
      // touching them.
      choose(engine, menu->Result());
      menu.reset();
    } else if (s == kovui::Status::Cancelled) {
      menu.reset();
    }
    return true;
  }
  if (dragging) {
    if (in.LeftDown) {
      // Follows the pointer, then snaps within 12 pixels of a screen edge: with grabX 10 a pointer
      // at 20 gives x = 10, which becomes 0. Positions too far out are left for the next layout to
      // clamp.
      x = in.MouseX - grabX;
      if (x >= -12 && x <= 12)
        x = 0;
      else if (std::abs(x + frame.W - screenW) <= 12)
        x = screenW - frame.W;
      y = in.MouseY - grabY;
      if (y >= -12 && y <= 12)
        y = 0;
      else if (std::abs(y + frame.H - screenH) <= 12)
        y = screenH - frame.H;
    } else {
      dragging = false;
    }
    return true;
  }
  hot.clear();
  if (!frame.Contains(in.MouseX, in.MouseY)) return false;
  const int rowH = lineH + 2;
  if (in.Wheel != 0 && !minimised) {
    scroll -= int(std::trunc(in.Wheel)) * rowH * 2;
    scroll = std::min(std::max(scroll, 0), std::max(contentH - body.H, 0));
  }
  // The buttons lie inside the title bar, so they are tested first; otherwise a press on them
  // would start a drag.
  if (closeBtn.Contains(in.MouseX, in.MouseY)) {
    hot = "close";
    if (in.LeftPressed) Hide();
    return true;
  }
  if (minBtn.Contains(in.MouseX, in.MouseY)) {
    hot = "min";
    if (in.LeftPressed) minimised = !minimised;
    return true;
  }
  if (title.Contains(in.MouseX, in.MouseY)) {
    if (in.LeftPressed) {
      dragging = true;
      grabX = in.MouseX - x;
      grabY = in.MouseY - y;
    }
    return true;
  }
  // Rows scrolled out of view have rectangles above or below the body, so the body is tested
  // before them.
  if (body.Contains(in.MouseX, in.MouseY)) {
    for (const watchRow& row : rows) {
      if (!row.rect.Contains(in.MouseX, in.MouseY)) continue;
      if (row.cond) break;
      if (row.view) {
        if (row.typeRect.Contains(in.MouseX, in.MouseY)) {
          hot = "t:" + row.view->Name;
          if (in.LeftPressed) openMenu(row.typeRect, *row.view);
        }
        break;
      }
      hot = "g:" + row.group->Name;
      if (in.LeftPressed && engine) {
        for (debug::ViewGroup& g : engine->ViewGroups())
          if (&g == row.group) g.Collapsed = !g.Collapsed;
        valueChars = 0;
      }
      break;
    }
  }
  return true;
}

// Builds the menu from the view as it is now. The items, menuActs and menuTicks grow together, one
// entry each per line, because choose uses an item's index to find its action. Ticks and disabled
// states stay as they were at opening.
void watchWindow::openMenu(kovui::Rect anchor, const debug::View& view) {
  using debug::ViewBase;
  using debug::ViewKind;
  menuView = view.Name;
  menuActs.clear();
  menuTicks.clear();
  std::vector<kovui::Item> items;
  const ViewKind k = view.Kind;
  const bool text = view.IsText();
  const auto title = [&](std::string label) {
    items.push_back({.Label = std::move(label), .Title = true});
    menuActs.emplace_back();
    menuTicks.push_back(false);
  };
  const auto separator = [&] {
    items.push_back({.Separator = true});
    menuActs.emplace_back();
    menuTicks.push_back(false);
  };
  const auto item = [&](std::string label, watchAction act, bool ticked, bool disabled) {
    // The tick goes in first so that Checked can take its address. A deque keeps the addresses of
    // its elements when it grows at the end; a vector would not.
    menuTicks.push_back(ticked);
    items.push_back({.Label = std::move(label), .Disabled = disabled, .Checked = &menuTicks.back()});
    menuActs.push_back(std::move(act));
  };
  const auto kind = [](ViewKind to) { return [to](debug::Engine&, debug::View& v) { v.Kind = to; }; };
  const auto base = [](ViewBase to) { return [to](debug::Engine&, debug::View& v) { v.Base = to; }; };
  title("Number");
  item("8 bits", kind(ViewKind::U8), k == ViewKind::U8, false);
  item("16 bits", kind(ViewKind::U16), k == ViewKind::U16, false);
  item("32 bits", kind(ViewKind::U32), k == ViewKind::U32, false);
  separator();
  // A text view keeps its base, which counts again once it becomes a number, but no base is ticked
  // meanwhile.
  const bool number = isNumberKind(k);
  item("Decimal", base(ViewBase::Dec), number && view.Base == ViewBase::Dec, text);
  item("Hexadecimal", base(ViewBase::Hex), number && view.Base == ViewBase::Hex, text);
  item("Binary", base(ViewBase::Bin), number && view.Base == ViewBase::Bin, text);
  item("BCD", base(ViewBase::Bcd), number && view.Base == ViewBase::Bcd, text);
  title("Text");
  item("ASCIIZ (ends at a zero)", kind(ViewKind::Asciiz), k == ViewKind::Asciiz, false);
  item("Pascal (length first)", kind(ViewKind::Pascal), k == ViewKind::Pascal, false);
  item(
      "Fixed (array of char)",
      [](debug::Engine&, debug::View& v) {
        v.Kind = ViewKind::Char;
        if (v.Len < 1) v.Len = 8;
      },
      k == ViewKind::Char, false);
  item(
      "One character more", [](debug::Engine&, debug::View& v) { v.Len = std::min(v.Len + 1, 64); }, false,
      k != ViewKind::Char || view.Len > 63);
  item(
      "One character fewer", [](debug::Engine&, debug::View& v) { v.Len = std::max(v.Len - 1, 1); }, false,
      k != ViewKind::Char || view.Len < 2);
  title(view.Stop.Armed() ? "Stops when it " + view.StopString() : "Stop");
  item(
      "Stop when it changes",
      [](debug::Engine& e, debug::View& v) { e.SetStop(v.Name, debug::StopOp::Changes, 0, ""); },
      view.Stop.Cond.Op == debug::StopOp::Changes, false);
  item(
      "No stop", [](debug::Engine& e, debug::View& v) { e.SetStop(v.Name, debug::StopOp::None, 0, ""); }, false,
      !view.Stop.Armed());
  separator();
  // Remove has a tick box like every item with an action, and no operation
  // here: choose removes the view by name.
  menuTicks.push_back(false);
  items.push_back({.Label = "Remove", .Checked = &menuTicks.back()});
  menuActs.emplace_back();
  menu = kovui::NewMenu({.Items = std::move(items), .Anchor = anchor, .Scale = 2});
}

// Looks the view up by name, so nothing happens if it went while the menu was open. The index must
// be that of a line that can be chosen: titles and separators have empty actions like "Remove",
// and an empty action removes the view.
void watchWindow::choose(debug::Engine* engine, int index) {
  if (!engine || index < 0 || index >= int(menuActs.size())) return;
  auto place = engine->FindView(menuView);
  if (!place) return;
  if (menuActs[index])
    menuActs[index](*engine, *place->View);
  else
    engine->RemoveView(menuView);
  valueChars = 0;
}

// The first value seen for a name counts as no change. After that each different value restarts
// the time: a change at 40 ms is lit at 939 and off at 940.
bool watchWindow::noteValue(const std::string& name, const std::string& value, WatchClock::time_point at) {
  if (!seen) seen.emplace();
  auto it = seen->find(name);
  if (it == seen->end()) it = seen->emplace(name, watchSeen{.value = value}).first;
  watchSeen& s = it->second;
  if (s.value != value) s.changed = at;
  s.value = value;
  return s.changed != WatchClock::time_point{} && at - s.changed < kWatchLit;
}

void watchWindow::Draw(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH, const kovui::Theme& theme) {
  if (!shown) return;
  layout(r, engine, screenW, screenH);
  r.FillRect({frame.X + 3, frame.Y + 3, frame.W, frame.H}, {0, 0, 0, 70});
  r.FillRect(frame, theme.Panel);
  r.FillRect(title, theme.Button);
  r.StrokeRect(frame, theme.Border, 1);
  r.DrawText("Watches", title.X + 6, title.Y + (title.H - lineH) / 2, 2, theme.DirText);
  const int t = std::max(1, lineH / 8);
  for (const auto& [name, b] : {std::pair{"min", minBtn}, std::pair{"close", closeBtn}}) {
    if (hot == name) r.FillRect(b, theme.ButtonHot);
    const kovui::Rect in{b.X + 2 * t, b.Y + 2 * t, b.W - 4 * t, b.H - 4 * t};
    if (std::string_view(name) == "close") {
      r.DrawLine(in.X, in.Y, in.X + in.W, in.Y + in.H, t, theme.ButtonText);
      r.DrawLine(in.X, in.Y + in.H, in.X + in.W, in.Y, t, theme.ButtonText);
    } else if (minimised) {
      r.StrokeRect(in, theme.ButtonText, t);
    } else {
      r.FillRect({in.X, in.Y + in.H - t, in.W, t}, theme.ButtonText);
    }
  }
  if (minimised) return;
  r.Clip(body);
  if (rows.empty()) {
    r.DrawText("No variables yet. In the", body.X, body.Y + 1, 2, theme.DimText);
    r.DrawText("debugger: view ADDR [TYPE]", body.X, body.Y + lineH + 3, 2, theme.DimText);
  }
  const WatchClock::time_point at = now();
  for (const watchRow& row : rows) {
    const kovui::Rect& rc = row.rect;
    // Rows partly in view are left to the clip. A value out of view is not noted either, so a
    // change there lights up when the row comes back.
    if (rc.Y + rc.H <= body.Y || rc.Y >= body.Y + body.H) continue;
    const int ty = rc.Y + (rc.H - lineH) / 2;
    if (!row.view) {
      if (hot == "g:" + row.group->Name) r.FillRect(rc, theme.ButtonHot);
      const int y0 = rc.Y + (rc.H - 7 * t) / 2;
      for (int j = 0; j < 4; j++) {
        if (row.group->Collapsed)
          r.FillRect({rc.X + t + j * t, y0 + j * t, t, (7 - 2 * j) * t}, theme.DirText);
        else
          r.FillRect({rc.X + t + j * t, y0 + t + j * t, (7 - 2 * j) * t, t}, theme.DirText);
      }
      std::string label = row.group->Name;
      if (row.group->Collapsed) label += " (" + std::to_string(row.group->Views.size()) + ")";
      r.DrawText(label, rc.X + 2 * charW, ty, 2, theme.DirText);
      continue;
    }
    const debug::View& v = *row.view;
    if (row.cond) {
      const int col = nameChars + 3;
      const int fits = (rc.W - col * charW) / charW;
      if (v.Hit)
        r.DrawText(cutText("stopped: it " + v.StopString(), fits), rc.X + col * charW, ty, 2, kWatchStopColour);
      else
        r.DrawText(cutText("stops when it " + v.StopString(), fits), rc.X + col * charW, ty, 2, theme.DimText);
      continue;
    }
    if (v.Hit) r.FillRect(rc, theme.SelFill);
    if (v.Stop.Armed()) r.FillRect({rc.X + t, rc.Y + (rc.H - 5 * t) / 2, 5 * t, 5 * t}, kWatchStopColour);
    r.DrawText(cutText(v.Name, nameChars), rc.X + 2 * charW, ty, 2, theme.DimText);
    const std::string value = engine ? engine->FormatView(v) : std::string();
    // Compares the whole value, not the cut text, so a change beyond the column's end lights it
    // too.
    const bool lit = noteValue(v.Name, value, at);
    r.DrawText(cutText(value, valueChars), rc.X + (2 + nameChars + 1) * charW, ty, 2, lit ? theme.DirText : theme.Text);
    const bool typeHot = hot == "t:" + v.Name || (menu && menuView == v.Name);
    if (typeHot) r.FillRect(row.typeRect, theme.ButtonHot);
    r.DrawText(v.TypeString(), row.typeRect.X + charW / 2, ty, 2, typeHot ? theme.ButtonText : theme.DimText);
  }
  // The clip ends first, or the menu would be cut off at the body.
  r.ClipEnd();
  if (menu) menu->Draw(r, screenW, screenH, theme);
}

}  // namespace tarvo
