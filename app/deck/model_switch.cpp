/*
 * Turns a running machine into another model in place, puts a custom ROM file into one of its
 * banks, and tells in advance whether a model's ROMs load. A switch chooses the ROM folder and
 * probes the files first, then loads them, wipes memory and screen, and resets; an unknown model
 * or a failed probe leaves the machine untouched. The live changes report to the log and the
 * machine's notice, while modelCanRun hands its reason back to the caller.
 */
#include "app/deck/model_switch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/display/display_manager.hpp"
#include "app/machine/input_modes.hpp"
#include "app/typing/boot_watch.hpp"
#include "base/log.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"

namespace tarvo {

namespace {

// Where a model's ROM files are looked for: the custom folder when it holds
// them all, else the "rom" folder (both fall back to the built-in set).
std::string romFolderFor(std::string_view key, std::string_view folder) {
  if (!folder.empty() && modelROMsReadable(key, folder)) return std::string(folder);
  return "rom";
}

}  // namespace

void wipeForNewModel(Tarvo& m, bool wasTS2068) {
  for (MemoryPage16k& bank : m.memory.ram) bank.fill(0);
  // clear() alone keeps the storage allocated; the shrink asks for it to be given back.
  m.memory.nextExtraRAM.clear();
  m.memory.nextExtraRAM.shrink_to_fit();
  // A 128K program may have been showing bank 7; the new model starts on bank 5.
  m.memory.updateScreenBank(5);
  m.screen.bitmap.fill(0);
  m.screen.attributes.fill(0);
  m.io.borderColor = 0;
  m.io.borderHistory.changes.clear();
  if (m.display) {
    m.display->SetBorderChanges({}, m.frameOrigin, m.cyclesPerFrame, m.beamTiming());
    if (auto* dm = dynamic_cast<DisplayManager*>(m.display)) dm->borderColor = 0;
  }
  if (wasTS2068) (void)m.SelectVideoRenderer("");
}

Result<ModelLoad> modelCanRun(std::string_view key, std::string_view folder) {
  if (!findModel(key)) return Failf("there is no model called {}", Quote(key));
  // Uses the same folder choice as switchModelLive, so both judge the same files.
  ModelLoad probe = probeModelROMs(key, romFolderFor(key, folder));
  if (!probe.loaded) return Failf("the ROMs of the {} could not be loaded ({})", key, probe.why);
  return probe;
}

bool switchModelLive(Tarvo& m, std::string_view key, std::string_view folder) {
  // Read now, because after the load the memory answers for the new model.
  const bool wasTS2068 = m.memory.isTS2068();
  if (!findModel(key)) {
    Logf("Menu bar: unknown model {}, not switching", Quote(key));
    m.notice(fmt::format("There is no model called {}: the machine is as it was", Quote(key)));
    return false;
  }
  const std::string from = romFolderFor(key, folder);
  const auto refuse = [&](std::string_view why) {
    Logf("Menu bar: failed to load ROM set for {} ({}), keeping the previous model running", key, why);
    m.notice(fmt::format("The ROMs of the {} could not be loaded ({}): the machine is as it was", key, why));
    return false;
  };
  // Probing first finds missing or bad files while the old model is still whole.
  if (const ModelLoad probe = probeModelROMs(key, from); !probe.loaded) return refuse(probe.why);
  m.io.hasFDC = false;
  Logf("FDC disabled, hasFDC = {}", false);
  const ModelLoad loaded = loadModelROMs(m, key, from);
  // Only a file that changed since the check above ends here.
  if (!loaded.loaded) return refuse(loaded.why);
  // The wipe comes before the reset, so the new ROM starts on zeroed memory.
  wipeForNewModel(m, wasTS2068);
  m.Reset();
  // The start-up that follows is watched as the new model's.
  (void)WatchBootAnew(m, key);
  m.io.joystickMode = int(defaultJoystickModeForModel(key));
  // Only a switch to the Next changes the mouse; going from it to a 48K leaves the Kempston mouse
  // on.
  if (key == "next" && m.io.mouseMode != MouseMode::Kempston) m.io.mouseMode = MouseMode::Kempston;
  Logf("Switched to {}", loaded.label);
  // Running on another model's ROMs still counts as a switch and returns true; the notice then
  // names both models.
  if (loaded.standIn.empty()) {
    m.notice(fmt::format("Switched to the {}", loaded.label));
    return true;
  }
  const std::string standIn = standInText(loaded);
  Logf("{} {}", loaded.label, standIn);
  m.notice(fmt::format("Switched to the {}, which {}", loaded.label, standIn));
  return true;
}

void applyCustomROMLive(Tarvo& m, std::string_view folder, std::string_view file, int bank) {
  // If the file is refused, the method returns before the reset and the running program goes on.
  if (auto ok = m.OverrideROMBank(bank, JoinPath({folder, file})); !ok) {
    Logf("Menu bar: could not apply {} to bank {}: {}", file, bank, ok.error().Message());
    m.notice(fmt::format("{} could not be used as ROM bank {}: {}", file, bank, ok.error().Message()));
    return;
  }
  m.Reset();
  Logf("Loaded {} into ROM bank {}", file, bank);
  m.notice(fmt::format("{} is ROM bank {} now, and the machine is reset", file, bank));
}

}  // namespace tarvo
