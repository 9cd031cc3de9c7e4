// The menu bar: labels that open menus on hover, decorations, drawing.
#include "kovui/menubar.hpp"

#include <algorithm>
#include <utility>

#include "kovui/rainbow.hpp"

namespace kovui {

// Turns pointer and key input into an open drop-down and a reported choice, and paints the bar.
// Draw lays out the labels and stores their rectangles; Update hit-tests those, so no hover opens
// a menu before the first Draw. Update first settles which label is held shut, then opens the
// hovered label's menu and passes it the input. Whenever Update closes a menu it records the label
// under the pointer in heldShut, or the next frame's hover would reopen it. openIndex and menu are
// set and cleared together.
std::unique_ptr<MenuBar> NewMenuBar(MenuBarConfig cfg) {
  auto b = std::make_unique<MenuBar>();
  b->scale = cfg.Scale >= 1 ? cfg.Scale : 2;
  b->cfg = std::move(cfg);
  b->logoRandom = teskLogoRandom;
  return b;
}

void MenuBar::Close() {
  openIndex = -1;
  openAway = false;
  menu.reset();
}

void MenuBar::Open(int i, Rect anchor) {
  if (i < 0 || i >= LabelCount()) return;
  openIndex = i;
  // Makes the next hover over this label rebuild the menu beneath it, though openIndex already
  // matches.
  openAway = true;
  menu = NewMenu({cfg.Items[std::size_t(i)].Items, anchor, scale});
}

std::string MenuBar::LabelFor(int i) const {
  return i >= 0 && i < LabelCount() ? cfg.Items[std::size_t(i)].Label : std::string();
}

void MenuBar::SetLabel(int i, std::string_view text) {
  if (i >= 0 && i < LabelCount()) cfg.Items[std::size_t(i)].Label = std::string(text);
}

void MenuBar::SetItems(int i, std::vector<Item> items) {
  if (i < 0 || i >= LabelCount()) return;
  // Must come before the move below, which leaves items without its entries.
  if (menu && openIndex == i) menu->SetItems(items);
  cfg.Items[std::size_t(i)].Items = std::move(items);
}

int MenuBar::LabelAt(int x, int y) const {
  for (std::size_t i = 0; i < labelRects.size() && i < cfg.Items.size(); ++i)
    if (labelRects[i].Contains(x, y)) return int(i);
  return -1;
}

int MenuBar::HeldShutAfter(const Input& in) const {
  if (heldShut < 0 || std::size_t(heldShut) >= labelRects.size()) return -1;
  // A click on a label held shut opens its menu again.
  if (LabelAt(in.MouseX, in.MouseY) != heldShut || in.LeftPressed) return -1;
  // The frame's moves are read too: a quick flick off the label and back
  // between two frames leaves the pointer where it was.
  const Rect& r = labelRects[std::size_t(heldShut)];
  if (std::ranges::any_of(in.Path, [&](Point p) { return !r.Contains(p.X, p.Y); })) return -1;
  return heldShut;
}

MenuChoice MenuBar::Update(const Input& in) {
  logoElapsed += double(in.Dt);
  const int under = LabelAt(in.MouseX, in.MouseY);
  const bool labelPressed = under >= 0 && in.LeftPressed;
  // Settled before the hover test: a press on the held label releases it here, so the same frame
  // reopens its menu and counts as the first click.
  heldShut = HeldShutAfter(in);
  if (under >= 0 && under != heldShut) {
    const auto i = std::size_t(under);
    if (under != openIndex || openAway) {
      openIndex = int(i);
      openAway = false;
      clicked = false;
      menu = NewMenu({cfg.Items[i].Items, labelRects[i], scale});
    }
  }
  if (!menu) return {};
  // The pointer opens a menu before the click meant to open it lands: the
  // first click on the open menu's label keeps it open, the next closes it.
  if (labelPressed && under == openIndex) {
    if (!std::exchange(clicked, true)) return {};
    Close();
    heldShut = under;
    return {};
  }
  switch (menu->Update(in)) {
    case Status::Accepted: {
      // Read before Close, which resets openIndex to -1 and destroys the menu.
      const MenuChoice c{openIndex, menu->Result(), menu->SubResult(), true};
      Close();
      // With the pointer off the labels, under is -1 and nothing is held shut.
      heldShut = under;
      return c;
    }
    case Status::Cancelled:
      Close();
      heldShut = under;
      return {};
    case Status::MenuToggled: return {openIndex, menu->Result(), menu->SubResult(), true};
    case Status::Open: break;
  }
  return {};
}

void MenuBar::Draw(Renderer& r, int screenWidth, int screenHeight, int barY, int barHeight, const Theme& th) {
  const int W = screenWidth, y = barY, h = barHeight;
  if (th.UseBarGradient) {
    r.FillRectGradientV({0, y, W, h}, th.BarGradientTop, th.BarGradientBottom);
  } else {
    r.FillRect({0, y, W, h}, th.Sidebar);
  }
  if (th.UseGradientOverlay) {
    r.FillRectGradientHMultiply({labelsEndX, y, W - labelsEndX, h}, th.GradientOverlayLeft, th.GradientOverlayRight);
  }

  if (labelsDY != 0) r.Clip({0, y, W, h});
  labelRects.clear();
  int x = leftInset + 12;
  const int l1 = r.LineHeight(1);
  for (std::size_t i = 0; i < cfg.Items.size(); ++i) {
    const std::string& label = cfg.Items[i].Label;
    // With 8-pixel cells "File" is 4 * 8 + 16 = 48 wide from x 12, so the next label starts at 60.
    const Rect rc{x, y, r.TextWidth(label, 1) + 16, h};
    labelRects.push_back(rc);
    Colour tc = th.SideText;
    if (int(i) == openIndex && !openAway) {
      r.FillRect(rc, th.BarSelFill);
      tc = th.BarSelText;
    }
    // labelsDY shifts only the text; the rectangle used for hit-testing stays put.
    r.DrawText(label, x + 8, y + (h - l1) / 2 + labelsDY, 1, tc);
    x += rc.W;
  }
  if (labelsDY != 0) r.ClipEnd();

  labelsEndX = x;
  decorX = W;
  const int right = W - rightInset;
  if (th.ShowBarRainbow) {
    drawRainbow(r, labelsEndX, y, right, h);
    // For right 640, stripes of 16, and h and RainbowRows both 24: 640 - 64 - 24 - 7 = 545. If
    // this falls before labelsEndX, decorX stays at the screen width.
    const int left = right - 4 * RainbowStripeWidth - std::min(h, RainbowRows) - 7;
    if (left >= labelsEndX) decorX = left;
  }
  if (th.ShowTeskLogo) {
    const int ch = h / 3;
    // Keeps unit at 1 or more; a bar 5 high gives ch 1 and no logo.
    if (ch > 1) {
      const int unit = ch / 2;
      if (right - labelsEndX - 8 >= 12 * unit) {
        const int lx = right - 12 * unit - 8;
        drawTeskLogo(r, lx, y, unit, ch, logoColours());
        decorX = lx;
      }
    }
  }
  r.StrokeRect({0, y + h - 1, W, 1}, th.Border, 1);
  // Drawn last so the drop-down lies over the bar and its bottom line.
  if (menu) menu->Draw(r, screenWidth, screenHeight, th);
}

}  // namespace kovui
