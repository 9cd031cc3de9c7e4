// The reports on a machine's keys and in the bar's text window.
#include "app/bar/info_reports.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/input/host_input.hpp"
#include "app/snapshot/debug_snapshot.hpp"

namespace tarvo {

void wireReportHooks(appMenuBar* bar, Tarvo& m, MachineInputState& mi) {
  const std::string dir = mi.files.snapshotsDir;
  mi.hooks.tapeInfoText = [&m] { return tapeInfoText(m); };
  mi.hooks.snapshotInfoText = [&m, dir] { return snapshotInfoText(m, dir); };
  mi.hooks.runFullDiagnostics = [&m] { NewDebugSnapshot(m).RunFullDiagnostics(); };
  if (!bar) {
    // No window of the bar will ever show them: the window's own hooks would
    // take the reports and show nothing.
    m.OnInfo = nullptr;
    m.OnDiagnostics = nullptr;
    return;
  }
  bar->snapshotsDir = dir;
  // The Snapshot menu's file actions go through the front machine's own.
  bar->loadDropped = [&mi](Tarvo& t, const std::string& path) { return loadDroppedFile(t, mi.files, path); };
  const auto key = [&mi](std::function<void()> HostInputHooks::*hook) {
    return [&mi, hook](Tarvo&) {
      if (mi.hooks.*hook) (mi.hooks.*hook)();
    };
  };
  bar->quickSave = key(&HostInputHooks::handleQuickSave);
  bar->quickLoad = key(&HostInputHooks::handleQuickLoad);
  bar->timestampedSave = key(&HostInputHooks::handleAutoSave);
  m.OnInfo = [bar](std::string_view title, std::string_view text) { bar->showInfo(title, text); };
  m.OnDiagnostics = [bar, &m] { bar->showDiagnostics(m); };
}

}  // namespace tarvo
