/*
 * Holds the chooser's state without any drawing: the folder or container listing, filter, sort
 * order, selection and scroll position. NewDialogModel settles the configuration and opens the
 * start folder; later changes to filter, pattern, hidden entries or sorting update the view and
 * call rebuild(), which derives the visible entries from the unfiltered raw list. The layout
 * supplies visibleRows and in turn reads infoChars, sets and view.
 */
#include "kovui/dialog_model.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kovui/dialog_paths.hpp"
#include "kovui/dialog_text.hpp"

namespace kovui {

DialogLabels withDefaults(DialogLabels l) {
  auto def = [](std::string& s, const char* d) {
    if (s.empty()) s = d;
  };
  def(l.Open, "OPEN");
  def(l.Save, "SAVE");
  def(l.Cancel, "CANCEL");
  def(l.Replace, "REPLACE");
  def(l.Recent, "Recent");
  def(l.AllFiles, "All files");
  def(l.Hidden, "Hidden");
  def(l.Details, "Details");
  def(l.Name, "Name");
  def(l.Size, "Size");
  def(l.Modified, "Modified");
  def(l.Folder, "Folder");
  def(l.Info, "Info");
  def(l.OpenHint, "Type or paste a path");
  def(l.SaveHint, "File name");
  return l;
}

// The added "All files" set comes last and carries no extensions. Plain Filters become a single
// unnamed set, for which the layout shows no filter box, since that takes at least two.
std::vector<FilterSet> buildSets(const DialogConfig& cfg) {
  if (!cfg.FilterSets.empty()) {
    std::vector<FilterSet> sets = cfg.FilterSets;
    if (!cfg.NoAllFiles) {
      sets.push_back({cfg.Labels.AllFiles.empty() ? "All files" : cfg.Labels.AllFiles, {}, {}});
    }
    return sets;
  }
  if (!cfg.Filters.empty()) return {FilterSet{{}, cfg.Filters, {}}};
  return {};
}

// Order matters: hiddenAware() looks at fs, and rebuild() filters through sets and view, so these
// are in place before the first folder is opened. A Filter of 7 with three sets becomes 2.
DialogModel NewDialogModel(DialogConfig cfg) {
  DialogModel d;
  if (!cfg.FS) cfg.FS = std::make_shared<OSFS>();
  if (cfg.Title.empty()) cfg.Title = cfg.Mode == ModeSave ? "Save" : "Open";
  cfg.Labels = withDefaults(std::move(cfg.Labels));
  d.cfg = std::move(cfg);
  d.fs = d.cfg.FS;

  d.sets = buildSets(d.cfg);
  d.view = d.cfg.View;
  d.view.Filter = d.sets.empty() ? 0 : std::clamp(d.view.Filter, 0, static_cast<int>(d.sets.size()) - 1);
  if (!d.hiddenAware()) d.view.ShowHidden = false;

  // Places is tested for presence, not content, so a configured empty list stays empty instead of
  // falling back to the file system's places.
  d.places = d.cfg.Places ? *d.cfg.Places : d.fs->Places();
  d.places.insert(d.places.end(), d.cfg.ExtraPlaces.begin(), d.cfg.ExtraPlaces.end());
  if (!d.cfg.Recent.empty()) d.places.insert(d.places.begin(), Place{d.cfg.Labels.Recent, recentPlace});

  std::string start = d.cfg.StartDir.empty() ? d.fs->UserHome() : d.cfg.StartDir;
  if (auto abs = d.fs->Abs(start)) start = std::move(*abs);
  d.setDir(start);

  if (!d.cfg.StartContainer.empty()) {
    if (auto abs = d.fs->Abs(d.cfg.StartContainer)) {
      // The container's folder is shown behind it; when the container cannot
      // be read the start folder stays, so that dir still matches the list.
      std::string before = std::exchange(d.dir, d.fs->Dir(*abs));
      if (!d.setContainer(*abs)) d.dir = std::move(before);
    }
  }
  if (!d.cfg.Name.empty()) d.setName(d.cfg.Name, true);
  return d;
}

bool DialogModel::hiddenAware() const { return dynamic_cast<const HiddenAware*>(fs.get()) != nullptr; }

// The selection is remembered by key, not index, because filtering and sorting move entries. If
// its entry is no longer listed, nothing is selected.
void DialogModel::rebuild() {
  std::optional<std::string> key;
  if (sel >= 0 && sel < static_cast<int>(entries.size())) key = entryKey(entries[sel]);

  std::vector<Entry> out;
  if (!container.empty()) {
    out = raw;
    sortEntries(out);
  } else {
    for (const Entry& e : raw) {
      if (e.Hidden && !view.ShowHidden) continue;
      // Folders and containers pass the name filter so that they can still be entered; the recent
      // list filters them like files and keeps its given order.
      const bool always = !recent && (e.IsDir || e.IsContainer);
      if (!always && !matches(e.Name)) continue;
      out.push_back(e);
    }
    if (!recent) sortView(out, view.Sort, view.Descending);
  }
  entries = std::move(out);

  infoChars = 0;
  for (const Entry& e : entries) infoChars = std::max(infoChars, static_cast<int>(detail::charCount(e.Detail)));

  sel = -1;
  if (key) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entryKey(entries[i]) == *key) {
        sel = static_cast<int>(i);
        break;
      }
    }
  }
  const int n = static_cast<int>(entries.size());
  // With 10 entries and 4 visible rows the largest scroll is 6, so a shortened list does not leave
  // blank rows at the end.
  scroll = std::clamp(scroll, 0, std::max(0, n - visibleRows));
  scrollToSel();
}

// Scrolls by the least that shows the selection: with 4 rows and scroll 0, selecting index 9 gives
// scroll 6.
void DialogModel::scrollToSel() {
  if (sel < 0) return;
  const int rows = std::max(visibleRows, 1);  // before the first layout: the selection heads the list
  if (sel < scroll) scroll = sel;
  if (sel >= scroll + rows) scroll = sel - rows + 1;
}

// A typed pattern overrides the chosen set; with neither, each name passes.
bool DialogModel::matches(std::string_view fileName) const {
  if (!custom.empty()) return globMatch(custom, fileName);
  if (view.Filter >= 0 && view.Filter < static_cast<int>(sets.size())) {
    return matchFilter(fileName, sets[view.Filter].Exts);
  }
  return true;
}

void DialogModel::setFilter(int i) {
  if (sets.empty()) return;
  view.Filter = std::clamp(i, 0, static_cast<int>(sets.size()) - 1);
  // Left in place, the typed pattern would keep overriding the newly chosen set.
  custom.clear();
  hint.clear();
  rebuild();
}

void DialogModel::cycleFilter(int step) {
  const int n = static_cast<int>(sets.size());
  if (n <= 1) return;
  // Adding n keeps the result from being negative, as % keeps the sign: from 0 of 3, step -1 gives
  // (-1 + 3) % 3 = 2.
  setFilter(((view.Filter + step) % n + n) % n);
}

void DialogModel::setPattern(std::string_view text) {
  // "*" and "*.*" drop the typed pattern, which brings the chosen filter set back into force.
  custom = (text == "*" || text == "*.*") ? std::string() : std::string(text);
  hint.clear();
  err.clear();
  rebuild();
  clearName();
}

// The set's own extension wins over the general one. "tap" and ".tap" both turn "game" into
// "game.tap"; a path that has an extension stays unchanged.
std::string DialogModel::withDefaultExt(std::string_view path) const {
  std::string ext;
  if (view.Filter >= 0 && view.Filter < static_cast<int>(sets.size())) ext = sets[view.Filter].DefaultExt;
  if (ext.empty()) ext = cfg.DefaultExt;
  if (ext.empty() || hasExt(path)) return std::string(path);
  std::string_view e = ext;
  if (e.front() == '.') e.remove_prefix(1);
  return std::string(path) + "." + std::string(e);
}

void DialogModel::toggleHidden() {
  if (!hiddenAware()) return;
  view.ShowHidden = !view.ShowHidden;
  rebuild();
}

// No rebuild is needed, since only the layout depends on this flag.
void DialogModel::toggleDetails() { view.Details = !view.Details; }

// Choosing the current key again reverses the order; a new key starts ascending. Recent lists and
// containers do not use view.Sort, so the call is ignored there.
void DialogModel::sortBy(SortKey key) {
  if (recent || !container.empty()) return;
  if (key == view.Sort) {
    view.Descending = !view.Descending;
  } else {
    view.Sort = key;
    view.Descending = false;
  }
  rebuild();
}

std::string DialogModel::filterLabel() const {
  if (!custom.empty()) return custom;
  if (view.Filter >= 0 && view.Filter < static_cast<int>(sets.size())) return sets[view.Filter].Name;
  return {};
}

}  // namespace kovui

namespace kovui {

// The first message that applies wins, so an open question hides an error, and an error hides a
// hint. The flag asks for dim text.
statusText DialogModel::statusLine() const {
  if (!confirm.empty()) return {baseOf(confirm) + " exists. Replace it?  Enter replaces, Esc keeps", false};
  if (!err.empty()) return {"! " + err, false};
  if (!hint.empty()) return {hint, true};
  if (!custom.empty()) return {"Showing " + custom, true};
  if (entries.size() == 1) return {"1 item", true};
  return {fmt::format("{} items", entries.size()), true};
}

}  // namespace kovui
