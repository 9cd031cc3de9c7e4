/*
 * Lays out and draws the frame of a file window and carries out the rename and delete of a listed
 * file. measureFilePanel() takes the sizes from the font, the buttons and the list;
 * placeFilePanel() turns them into rectangles, and drawFilePanel() paints the frame from those.
 * The last two repeat the same vertical spacing, so a change to one needs the same change in the
 * other. Rename and delete touch the disk first and call relist() only on success.
 */
#include "app/ui/file_window.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/ui/dialog_head.hpp"
#include "app/ui/question.hpp"
#include "base/types.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

// The width must be at least 1, since width - 1 is unsigned. At width 6, "abcdefg" becomes
// "abcde~".
std::string clipName(std::string name, std::size_t width) {
  if (name.size() > width) name = name.substr(0, width - 1) + "~";
  return name;
}

filePanelSizes measureFilePanel(kovui::Renderer& r, int w, const kovui::ButtonBar& buttons, const kovui::List& list) {
  filePanelSizes s;
  s.d = r.LineHeight(1);
  s.g = r.LineHeight(2);
  s.scale = kovui::TextBodyScale(r, w);
  // The scale has to be known first: the line height, panel width and button widths below all
  // follow from it.
  s.lineH = std::max(1, r.LineHeight(s.scale));
  s.panelW = std::min(kovui::TextPanelWidth(r, s.scale), w - 2 * s.d);
  s.inner = s.panelW - 2 * s.d;
  const int scale = s.scale;
  const auto textW = [&r, scale](std::string_view t) { return r.TextWidth(t, scale); };
  s.barH = buttons.Layout({0, 0, s.inner, 0}, s.lineH, textW).height;
  // The list's height is not chosen yet, so row 0 is measured in an area 100000 high. An empty
  // list has no row 0 to ask for.
  s.rowH = list.Items.empty() ? s.lineH + 4 : list.ItemRect(0, {0, 0, s.inner, 100000}, s.lineH).H;
  return s;
}

filePanelAreas placeFilePanel(const filePanelSizes& s, int w, int h, int heads, int listH, int minListH, int noteLines,
                              int extra) {
  const int d = s.d, lineH = s.lineH;
  // The five margins are one above the title, one between headings and list, two above the buttons
  // and one below them. The 8 in pad is the gap between title and headings.
  const int fixed = s.g + heads * lineH + noteLines * lineH + 5 * d + s.barH;
  const int pad = 8 + extra;
  // Only the list gives way, and 2 * d keeps a margin above and below the panel. With fixed 150, d
  // 10 and pad 8, a window 250 high leaves 72 for the list.
  if (fixed + listH + pad + 2 * d > h) listH = std::max(h - fixed - 2 * d - pad, minListH);
  filePanelAreas a;
  // A panel taller than the window starts at 0, so its title stays in view and its bottom runs
  // over.
  a.panel = {(w - s.panelW) / 2, std::max(0, (h - fixed - listH - pad) / 2), s.panelW, fixed + listH + pad};
  // The heads count must match the lines later given to drawFilePanel(), or the headings and the
  // list no longer line up.
  a.listArea = {a.panel.X + d, a.panel.Y + 2 * d + s.g + heads * lineH + 8, s.inner, listH};
  a.barArea = {a.listArea.X, a.listArea.Y + listH + noteLines * lineH + 2 * d + extra, s.inner, s.barH};
  return a;
}

void drawFilePanel(kovui::Renderer& r, int w, int h, const kovui::Theme& th, kovui::Rect panel, kovui::Rect listArea,
                   std::string_view title, const std::vector<std::string>& head, int scale, int lineH,
                   std::optional<kovui::Colour> listBorder) {
  const int d = r.LineHeight(1), g = r.LineHeight(2);
  kovui::Colour back = th.Backdrop;
  // The product is cut to a whole number, so an alpha of 255 becomes 204.
  back.A = static_cast<u8>(back.A * 0.8);
  r.FillRect({0, 0, w, h}, back);
  r.FillRect(panel, th.Panel);
  r.StrokeRect(panel, th.Border, th.BorderThickness);
  r.DrawText(title, panel.X + d, panel.Y + d, 2, th.Text);
  drawDialogHead(r, head, panel.X + d, panel.Y + d + g + 8, panel.W - 2 * d, scale, lineH, th);
  // The border lies one pixel outside the list area, so it takes no space from the rows.
  r.StrokeRect({listArea.X - 1, listArea.Y - 1, listArea.W + 2, listArea.H + 2}, listBorder.value_or(th.Border), 1);
}

bool renameListedFile(const fileReport& rep, const std::string& from, const std::string& to,
                      const std::function<void()>& relist) {
  if (auto ok = renameFile(from, to); !ok) {
    rep.note = "Not renamed: " + plainError(ok.error());
    return false;
  }
  relist();
  // Written after relist(), so it replaces any note that call leaves. Both names are still read
  // here, so they must not refer to strings relist() replaces.
  rep.note = fmt::format("{} is now called {}.", baseName(from), baseName(to));
  fmt::print(rep.out, "{} renamed: {} to {}\n", rep.what, from, to);
  std::fflush(rep.out);
  return true;
}

bool removeListedFile(const fileReport& rep, kovui::List& list, const std::string& path,
                      const std::function<std::string(const std::string&)>& erase, const std::function<int()>& relist) {
  // Read before relist(), which may change the selection.
  const int was = list.Selected;
  if (std::string why = erase(path); !why.empty()) {
    rep.note = "Not deleted: " + why;
    return false;
  }
  const int last = relist() - 1;
  // With row 1 selected and one file left, last is 0 and row 0 is selected. No selection (-1)
  // becomes row 0, and an empty folder gives -1.
  list.Selected = last < 0 ? -1 : std::min(std::max(was, 0), last);
  rep.note = fmt::format("{} is deleted.", baseName(path));
  fmt::print(rep.out, "{} deleted: {}\n", rep.what, path);
  std::fflush(rep.out);
  return true;
}

std::string removeFileWhy(const std::string& path) {
  std::error_code ec;
  // For a missing file remove() returns false and sets no error, so that case needs its own words.
  if (!fs::remove(path, ec) || ec) return ec ? ec.message() : std::string("the file is not there");
  return "";
}

}  // namespace tarvo
