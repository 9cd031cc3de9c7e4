/*
 * Builds the rows of the screenshot menu and carries out the picked one. screenshotSpec asks
 * screenshotRowsOff which formats cannot be taken now and puts saveScreenshot behind each format
 * row. That either saves a file at once or starts a GIF recording that goes on after it returns,
 * and tells the user the outcome by a notice.
 */
#include "app/capture/gui/screenshot_menu.hpp"

#include <filesystem>

#include "app/capture/gif.hpp"
#include "app/display/display_manager.hpp"

namespace tarvo {

namespace {

// Whether the machine's window display shows the border now.
bool borderShown(const Tarvo& m) {
  // A machine without a display, or with one of another type, gives null here and counts as
  // showing no border.
  const auto* dm = dynamic_cast<const DisplayManager*>(m.display);
  return dm != nullptr && dm->borderView().shown;
}

}  // namespace

u32 screenshotRowsOff(Tarvo& m) {
  const std::unique_ptr<NextPicture> next = NextPictureOf(m);
  u32 off = 0;
  for (int f = 0; f < kShotFormats; f++)
    if (m.stopped || !ShotApplicable(m, static_cast<ShotFormat>(f), next.get())) off |= u32(1) << f;
  return off;
}

std::vector<shotMenuEntry> screenshotSpec(Tarvo& m, const ScreenshotMenuHost& host) {
  const u32 off = screenshotRowsOff(m);
  std::vector<shotMenuEntry> rows;
  for (int f = 0; f < kShotFormats; f++) {
    const auto format = static_cast<ShotFormat>(f);
    shotMenuEntry e;
    e.label = std::string(shotFormatLabels[static_cast<size_t>(f)]);
    e.disabled = (off >> f) & 1;
    // The row may outlive the caller's host, so the action keeps its own copy; the machine comes
    // from whoever runs it.
    e.run = [format, host](Tarvo& machine) { saveScreenshot(machine, format, host); };
    rows.push_back(std::move(e));
  }
  rows.push_back({.label = "", .sep = true});
  rows.push_back({.label = "Manage Screenshots...", .run = [open = host.openScreenshots](Tarvo&) {
                    if (open) open();
                  }});
  return rows;
}

void saveScreenshot(Tarvo& m, ShotFormat format, const ScreenshotMenuHost& host) {
  const ShotTime now = host.now ? host.now() : std::chrono::system_clock::now();
  // The caller holds the machine's lock (the menu runs inside the frame
  // loop's turn), so no remote run changes the picture meanwhile.
  const bool border = borderShown(m);
  std::string text;
  if (format == ShotFormat::GIF) {
    // A refusal is reported ahead of the pause, since a paused machine may already hold a
    // recording.
    if (!StartGIF(m, host.dir, border, now)) {
      text = "A GIF is being recorded already";
    } else if (m.paused) {
      text = "The machine is paused: the GIF is recorded when it plays";
    } else {
      text = "Recording the next two seconds";
    }
  } else if (auto path = SaveScreenshot(m, host.dir, format, border, now, NextPictureOf(m).get()); !path) {
    text = fmt::format("The screenshot could not be saved: {}", path.error());
  } else {
    text = fmt::format("Saved {}", std::filesystem::path(*path).filename().string());
  }
  m.notice(text);
}

}  // namespace tarvo
