// The Custom ROM menu (label 2): the ROMs of romDir grouped by folder, the
// bank choice of a machine with several ROM banks, and the "Download more
// ROMs" links.
#include <algorithm>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/deck/model_switch.hpp"

namespace tarvo {

// Rows that fit between the bar's strip and the window's bottom. With a text height of 8, scale 2
// and padding of 4 above and below, a row takes 24 pixels; under a strip of 24, a window 720 high
// gives 696 / 24 = 29. A very low window can give zero or less, which the callers raise to their
// own minimums.
int appMenuBar::romRowsFit() const {
  constexpr int kFallback = 12;
  const int winH = screenSize().second;
  if (winH <= 0 || !text) return kFallback;
  const int h = text->CellH(), z = scale;
  const int r = z * h + 2 * ((theme.ItemPadYPercent * z * h) / 100);
  if (r <= 0) return kFallback;
  const int c = h * (barK <= 0 ? 1 : barK);
  const int s = std::max(24, c + 2 * std::max(4, c / 2));
  return (winH - s - theme.DropdownBottomPadding) / r;
}

void appMenuBar::refreshCustomROMItems(const Tarvo& m) {
  // Zero means there is no links row. A real one has at least a row and a separator before it, so
  // its index is 2 or more.
  romMoreAt = 0;
  std::vector<kovui::Item> rows;
  if (bankMode) {
    for (int b = 0; b <= highestROMBank(m); ++b) rows.push_back({.Label = fmt::format("Bank {}", b)});
  } else {
    auto [roms, folders] = scanCustomROMs(romDir);
    const int fit = romRowsFit();
    // romRows keeps the order of the menu's rows, because pickCustomROM uses the clicked index on
    // it directly. The disabled placeholder is not in romRows, so a pick of it falls out of range.
    romRows = buildROMRows(roms, folders, fit);
    for (const romRow& r : romRows) {
      kovui::Item it{.Label = r.Label};
      if (r.Path.empty())
        for (const romRow& s : r.Subs) it.SubItems.push_back({.Label = s.Label});
      rows.push_back(std::move(it));
    }
    if (rows.empty()) rows.push_back({.Label = "No custom ROMs found", .Disabled = true});

    romLinks.clear();
    const std::vector<romArchive>& links = romArchives();
    if (!links.empty()) {
      // The links get what the ROM rows and the separator leave free, but at least four if there
      // are that many: fit 3 with one ROM row gives max(4, 1) = 4.
      const int n = std::min(std::max(4, fit - int(rows.size()) - 1), int(links.size()));
      // Copied, so that a pick opens the link that was shown even if archives is read again in
      // between.
      romLinks.assign(links.begin(), links.begin() + n);
      kovui::Item more{.Label = "Download more ROMs"};
      for (const romArchive& l : romLinks) more.SubItems.push_back({.Label = l.Label});
      rows.push_back({.Separator = true});
      romMoreAt = int(rows.size());
      rows.push_back(std::move(more));
    }
  }
  if (widget) widget->SetItems(kMenuCustomROM, std::move(rows));
}

void appMenuBar::pickCustomROM(Tarvo& m, int /*menu*/, int row, int sub) {
  if (!bankMode && romMoreAt > 0 && row == romMoreAt) {
    if (sub >= 0 && std::size_t(sub) < romLinks.size() && openLink) openLink(romLinks[std::size_t(sub)].URL);
    return;
  }
  if (bankMode) {
    // The choice is cleared before the ROM is applied, so the next refresh lists ROMs again
    // whether or not the ROM is accepted. In this mode the row is the bank number.
    const std::string rom = std::move(pendingROM);
    bankMode = false;
    pendingROM.clear();
    applyCustomROMLive(m, romDir, rom, row);
    return;
  }
  if (row < 0 || std::size_t(row) >= romRows.size()) return;
  const romRow& r = romRows[std::size_t(row)];
  std::string path = r.Path;
  // A group row has no path of its own. Without a valid sub row the path stays empty and the pick
  // does nothing.
  if (path.empty() && sub >= 0 && std::size_t(sub) < r.Subs.size()) path = r.Subs[std::size_t(sub)].Path;
  if (path.empty()) return;
  // With several banks nothing is loaded yet: the path waits in pendingROM, and the next refresh
  // shows the bank rows.
  if (highestROMBank(m) > 0) {
    pendingROM = std::move(path);
    bankMode = true;
    return;
  }
  applyCustomROMLive(m, romDir, path, 0);
}

const std::vector<romArchive>& appMenuBar::romArchives() {
  // The stamp is taken before the file is read, so an edit made during the read shows as a new
  // stamp on the next call. While the stamp stays the same nothing is read again, which also keeps
  // a warning from being printed every frame.
  std::string s = romArchivesStamp(romDir);
  if (archivesRead && s == archivesStamp) return archives;
  auto [links, warning] = loadROMArchives(romDir);
  if (!warning.empty()) fmt::print(out, "Warning: {}\n", warning);
  archives = std::move(links);
  archivesStamp = std::move(s);
  archivesRead = true;
  return archives;
}

}  // namespace tarvo
