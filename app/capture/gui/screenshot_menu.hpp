// The Screenshot submenu of the View menu: one row per screenshot format
// (PNG, SCR, Hi-Res SCR, Hi-Colour SCR, Layer 2, LoRes, GIF), a separator and
// "Manage Screenshots...". The rows are worked out each time the submenu is
// built, so they follow the machine's current picture; the bar places them
// under its "Screenshot" entry and runs a picked row's action with the front
// machine.
//
// HOWTO:
//   ScreenshotMenuHost host{.dir = opts.screenshotsDir, .openScreenshots = [&] { ... }};
//   for (const shotMenuEntry& e : screenshotSpec(m, host)) ...   // label, sep, disabled, run
//
// The rows carry the fields of the bar's menu rows that this submenu uses,
// so that the bar copies them one for one into its own menu specification.
// screenshotSpec and the actions run on the window thread with the
// machine's lock held by the caller (the frame loop's turn); they never take
// it themselves.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/capture/capture.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {

// One row of the submenu.
struct shotMenuEntry {
  std::string label;
  bool sep = false;                 // a separator row: no label, never picked
  bool disabled = false;            // shown dimmed, never picked
  std::function<void(Tarvo&)> run;  // what picking the row does; empty for the separator
};

// What the submenu needs of the bar that hosts it.
struct ScreenshotMenuHost {
  std::string dir = "screenshots";        // the screenshots folder
  std::function<void()> openScreenshots;  // opens Manage Screenshots; may be empty
  std::function<ShotTime()> now = [] { return std::chrono::system_clock::now(); };
};

// The submenu's rows for the machine: a format row is disabled while the
// machine is stopped or the format does not apply to its picture now.
[[nodiscard]] std::vector<shotMenuEntry> screenshotSpec(Tarvo& m, const ScreenshotMenuHost& host);
// Which format rows screenshotSpec gives disabled now: bit f for format f.
[[nodiscard]] u32 screenshotRowsOff(Tarvo& m);

// One format row's action: a GIF recording ("A GIF is being recorded
// already", "The machine is paused: the GIF is recorded when it plays",
// "Recording the next two seconds") or a screenshot ("Saved %s", "The
// screenshot could not be saved: %v"), with the border when the machine's
// window shows it.
void saveScreenshot(Tarvo& m, ShotFormat format, const ScreenshotMenuHost& host);

}  // namespace tarvo
