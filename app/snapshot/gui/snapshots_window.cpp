/*
 * Keeps the snapshot files of one folder in all, one list row for each, and turns keys and button
 * presses into loading, copying, renaming or deleting the selected file. Update lays the window
 * out and handles one frame of input, act carries out an action by its button's ID, and Draw
 * paints from the same members. While ask holds a question, input goes to it alone, and its answer
 * leads to rename or remove. After a change refresh lists the folder again, and since row numbers
 * may shift, the selection is found again by path.
 */
#include "app/snapshot/gui/snapshots_window.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "app/ui/dialog_head.hpp"
#include "app/ui/file_window.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

// Must agree with the 30 in snapshotListRow's format string: a longer clip would push the size and
// the time out of their columns.
constexpr std::size_t kNameColumn = 30;

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }

std::string lower(std::string_view s) {
  std::string o(s);
  // Without the cast a byte above 127 could reach std::tolower as a negative number, for which it
  // is undefined.
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// The extension with its dot, in the name's own case; empty without one.
std::string dottedExt(const std::string& path) { return fs::path(path).extension().string(); }

}  // namespace

std::string snapshotListRow(const snapshotFile& f) {
  const std::string name = clipName(f.Name, kNameColumn);
  const snapshot::CivilTime c = snapshot::civil(f.When);
  // Counted from midnight: 14:25:01 gives 865 minutes, printed as 865 / 60 = 14 and 865 % 60 = 25.
  // Seconds are cut off, not rounded.
  const auto mins = std::chrono::duration_cast<std::chrono::minutes>(c.timeOfDay).count();
  const std::string when = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", int(c.date.year()), unsigned(c.date.month()),
                                       unsigned(c.date.day()), mins / 60, mins % 60);
  return fmt::format("{:<30} {:>8}  {}", name, humanBytes(f.Size), when);
}

// Returns a path with an empty complaint, or an empty path with the complaint. Blanks at both ends
// are dropped first, or the one after "level1.tms " would hide its extension from the check.
std::pair<std::string, std::string> snapshotRenameTarget(const std::string& path, std::string_view typed) {
  const std::string cur = dottedExt(path);
  std::string t(typed);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  // The folded copy serves only the comparison; t keeps the typed case, so Level1.TVS is accepted
  // for a .tvs file and stays spelled that way.
  const std::string folded = lower(t);
  for (std::string_view ext : {".tvs", ".sna", ".z80", ".tms"})
    if (folded.ends_with(ext) && ext != lower(cur))
      return {"", "A snapshot stays " + cur + ": its format does not change with its name."};
  return renameTargetExt(path, t, cur);
}

// The first role that fits decides, so the last sentence is left for single snapshots with an
// ordinary name, such as game.z80.
std::string snapshotSentence(const snapshotFile& f) {
  if (f.Quick) return "It is the quick save: Quick Load loads it.";
  if (f.Timestamped) return "Save Timestamped made it: Snapshot > Load Timestamped lists it.";
  if (f.Format == "tms") return "A multisnapshot: Load closes the machines that are running and starts the ones in it.";
  return "Snapshot > Load Timestamped does not list it: its name is not one Save Timestamped gives.";
}

std::unique_ptr<snapshotsWindow> newSnapshotsWindow(std::string dir) {
  auto w = std::make_unique<snapshotsWindow>();
  w->dir = std::move(dir);
  w->refresh();
  return w;
}

// ---- the model ----

const snapshotFile* snapshotsWindow::selected() const {
  // The index is -1 when the folder has no snapshots. The pointer leads into all and is good only
  // until refresh replaces that vector.
  if (list.Selected < 0 || list.Selected >= static_cast<int>(all.size())) return nullptr;
  return &all[static_cast<std::size_t>(list.Selected)];
}

// A path that is not listed leaves the selection as it was, so the row 0 that refresh has set
// stands as the fallback.
void snapshotsWindow::selectPath(const std::string& path) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].Path == path) list.Selected = static_cast<int>(i);
}

void snapshotsWindow::refresh() {
  // Copied as a string before all is replaced; the file may come back on another row, or not at
  // all.
  const std::string was = selected() ? selected()->Path : "";
  all = listSnapshots(dir);
  list.Selected = all.empty() ? -1 : 0;
  if (!was.empty()) selectPath(was);
  fillItems();
}

void snapshotsWindow::fillItems() {
  list.Items.clear();
  for (const snapshotFile& f : all) list.Items.push_back({snapshotListRow(f), nullptr});
}

void snapshotsWindow::setButtons() {
  // act reads these Disabled flags as well, so Enter on an empty list is refused just as the Load
  // button is.
  const bool none = selected() == nullptr;
  buttons.Buttons = {{.ID = "load", .Label = "Load", .Disabled = none},
                     {.ID = "duplicate", .Label = "Duplicate", .Disabled = none},
                     {.ID = "rename", .Label = "Rename", .Disabled = none},
                     {.ID = "delete", .Label = "Delete", .Disabled = none},
                     {.ID = "close", .Label = "Close"}};
}

std::vector<std::string> snapshotsWindow::headLines() const {
  return {"Folder: " + dir + "/", fmt::format("{} {}. Load puts the chosen one in the front machine.", all.size(),
                                              all.size() == 1 ? "snapshot" : "snapshots")};
}

// ---- layout ----

void snapshotsWindow::layout(kovui::Renderer& r, int w, int h) {
  // Buttons and head lines come first, because the measuring takes the buttons and the placing
  // takes the number of head lines.
  setButtons();
  head = headLines();
  const filePanelSizes s = measureFilePanel(r, w, buttons, list);
  scale = s.scale;
  lineH = s.lineH;
  const filePanelAreas a = placeFilePanel(s, w, h, static_cast<int>(head.size()), 10 * s.rowH + 2, 2 * s.lineH + 8, 3);
  panel = a.panel;
  listArea = a.listArea;
  barArea = a.barArea;
}

// ---- input ----

int snapshotsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  // An open question takes the whole input of the frame, so Escape answers the question and does
  // not close the window behind it.
  if (ask) {
    updateAsk(in);
    return 0;
  }
  // The rectangles must be set before the input: Reveal, the list and the buttons all work with
  // them.
  layout(r, w, h);
  fillItems();
  const int n = static_cast<int>(all.size());
  for (kovui::Key k : in.Keys) {
    switch (k) {
      // Enter and Escape end the frame at once; later keys and the mouse input of the same frame
      // are dropped.
      case kovui::Key::Enter: return act("load");
      case kovui::Key::Escape: return 1;
      case kovui::Key::Up:
      case kovui::Key::Down:
        if (list.Step(k).ok) list.Reveal(listArea, lineH);
        break;
      // These move the selection as the screenshots window does: two rows, or to an end.
      case kovui::Key::PageUp:
      case kovui::Key::PageDown:
      case kovui::Key::Home:
      case kovui::Key::End: {
        // With no files the upper bound n - 1 would be -1, and std::clamp needs a low bound not
        // above the high one.
        if (n == 0) break;
        // No selection counts as row 0. With 5 files End gives 4, PageUp then 2, the next 0, and
        // one more -2, which is clamped to 0.
        int at = std::max(0, list.Selected);
        if (k == kovui::Key::PageUp) at -= 2;
        if (k == kovui::Key::PageDown) at += 2;
        if (k == kovui::Key::Home) at = 0;
        if (k == kovui::Key::End) at = n - 1;
        list.Selected = std::clamp(at, 0, n - 1);
        list.Reveal(listArea, lineH);
        break;
      }
      default: break;
    }
  }
  (void)list.Update(listArea, lineH, in);
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return act(p.id);
  return 0;
}

int snapshotsWindow::act(std::string_view id) {
  setButtons();
  for (const kovui::BarButton& b : buttons.Buttons)
    if (b.ID == id && b.Disabled) return 0;
  const snapshotFile* f = selected();
  if (id == "load" && f) {
    loadPath = f->Path;
    return 2;
  }
  if (id == "close") return 1;
  if (id == "delete" && f) {
    ask = cardQuestion{
        .kind = kAskDelete, .path = f->Path, .size = f->Size, .noun = "snapshot", .sizeText = humanBytes(f->Size)};
    ask->build();
  } else if (id == "rename" && f) {
    // The field opens with the bare name, quicksave for quicksave.tvs; the extension travels apart
    // in ext.
    ask = cardQuestion{.kind = kAskRename,
                       .path = f->Path,
                       .size = f->Size,
                       .text = fs::path(f->Name).stem().string(),
                       .noun = "snapshot",
                       .ext = dottedExt(f->Path)};
    ask->build();
  } else if (id == "duplicate" && f) {
    duplicate(*f);
  }
  return 0;
}

void snapshotsWindow::updateAsk(const kovui::Input& in) {
  if (updateFileQuestion(ask, in, note)) answer();
}

void snapshotsWindow::answer() {
  answerFileQuestion(
      ask, snapshotRenameTarget, [this](const std::string& from, const std::string& to) { rename(from, to); },
      [this](const std::string& path) { remove(path); });
}

void snapshotsWindow::rename(const std::string& from, const std::string& to) {
  (void)renameListedFile({note, out, "Snapshot"}, from, to, [&] {
    // The new path is in all only after the folder is read again. This refresh misses the old path
    // and falls back to row 0, so selectPath must follow it.
    refresh();
    selectPath(to);
  });
}

void snapshotsWindow::remove(const std::string& path) {
  (void)removeListedFile({note, out, "Snapshot"}, list, path, removeFileWhy, [this] {
    // On its own refresh would select row 0 once the deleted path is gone; the returned count lets
    // the caller pick a neighbour that still exists.
    refresh();
    return static_cast<int>(all.size());
  });
}

void snapshotsWindow::duplicate(const snapshotFile& f) {
  // Copies, because f is an element of all, which refresh replaces before the note is put
  // together.
  const std::string from = f.Path, name = f.Name;
  const std::string to = freeImageName(dir, copyStem(from), dottedExt(from));
  if (auto ok = copyCard(from, to); !ok) {
    note = "The copy failed: " + plainError(ok.error());
    return;
  }
  refresh();
  selectPath(to);
  note = baseName(to) + " is a copy of " + name + ".";
}

// ---- drawing ----

void snapshotsWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  // Rows and layout are worked out again here, since Update returns early while a question is open
  // and an action may have changed all after its own layout.
  fillItems();
  layout(r, w, h);
  drawFilePanel(r, w, h, th, panel, listArea, "SNAPSHOTS", head, scale, lineH);
  const int d = r.LineHeight(1);
  if (all.empty())
    drawWrapped(r, "No snapshots yet: Snapshot > Save Timestamped makes one.", listArea.X + 4, listArea.Y + 4,
                listArea.W - 8, scale, lineH, 3, th.DimText);
  list.Draw(r, listArea, scale, th);
  std::string shown = note;
  if (shown.empty())
    if (const snapshotFile* f = selected()) shown = snapshotSentence(*f);
  if (!shown.empty())
    drawWrapped(r, shown, listArea.X, listArea.Y + listArea.H + d, listArea.W, scale, lineH, 3, th.DimText);
  buttons.Draw(r, barArea, scale, th);
  if (ask) ask->draw(r, w, h, th);
}

}  // namespace tarvo
