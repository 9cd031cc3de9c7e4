// Menus written as plain lists of rows: what each row shows and what it does
// to the front machine. One list gives the kit's menu items, a table of
// actions, and is consulted again when a row is picked.
//
//   menuSpec spec = {{.label = "Export...", .run = exportIt, .needsMachine = true}};
//   bar->SetItems(0, items(spec));
//   pick(spec, machine, row, sub);   // true when a row's action ran
#pragma once

#include <functional>
#include <vector>

#include "app/machine/machine.hpp"
#include "kovui/menu.hpp"

namespace tarvo {

// What a menu row does to the front machine.
using machineAction = std::function<void(Tarvo&)>;

struct menuEntry;
// The rows of a menu; a row's index here is the index the kit reports.
using menuSpec = std::vector<menuEntry>;

struct menuEntry {
  std::string label;
  bool title = false;       // a heading, never picked
  bool sep = false;         // a separator, never picked
  bool disabled = false;    // dimmed, never picked
  bool* checked = nullptr;  // the check mark; a toggle row flips this very boolean
  bool toggle = false;      // picking flips checked and keeps the menu open
  bool box = false;         // the mark drawn as a box; picking closes the menu
  std::function<void(kovui::Renderer&, kovui::Rect, kovui::Colour)> icon{};
  menuSpec sub{};             // a submenu's rows
  machineAction run{};        // what picking the row does
  bool needsMachine = false;  // the row needs a running machine
};

// One kit item per row, in order, sharing the rows' check booleans.
[[nodiscard]] std::vector<kovui::Item> items(const menuSpec& spec);
// One action per row: the row's run, or one that does nothing for a title,
// separator, disabled or submenu row or a row without run.
[[nodiscard]] std::vector<machineAction> actions(const menuSpec& spec);
// Runs the picked row's action (a submenu row's sub-row, one level deep);
// true when an action ran.
bool pick(const menuSpec& spec, Tarvo& m, int row, int sub);

}  // namespace tarvo
