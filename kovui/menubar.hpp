// kovui::MenuBar: a horizontal bar of labels, each owning a drop-down menu
// that opens while the mouse rests on the label (no click), with the
// theme's decorations at its right end: the rainbow stripes and the
// animated logo.
//
//   auto bar = kovui::NewMenuBar({.Items = {{"File", fileItems}, {"View", viewItems}}, .Scale = 1});
//   if (auto c = bar->Update(in); c.ok) act(c.label, c.entry, c.sub);
//   bar->Draw(r, screenW, screenH, 0, barHeight, theme);
//
// A menu that closes while the pointer rests on its label (Escape, a click on
// the label, an entry chosen with Enter) stays shut until the pointer leaves
// the label: a frame whose pointer is elsewhere, or whose moves went off the
// label (Input::Path) though they ended on it. Label rectangles are those of
// the last Draw.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/logo.hpp"
#include "kovui/menu.hpp"

namespace kovui {

struct MenuBarItem {
  std::string Label{};
  std::vector<Item> Items{};  // the label's menu
};

struct MenuBarConfig {
  std::vector<MenuBarItem> Items{};
  int Height = 0;  // not read: the height comes with Draw
  int Scale = 0;   // the menus' text scale; below 1: 2
};

// What MenuBar::Update reports: an entry chosen (the menu closed) or a
// toggle flipped (the menu stays open).
struct MenuChoice {
  int label = 0;  // the bar label
  int entry = 0;  // the open menu's Result
  int sub = 0;    // its SubResult (-1 when the entry is not in a submenu)
  bool ok = false;
  bool operator==(const MenuChoice&) const = default;
};

class MenuBar : public TeskLogo {
 public:
  // Advances the logo clock by Dt, opens the menu of the label under the
  // mouse (unless it is held shut), and runs the open menu. {} when nothing
  // was chosen.
  MenuChoice Update(const Input& in);
  // The bar over (0, barY, screenWidth, barHeight), its decorations, then
  // the open menu.
  void Draw(Renderer& r, int screenWidth, int screenHeight, int barY, int barHeight, const Theme& th);

  [[nodiscard]] bool Active() const { return menu != nullptr; }
  // Closes the open menu.
  void Close();
  // From the last Draw: where the right-hand decoration begins (the screen
  // width when none is drawn), and the x just after the last label.
  [[nodiscard]] int DecorationX() const { return decorX; }
  [[nodiscard]] int LabelsEndX() const { return labelsEndX; }
  [[nodiscard]] int LabelCount() const { return int(cfg.Items.size()); }
  // The label still held shut once Update has taken in: heldShut, unless
  // in's pointer is off it, went off it during the frame or clicks it; -1
  // when none is.
  [[nodiscard]] int HeldShutAfter(const Input& in) const;
  // The label whose rectangle holds (x, y); -1 when none does.
  [[nodiscard]] int LabelAt(int x, int y) const;
  // Label i's text; empty when i is out of range.
  [[nodiscard]] std::string LabelFor(int i) const;
  void SetInsets(int left, int right) { leftInset = left, rightInset = right; }
  // Moves the label texts by dy (the owner slides the bar in and out).
  void SetLabelsOffset(int dy) { labelsDY = dy; }
  // The menus' scale; 0 or less: 2.
  void SetScale(int s) { scale = s > 0 ? s : 2; }
  // Renames label i when it exists.
  void SetLabel(int i, std::string_view text);
  // Replaces label i's entries when it exists, and those of its menu when that
  // is open (keeping it open with its hover and selection), its open submenu
  // included (Menu::SetItems).
  void SetItems(int i, std::vector<Item> items);
  // Opens label i's menu below anchor instead of below the label (the owner
  // offers a label the bar has no room to show from a menu of its own); the
  // label is not lit while its menu is open there. Nothing when i is out of
  // range. Resting on a label opens that label's menu under it as usual.
  void Open(int i, Rect anchor);

  MenuBarConfig cfg;
  int scale = 2;
  int openIndex = -1;
  bool openAway = false;  // the open menu hangs from an anchor of the owner's, not its label
  int heldShut = -1;      // the label whose menu closed under the pointer, until the pointer leaves it
  bool clicked = false;   // the open menu's label has been clicked since it opened
  std::unique_ptr<Menu> menu;
  std::vector<Rect> labelRects;
  int labelsEndX = 0;
  int leftInset = 0, rightInset = 0;
  int labelsDY = 0;
  int decorX = 0;
};

// A bar over a copy of cfg with no menu open and the process-wide random
// source for its logo.
[[nodiscard]] std::unique_ptr<MenuBar> NewMenuBar(MenuBarConfig cfg);

}  // namespace kovui
