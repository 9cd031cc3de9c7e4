// The first-start window of the ZX Spectrum Next: says why the boot files are
// needed and where they go, lets the user edit the two download addresses,
// and downloads nothing until "Download" is chosen. Then it runs a firmware
// job on a task of its own, shows the step and a progress bar, can cancel it,
// and on failure shows the error with "Try again".
//
//   nextSetup win(dir, note, run, clipboardPaste, {distURL, bootURL});
//   int st = win.update(input);        // 0 open, 1 closed, 2 files ready
//   win.draw(r, w, h, theme);
//
// Threads: update and draw run on the window thread; the job runs on its own
// task and is read only through firmwareJob::State. The window owns the job:
// a finished job is joined, and the destructor cancels and joins a running one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/fetch/job.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// (clipboard text, true) when the paste chord was pressed this frame.
using pasteFunc = std::function<std::pair<std::string, bool>(const kovui::Input&)>;
// Control or Super with V: the clipboard's text.
[[nodiscard]] std::pair<std::string, bool> clipboardPaste(const kovui::Input& in);

class nextSetup {
 public:
  nextSetup(std::string dir, std::string note, firmwareRunFunc run, pasteFunc paste, std::string distURL,
            std::string bootURL);

  // One frame: 0 stay open, 1 closed with nothing done, 2 the boot files are ready.
  [[nodiscard]] int update(const kovui::Input& in);
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);

  // The phase's title, lines and buttons.
  void content();
  void layout(kovui::Renderer& r, int w, int h);
  void start();
  void scrollInput(const kovui::Input& in);
  // The button pressed this frame (the close box is one past the last), or -1.
  [[nodiscard]] int clicked(const kovui::Input& in) const;
  void editAddress(const kovui::Input& in);
  // The addresses the setup would lack, with the fields as they are.
  [[nodiscard]] nextcard::MissingAddresses missing() const;

  int phase = 0;  // 0 asking, 1 running, 2 failed
  std::string dir;
  std::string distURL, bootURL;
  int focus = 0;  // 0 the distribution field, 1 the boot ROM field
  std::string note;
  std::optional<Error> failure;
  std::string title;
  std::vector<std::string> lines, buttons;
  int scroll = 0;
  kovui::Rect panel, body, closeBx;
  std::array<kovui::Rect, 2> fields{};
  kovui::Rect bar;
  std::vector<kovui::Rect> btnRects;
  kovui::Rect track, thumb;
  int visible = 1, bodyLH = 1, effScale = 1;
  bool dragging = false;
  int dragOff = 0;
  int mouseX = 0, mouseY = 0;
  bool cancelled = false;
  // Download was chosen while an address was missing: the page names it.
  bool refused = false;
  // The rows the lines give to asking for missing addresses (asking only).
  int askRows = 0;
  firmwareRunFunc run;
  pasteFunc paste;
  std::unique_ptr<firmwareJob> job;

 private:
  void clampScroll();
};

}  // namespace tarvo
