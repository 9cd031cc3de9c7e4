// The self-check of the window's links.
#include "app/program/wiring.hpp"

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/deck/deck.hpp"
#include "app/input/host_input.hpp"
#include "app/next/devices.hpp"
#include "app/program/frame_loop.hpp"
#include "app/program/overlays.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/tape/gui/tape_deck_ui.hpp"
#include "app/tape/tape.hpp"

namespace tarvo {

namespace {

// Collects the names of the links found unset, each under a prefix.
class gaps {
 public:
  // Keeps a reference to the caller's list, which must outlive this object. Names are appended in
  // the order of the checks.
  explicit gaps(std::vector<std::string>& out) : out_(out) {}
  // Notes name (under prefix) when set is false.
  void need(std::string_view prefix, std::string_view name, bool set) {
    // A missing OpenSnapshot under "front" reads "front: files.OpenSnapshot"; with an empty prefix
    // the name stands alone. The name is copied, so a caller may pass a temporary string.
    if (!set) out_.push_back(prefix.empty() ? std::string(name) : fmt::format("{}: {}", prefix, name));
  }

 private:
  std::vector<std::string>& out_;
};

// What every machine of the window carries: the hooks of the window's
// services and the devices of every model. Without a bar there are no
// information and diagnostics windows: the reports go to the console.
void machineLinks(gaps& g, const std::string& who, Tarvo& m, bool bar) {
  g.need(who, "OnNotice", bool(m.OnNotice));
  if (bar) {
    g.need(who, "OnInfo", bool(m.OnInfo));
    g.need(who, "OnDiagnostics", bool(m.OnDiagnostics));
  }
  g.need(who, "OnNEXRun", bool(m.OnNEXRun));
  // The cast gives null both for an absent companion and for one of another type, and the test
  // below stops there before it reads OnRZX. All these cases are reported under the one name.
  const auto* replay = dynamic_cast<const ReplayCompanion*>(m.rzx.get());
  g.need(who, "the recording's OnRZX", replay != nullptr && bool(replay->OnRZX));
  g.need(who, "the tape player", tapeOf(m) != nullptr);
  g.need(who, "the floppy controller's maker", bool(m.io.makeFDC));
  g.need(who, "the disk image reader", bool(m.io.parseDSK));
  g.need(who, "the Next's devices", NextOf(m) != nullptr);
  g.need(who, "display", m.display != nullptr);
}

// What the front machine's keys and files call.
void frontLinks(gaps& g, const MachineInputState& in) {
  const MachineFiles& f = in.files;
  const HostInputHooks& h = in.hooks;
  // The flags are read once, as the table is built. A hook added to either struct is checked only
  // if it gets a row here.
  const std::pair<std::string_view, bool> links[] = {
      {"files.snapshotPlayHook", bool(f.snapshotPlayHook)},
      {"files.tapeAutoloadHook", bool(f.tapeAutoloadHook)},
      {"files.recentTapeHook", bool(f.recentTapeHook)},
      {"files.OpenSnapshot", bool(f.OpenSnapshot)},
      {"files.OpenMultisnapshot", bool(f.OpenMultisnapshot)},
      {"files.NEXAskReset", bool(f.NEXAskReset)},
      {"keys.handleSaveDisk", bool(h.handleSaveDisk)},
      {"keys.handleInsertBlankDisk", bool(h.handleInsertBlankDisk)},
      {"keys.handleEjectDisk", bool(h.handleEjectDisk)},
      {"keys.handleSaveDiskAs", bool(h.handleSaveDiskAs)},
      {"keys.handleQuickSave", bool(h.handleQuickSave)},
      {"keys.handleQuickLoad", bool(h.handleQuickLoad)},
      {"keys.handleAutoSave", bool(h.handleAutoSave)},
      {"keys.handleJoystickInput", bool(h.handleJoystickInput)},
      {"keys.handleTS2068JoystickInput", bool(h.handleTS2068JoystickInput)},
      {"keys.handleMouseInput", bool(h.handleMouseInput)},
      {"keys.snapshotInfoText", bool(h.snapshotInfoText)},
      {"keys.tapeInfoText", bool(h.tapeInfoText)},
      {"keys.runFullDiagnostics", bool(h.runFullDiagnostics)},
  };
  for (const auto& [name, set] : links) g.need("front", name, set);
}

// Expects a bar that exists; the caller tests for it. The console flag decides whether the two
// debugger links at the end count as missing.
void barLinks(gaps& g, const appMenuBar& b, bool console) {
  const std::pair<std::string_view, bool> links[] = {
      {"openFiles", bool(b.openFiles)},
      {"quit", bool(b.quit)},
      {"loadDropped", bool(b.loadDropped)},
      {"quickSave", bool(b.quickSave)},
      {"quickLoad", bool(b.quickLoad)},
      {"timestampedSave", bool(b.timestampedSave)},
      {"host.input", bool(b.host.input)},
      {"host.screen", bool(b.host.screen)},
      {"host.frameTime", bool(b.host.frameTime)},
      {"host.windowReady", bool(b.host.windowReady)},
      {"host.setMouseCursor", bool(b.host.setMouseCursor)},
      {"host.time", bool(b.host.time)},
      {"host.setClipboard", bool(b.host.setClipboard)},
      {"popupShadow", bool(b.popupShadow)},
      {"openLink", bool(b.openLink)},
      {"openURL", bool(b.openURL)},
      {"openManualDoc", bool(b.openManualDoc)},
      {"openManual", bool(b.openManual)},
      {"dzrpServing", bool(b.dzrpServing)},
      {"toggleDZRP", bool(b.toggleDZRP)},
      {"launchConfig", bool(b.launchConfig)},
      {"bootCardOf", bool(b.bootCardOf)},
      {"nextServices", b.nextServices != nullptr},
      {"startMachine", bool(b.startMachine)},
      {"stopMachine", bool(b.stopMachine)},
      {"machineNumber", bool(b.machineNumber)},
      {"machineAt", bool(b.machineAt)},
      {"cardUseOf", bool(b.cardUseOf)},
      {"diskUse", bool(b.diskUse)},
      {"layoutState", bool(b.layoutState)},
      {"saveMulti", bool(b.saveMulti)},
      {"loadMulti", bool(b.loadMulti)},
      {"multiCards", bool(b.multiCards)},
      {"frontMachine", bool(b.frontMachine)},
      {"afterFrame", bool(b.afterFrame)},
      {"setLayout", bool(b.setLayout)},
      {"rotateMachines", bool(b.rotateMachines)},
      {"pickMachineModel", bool(b.pickMachineModel)},
      {"screenshotSpec", bool(b.screenshotSpec)},
      {"screenshotRowsOff", bool(b.screenshotRowsOff)},
      {"display", b.display != nullptr},
      {"renderer", b.renderer != nullptr},
  };
  // The prefix is left empty and the dotted name built here, so an entry reads "bar.quit" and not
  // "bar: quit".
  for (const auto& [name, set] : links) g.need("", fmt::format("bar.{}", name), set);
  // Without a console, openDebugger and toggleWatches may stay unset and are not reported.
  if (!console) return;
  g.need("", "bar.openDebugger", bool(b.openDebugger));
  g.need("", "bar.toggleWatches", bool(b.toggleWatches));
}

// Looks at the deck's own links and those of its devices. The machines standing in it are checked
// one by one through machineLinks.
void deckLinks(gaps& g, const machineDeck& d) {
  const std::pair<std::string_view, bool> links[] = {
      {"make", bool(d.make)},
      {"dm", d.dm != nullptr},
      {"dev", d.dev != nullptr},
      {"window", d.window != nullptr},
      {"dockOn", bool(d.dockOn)},
      {"multiOn", bool(d.multiOn)},
      {"stopAnimation", bool(d.stopAnimation)},
      {"held", bool(d.held)},
      {"retype", bool(d.retype)},
      {"cardDirs", bool(d.cardDirs)},
      {"mountCards", bool(d.mountCards)},
      {"askCards", bool(d.askCards)},
      {"opened", bool(d.opened)},
      {"onMachineGone", bool(d.onMachineGone)},
      {"onMachineAdded", bool(d.onMachineAdded)},
      {"handCursor", bool(d.handCursor)},
      {"devices.fdcTick", bool(d.devices.fdcTick)},
      {"devices.disk", bool(d.devices.disk)},
      {"devices.saveDisk", bool(d.devices.saveDisk)},
      {"devices.keepDisk", bool(d.devices.keepDisk)},
      {"devices.cards", bool(d.devices.cards)},
      {"devices.detachNextBootChain", bool(d.devices.detachNextBootChain)},
  };
  for (const auto& [name, set] : links) g.need("", fmt::format("deck.{}", name), set);
}

// What a drop and the drop choice's answer work with: the machine and the
// toast always, the bar and its dialog with a bar, the drawer of the loop,
// the console's symbol files with a console.
void dropLinks(gaps& g, const dropTarget& d, const FrameLoopParts& p, bool bar) {
  g.need("", "drop.current", bool(d.current));
  g.need("", "drop.say", bool(d.say));
  g.need("", "drop.atIdlePrompt", bool(d.atIdlePrompt));
  g.need("", "drop.hasSlot2Card", bool(d.hasSlot2Card));
  // Set is not enough: it must be the very drawer the loop uses. Two null pointers pass here,
  // since loopLinks already reports a null drawer as "loop.drawer".
  g.need("", "drop.drawer", d.drawer == p.drawer);
  if (p.console) g.need("", "drop.takeFile", bool(d.takeFile));
  if (!bar) return;
  g.need("", "drop.bar", d.bar != nullptr);
  // The null test matters, because a missing dialog on both sides would otherwise compare equal
  // and pass.
  g.need("", "drop.dialog", d.dialog != nullptr && d.dialog == p.dialog);
}

// Each part held by pointer is tested before its members are read. A null part is reported under
// its own name, such as "loop.drop", and its members are skipped.
void loopLinks(gaps& g, const FrameLoopParts& p, bool bar) {
  g.need("", "loop.dropped", bool(p.dropped));
  g.need("", "loop.held", bool(p.held));
  g.need("", "loop.scripts", p.scripts != nullptr);
  g.need("", "loop.play", p.play != nullptr);
  g.need("", "loop.drawer", p.drawer != nullptr);
  g.need("", "loop.manuals", p.manuals != nullptr);
  g.need("", "loop.tapeDeck", bool(p.tapeDeck));
  g.need("", "loop.drop", p.drop != nullptr);
  if (p.drop) dropLinks(g, *p.drop, p, bar);
  g.need("", "loop.tapeDeckView", p.tapeDeckView != nullptr);
  if (p.tapeDeckView) {
    g.need("", "tapeDeck.device", p.tapeDeckView->device != nullptr);
    // The hand cursor is wanted only with a bar, while the device is needed in either case.
    if (bar) g.need("", "tapeDeck.handCursor", bool(p.tapeDeckView->handCursor));
  }
  // Without a deck the drawer needs no front link, so the check passes at once.
  if (p.drawer) g.need("", "drawer.front", !p.deck || bool(p.drawer->front));
  if (p.drawer && bar) g.need("", "drawer.display", p.drawer->display != nullptr);
  // The console's links to the front machine are expected only when there is a deck to have one in
  // front.
  if (p.console && p.deck) {
    g.need("", "console.front", bool(p.consoleHost.front));
    g.need("", "console.frontCaption", bool(p.consoleHost.frontCaption));
    g.need("", "console.hideDock", bool(p.consoleHost.hideDock));
  }
  // The rest belongs to a window with a bar. Without one, a null deck, dialog or hooks is no gap.
  if (!bar) return;
  g.need("", "loop.deck", p.deck != nullptr);
  g.need("", "loop.dialog", p.dialog != nullptr);
  g.need("", "loop.answer", bool(p.answer));
  g.need("", "loop.later", p.later != nullptr);
  if (p.play) g.need("", "play.handCursor", bool(p.play->button.handCursor));
  // The return keeps the null pointer from being read below. It also ends the whole function, so a
  // check that does not depend on the hooks has to go above this point.
  if (!p.hooks) {
    g.need("", "loop.hooks", false);
    return;
  }
  const machineHooks& h = *p.hooks;
  g.need("", "hooks.openSnapshot", bool(h.openSnapshot));
  g.need("", "hooks.openMultisnapshot", bool(h.openMultisnapshot));
  g.need("", "hooks.diagnostics", bool(h.diagnostics));
  g.need("", "hooks.info", bool(h.info));
  g.need("", "hooks.askReset", bool(h.askReset));
  g.need("", "hooks.toast", bool(h.toast));
}

}  // namespace

// Gives the names of the links found unset, in the order checked, and an empty list when there are
// none. It only tests whether links are set and calls none of them. The deck, the bar and the loop
// are optional: an absent one is skipped here, and a missing bar also relaxes what the machines
// and the loop must carry.
std::vector<std::string> unsetLinks(const TurnView& v) {
  std::vector<std::string> out;
  gaps g(out);
  // Without a front machine the list holds this one entry. The return is needed because the branch
  // without a deck reads through the pointer.
  if (!v.front) {
    g.need("", "the front machine", false);
    return out;
  }
  if (v.deck) {
    for (std::size_t i = 0; i < v.deck->machines.size(); i++) {
      const deckMachine& rec = *v.deck->machines[i];
      // Numbered from 1, so an unset OnNotice on a 48k at index 0 reads "machine 1 (48k):
      // OnNotice".
      machineLinks(g, fmt::format("machine {} ({})", i + 1, rec.model), *rec.zx, v.bar != nullptr);
    }
    // The idle machine is checked only while the deck's list is empty.
    if (v.deck->machines.empty() && v.deck->idle) machineLinks(g, "the idle machine", *v.deck->idle, v.bar != nullptr);
    deckLinks(g, *v.deck);
  } else {
    machineLinks(g, "the machine", *v.front, v.bar != nullptr);
  }
  // The input must exist and be wired to the machine now in front. If the front changes and wired
  // still points to the former machine, this is reported even though each hook is set.
  g.need("", "the front machine's input", v.input != nullptr && v.wired == v.front);
  if (v.input) frontLinks(g, *v.input);
  if (v.bar) barLinks(g, *v.bar, v.console != nullptr);
  // loopLinks goes by the console in the loop's own parts, while barLinks was given the view's.
  if (v.loop) loopLinks(g, *v.loop, v.bar != nullptr);
  return out;
}

}  // namespace tarvo
