/*
 * Judges files by their extension, builds the recent list and its labels, and carries the view and
 * folder of one file dialog over to the next. The free functions return new values and leave their
 * arguments alone; the bar's methods compare such a value with the stored field and save the
 * settings when the two differ. A dialog takes its setup from openDialogConfig and hands its view
 * back through endFileDialog, with fileDlg holding its kind in between. Existence checks take an
 * error_code, so a path that can't be examined counts as absent instead of throwing.
 */
#include "app/bar/recent_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/bar/menu_bar.hpp"
#include "base/path.hpp"
#include "kovui/dialog_fs.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

std::string absolutePath(std::string_view path) {
  std::string a = AbsPath(path);
  return a.empty() ? std::string(path) : a;
}

}  // namespace

std::string pathExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b/game" has its dot at 1 and its slash
  // at 3, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  // The lambda takes unsigned char because tolower is undefined for negative char values.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

bool isOpenableFile(std::string_view path) {
  const std::string ext = pathExtension(path);
  return !ext.empty() && std::ranges::find(kOpenableExts, ext) != kOpenableExts.end();
}

bool isSymbolFile(std::string_view path) {
  const std::string ext = pathExtension(path);
  return ext == "sym" || ext == "map";
}

bool isDiskPath(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  std::string ext(path.substr(dot));
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".dsk";
}

std::vector<std::string> existingFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(p), ec)) out.push_back(p);
  }
  return out;
}

std::vector<std::string> recentLabels(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    const std::string base = fs::path(p).filename().string();
    // With /a/x.tap and /b/x.tap the labels are "x.tap (a)" and "x.tap (b)". The same path listed
    // twice counts as shared too.
    const bool shared =
        std::ranges::count_if(paths, [&](const std::string& q) { return fs::path(q).filename().string() == base; }) > 1;
    out.push_back(shared ? base + " (" + fs::path(p).parent_path().filename().string() + ")" : base);
  }
  return out;
}

std::vector<std::string> addRecentFile(const std::vector<std::string>& list, std::string_view path) {
  if (path.empty() || !isOpenableFile(path)) return list;
  // Made absolute before the comparison below, so a relative name replaces the absolute entry it
  // stands for.
  std::vector<std::string> out{absolutePath(path)};
  for (const std::string& e : list)
    if (e != out.front()) out.push_back(e);
  // The oldest entries are at the back, so those are the ones cut.
  if (out.size() > kMaxRecentFiles) out.resize(kMaxRecentFiles);
  return out;
}

std::string openStartDir(std::string_view folder) {
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(fs::path(folder), ec)) return std::string(folder);
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return ".";
}

void appMenuBar::noteRecentFile(const Tarvo& m, std::string_view path) {
  std::vector<std::string> next = addRecentFile(recentFiles, path);
  if (next == recentFiles) return;
  recentFiles = std::move(next);
  saveSettings(m);
}

kovui::DialogConfig appMenuBar::openDialogConfig(std::string_view title, std::string_view folder) const {
  kovui::DialogConfig c;
  c.Title = std::string(title);
  c.StartDir = openStartDir(folder);
  // Files that are gone are hidden from the dialog but stay in recentFiles.
  for (const std::string& p : recentFiles) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(p), ec)) c.Recent.push_back(p);
  }
  if (fileView) {
    c.View.ShowHidden = fileView->Hidden;
    c.View.Details = fileView->Details;
    const auto at = std::ranges::find(kSortNames, fileView->Sort);
    // The position in kSortNames is the sort key: "date" is at 2 and gives SortKey(2). An unknown
    // name falls back to 0.
    c.View.Sort = kovui::SortKey(at == kSortNames.end() ? 0 : at - kSortNames.begin());
    c.View.Descending = fileView->Descending;
  }
  c.FS = std::make_shared<kovui::OSFS>();
  return c;
}

int appMenuBar::endFileDialog(const Tarvo& m, const kovui::Dialog* dialog) {
  const int kind = fileDlg;
  // Cleared before the early return, so a second call for the same dialog gives 0 and leaves the
  // remembered view alone.
  fileDlg = 0;
  if (kind == 0 || !dialog) return kind;
  const kovui::View v = dialog->View();
  std::optional<settingsconfig::FileDialogView> next;
  // An all-default view is kept as no value, so closing an untouched dialog with nothing
  // remembered saves nothing.
  if (v.ShowHidden || v.Details || v.Sort != kovui::SortName || v.Descending) {
    const int s = int(v.Sort);
    next = settingsconfig::FileDialogView{.Hidden = v.ShowHidden,
                                          .Details = v.Details,
                                          .Sort = std::string(s >= 0 && s < 4 ? kSortNames[std::size_t(s)] : "name"),
                                          .Descending = v.Descending};
  }
  if (next != fileView) {
    fileView = std::move(next);
    saveSettings(m);
  }
  return kind;
}

void appMenuBar::keepFolder(const Tarvo& m, int kind, std::string_view path) {
  const std::string folder = absolutePath(fs::path(path).parent_path().string());
  // Kind 2 has its own folder; the other kinds share openFolder.
  std::string& field = kind == 2 ? diskFolder : openFolder;
  if (folder == field) return;
  field = folder;
  saveSettings(m);
}

}  // namespace tarvo
