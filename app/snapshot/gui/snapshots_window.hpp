// The Manage Snapshots window ("SNAPSHOTS"): the files of the snapshots
// folder, newest first, one text row each; Load hands the chosen file back to
// the bar, Duplicate copies it beside itself, Rename and Delete ask first
// through the shared question.
//
//   auto w = newSnapshotsWindow("snapshots");            // lists the folder
//   switch (w->Update(r, W, H, in)) { case 1: drop; case 2: drop, load w->loadPath; }
//   w->Draw(r, W, H, theme);
//
// Window thread only. The folder is listed at opening and after each change
// the window makes itself.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/snapshot/library.hpp"
#include "app/ui/question.hpp"
#include "kovui/buttons.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// "%-30s %8s  %s": the name (past 30 bytes its first 29 and "~"), the size
// and the time to the minute.
[[nodiscard]] std::string snapshotListRow(const snapshotFile& f);
// The new path for a typed name, or the complaint; a snapshot keeps its format.
[[nodiscard]] std::pair<std::string, std::string> snapshotRenameTarget(const std::string& path, std::string_view typed);
// The sentence under the list on the selected file, by its role.
[[nodiscard]] std::string snapshotSentence(const snapshotFile& f);

class snapshotsWindow {
 public:
  std::string dir;
  std::vector<snapshotFile> all;
  kovui::List list = [] {
    kovui::List l;
    l.NoToolbar = true;
    return l;
  }();
  kovui::ButtonBar buttons;
  std::optional<cardQuestion> ask;
  std::string note;
  std::string loadPath;
  kovui::Rect panel, listArea, barArea;
  std::vector<std::string> head;
  int scale = 1, lineH = 1;
  std::FILE* out = stdout;  // the rename and delete lines

  // 0 stay open, 1 close, 2 close and load loadPath.
  int Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  void refresh();
  void layout(kovui::Renderer& r, int w, int h);
  [[nodiscard]] std::vector<std::string> headLines() const;
  int act(std::string_view id);  // a button's action: "load" 2, "close" 1, else 0
  void duplicate(const snapshotFile& f);
  void updateAsk(const kovui::Input& in);
  void answer();
  void rename(const std::string& from, const std::string& to);
  void remove(const std::string& path);
  void selectPath(const std::string& path);
  [[nodiscard]] const snapshotFile* selected() const;

 private:
  void setButtons();
  void fillItems();
};

// A window on dir, listed, its first file selected.
[[nodiscard]] std::unique_ptr<snapshotsWindow> newSnapshotsWindow(std::string dir);

}  // namespace tarvo
