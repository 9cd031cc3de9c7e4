// The Tape menu's pieces that stand apart from the bar: where the "Load
// Tape" dialog starts, the mode rows' action, and the icon painters of the
// transport and mode rows.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/ui/icon_text.hpp"
#include "kovui/renderer.hpp"

namespace tarvo {

// The folder of the first recent tape when it is a folder; else tapesDir,
// made with its parents and given absolute; else the home folder or ".".
[[nodiscard]] std::string tapeStartDir(const std::vector<std::string>& recent, const std::string& tapesDir);

// Accurate (true) or Fast for the machine's loaded tape; nothing without one
// or when the tape is in that mode already (Turbo counts as Accurate).
void chooseTapeMode(Tarvo& m, bool accurate);

// A 16 x 16 icon painted in the row's colour at whole pixels per icon pixel,
// centred in the box; nothing when the icon was not found.
struct transportIcon {
  bool ok = false;
  icon rows{};
  // The rows' runs and bounds, worked out once (findTransportIcon) so that
  // drawing the icon makes nothing.
  std::vector<iconRun> runs{};
  IconBox bounds{};
  void operator()(kovui::Renderer& r, kovui::Rect box, kovui::Colour c) const;
};
// The icon named in the table, not ok when absent.
[[nodiscard]] transportIcon findTransportIcon(const std::map<std::string, icon>& table, std::string_view name);

// A round radio mark, a ring with a dot when selected.
struct radioIcon {
  bool selected = false;
  void operator()(kovui::Renderer& r, kovui::Rect box, kovui::Colour c) const;
};

}  // namespace tarvo
