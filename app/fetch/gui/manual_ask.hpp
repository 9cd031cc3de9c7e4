// The question asked before a manual is downloaded, and the run's side of
// the manuals: the Help menu's requests, the question, the download's
// result and the system's opener.
//
//   manualAsker manuals(openWithSystem, toast, kVersion);
//   bar->openManualDoc = [&](Tarvo&, auto title, auto slug) { manuals.Request(title, slug); };
//   manuals.Poll();  manuals.Update(in);            // each frame
//   if (manuals.ask.active) manuals.ask.paint(r, w, h, theme);
//
// Window thread only; the download runs on the fetcher's own task.
#pragma once

#include <string>
#include <string_view>

#include "app/fetch/manuals.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// The answers of manualAsk::Update.
inline constexpr int kManualAskOpen = 0, kManualAskAccepted = 1, kManualAskCancelled = 2;

// The small window that asks whether to download a manual.
struct manualAsk {
  bool active = false;  // shown
  bool fresh = false;   // opened this frame: input counts from the next one
  std::string title, slug;
  kovui::Rect panel, noBtn, yesBtn;
  int mouseX = 0, mouseY = 0;

  // Shows the question for one manual.
  void open(std::string_view manualTitle, std::string_view manualSlug);
  // Places the panel and its buttons in a w x h window.
  void layout(kovui::Renderer& r, int w, int h);
  // Lays out and draws the question over the whole window.
  void paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // One frame of input: 0 open (or not shown), 1 "Download and Open", 2
  // cancelled ("Not now", Escape or a click outside the panel). Any answer
  // but 0 closes the window.
  int Update(const kovui::Input& in);
};

// The system's opener of a manual: a web address as it is, a local file as
// its file:// address (its path made absolute), neither through a shell.
[[nodiscard]] Result<void> openWithSystem(const std::string& pathOrURL);

// The Help menu's manuals in a run with a window: the fetcher and its question.
class manualAsker {
 public:
  manualAsker(opener open, manualFetcher::noticeFunc notice, std::string version, fileFetcher fetchFile = fetch::File,
              manualSites sites = {});

  // A Help menu entry: opens a local copy, refuses while a download runs,
  // or shows the question.
  void Request(std::string_view title, std::string_view slug);
  // Each frame: a finished download is announced and opened.
  void Poll() { fetcher.Poll(); }
  // Each frame while the question is shown: its answer, which may start the download.
  void Update(const kovui::Input& in);
  // Draws the question while it is shown.
  void paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th);

  manualFetcher fetcher;
  manualAsk ask;
};

}  // namespace tarvo
