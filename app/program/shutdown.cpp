#include "app/program/shutdown.hpp"

#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "app/disk/fdc.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "base/text.hpp"
#include "kovui/linked_text.hpp"

namespace tarvo {

namespace {
constexpr std::string_view kNotesHead = "## Found while starting\n\n- ";
}  // namespace

void ShutdownSteps::runAll() {
  auto steps = std::move(steps_);
  steps_.clear();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (watch) watch(it->first);
    it->second();
  }
}

namespace {

// A note's lines in the text window: its first line wrapped to the width
// after the list's "- " (the rows after the first start at the left edge);
// each further line (the note's own list, such as a settings file's
// problems) an item of a list inside the note's, "  - " and its text, its
// later rows under its text.
std::string noteRows(std::string_view note) {
  std::string out;
  bool first = true;
  for (std::size_t at = 0; at <= note.size();) {
    std::size_t nl = note.find('\n', at);
    if (nl == std::string_view::npos) nl = note.size();
    const std::string_view text = TrimSpace(note.substr(at, nl - at));
    at = nl + 1;
    if (text.empty()) continue;
    const std::vector<std::string> rows = first ? kovui::WrapLinkedText(text, kNoticeColumns - 2, "")
                                                : kovui::WrapLinkedText(text, kNoticeColumns - 4, "    ");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!out.empty()) out += '\n';
      out += !first && r == 0 ? "  - " + rows[r].substr(4) : rows[r];
    }
    first = false;
  }
  return out;
}

}  // namespace

StartupNoticeText startupNotice(const std::vector<std::string>& notes, bool toRead) {
  std::vector<std::string_view> kept;
  for (const auto& n : notes)
    if (auto t = TrimSpace(n); !t.empty()) kept.push_back(t);
  if (kept.empty()) return {};
  if (kept.size() == 1 && !toRead) return {std::string(kept[0]), "", ""};
  std::string text(kNotesHead);
  for (std::size_t i = 0; i < kept.size(); ++i) text += (i > 0 ? "\n- " : "") + noteRows(kept[i]);
  return {"", "NOTICES", text};
}

std::string notesAsToast(const StartupNoticeText& n) {
  std::string body = n.text.starts_with(kNotesHead) ? n.text.substr(kNotesHead.size()) : n.text;
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body.compare(i, 3, "\n- ") == 0) {
      out += "; ";
      i += 2;
    } else if (body.compare(i, 5, "\n    ") == 0) {
      // The later rows of a line of a note's own list.
      out += ' ';
      i += 4;
    } else if (body.compare(i, 5, "\n  - ") == 0) {
      // An item of a note's own list stays a line, as the note wrote it.
      out += "\n  ";
      i += 4;
    } else if (body[i] == '\n') {
      out += ' ';
    } else {
      out += body[i];
    }
  }
  return out;
}

bool saveDiskOnClose(Tarvo& m, std::FILE* out) {
  std::lock_guard lock(m.mu);
  FDC765* f = fdcOf(m.io);
  if (!f || !f->diskModified_ || f->diskFilename_.empty()) return true;
  auto ok = f->SaveDisk();
  if (ok) {
    fmt::print(out, "Disk changes saved on exit\n");
    return true;
  }
  const auto kept = f->KeepUnsaved(unsavedDiskFolders(), std::chrono::system_clock::now());
  fmt::print(out, "{}: {}\n", kept ? "Warning" : "Error", unsavedOnCloseText(f->diskFilename_, ok.error(), kept));
  return kept.has_value();
}

void shutdownAfterLoop(DisplayManager& dm, ShutdownSteps& steps, std::FILE* out) {
  dm.CleanupTextures();
  fmt::print(out, "Tarvo Stopped\n");
  std::fflush(out);
  steps.runAll();
}

}  // namespace tarvo
