// The File and View menus, the bar's "Open" and "Load Disk" dialogs and the
// loading of a chosen disk image.
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/input/files.hpp"
#include "app/machine/media.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The filter sets of the "Open" dialog; the kit adds "All files".
std::vector<kovui::FilterSet> openFilterSets() {
  std::vector<kovui::FilterSet> sets;
  // These come from kOpenableExts, so a type added there shows up here by itself; the sets below
  // are written out by hand.
  sets.push_back({"Spectrum files", {kOpenableExts.begin(), kOpenableExts.end()}, ""});
  sets.push_back({"Tapes", {"tap", "tzx"}, ""});
  sets.push_back({"Snapshots", {"sna", "z80", "szx", "tvs", "tms"}, ""});
  sets.push_back({"Disk images", {"dsk"}, ""});
  sets.push_back({"Recordings", {"rzx"}, ""});
  sets.push_back({"Screens", {"scr"}, ""});
  sets.push_back({"Next programs", {"nex"}, ""});
  sets.push_back({"Symbol files", {"sym", "map"}, ""});
  return sets;
}

}  // namespace

// Rows are picked by position, with the separator counted: "Open..." is 0, "Export..." 1 and
// "Quit" 4. The disabled flag is worked out once, when the rows are made, so a change of exporter
// needs a new call.
menuSpec appMenuBar::fileSpec() {
  return {
      {.label = "Open...", .run = [this](Tarvo&) { openFileDialog(); }},
      {.label = "Export...",
       .disabled = !exporter.programState,
       .run = [this](Tarvo& m) { beginExport(m); },
       .needsMachine = true},
      {.label = "Preferences...", .run = [this](Tarvo& m) { openPrefs(m); }},
      {.sep = true},
      {.label = "Quit",
       .run =
           [this](Tarvo&) {
             if (quit) quit();
           }},
  };
}

// diskDialog is shared with Load Disk and the export's Browse...; dialogKind says which of them an
// accepted path belongs to, so the two are set together.
void appMenuBar::openFileDialog() {
  kovui::DialogConfig c = openDialogConfig("Open", openFolder);
  c.FilterSets = openFilterSets();
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogOpen;
  fileDlg = 1;
}

void appMenuBar::openDiskDialog(Tarvo& m) {
  if (!m.io.hasFDC) {
    m.notice("This model has no disk drive: switch to a +3 first, from the Machine menu");
    return;
  }
  kovui::DialogConfig c = openDialogConfig("Load Disk", diskFolder);
  c.Filters = {"dsk"};
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogLoadDisk;
  fileDlg = 2;
}

// Gives the number of the machine that holds the disk and whether that is another machine than m;
// {0, false} means the disk is free. With diskUse giving 2 and m being machine 1 the answer is {2,
// true}. Without machineNumber, m is taken to be machine 1.
std::pair<int, bool> appMenuBar::diskTakenElsewhere(const Tarvo& m, const std::string& path) const {
  int n = 0;
  if (diskUse) {
    n = diskUse(path);
  } else if (FloppyDisk* d = floppyDiskOf(m.io); d && d->diskPresent() && same(d->diskFilename(), path)) {
    n = 1;
  }
  if (n == 0) return {0, false};
  if (!machineNumber) return {n, n != 1};
  return {n, n != machineNumber(m)};
}

// Each refusal returns before the folder and the recent files are touched, so those change only
// after a disk has really gone in. Kind 0 loads without keeping the folder.
void appMenuBar::loadDisk(Tarvo& m, const std::string& path, int kind) {
  const std::string name = baseName(path);
  if (const auto [n, elsewhere] = diskTakenElsewhere(m, path); elsewhere) {
    m.notice(fmt::format("{} is in the drive of machine {}: a disk file is in one machine at a time", name, n));
    return;
  }
  // The controller is made on first need, and has to be there before floppyDiskOf is asked for the
  // drive.
  if (!m.io.fdc) m.io.EnableFDC();
  FloppyDisk* d = floppyDiskOf(m.io);
  if (!d) {
    m.notice(fmt::format("The disk {} could not be loaded: this model has no disk drive", name));
    return;
  }
  // A disk with changes is written to its file first, or stays in the drive.
  if (std::string why = saveBeforeReplacingDisk(*d); !why.empty()) {
    m.notice(why);
    return;
  }
  if (auto ok = d->LoadDisk(path); !ok) {
    m.notice(fmt::format("The disk {} could not be loaded: {}", name, ok.error().Message()));
    return;
  }
  if (kind != 0) keepFolder(m, kind, path);
  noteRecentFile(m, path);
  m.notice(fmt::format("The disk {} is in the drive", name));
}

// Rows hold raw pointers to their marks, which live in the bar or the display, so the marks are
// members and not locals. Tests and dispatch pick rows by position; a row that cannot be used is
// disabled, not left out, which keeps the later positions the same.
menuSpec appMenuBar::viewSpec(Tarvo& m) {
  const auto [t, n] = layoutState ? layoutState() : std::pair{0, 1};
  DisplayManager* d = display;
  menuSpec s;
  s.push_back({.label = "Display", .title = true});
  s.push_back({.label = "FPS Counter", .disabled = !d, .checked = d ? &d->showFPS : nullptr, .toggle = true});

  const BorderViewState bv = d ? d->borderView() : BorderViewState{};
  borderMark = bv.shown;
  s.push_back({.label = "Border", .disabled = !bv.canSwitch, .checked = &borderMark, .box = true, .run = [d](Tarvo&) {
                 if (d) d->ToggleBorder();
               }});
  fullscreenMark = d && d->fullscreen;
  // The action reads fullscreen when it runs, so it turns over the state of that moment and not
  // the one from when the row was made.
  s.push_back({.label = "Full Screen", .disabled = !d, .checked = &fullscreenMark, .box = true, .run = [d](Tarvo&) {
                 if (d) d->SetFullscreen(!d->fullscreen);
               }});

  menuEntry shots{.label = "Screenshot", .disabled = !screenshotSpec};
  if (screenshotSpec)
    for (shotMenuEntry& e : screenshotSpec(m))
      shots.sub.push_back({.label = std::move(e.label), .sep = e.sep, .disabled = e.disabled, .run = std::move(e.run)});
  if (shots.sub.empty()) shots.disabled = true;
  s.push_back(std::move(shots));
  s.push_back({.sep = true});

  s.push_back({.label = "Scale", .title = true});
  // This frees the old marks while the previous menu's rows still point at them, so the caller
  // must put the new menu in place before the rows are drawn again.
  displayScaleChecked.clear();
  for (int k = 1; k <= 3; ++k) {
    auto mark = std::make_shared<bool>(m.screen.multiplier == k);
    displayScaleChecked[k] = mark;
    // Scaling applies to layout 0 outside full screen, and to the sizes between the mode's least
    // and the largest that fits: with limits 2 and 3, X 1 is off.
    const bool off = !d || k > d->maxMultiplierThatFits() || k < d->minMultiplierForMode() || t != 0 || d->fullscreen;
    s.push_back(
        {.label = fmt::format("X {}", k), .disabled = off, .checked = mark.get(), .run = [this, d, k](Tarvo& mm) {
           if (d) (void)d->SetScale(k);
           saveSettings(mm);
         }});
  }
  s.push_back({.sep = true});

  s.push_back({.label = "Layout", .title = true});
  for (int i = 0; i < kLayoutCount; ++i) {
    layoutMarks[std::size_t(i)] = i == t;
    // With two machines, a layout that needs three is disabled.
    const int needs = int(layoutNeeds(deckLayout(i)));
    s.push_back({.label = std::string(layoutCaption(deckLayout(i))),
                 .disabled = n < needs,
                 .checked = &layoutMarks[std::size_t(i)],
                 .run = [this, i](Tarvo&) {
                   if (setLayout) setLayout(i);
                 }});
  }
  s.push_back({.label = "Rotate Machines", .disabled = n < 2, .run = [this](Tarvo&) {
                 if (rotateMachines) rotateMachines();
               }});
  return s;
}

// Makes the rows again only when something they depend on has changed. Whatever else viewSpec
// comes to read has to go into the key as well, or its row would go stale.
void appMenuBar::refreshViewItems(Tarvo& m) {
  // The rows follow what viewSpec reads; the FPS counter's mark is read as it is drawn.
  const auto [t, n] = layoutState ? layoutState() : std::pair{0, 1};
  const DisplayManager* d = display;
  const BorderViewState bv = d ? d->borderView() : BorderViewState{};
  const viewMenuKey key{.display = d,
                        .layout = t,
                        .machines = n,
                        .multiplier = m.screen.multiplier,
                        .maxFit = d ? d->maxMultiplierThatFits() : 0,
                        .minMode = d ? d->minMultiplierForMode() : 0,
                        .border = bv.shown,
                        .borderSwitch = bv.canSwitch,
                        .fullscreen = d && d->fullscreen,
                        .shots = bool(screenshotSpec),
                        .shotsOff = screenshotRowsOff ? screenshotRowsOff(m) : 0};
  // Without screenshotRowsOff the screenshot rows cannot be told apart: made every time.
  if (viewFor_ == key && (!screenshotSpec || screenshotRowsOff)) return;
  // The menu, its actions and the widget's items are renewed together, so a pick by position finds
  // the row that was shown.
  viewFor_ = key;
  viewMenu = viewSpec(m);
  actions[kMenuView] = tarvo::actions(viewMenu);
  if (widget) widget->SetItems(kMenuView, items(viewMenu));
}

}  // namespace tarvo
