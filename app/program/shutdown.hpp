// Shutdown and the start-up notes.
//
// Start-up registers a closing step for each thing it opens; shutdown runs
// them last registered first. The notes gathered while starting are shown
// once, as a toast or as a text window.
//
//   ShutdownSteps steps;
//   steps.add("window", [&] { window.reset(); });    // registered first, runs last
//   ... frame loop ...
//   shutdownAfterLoop(dm, steps, stdout);   // textures, "Tarvo Stopped", the steps
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

class DisplayManager;
class Tarvo;

// The closing steps registered so far, each under the name of what it closes.
class ShutdownSteps {
 public:
  void add(std::string name, std::function<void()> step) { steps_.emplace_back(std::move(name), std::move(step)); }
  // Runs every step once, last registered first, and forgets them; watch,
  // when set, is told each step's name just before the step runs.
  void runAll();
  [[nodiscard]] std::size_t size() const { return steps_.size(); }

  std::function<void(std::string_view)> watch;

 private:
  std::vector<std::pair<std::string, std::function<void()>>> steps_;
};

// What the start-up notes show: (toast text, title, text). Each note is
// trimmed and empty ones dropped; one note is the toast; several give the
// title "NOTICES" and "## Found while starting\n\n- " with the notes joined
// by "\n- ", each note word-wrapped to the width of the text window
// (kNoticeColumns with its "- "); a note's later lines (a list of its own,
// such as the problems of a settings file) are the items of a list inside
// that one ("  - ", their later rows under their text). None gives three
// empty texts. With
// toRead (a note the user has to act on is among them) one note takes the
// text window's form too: a toast is gone before the machine has started.
inline constexpr int kNoticeColumns = 68;
struct StartupNoticeText {
  std::string toast, title, text;
};
[[nodiscard]] StartupNoticeText startupNotice(const std::vector<std::string>& notes, bool toRead = false);

// The toast of several notes without a menu bar: the text without its head,
// each "\n- " replaced by "; " and the wrapped lines joined again; the items
// of a note's own list stay lines, as the note wrote them.
[[nodiscard]] std::string notesAsToast(const StartupNoticeText& n);

// At the end of the run, before shutdownAfterLoop: a modified disk that has a
// file is written back ("Disk changes saved on exit" on out), also when a live
// model switch has turned the drive off while the controller kept the disk.
// When its file will not take them the changes go to a file of their own,
// and out is told where ("Warning: ..."), or that they are lost ("Error:
// ..."), which gives false.
bool saveDiskOnClose(Tarvo& m, std::FILE* out);

// After the frame loop: the window's textures freed, "Tarvo Stopped" on out,
// then the registered steps.
void shutdownAfterLoop(DisplayManager& dm, ShutdownSteps& steps, std::FILE* out);

}  // namespace tarvo
