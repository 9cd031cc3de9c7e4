// The Snapshot menu: its rows, the timestamped saves by day, the recent
// named snapshots, the load and save-as choosers, and the one loader every
// snapshot picked in the menus goes through.
#include "app/bar/snapshot_menu.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/info_reports.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/snapshot/library.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kGroupRows = 25;

struct saveAsFormat {
  std::string_view format, label;
};
constexpr saveAsFormat kSaveAsFormats[] = {
    {"tvs", "Tarvo snapshot (.tvs)"}, {"sna", "SNA (.sna)"}, {"z80", "Z80 (.z80)"}};

// Makes one string of a list so that two lists can be compared. The NUL between entries cannot
// occur in a path, so {"ab", "c"} and {"a", "bc"} give different strings.
std::string joined(const std::vector<std::string>& list) {
  std::string key;
  for (std::size_t i = 0; i < list.size(); i++) {
    if (i > 0) key += '\0';
    key += list[i];
  }
  return key;
}

// Makes dir with its parents (mode 0755) and gives it, or "." when it cannot be made.
std::string snapshotStartDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && fs::is_directory(dir, ec)) {
    fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
    return dir;
  }
  return ".";
}

}  // namespace

bool isNamedSnapshot(std::string_view path) {
  // The tests look at the file name alone, not at its folders. "/s/QuickSave.SNA" passes the
  // extension test in lower case and then fails on its stem.
  const std::string base = fs::path(path).filename().string();
  const std::string ext = snapshot::lowerASCII(snapshot::extensionOf(base));
  if (ext != ".tvs" && ext != ".sna" && ext != ".z80" && ext != ".szx" && ext != ".tms") return false;
  if (snapshot::parseTimestampedName(base)) return false;
  return snapshot::lowerASCII(snapshot::stemOf(base)) != "quicksave";
}

std::vector<std::string> addRecentSnapshot(const std::vector<std::string>& list, std::string_view path) {
  if (!isNamedSnapshot(path)) return list;
  std::string abs = AbsPath(path);
  std::vector<std::string> out{abs.empty() ? std::string(path) : abs};
  // The copy has to go before the cut below: in a full list of 15, adding an entry it already
  // holds moves that entry to the front and drops nothing, while a new one makes 16 and pushes the
  // oldest out.
  for (const std::string& e : list)
    if (e != out.front()) out.push_back(e);
  if (out.size() > kMaxRecentSnapshots) out.resize(kMaxRecentSnapshots);
  return out;
}

std::vector<std::string> existingSnapshots(const std::vector<std::string>& paths) { return existingFiles(paths); }

// The date is part of the stamp because day groups such as Today change at midnight even when the
// folder does not. On 20 March 2024 it ends in "|20240320".
std::string snapshotStamp(const std::string& dir, const snapshot::ZonedTime& now) {
  const snapshot::CivilTime c = snapshot::civil(now);
  return fmt::format("{}|{:04}{:02}{:02}", snapshotSignature(dir), int(c.date.year()), unsigned(c.date.month()),
                     unsigned(c.date.day()));
}

// ---- the bar's half ----

snapshot::ZonedTime appMenuBar::wallNow() const {
  const auto t = wallClock ? wallClock() : std::chrono::system_clock::now();
  return {std::chrono::time_point_cast<std::chrono::nanoseconds>(t), zone ? zone : &snapshot::LocalZone()};
}

// Covers what snapshotSpec draws on: folder, day, machine count, recent snapshots still on disk
// and the stopped state. A new input to the rows has to be added here too, or the menu stays
// stale.
std::string appMenuBar::snapshotSig(const snapshot::ZonedTime& now) const {
  std::string sig =
      fmt::format("{}|{}|{}", snapshotStamp(snapshotsDir, now), snapMachines, joined(existingSnapshots(recentSnaps)));
  if (snapStopped) sig += "|none";
  return sig;
}

// The row copies the path, since the listing it came from is gone by the time it is picked. The
// load's result is dropped: the rows made here are of timestamped saves, which the recent list
// refuses.
menuEntry appMenuBar::snapshotRow(bool withDay, const snapshotFile& f) {
  return {.label = snapshotRowLabel(withDay, f),
          .run = [this, path = f.Path](Tarvo& m) { (void)loadSnapshotAt(m, path); }};
}

menuSpec appMenuBar::recentSnapshotsSpec() {
  const std::vector<std::string> paths = existingSnapshots(recentSnaps);
  if (paths.empty()) return {{.label = "None", .disabled = true}};
  const std::vector<std::string> labels = recentLabels(paths);
  menuSpec rows;
  for (std::size_t i = 0; i < paths.size(); ++i)
    rows.push_back({.label = labels[i], .run = [this, path = paths[i]](Tarvo& m) {
                      // A failed load leaves the order of the list as it was. For a multisnapshot
                      // loadSnapshotAt gives false, so this row does not note it either.
                      if (loadSnapshotAt(m, path)) noteRecentSnapshot(m, path);
                    }});
  return rows;
}

menuSpec appMenuBar::loadTimestampedSpec(const std::vector<snapshotFile>& newest,
                                         const std::vector<snapshotGroup>& groups) {
  if (newest.empty()) return {{.label = "None", .disabled = true}};
  menuSpec rows;
  for (const snapshotFile& f : newest) rows.push_back(snapshotRow(true, f));
  if (!groups.empty()) {
    rows.push_back({.sep = true});
    // The groups are copied into the row: the plan they belong to is a local of snapshotSpec.
    rows.push_back({.label = "More...", .run = [this, groups](Tarvo&) { openMoreSnapshots(groups); }});
  }
  return rows;
}

// Items of a Kind 0 group go straight into the popup, the others under a submenu row. That row
// counts the whole group: 30 items give "(30)" over 25 rows, a separator and "5 more: Manage
// Snapshots...".
menuSpec appMenuBar::moreSnapshotsSpec(const std::vector<snapshotGroup>& groups) {
  menuSpec rows;
  for (const snapshotGroup& g : groups) {
    if (g.Kind == 0) {
      for (const snapshotFile& f : g.Items) rows.push_back(snapshotRow(true, f));
      continue;
    }
    menuSpec sub;
    const bool withDay = g.Kind == 3 || g.Kind == 4;
    for (std::size_t i = 0; i < g.Items.size() && i < kGroupRows; ++i) sub.push_back(snapshotRow(withDay, g.Items[i]));
    if (g.Items.size() > kGroupRows) {
      sub.push_back({.sep = true});
      sub.push_back({.label = fmt::format("{} more: Manage Snapshots...", g.Items.size() - kGroupRows),
                     .run = [this](Tarvo& m) { openSnapshots(m); }});
    }
    rows.push_back({.label = fmt::format("{} ({})", g.Label, g.Items.size()), .sub = std::move(sub)});
  }
  return rows;
}

void appMenuBar::openMoreSnapshots(const std::vector<snapshotGroup>& groups) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  logoSpec = moreSnapshotsSpec(groups);
  const int k = barK > 0 ? barK : 2;
  logoMenu = kovui::NewMenu({.Items = items(logoSpec), .Anchor = {lastMouseX, lastMouseY - 4, 0, 0}, .Scale = k});
}

menuSpec appMenuBar::snapshotSpec(const snapshot::ZonedTime& now) {
  std::vector<snapshotFile> stamped;
  for (snapshotFile& f : listSnapshots(snapshotsDir, *now.zone))
    if (f.Timestamped) stamped.push_back(std::move(f));
  const SnapshotMenuPlan plan = planSnapshotMenu(stamped, now);
  const bool stop = snapStopped;
  menuSpec saveAs;
  for (const saveAsFormat& f : kSaveAsFormats)
    saveAs.push_back({.label = std::string(f.label),
                      .run = [this, format = std::string(f.format)](Tarvo&) { openSaveSnapshotDialog(format); }});
  // The lambda refers to the hook it was given and tests it when the row is picked, so an empty
  // hook makes the row do nothing.
  const auto call = [](const std::function<void(Tarvo&)>& f) {
    return [&f](Tarvo& m) {
      if (f) f(m);
    };
  };
  // Rows that need a machine are dimmed when it is stopped, while the snapshot loads stay open.
  // The tests find rows by position, so a row added in the middle shifts their indices.
  return {
      {.label = "Load", .title = true},
      {.label = "Load Snapshot...", .run = [this](Tarvo&) { openLoadSnapshotDialog(); }},
      {.label = "Recent Snapshots", .sub = recentSnapshotsSpec()},
      {.label = "Manage Snapshots...", .run = [this](Tarvo& m) { openSnapshots(m); }},
      {.sep = true},
      {.label = "Save and Load", .title = true},
      {.label = "Quick Save", .disabled = stop, .run = call(quickSave), .needsMachine = true},
      {.label = "Quick Load", .run = call(quickLoad)},
      {.label = "Save Timestamped", .disabled = stop, .run = call(timestampedSave), .needsMachine = true},
      {.label = "Load Timestamped", .sub = loadTimestampedSpec(plan.Newest, plan.Groups)},
      {.label = "Save As", .disabled = stop, .sub = std::move(saveAs), .needsMachine = true},
      {.label = "Save Multisnapshot...",
       .disabled = stop || snapMachines < 2,
       .run = [this](Tarvo&) { openSaveMultiDialog(); },
       .needsMachine = true},
      {.label = "Load Multisnapshot...", .run = [this](Tarvo&) { openLoadMultiDialog(); }},
      {.label = "Load Binary...",
       .disabled = stop,
       .run = [this](Tarvo& m) { openBinary(m, 0); },
       .needsMachine = true},
      {.sep = true},
      {.label = "Information", .title = true},
      {.label = "Snapshot Info",
       .disabled = stop,
       .run = [this](Tarvo& m) { showInfo("SNAPSHOT INFO", snapshotInfoText(m, snapshotsDir)); },
       .needsMachine = true},
      {.label = "Run Diagnostics",
       .disabled = stop,
       .run = [this](Tarvo& m) { showDiagnostics(m); },
       .needsMachine = true},
  };
}

// Both fields have to be set before the refresh, which reads them for the signature and the rows.
// A null machine counts as running, and without a layoutState hook the count is 0, which dims Save
// Multisnapshot.
void appMenuBar::refreshSnapshotItemsFor(const Tarvo* m) {
  snapStopped = m != nullptr && m->stopped;
  snapMachines = layoutState ? layoutState().second : 0;
  refreshSnapshotItems();
}

void appMenuBar::refreshSnapshotItems() {
  // One reading of the clock serves signature and rows, so that midnight cannot fall between them.
  const snapshot::ZonedTime t = wallNow();
  std::string sig = snapshotSig(t);
  if (sig == snapSig) return;
  snapSig = std::move(sig);
  snapSpec = snapshotSpec(t);
  ++snapRebuilds;
  actions[kMenuSnapshot] = tarvo::actions(snapSpec);
  if (widget && widget->LabelCount() > kMenuSnapshot) widget->SetItems(kMenuSnapshot, items(snapSpec));
}

// Tells whether a snapshot was restored, judged by the end of the loader's sentence: "The snapshot
// x has been restored" gives true, "Tape inserted: ..." false, though both are shown. Rewording
// that sentence would keep loads out of the recent list. A multisnapshot gives false even when it
// loads.
bool appMenuBar::loadSnapshotAt(Tarvo& m, const std::string& path) {
  if (isMultiSnapshotPath(path)) {
    loadMultiSnapshotAt(m, path);
    return false;
  }
  const std::string said = loadDropped ? loadDropped(m, path) : "";
  if (!said.empty()) m.notice(said);
  return said.size() >= 17 && said.ends_with("has been restored");
}

// The settings are written only when the list changes: picking the snapshot already at the front,
// or a path that addRecentSnapshot refuses, writes nothing.
void appMenuBar::noteRecentSnapshot(const Tarvo& m, const std::string& path) {
  std::vector<std::string> next = addRecentSnapshot(recentSnaps, path);
  if (joined(next) == joined(recentSnaps)) return;
  recentSnaps = std::move(next);
  saveSettings(m);
}

void appMenuBar::openLoadSnapshotDialog() {
  kovui::DialogConfig c;
  c.Mode = kovui::ModeOpen;
  c.Title = "Load Snapshot";
  c.StartDir = snapshotStartDir(snapshotsDir);
  c.Filters = {"tvs", "sna", "z80", "szx", "tms"};
  c.FS = std::make_shared<kovui::OSFS>();
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogLoadSnapshot;
}

void appMenuBar::openSaveSnapshotDialog(const std::string& format) {
  kovui::DialogConfig c;
  c.Mode = kovui::ModeSave;
  c.Title = "Save Snapshot as ." + format;
  c.StartDir = snapshotStartDir(snapshotsDir);
  c.Filters = {format};
  c.DefaultExt = format;
  c.FS = std::make_shared<kovui::OSFS>();
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogSaveSnapshot;
  // Kept for when the dialog is accepted: a name without an extension gets this one, "game"
  // becoming "game.sna".
  saveFormat = format;
}

}  // namespace tarvo
