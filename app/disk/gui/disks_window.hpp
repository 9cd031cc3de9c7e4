// The "FLOPPY DISKS" window: the disk images of a folder with their size,
// format and which machine's drive holds each, the state of one machine's
// drive A, and the buttons that put a disk in the drive, eject it, write it
// to its file, read its file again, save it as a new file, copy an image,
// make a blank one and add a file from another folder.
//
//   auto w = newDisksWindow(m, 1, use, holder);   // lists the folder
//   if (!w->Update(r, W, H, in)) close it;        // every frame it takes input
//   w->Draw(r, W, H, theme);
//
// Sections: disks_window.cpp (model, rows, actions), disks_window_draw.cpp
// (layout, input, drawing). Window thread only; the machines it reads are run
// by the same thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/disk/disk_images.hpp"
#include "app/machine/machine.hpp"
#include "app/ui/question.hpp"
#include "base/error.hpp"
#include "kovui/buttons.hpp"
#include "kovui/dialog.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

class FDC765;

class disksWindow {
 public:
  Tarvo* zx = nullptr;
  int machine = 1;
  std::string dir = ".";
  std::function<int(const std::string&)> use;  // number of the machine whose drive holds a file, 0 none
  std::function<Tarvo*(int)> holder;           // the machine of a number, null for 0
  std::vector<diskEntry> disks;
  std::vector<std::string> extra;
  kovui::List list = kovui::NewList();
  kovui::ButtonBar buttons;
  std::unique_ptr<kovui::Dialog> browse;
  // The browse dialog that closed in the last Update, kept for the host to
  // fade out (it takes it); dropped at the next Update.
  std::unique_ptr<kovui::Dialog> closedBrowse;
  std::shared_ptr<const kovui::FS> browseFS;  // the chooser's file system; null: the system's
  std::string note;
  std::string confirm;
  kovui::Theme theme;
  kovui::Rect panel, listArea, barArea;
  int noteY = 0;
  std::vector<std::string> head;
  int scale = 1, lineH = 1;

  // disks_window.cpp
  // Lists dir with extra and the disk in the drive, keeping the selection.
  void refresh();
  [[nodiscard]] std::vector<std::string> headLines() const;
  [[nodiscard]] std::string row(const diskEntry& e) const;
  [[nodiscard]] std::string where(const std::string& path) const;
  // The buttons' labels and switches for the drive and the selection.
  void setButtons();
  // The action of a button ID; false when it closes the window.
  bool perform(std::string_view id);
  [[nodiscard]] const diskEntry* selected() const;
  void selectPath(const std::string& path);

  // disks_window_draw.cpp
  void layout(kovui::Renderer& r, int w, int h);
  bool Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  void diskPicture(kovui::Renderer& r, kovui::Rect at, bool isDisk) const;

 private:
  [[nodiscard]] FDC765* fdc() const;
  // Writes the disk in f's drive to its file before the action id goes on.
  // False, the note saying why, while the drive is in the middle of a command
  // (busy), while the file has changed on disk since it was read and this is
  // the first press (confirm becomes id), or when the write fails (failed and
  // the error).
  bool saveFirst(FDC765& f, std::string_view id, bool sure, std::string_view busy, std::string_view failed);
};

// The window for machine m (number its deck number) with the look-ups of the
// drives; lists the folder and selects the disk in the drive.
[[nodiscard]] std::unique_ptr<disksWindow> newDisksWindow(Tarvo& m, int number,
                                                          std::function<int(const std::string&)> use,
                                                          std::function<Tarvo*(int)> holder);

}  // namespace tarvo
