/*
 * Turns one list of menu rows into kit items and a parallel action table, and runs a picked row.
 * Row order is kept throughout, so one index fits list, items and table. Only items and pick
 * descend into submenus.
 */
#include "app/bar/menu_spec.hpp"

namespace tarvo {

namespace {
bool inert(const menuEntry& e) { return e.title || e.sep || e.disabled; }
}  // namespace

std::vector<kovui::Item> items(const menuSpec& spec) {
  std::vector<kovui::Item> out;
  out.reserve(spec.size());
  for (const menuEntry& e : spec) {
    out.push_back({.Label = e.label,
                   .Disabled = e.disabled,
                   .Checked = e.checked,
                   .Toggle = e.toggle,
                   .Box = e.box,
                   .SubItems = e.sub.empty() ? std::vector<kovui::Item>{} : items(e.sub),
                   .Separator = e.sep,
                   .Title = e.title,
                   .Icon = e.icon});
  }
  return out;
}

std::vector<machineAction> actions(const menuSpec& spec) {
  std::vector<machineAction> out;
  out.reserve(spec.size());
  for (const menuEntry& e : spec) {
    // The placeholder keeps later rows at their own index and is callable, unlike an empty run.
    if (inert(e) || !e.sub.empty() || !e.run)
      out.push_back([](Tarvo&) {});
    else
      out.push_back(e.run);
  }
  return out;
}

bool pick(const menuSpec& spec, Tarvo& m, int row, int sub) {
  if (row < 0 || std::size_t(row) >= spec.size()) return false;
  const menuEntry& e = spec[std::size_t(row)];
  if (inert(e)) return false;
  // The sub-row is picked with sub -1, so a further submenu fails the range check.
  if (!e.sub.empty()) return pick(e.sub, m, sub, -1);
  if (!e.run) return false;
  e.run(m);
  return true;
}

}  // namespace tarvo
