// Toolbar mode: the strip shows a row of icon buttons for the machine in
// front instead of the menu labels. The toggle at the strip's left end
// switches the mode with a 0.22 s slide; the help button at its right end
// opens the Help and Tools menu. Buttons that do not fit move into the menu
// of a "more" button; a tooltip names a button after the mouse has rested
// on it 0.5 s. The methods are appMenuBar's (toolbar.cpp, help_menu.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/bar/menu_spec.hpp"
#include "app/ui/icon_text.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// One toolbar button.
struct toolbarItem {
  std::string icon;   // a sprite name
  std::string label;  // a caption; empty on every button of this toolbar
  std::string tip;    // the tooltip; also the overflow menu's label
  bool disabled = false;
  machineAction run{};  // may be absent
  bool gapBefore = false;
  std::vector<toolbarItem> more{};  // the buttons that did not fit; overflow button only
};

// A button and its rectangle: x in window pixels, y 0 at the strip's top.
struct toolbarSlot {
  toolbarItem item;
  kovui::Rect rect;
};

// The five toolbar pictures (tape, disk, card, snapshot, screenshot) as icon text.
[[nodiscard]] const std::map<std::string, IconText>& toolbarIconRows();
// Every toolbar picture parsed; one that fails is left out.
[[nodiscard]] std::map<std::string, icon> parseToolbarSprites();

// The slide's ease: 4t^3 below 0.5, else 1 - (2 - 2t)^3 / 2.
[[nodiscard]] float toolbarEase(float t);

}  // namespace tarvo
