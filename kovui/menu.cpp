// Drop-down menus: layout, drawing, keys and mouse, submenus.
#include "kovui/menu.hpp"

#include <algorithm>

namespace kovui {

std::unique_ptr<Menu> NewMenu(MenuConfig cfg) {
  auto m = std::make_unique<Menu>();
  m->scale = cfg.Scale > 0 ? cfg.Scale : 2;
  m->cfg = std::move(cfg);
  return m;
}

void drawBorder(Renderer& r, Rect rect, int thickness, bool skipTop, Colour c) {
  if (thickness <= 0) return;
  const int t = thickness;
  if (!skipTop) r.FillRect({rect.X, rect.Y, rect.W, t}, c);
  r.FillRect({rect.X, rect.Y + rect.H - t, rect.W, t}, c);
  // The side bands run the full height, so with skipTop the two top corners are still painted.
  r.FillRect({rect.X, rect.Y, t, rect.H}, c);
  r.FillRect({rect.X + rect.W - t, rect.Y, t, rect.H}, c);
}

void drawCheckIndicator(Renderer& r, Rect row, int lh, int padX, int checkGutter, bool checked, bool boxed, Colour text,
                        const Theme& th) {
  // Three fifths of the line height, rounded to the nearest pixel: lh 16 gives 50 / 5 = 10, while
  // lh 5 gives 3 and is raised to 4.
  const int size = std::max(4, (3 * lh + 2) / 5);
  const int x = row.X + padX + (checkGutter - size) / 2;
  const int y = row.Y + (row.H - size) / 2;
  if (boxed) {
    if (!checked) {
      r.StrokeRect({x, y, size, size}, th.CheckboxEmptyColour, 1);
      return;
    }
    const Colour c = th.UseCheckboxColour ? th.CheckboxColour : text;
    r.StrokeRect({x, y, size, size}, c, 1);
    for (int i = 0; i < size; ++i) {
      r.FillRect({x + i, y + i, 1, 1}, c);
      r.FillRect({x + size - 1 - i, y + i, 1, 1}, c);
    }
    return;
  }
  if (!checked) return;
  const Colour c = th.UseCheckmarkColour ? th.CheckmarkColour : text;
  // The tick's corner lies low and left of the middle. Multiplying before dividing keeps the
  // integer percentages useful: size 10 draws from (x, y + 5) to (x + 3, y + 8) to (x + 10, y +
  // 1).
  const int mx = x + 35 * size / 100, my = y + 85 * size / 100;
  r.DrawLine(x, y + size / 2, mx, my, 2, c);
  r.DrawLine(mx, my, x + size, y + 15 * size / 100, 2, c);
}

// Accepts any index, including the -1 of hover and selected, so callers use it as the bounds check
// before they index cfg.Items.
bool Menu::itemEnabled(int i) const {
  if (i < 0 || i >= int(cfg.Items.size())) return false;
  const Item& it = cfg.Items[std::size_t(i)];
  return !it.Disabled && !it.Separator && !it.Title;
}

// Measures every row at one scale and repeats at the next smaller one until the menu fits, then
// places bounds and itemRects. Update tests the mouse against these rectangles, and openSubmenu
// anchors to them.
void Menu::layout(Renderer& r, int screenWidth, int screenHeight, const Theme& th) {
  const Rect& a = cfg.Anchor;
  const int top = a.Y + a.H;
  int width = 80, height = 0;
  std::vector<int>& heights = heights_;
  // A menu too tall for the window below its anchor, or too wide for the
  // window, is drawn with smaller text, down to scale 1; one still too tall
  // moves up into the window.
  for (shown = scale;; --shown) {
    const int lh = r.LineHeight(shown);
    // titleScale reads shown, which the loop has just set, so titles shrink with the rest until
    // both reach scale 1.
    const int ts = titleScale();
    const int padY = lh * th.ItemPadYPercent / 100;
    padX = lh * th.ItemPadXPercent / 100;
    lh_ = lh, padY_ = padY;

    bool iconAndCheck = false, anyIcon = false, anyCheck = false;
    hasSubItems = false;
    for (const Item& it : cfg.Items) {
      const bool icon = it.Icon && !it.Separator && !it.Title;
      anyIcon = anyIcon || icon;
      anyCheck = anyCheck || it.Checked != nullptr;
      iconAndCheck = iconAndCheck || (icon && it.Checked != nullptr);
      hasSubItems = hasSubItems || !it.SubItems.empty();
    }
    // An entry with both a check and an icon needs two cells side by side, each one line wide.
    // Otherwise checks and icons share one gutter of a line and a half: with lh 16 it is 24 wide
    // and the icon starts 4 in.
    if (iconAndCheck) {
      checkGutter = iconGutter = iconCellX = lh;
    } else if (anyIcon || anyCheck) {
      checkGutter = lh + lh / 2, iconGutter = 0, iconCellX = lh / 4;
    } else {
      checkGutter = iconGutter = iconCellX = 0;
    }
    const int arrowGutter = hasSubItems ? lh : 0;

    // Each pass starts afresh, or the sizes from the larger scale would be kept.
    width = 80, height = th.DropdownBottomPadding;
    heights.clear();
    for (const Item& it : cfg.Items) {
      if (it.Separator) {
        heights.push_back(std::max(padY, 3));
      } else if (it.Title) {
        heights.push_back(padY + r.LineHeight(ts));
        width = std::max(width, r.TextWidth(it.Label, ts) + 2 * padX);
      } else {
        heights.push_back(lh + 2 * padY);
        width = std::max(width, r.TextWidth(it.Label, shown) + 2 * padX + checkGutter + iconGutter + arrowGutter);
      }
      height += heights.back();
    }
    const bool fitsHigh = screenHeight <= 0 || top + height <= screenHeight;
    const bool fitsWide = screenWidth <= 0 || width <= screenWidth;
    if (shown <= 1 || (fitsHigh && fitsWide)) break;
  }

  int x = a.X;
  // Past the right edge, a submenu first tries to end at its parent's left side. Otherwise the
  // menu lines up with the anchor's right edge: width 100 at anchor x 280, W 30 in a 320 window
  // lands at 210. If that is negative it goes against the window's right edge, but never left of
  // 0.
  if (x + width > screenWidth) {
    if (flipOK && flipRight - width >= 0) {
      x = flipRight - width;
    } else {
      x = a.X + a.W - width;
      if (x < 0) x = std::max(0, screenWidth - width);
    }
  }
  int y = top;
  if (screenHeight > 0 && y + height > screenHeight) y = std::max(0, screenHeight - height);
  bounds = {x, y, width, height};
  itemRects.clear();
  for (int h : heights) {
    itemRects.push_back({x, y, width, h});
    y += h;
  }
}

void Menu::Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th) {
  if (status != Status::Open) return;
  layout(r, screenWidth, screenHeight, th);
  const int lh = lh_, ts = titleScale();
  r.FillRect(bounds, th.Panel);
  // The mouse takes precedence over the keyboard selection, so at most one row is lit.
  const int lit = hover >= 0 ? hover : selected;
  for (std::size_t i = 0; i < cfg.Items.size() && i < itemRects.size(); ++i) {
    const Item& it = cfg.Items[i];
    const Rect& rc = itemRects[i];
    if (it.Separator) {
      r.DrawLine(rc.X + padX, rc.Y + rc.H / 2, rc.X + rc.W - padX, rc.Y + rc.H / 2, 1, th.SeparatorColour);
      continue;
    }
    if (it.Title) {
      r.DrawText(it.Label, rc.X + padX, rc.Y + (rc.H - r.LineHeight(ts)) / 2, ts, th.DimText);
      continue;
    }
    const bool highlighted = int(i) == lit && itemEnabled(int(i));
    if (highlighted) r.FillRect(rc, th.SelFill);
    const Colour tc = it.Disabled ? th.Disabled : highlighted ? th.SelText : th.Text;
    if (it.Checked != nullptr) {
      drawCheckIndicator(r, rc, lh, padX, checkGutter, *it.Checked, it.Toggle || it.Box, tc, th);
    }
    const int ty = rc.Y + (rc.H - lh) / 2;
    if (it.Icon) it.Icon(r, {rc.X + padX + iconCellX, ty, lh, lh}, tc);
    r.DrawText(it.Label, rc.X + padX + checkGutter + iconGutter, ty, shown, tc);
    if (!it.SubItems.empty()) r.DrawText(">", rc.X + rc.W - padX - r.TextWidth(">", shown), ty, shown, tc);
  }
  // Drawn after the rows, whose highlight fills the full width and would cover the side bands; the
  // submenu comes last to lie on top.
  drawBorder(r, bounds, th.BorderThickness, th.DropdownBorderSkipTop && !isSubmenu, th.Border);
  if (subMenu) subMenu->Draw(r, screenWidth, screenHeight, th);
}

void Menu::moveSelected(int delta) {
  const int n = int(cfg.Items.size());
  if (n == 0) return;
  // With nothing selected, Down starts at the first entry and Up at the last; if that one cannot
  // be selected, the search below goes on from it.
  if (selected < 0) {
    selected = delta < 0 ? n - 1 : 0;
    if (itemEnabled(selected)) return;
  }
  for (int k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative in C++, hence the added n: from 0 upwards
    // among 5 entries, -1 % 5 is -1, and -1 + 5 gives 4.
    const int i = ((selected + k * delta) % n + n) % n;
    if (itemEnabled(i)) {
      selected = i;
      return;
    }
  }
}

void Menu::SetItems(std::vector<Item> items) {
  // The label is copied because the assignment below destroys the old entries.
  const std::string was =
      subOpen >= 0 && subOpen < int(cfg.Items.size()) ? cfg.Items[std::size_t(subOpen)].Label : std::string();
  cfg.Items = std::move(items);
  if (!subMenu) return;
  // itemEnabled comes first because subOpen may lie beyond the end of the new list.
  if (!itemEnabled(subOpen) || cfg.Items[std::size_t(subOpen)].SubItems.empty() ||
      cfg.Items[std::size_t(subOpen)].Label != was) {
    subMenu.reset(), subOpen = -1;
    return;
  }
  subMenu->SetItems(cfg.Items[std::size_t(subOpen)].SubItems);
}

void Menu::openSubmenu(int i) {
  const Rect e = i < int(itemRects.size()) ? itemRects[std::size_t(i)] : Rect{};
  subOpen = i;
  // The anchor has no size, so the submenu's top meets the entry's top and its left side overlaps
  // this menu by 4 pixels. It starts from shown, so it is no larger than the text its parent was
  // drawn with.
  subMenu = NewMenu({cfg.Items[std::size_t(i)].SubItems, {e.X + e.W - 4, e.Y, 0, 0}, shown});
  subMenu->isSubmenu = true;
  subMenu->flipRight = e.X;
  subMenu->flipOK = true;
}

Status Menu::accept(int i) {
  result = i;
  const Item& it = cfg.Items[std::size_t(i)];
  // A toggle leaves status at Open, so the next Update goes on as usual; a Toggle entry without
  // Checked is accepted like a plain one.
  if (it.Toggle && it.Checked != nullptr) {
    *it.Checked = !*it.Checked;
    return Status::MenuToggled;
  }
  status = Status::Accepted;
  return status;
}

Status Menu::Update(const Input& in) {
  if (status != Status::Open) return status;
  if (subMenu) {
    switch (subMenu->Update(in)) {
      case Status::Accepted:
        // Both indexes are taken before the reset, which destroys the submenu and its result.
        result = subOpen, subResult = subMenu->Result();
        subMenu.reset(), subOpen = -1;
        status = Status::Accepted;
        return status;
      case Status::Cancelled:
        // Must be noted before subOpen is cleared. The return below keeps the same Escape from
        // closing this menu too, so each press closes one level.
        if (in.pressed(Key::Escape)) subClosed = subOpen;
        subMenu.reset(), subOpen = -1;
        return Status::Open;
      case Status::MenuToggled: result = subOpen, subResult = subMenu->Result(); return Status::MenuToggled;
      case Status::Open: break;
    }
  }
  if (in.pressed(Key::Escape)) {
    status = Status::Cancelled;
    return status;
  }
  if (in.pressed(Key::Up)) moveSelected(-1);
  if (in.pressed(Key::Down)) moveSelected(+1);
  if (in.pressed(Key::Enter)) {
    if (!itemEnabled(selected)) return status;
    if (!cfg.Items[std::size_t(selected)].SubItems.empty()) {
      openSubmenu(selected);
      return Status::Open;
    }
    return accept(selected);
  }

  hover = -1;
  // SetItems may have changed the number of entries since the last layout, so both sizes bound the
  // loop.
  for (std::size_t i = 0; i < itemRects.size() && i < cfg.Items.size(); ++i) {
    if (itemRects[i].Contains(in.MouseX, in.MouseY)) {
      hover = int(i);
      break;
    }
  }
  if (hover != subClosed) subClosed = -1;
  // The test against subOpen keeps a resting mouse from rebuilding the submenu every frame, which
  // would lose its selection. Moving to another entry with rows replaces the open submenu.
  if (itemEnabled(hover) && !cfg.Items[std::size_t(hover)].SubItems.empty() && hover != subOpen && hover != subClosed)
    openSubmenu(hover);
  if (!in.LeftPressed) return status;
  if (!bounds.Contains(in.MouseX, in.MouseY)) {
    status = Status::Cancelled;
    return status;
  }
  // A click on a title, a separator, a disabled entry or one with a submenu chooses nothing and
  // leaves the menu open.
  if (itemEnabled(hover) && cfg.Items[std::size_t(hover)].SubItems.empty()) return accept(hover);
  return Status::Open;
}

}  // namespace kovui
