// The drop-choice dialog: a small centred panel that asks what to do with
// files dropped on a Next at its start menu (copy them to the SD card, or
// load and run them), and in its second form whether a busy Next is to be
// reset to run a NEX program.
//
//   dropChoice dlg;                          // one per window, closed
//   dlg.open(files, x);  or  dlg.openReset(path);
//   switch (dlg.Update(in)) { case 1: copy; case 2: run; case 3: cancelled; }   // each frame
//   if (dlg.active) dlg.paint(r, w, h, theme);
//
// Window thread only.
#pragma once

#include <string>
#include <vector>

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// The answers of dropChoice::Update.
inline constexpr int kDropNothing = 0, kDropToCard = 1, kDropLoadRun = 2, kDropCancelled = 3;

struct dropChoice {
  bool active = false;
  std::vector<std::string> files;  // the paths asked about, in drop order
  int x = -1;                      // the drop's x, for the copy; -1 from a menu and for the reset question
  bool reset = false;              // the reset-and-run form
  kovui::Rect panel, copyBtn, runBtn;
  int mouseX = 0, mouseY = 0;

  // Opens the copy-or-load form over files, replacing any open question.
  void open(std::vector<std::string> paths, int dropX);
  // Opens the reset form for one NEX file, replacing any open question.
  void openReset(const std::string& path);
  // The panel's second line: the one file's base name, or "two files",
  // "13 files"; empty without files.
  [[nodiscard]] std::string message() const;
  // Places the panel and its buttons in a w x h window.
  void layout(kovui::Renderer& r, int w, int h);
  // Lays out and draws the dialog over the whole window (open or not).
  void paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // One frame of input: 0 nothing (or closed), 1 copy to the card, 2 load
  // and run (reset form: reset and run), 3 cancelled. Any answer closes.
  int Update(const kovui::Input& in);
};

}  // namespace tarvo
