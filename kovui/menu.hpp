// kovui::Menu: a drop-down column of entries (plain, ticked, boxed, toggles,
// titles, separators, icons) that opens below an anchor, opens a submenu to
// the side while the mouse rests on an entry that has one (to the left when
// it does not fit to the right) and reports the chosen entry.
//
//   bool grid = false;
//   auto m = kovui::NewMenu({.Items = {{.Label = "Open"}, {.Separator = true},
//                                      {.Label = "Grid", .Checked = &grid, .Toggle = true}},
//                            .Anchor = labelRect, .Scale = 1});
//   switch (m->Update(in)) {            // then m->Draw(r, screenW, screenH, theme)
//     case kovui::Status::Accepted:    // m->Result(), m->SubResult(); drop the menu
//     case kovui::Status::MenuToggled: // grid flipped; the menu stays open
//     ...
//   }
//
// Layout rectangles are those of the last Draw: before the first Draw nothing
// can be hovered or clicked (keys still work).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

struct Item {
  std::string Label{};
  bool Disabled = false;         // drawn in Disabled; never selected, opened or chosen
  bool* Checked = nullptr;       // present: a check indicator showing *Checked (owned by the host)
  bool Toggle = false;           // with Checked: choosing flips *Checked and keeps the menu open; drawn boxed
  bool Box = false;              // with Checked: drawn boxed instead of ticked
  std::vector<Item> SubItems{};  // non-empty: opens a submenu, never chosen itself
  bool Separator = false;        // a thin line, never selectable
  bool Title = false;            // a heading at the smaller title scale in DimText, never selectable
  std::function<void(Renderer&, Rect, Colour)> Icon{};  // draws into a square one line high
};

struct MenuConfig {
  std::vector<Item> Items{};
  Rect Anchor{};  // the menu opens at its lower-left corner
  int Scale = 0;  // text scale; 0 or less: 2
};

class Menu {
 public:
  // Open (0), Accepted (1: an entry was chosen, the menu is finished),
  // Cancelled (2: dismissed by Escape or a click outside), MenuToggled (3: a
  // toggle entry flipped its bool; reported only, the menu stays open). Once
  // 1 or 2, it is given again without looking at input.
  Status Update(const Input& in);
  // Lays the menu out and draws it with its open submenu; nothing once the
  // status is not Open.
  void Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th);
  // After Accepted or MenuToggled: the entry of this menu chosen or toggled,
  // or whose submenu did it (SubResult then is the index inside the
  // submenu). -1 before.
  [[nodiscard]] int Result() const { return result; }
  [[nodiscard]] int SubResult() const { return subResult; }
  // Replaces the entries, keeping the hover and the selection. An open
  // submenu takes its entry's new rows, so that what it shows is what a
  // choice in it runs; it closes when that entry is another one now (another
  // label) or has no rows.
  void SetItems(std::vector<Item> items);

  MenuConfig cfg;
  int hover = -1;     // entry under the mouse in the last Update
  int selected = -1;  // entry selected by the keyboard
  Status status = Status::Open;
  int result = -1;
  int scale = 2;
  int shown = 2;  // the scale of the last layout: smaller than scale where the menu would not fit
  Rect bounds;
  std::vector<Rect> itemRects;
  int padX = 0;
  int iconGutter = 0;   // text indent for icons when entries have both checks and icons
  int checkGutter = 0;  // room left of the text for checks and icons
  int iconCellX = 0;    // x of the icon square inside the gutter
  bool hasSubItems = false;
  int subOpen = -1;
  // The entry whose submenu Escape closed: the pointer resting on it does not
  // open it again (the next Escape closes this menu); -1 once it moves off.
  int subClosed = -1;
  std::unique_ptr<Menu> subMenu;
  int subResult = -1;
  bool isSubmenu = false;
  int flipRight = 0;    // a submenu opening to the left ends here (the parent entry's x)
  bool flipOK = false;  // opening to the left is allowed

  [[nodiscard]] bool itemEnabled(int i) const;
  [[nodiscard]] int titleScale() const { return std::max(1, shown - 1); }
  void layout(Renderer& r, int screenWidth, int screenHeight, const Theme& th);
  void moveSelected(int delta);
  void openSubmenu(int i);
  Status accept(int i);

 private:
  int lh_ = 0, padY_ = 0;     // from the last layout
  std::vector<int> heights_;  // the rows' heights, kept between layouts
};

// A new open menu over a copy of cfg: nothing hovered, selected or chosen.
[[nodiscard]] std::unique_ptr<Menu> NewMenu(MenuConfig cfg);

// Four filled bands of the thickness inside rect (top left out with skipTop);
// nothing when thickness is 0 or less.
void drawBorder(Renderer& r, Rect rect, int thickness, bool skipTop, Colour c);

// The check mark of entry rectangle row: a box (outline, with a cross when
// checked) or a tick (drawn only when checked), size (3 lh + 2) / 5, at least
// 4, centred in the gutter and in the row.
void drawCheckIndicator(Renderer& r, Rect row, int lh, int padX, int checkGutter, bool checked, bool boxed, Colour text,
                        const Theme& th);

}  // namespace kovui
