// What the file windows (SD CARDS, FLOPPY DISKS, SNAPSHOTS, SCREENSHOTS,
// TAPES) share besides their question (question.hpp): the name column of a text
// row, the sizes and places of their panel and its frame, and the rename and
// delete of a listed file with the note and the output line each leaves.
//
//   filePanelSizes s = measureFilePanel(r, w, buttons, list);               // layout
//   const filePanelAreas a = placeFilePanel(s, w, h, heads, 10 * s.rowH + 2, 2 * s.lineH + 8, 3);
//   drawFilePanel(r, w, h, th, a.panel, a.listArea, "SNAPSHOTS", head, s.scale, s.lineH);  // first in Draw
//   renameListedFile({note, out, "Snapshot"}, from, to, [&] { refresh(); selectPath(to); });
//   removeListedFile({note, out, "Snapshot"}, list, path, removeFileWhy, [&] { refresh(); return count; });
//
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/buttons.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// A name in a row's name column of width bytes: past width, its first
// width - 1 bytes and "~".
[[nodiscard]] std::string clipName(std::string name, std::size_t width);

// The sizes a file window's panel is laid out from.
struct filePanelSizes {
  int d = 1, g = 1;          // the line heights at scales 1 and 2: the margins and the title's line
  int scale = 1, lineH = 1;  // the body text's scale for the window's width, and its line height
  int panelW = 0;            // the text panel's width, within the window less two margins
  int inner = 0;             // the width within the panel's margins
  int barH = 0;              // the button bar's height at the inner width
  int rowH = 0;              // a list row's height; lineH + 4 while the list is empty
};
[[nodiscard]] filePanelSizes measureFilePanel(kovui::Renderer& r, int w, const kovui::ButtonBar& buttons,
                                              const kovui::List& list);

// Where a file window's parts go.
struct filePanelAreas {
  kovui::Rect panel, listArea, barArea;
};
// The panel centred in w x h: the title, heads heading lines, the list listH
// high (less when that does not fit, but not below minListH), noteLines lines
// of notes and extra pixels more (the SD cards' progress bar), then the
// button bar.
[[nodiscard]] filePanelAreas placeFilePanel(const filePanelSizes& s, int w, int h, int heads, int listH, int minListH,
                                            int noteLines, int extra = 0);

// The frame a file window draws first: the backdrop over w x h dimmed to 80 %,
// the panel and its border, the title at scale 2, the heading lines fitted to
// the panel (drawDialogHead) and the list's border (in th.Border unless
// listBorder is given).
void drawFilePanel(kovui::Renderer& r, int w, int h, const kovui::Theme& th, kovui::Rect panel, kovui::Rect listArea,
                   std::string_view title, const std::vector<std::string>& head, int scale, int lineH,
                   std::optional<kovui::Colour> listBorder = std::nullopt);

// Where a file window's rename and delete report: its note, the stream of its
// output lines and the word those lines begin with ("Snapshot").
struct fileReport {
  std::string& note;
  std::FILE* out;
  std::string_view what;
};

// Renames the listed file from to to without overwriting (renameFile). When
// that fails the note is "Not renamed: " and the cause, and false comes back;
// else relist() lists the folder again and selects the file, the note is
// "<old name> is now called <new name>." and out gets "<what> renamed: <from>
// to <to>".
bool renameListedFile(const fileReport& rep, const std::string& from, const std::string& to,
                      const std::function<void()>& relist);

// Deletes the listed file at path through erase, which gives why it could
// not (empty when the file went): then the note is "Not deleted: " and that,
// and false comes back. Else relist() lists the folder again and gives how
// many files it holds, the selection stays at its row (the last one when that
// row is gone), the note is "<name> is deleted." and out gets "<what> deleted:
// <path>".
bool removeListedFile(const fileReport& rep, kovui::List& list, const std::string& path,
                      const std::function<std::string(const std::string&)>& erase, const std::function<int()>& relist);

// The erase of removeListedFile by std::filesystem::remove: the error's
// message, or "the file is not there".
[[nodiscard]] std::string removeFileWhy(const std::string& path);

}  // namespace tarvo
