// The walk: on each class of machine, the whole program as tarvo starts it
// (deck, factory, menu bar, the Next's services, the remote-debug service
// at hand, sound off) in a real window, driven only by input: every hot key
// of the README and the start-up banner, every row of every menu, the dock,
// and machines stopped, revived, switched and closed between them. After
// every action the frame loop must still turn; a crash, a sanitizer's
// report, a freeze or a non-zero exit fails the walk and names the action.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bar/export_ask.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/prefs_window.hpp"
#include "app/debugger/gui/hud.hpp"
#include "app/deck/deck.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "app/next/devices.hpp"
#include "app/program/exported.hpp"
#include "app/remote/dzrp_client_testing.hpp"
#include "assets/roms/romset.hpp"
#include "kovui/text_modal.hpp"
#include "pkg/dzrp/registers.hpp"
#include "tests/walk/walker.hpp"
#include "tests/xserver.hpp"

namespace tarvo::walk {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

// ---- what every walk does ----

struct HotKey {
  const char* name;
  SDL_Keycode key;
  std::vector<SDL_Keycode> mods;
};

// The hot keys of the README and of the start-up banner, in an order that
// leaves the machine as it found it (a toggle is pressed twice).
const std::vector<HotKey> kHotKeys = {
    {"F1 (reset)", SDLK_F1, {}},
    {"F2 (pause)", SDLK_F2, {}},
    {"F2 (resume)", SDLK_F2, {}},
    {"F3 (diagnostics)", SDLK_F3, {}},
    {"F12 (snapshot information)", SDLK_F12, {}},
    {"Shift+F12 (diagnostics)", SDLK_F12, {SDLK_LSHIFT}},
    {"Page Down (smaller)", SDLK_PAGEDOWN, {}},
    {"Page Up (larger)", SDLK_PAGEUP, {}},
    {"Alt+F (frame rate)", SDLK_f, {SDLK_LALT}},
    {"Alt+F (frame rate off)", SDLK_f, {SDLK_LALT}},
    {"Alt+B (border)", SDLK_b, {SDLK_LALT}},
    {"Alt+B (border back)", SDLK_b, {SDLK_LALT}},
    {"F11 (full screen)", SDLK_F11, {}},
    {"F11 (window)", SDLK_F11, {}},
    {"Alt+Enter (full screen)", SDLK_RETURN, {SDLK_LALT}},
    {"Alt+Enter (window)", SDLK_RETURN, {SDLK_LALT}},
    {"F9 (quick save)", SDLK_F9, {}},
    {"F10 (quick load)", SDLK_F10, {}},
    {"Shift+F11 (timestamped snapshot)", SDLK_F11, {SDLK_LSHIFT}},
    {"Alt+T (tape mode)", SDLK_t, {SDLK_LALT}},
    {"Alt+P (tape play)", SDLK_p, {SDLK_LALT}},
    {"Alt+R (tape rewind)", SDLK_r, {SDLK_LALT}},
    {"Alt+I (tape information)", SDLK_i, {SDLK_LALT}},
    {"F4 (save disk)", SDLK_F4, {}},
    {"F5 (blank disk)", SDLK_F5, {}},
    {"F7 (how to load a disk)", SDLK_F7, {}},
    {"F8 (save disk as)", SDLK_F8, {}},
    {"F6 (eject disk)", SDLK_F6, {}},
    {"Alt+D (debugger console)", SDLK_d, {SDLK_LALT}},
    {"Alt+W (Watches window)", SDLK_w, {SDLK_LALT}},
    {"Alt+M (dock)", SDLK_m, {SDLK_LALT}},
    {"Shift+F1 (demonstration menu)", SDLK_F1, {SDLK_LSHIFT}},
    {"Shift+F2 (demonstration notification)", SDLK_F2, {SDLK_LSHIFT}},
    {"Shift+F3 (demonstration file chooser)", SDLK_F3, {SDLK_LSHIFT}},
    {"Alt+1 (machine 1)", SDLK_1, {SDLK_LALT}},
    {"Alt+2 (machine 2)", SDLK_2, {SDLK_LALT}},
    {"Alt+3 (machine 3)", SDLK_3, {SDLK_LALT}},
    {"Alt+1 (machine 1 again)", SDLK_1, {SDLK_LALT}},
};

void hotKeys(Walker& w) {
  for (const HotKey& k : kHotKeys) {
    w.step(k.name);
    w.key(k.key, k.mods);
    w.turns(5);
    w.closeAll();
  }
}

// The console's key tapped quickly, as a tool typing for the user does (Alt
// let go within the same turn, the key's text with it or a turn later):
// Alt+D opens the console and closes it again, and types nothing into its line.
void consoleKeyTapped(Walker& w) {
  const auto open = [](const TurnView& v) { return v.console && v.console->Active(); };
  w.step("Alt+D tapped (console opens)");
  w.tap(SDLK_d, {SDLK_LALT}, "d");
  w.until("the console to open", open);
  w.step("Alt+D tapped (console closes)");
  w.tap(SDLK_d, {SDLK_LALT}, "d");
  w.until("the console to close", [&open](const TurnView& v) { return !open(v); });
  w.check(w.onWindow([](const TurnView& v) { return v.console->input.empty(); }),
          "Alt+D typed into the console's line");
  // Its character a turn after the keys, as the X input method hands it over.
  w.step("Alt+D tapped, its character a turn late (console opens)");
  w.tap(SDLK_d, {SDLK_LALT}, "d", true);
  w.until("the console to open", open);
  w.check(w.onWindow([](const TurnView& v) { return v.console->input.empty(); }),
          "a late character of Alt+D was typed into the console's line");
  w.step("Alt+D tapped, its character a turn late (console closes)");
  w.tap(SDLK_d, {SDLK_LALT}, "d", true);
  w.until("the console to close", [&open](const TurnView& v) { return !open(v); });
}

// Rows the walk of the menus leaves to the scripts: the ones that end the
// run, stop the machine, switch its model or only make sense in a pair.
bool leftToScripts(const std::string& menu, const std::string& row) {
  if (menu == "File" && row == "Quit") return true;
  if (menu == "Machine") return true;
  if (menu == "Help and Tools" && row == "Developer") return true;
  return false;
}

// The rows that switch something the window shows, picked twice so that
// the walk goes on in the same window.
const std::set<std::string> kTwice = {"FPS Counter", "Border", "Full Screen"};

// The rows of the View menu that tile the machines.
bool layoutRow(const std::string& menu, const std::string& row) {
  if (menu != "View") return false;
  if (row == "Rotate Machines") return true;
  for (int i = 0; i < kLayoutCount; ++i)
    if (layoutCaption(deckLayout(i)) == row) return true;
  return false;
}

// The window holds the size the display gives it: the animation is over, the
// window has taken that size, and a few turns later (a tiled window snaps
// again when the window system reports its new size) it still has.
std::pair<int, int> windowSettles(Walker& w) {
  const auto settled = [](const TurnView& v) {
    const DisplayManager* d = v.bar->display;
    return !d->isAnimating &&
           (d->fullscreen || (v.window->Width() == d->targetWidth && v.window->Height() == d->targetHeight));
  };
  for (;;) {
    w.until("the window to settle", settled);
    const std::pair<int, int> was = w.size();
    w.turns(3);
    if (w.onWindow(settled) && w.size() == was) return was;
  }
}

// Whether the user can reach the View menu's label: the bar hides the labels
// that do not fit the window's width.
bool viewLabelShown(Walker& w) {
  w.revealBar();
  return w.onWindow([](const TurnView& v) {
    const kovui::MenuBar& mb = *v.bar->widget;
    for (int i = 0; i < mb.LabelCount() && std::size_t(i) < mb.labelRects.size(); ++i)
      if (mb.LabelFor(i) == "View") return mb.labelRects[std::size_t(i)].X < v.bar->hiddenLabelsFrom(v.window->Width());
    return false;
  });
}

// After a layout row: the window settles on the screen. A layout of many
// machines can leave it narrower than the View label (five machines stacked
// on a 1280x1024 screen: 256x1024); the help button's menu then offers the
// View menu, whose One Machine brings the window back.
void afterLayout(Walker& w, const std::string& where, const std::string& row) {
  w.step(fmt::format("{}: the window after View > {}", where, row));
  const auto [W, H] = windowSettles(w);
  const auto [mw, mh] = w.onWindow([](const TurnView& v) {
    return std::pair{v.window->MonitorWidth(), v.window->MonitorHeight()};
  });
  w.check(W <= mw && H <= mh,
          fmt::format("after View > {} the {}x{} window runs off the {}x{} screen", row, W, H, mw, mh));
  if (viewLabelShown(w)) return;
  w.step(fmt::format("{}: Help and Tools > View, the {}x{} window hiding the View label", where, W, H));
  w.closeAll();
  w.pick({"Help and Tools", "View"});
  w.step(fmt::format("{}: View > One Machine, the View menu below the help button", where));
  w.pick({"View", "One Machine"});
  w.closeAll();
  windowSettles(w);
  w.check(viewLabelShown(w), "View > One Machine left the View label hidden");
}

// Every row of every menu, by name, each followed by closing what it opened;
// rows named in skip ("Menu > Row") are left out.
void everyRow(Walker& w, const std::string& where, const std::set<std::string>& skip = {}) {
  // TARVO_WALK_MENU=<label> walks that menu alone (when looking into a failure).
  const char* only = std::getenv("TARVO_WALK_MENU");
  for (const std::string& menu : w.menus()) {
    if (only && menu != only) continue;
    std::vector<Row> rows = w.openMenu(menu);
    w.closeAll();
    for (const Row& row : rows) {
      if (!row.enabled || leftToScripts(menu, row.label) || skip.contains(menu + " > " + row.label)) continue;
      if (row.hasSub) {
        std::vector<Row> subs = w.openSubmenu(menu, row.label);
        w.closeAll();
        for (const Row& sub : subs) {
          if (!sub.enabled) continue;
          const std::vector<std::string> path{menu, row.label, sub.label};
          w.step(fmt::format("{}: {} > {} > {}", where, menu, row.label, sub.label));
          // A row can be gone or off by now (the menu follows the machine).
          if (w.tryPick(path)) w.closeAll();
        }
        continue;
      }
      const std::vector<std::string> path{menu, row.label};
      for (int n = 0; n < (kTwice.contains(row.label) ? 2 : 1); ++n) {
        w.step(fmt::format("{}: {} > {}", where, menu, row.label));
        if (!w.tryPick(path)) break;
        w.closeAll();
        if (layoutRow(menu, row.label)) afterLayout(w, where, row.label);
      }
      // A smaller zoom hides labels of the bar: Page Up brings the window back.
      if (menu == "View" && row.label.starts_with("X ")) {
        w.step(fmt::format("{}: Page Up after View > {}", where, row.label));
        for (int n = 0; n < 4 && w.size().first < 900; ++n) w.key(SDLK_PAGEUP);
        w.closeAll();
      }
    }
    // The layouts leave the window narrow, where the bar hides its last
    // labels: one machine again, at the usual size.
    if (menu == "View") {
      w.step(fmt::format("{}: View > One Machine (back)", where));
      if (w.tryPick({"View", "One Machine"})) w.closeAll();
      for (int n = 0; n < 4 && w.size().first < 900; ++n) w.key(SDLK_PAGEUP);
    }
  }
}

// The Machine menu's head.
void machineHead(Walker& w) {
  for (const char* row : {"Reset", "Pause", "Play"}) {
    w.step(fmt::format("Machine > {}", row));
    w.pick({"Machine", row});
    w.turns(5);
    w.closeAll();
  }
}

bool stoppedFront(const TurnView& v) { return v.front->stopped && v.deck && v.deck->machines.empty(); }
bool runningFront(const TurnView& v) { return !v.front->stopped && !v.front->paused; }
int machineCount(const TurnView& v) { return v.deck ? int(v.deck->machines.size()) : 1; }

// Machine > Stop, then what a stopped machine answers: F10 and Snapshot >
// Quick Load revive it from the quick save, Machine > Play starts it again.
void stopAndRevive(Walker& w) {
  w.step("F9 (a quick save to come back to)");
  w.key(SDLK_F9);
  w.turns(3);
  // Every machine stops, one Machine > Stop each, the last one left idle.
  const auto stop = [&w](const char* why) {
    for (int n = w.onWindow(machineCount); n > 0; --n) {
      w.step(fmt::format("Machine > Stop ({}, {} running)", why, n));
      w.pick({"Machine", "Stop"});
      w.until("the machine to stop", [n](const TurnView& v) {
        return (n == 1 ? stoppedFront(v) : machineCount(v) == n - 1) && !v.deck->stomp;
      });
      w.closeAll();
    }
  };
  stop("then F10");
  w.step("F10 on the stopped machine");
  w.key(SDLK_F10);
  w.until("the quick save to revive the machine", [](const TurnView& v) { return !v.front->stopped; });
  w.closeAll();

  stop("then Snapshot > Quick Load");
  w.step("Snapshot > Quick Load on the stopped machine");
  w.pick({"Snapshot", "Quick Load"});
  w.until("the quick save to revive the machine", [](const TurnView& v) { return !v.front->stopped; });
  w.closeAll();

  stop("then the menus of a stopped machine");
  everyRow(w, "stopped");
  w.step("Machine > Play on the stopped machine");
  w.pick({"Machine", "Play"});
  w.until("Play to start a machine", runningFront);
  w.closeAll();
}

// The dock: Alt+M, the New tile adds a machine, a click brings one to the
// front, Delete stops the one selected.
void dock(Walker& w) {
  const auto shown = [](const TurnView& v) { return v.deck && v.deck->state == 2 && !v.deck->flying; };
  const auto tile = [&w](int i) {
    return w.onWindow([i](const TurnView& v) {
      const dockGeometry g = v.deck->layout(v.window->Width(), v.window->Height(), v.bar->renderer->LineHeight(1));
      const gfx::RectF& r = g.tiles.at(std::size_t(i < 0 ? int(g.tiles.size()) - 1 : i));
      return std::pair{int(r.x + r.w / 2), int(r.y + r.h / 2)};
    });
  };
  const int before = w.onWindow(machineCount);
  w.step("Alt+M (the dock)");
  w.key(SDLK_m, {SDLK_LALT});
  w.until("the dock", shown);
  w.step("the dock's New tile");
  auto [nx, ny] = tile(-1);
  w.click(nx, ny);
  w.until("a machine added", [before](const TurnView& v) { return machineCount(v) == before + 1; });
  w.closeAll();
  w.step("Alt+M, a click on machine 1");
  w.key(SDLK_m, {SDLK_LALT});
  w.until("the dock", shown);
  auto [x1, y1] = tile(0);
  w.click(x1, y1);
  w.until("machine 1 in front", [](const TurnView& v) { return v.deck->front == 0 && !v.deck->flying; });
  w.closeAll();
  w.step("Alt+M, Delete on the last machine (stop)");
  w.key(SDLK_m, {SDLK_LALT});
  w.until("the dock", shown);
  auto [lx, ly] = tile(before);
  w.moveTo(lx, ly);
  w.key(SDLK_DELETE);
  w.until("the machine to close", [before](const TurnView& v) { return machineCount(v) == before && !v.deck->stomp; });
  w.closeAll();
}

// The remote-debug service from the menu serves the machines running now:
// one port each, and each port lists them.
//
// The walks that start the server let the system pick its ports: walks run
// side by side, and two servers on the default ports would fail one another.
constexpr const char* kAnyDZRPPort = "-dzrp-port=0";

void dezogFromMenu(Walker& w) {
  w.step("Help and Tools > Developer > Start DeZog server");
  w.pick({"Help and Tools", "Developer", "Start DeZog server"});
  w.turns(5);
  w.closeAll();
  const auto [ports, running] = w.onWindow([](const TurnView& v) {
    return std::pair{v.bar->launchConfig ? v.bar->launchConfig().ports : std::vector<int>{}, machineCount(v)};
  });
  w.check(int(ports.size()) == running,
          fmt::format("the server opened {} ports for {} running machines", ports.size(), running));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    w.step(fmt::format("a debugger asks port {} (machine {}) for the machines", ports[i], i + 1));
    tarvo::test::DzrpClient c(ports[i], 60);
    w.check(c.connected(), fmt::format("nothing answers on port {}", ports[i]));
    auto got = c.ask(1, dzrp::CMD_GET_MACHINES, std::vector<u8>{});
    w.check(got.has_value() && got->size() >= 2, "no answer to GET_MACHINES");
    w.check((*got)[1] == running, fmt::format("GET_MACHINES lists {} machines, {} run", (*got)[1], running));
    w.turns(2);
  }
  w.step("Help and Tools > Developer > Stop DeZog server");
  w.pick({"Help and Tools", "Developer", "Stop DeZog server"});
  w.turns(5);
  w.closeAll();
}

// Every row of the Developer submenu but the server's (dezogFromMenu).
void developerRows(Walker& w) {
  std::vector<Row> rows = w.openSubmenu("Help and Tools", "Developer");
  w.closeAll();
  for (const Row& r : rows) {
    if (!r.enabled || r.label.find("DeZog server") != std::string::npos) continue;
    w.step(fmt::format("Help and Tools > Developer > {}", r.label));
    if (w.tryPick({"Help and Tools", "Developer", r.label})) w.closeAll();
  }
}

// The screenshots the View menu saved are in the screenshots folder.
void screenshotsWritten(Walker& w) {
  w.step("the screenshots were written");
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("screenshots", ec)) n += e.is_regular_file() ? 1 : 0;
  w.check(n > 0, "View > Screenshot wrote no file into the screenshots folder");
}

// ---- the menus, the window and the preferences follow the machines ----

std::string frontRecordModel(const TurnView& v) { return v.deck->machines.at(std::size_t(v.deck->front))->model; }

// F3's report names the model.
void diagnosticsName(Walker& w, const std::string& model) {
  w.step("F3 (diagnostics) with the " + model + " in front");
  w.key(SDLK_F3);
  w.until("the diagnostics", [](const TurnView& v) { return v.bar->activeModal != nullptr; });
  const std::string label = modelLabel(model);
  const bool named = w.onWindow([&label](const TurnView& v) {
    for (const std::string& l : v.bar->activeModal->Lines())
      if (l.find("Model") != std::string::npos && l.ends_with(" " + label)) return true;
    return false;
  });
  w.check(named, "the diagnostics do not name the " + label);
  w.closeAll();
}

// File > Export... offers the model in front and writes a program that
// starts as that machine.
void exportFront(Walker& w, const std::string& model) {
  // The running executable is this test (half a gigabyte with the
  // sanitizers), too slow to copy within a turn's limit: a small stand-in
  // takes its place; the machine appended to it is what is checked.
  w.onWindow([](const TurnView& v) {
    v.bar->exporter.ownPath = []() -> Result<std::string> { return std::string("/bin/true"); };
  });
  w.step("File > Export... with the " + model + " in front");
  w.pick({"File", "Export..."});
  w.until("the EXPORT dialog", [](const TurnView& v) { return v.bar->exportAsk != nullptr; });
  const std::string name = w.onWindow([](const TurnView& v) { return v.bar->exportDialog()->name; });
  w.check(name == "spectrum-" + model, "the EXPORT dialog offers " + name);
  w.step("Enter in the EXPORT dialog");
  w.key(SDLK_RETURN);
  w.until(
      "the program to be written", [](const TurnView& v) { return v.bar->exportAsk == nullptr && !v.bar->exporting; },
      120s);
  const std::string file = fs::absolute(name + ".exe").string();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  w.check(f != nullptr, "File > Export... wrote no " + file);
  std::error_code ec;
  const auto found = readProgram(readerOf(f), fs::file_size(file, ec));
  std::fclose(f);
  w.check(found.has_value(), "the exported program carries no machine");
  w.check(found->program.Model == model, "the exported program starts as a " + found->program.Model);
  w.check(!found->program.Snapshot.empty(), "the exported program's machine is empty");
  fs::remove(file, ec);
}

// The Machine menu's tick, the diagnostics, the deck's record of the front
// machine (its dock caption) and File > Export... follow the front machine:
// after Alt+2 and after a switch from the Machine menu.
void modelsFollowTheFront(Walker& w) {
  w.step("Alt+2: the Machine menu ticks the 128K");
  w.key(SDLK_2, {SDLK_LALT});
  w.until("the tick on the 128K",
          [](const TurnView& v) { return v.deck->front == 1 && v.bar->currentModel() == "128k"; });
  diagnosticsName(w, "128k");
  w.step("Machine > ZX Spectrum +2A (machine 2 switched)");
  w.pick({"Machine", "ZX Spectrum +2A"});
  w.until("the +2A in front, ticked and recorded", [](const TurnView& v) {
    return v.deck->front == 1 && frontRecordModel(v) == "plus2a" && v.bar->currentModel() == "plus2a";
  });
  w.closeAll();
  diagnosticsName(w, "plus2a");
  w.step("Alt+1: the tick follows to the 48K");
  w.key(SDLK_1, {SDLK_LALT});
  w.until("the tick on the 48K",
          [](const TurnView& v) { return v.deck->front == 0 && v.bar->currentModel() == "48k"; });
  w.step("Alt+2: back to the +2A");
  w.key(SDLK_2, {SDLK_LALT});
  w.until("the tick on the +2A", [](const TurnView& v) {
    return v.deck->front == 1 && v.bar->currentModel() == "plus2a" && frontRecordModel(v) == "plus2a";
  });
  exportFront(w, "plus2a");
}

// The console's prompt as typed, '?' for a character outside ASCII.
std::string consolePrompt(Walker& w) {
  return w.onWindow([](const TurnView& v) {
    std::string s;
    for (char32_t c : v.console->input) s += c < 128 ? char(c) : '?';
    return s;
  });
}

// Fast typing reaches the console's prompt in the order typed.
void consoleTyping(Walker& w) {
  w.step("Alt+D, then \"info\" typed fast");
  w.key(SDLK_d, {SDLK_LALT});
  w.until("the console", [](const TurnView& v) { return v.console && v.console->Active(); });
  w.typeAtOnce("info");
  const std::string got = consolePrompt(w);
  w.check(got == "info", "the console's prompt holds \"" + got + "\"");
  // Keys and their text read in one frame, the text behind the keys' release.
  w.typeInOneTurn("xy");
  const std::string more = consolePrompt(w);
  w.check(more == "infoxy", "after a burst read in one frame the console's prompt holds \"" + more + "\"");
  w.closeAll();
}

// While the console is open the play button stays away and a drag in it
// opens no mount drawer; with it closed both come back.
void consoleKeepsThePointer(Walker& w) {
  w.step("F2 (pause): the play button shows");
  w.key(SDLK_F2);
  w.until("the play button", [](const TurnView& v) { return v.playShown; });
  w.step("Alt+D over the paused machine");
  w.key(SDLK_d, {SDLK_LALT});
  w.until("the console without the play button", [](const TurnView& v) { return v.console->Active() && !v.playShown; });
  w.turns(20);  // the console slides in
  w.check(!w.onWindow([](const TurnView& v) { return v.playShown; }), "the play button shows over the console");
  const auto [W, H] = w.size();
  const auto drag = [&w, W, H] {
    bool opened = false;
    w.drag(W / 2 - 60, H * 3 / 4, W / 2 + 60, H * 3 / 4 + 20,
           [&w, &opened] { opened = w.onWindow([](const TurnView& v) { return v.drawerOpening; }); });
    return opened;
  };
  w.step("a drag inside the console");
  w.check(!drag(), "a drag inside the console opened the mount drawer");
  w.closeAll();
  w.until("the play button again", [](const TurnView& v) { return v.playShown; });
  w.step("the same drag with the console closed");
  w.check(drag(), "the drag did not open the mount drawer");
  w.turns(10);
  w.closeAll();
  w.step("F2 (resume)");
  w.key(SDLK_F2);
  w.until("the machine to run", runningFront);
}

// Escape with the pointer on a row that opens a submenu closes the submenu,
// then the menu.
void escapeOverASubmenuRow(Walker& w) {
  std::string parent;
  for (const Row& r : w.openMenu("View"))
    if (r.enabled && r.hasSub && parent.empty()) parent = r.label;
  w.check(!parent.empty(), "the View menu has no submenu");
  w.step("View > " + parent + " under the pointer, then Escape twice");
  (void)w.openSubmenu("View", parent);  // the pointer rests on the row
  w.key(SDLK_ESCAPE);
  w.key(SDLK_ESCAPE);
  w.turns(3);
  const std::string open = w.openNow();
  w.check(open.empty(), "the " + open + " stays open");
}

// A window the user resizes keeps its size; the picture takes the largest
// zoom that fits it.
void freeResize(Walker& w) {
  w.step("the window dragged to 1000x800");
  w.resizeTo(1000, 800);
  w.until("the picture at 3x in a 1000x800 window", [](const TurnView& v) {
    return v.window->Width() == 1000 && v.window->Height() == 800 && v.front->screen.multiplier == 3;
  });
  w.turns(40);
  const auto [W, H] = w.size();
  w.check(W == 1000 && H == 800, fmt::format("the window went back to {}x{}", W, H));
}

// A preference row set as the Preferences window sets it (the window's own
// rows, built for the front machine).
void setPreference(Walker& w, const std::string& label, int value) {
  w.step(fmt::format("Preferences: {} set to choice {}", label, value));
  const bool found = w.onWindow([&label, value](const TurnView& v) {
    for (prefSection& s : v.bar->prefSections(*v.front))
      for (prefRow& r : s.rows)
        if (r.label == label) {
          r.set(value);
          return true;
        }
    return false;
  });
  w.check(found, "Preferences have no row " + label);
}

// Preferences take effect at once, for every machine: a snapshot opened
// after "Plays at once" plays; Escape set to quit quits from machine 2.
void preferencesAtOnce(Walker& w) {
  setPreference(w, "A loaded snapshot", 1);
  w.step("F9 (a quick save to open)");
  w.key(SDLK_F9);
  w.turns(5);
  std::string saved;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("snapshots", ec))
    if (e.path().extension() == ".tvs") saved = fs::absolute(e.path()).string();
  w.check(!saved.empty(), "F9 saved no snapshot into the snapshots folder");
  w.step("F2 (pause), then the snapshot opened");
  w.key(SDLK_F2);
  w.until("the machine paused", [](const TurnView& v) { return v.front->paused; });
  w.onWindow([&saved](const TurnView& v) { v.bar->openFiles({saved}); });
  w.until("the opened snapshot to play", runningFront);
  w.closeAll();

  setPreference(w, "Escape", 3);
  w.step("Alt+2, then Escape quits");
  w.key(SDLK_2, {SDLK_LALT});
  w.until("machine 2 in front", [](const TurnView& v) { return v.deck->front == 1; });
  w.quitBy(SDLK_ESCAPE);
}

// ---- the walks ----

class Walk : public testing::Test {
 protected:
  static void SetUpTestSuite() { x = std::make_unique<e2e::XServer>(); }
  static void TearDownTestSuite() { x.reset(); }
  void SetUp() override {
    if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
    if (!x->ready()) GTEST_SKIP() << "Xvfb could not start a virtual display";
  }
  static std::string display() {
    const std::vector<std::string> env = x->env();
    for (const std::string& e : env)
      if (e.starts_with("DISPLAY=")) return e.substr(8);
    return "";
  }
  static void run(const WalkPlan& plan) {
    const WalkResult r = runWalk(display(), plan);
    EXPECT_TRUE(r.ok()) << r.report();
  }
  static std::unique_ptr<e2e::XServer> x;
};
std::unique_ptr<e2e::XServer> Walk::x;

TEST_F(Walk, Spectrum48K) {
  run({.name = "48k", .args = {"-noaudio", "-model=48k", kAnyDZRPPort}, .script = [](Walker& w) {
         hotKeys(w);
         consoleKeyTapped(w);
         machineHead(w);
         everyRow(w, "48K");
         screenshotsWritten(w);
         developerRows(w);
         dezogFromMenu(w);
         stopAndRevive(w);
         dock(w);
         w.quit();
       }});
}

TEST_F(Walk, Spectrum128K) {
  run({.name = "128k", .args = {"-noaudio", "-model=128k"}, .script = [](Walker& w) {
         hotKeys(w);
         machineHead(w);
         everyRow(w, "128K");
         w.quit();
       }});
}

TEST_F(Walk, Plus3WithADisk) {
  run({.name = "plus3",
       .args = {"-noaudio", "-model=plus3", "-disk=walk.dsk"},
       .script =
           [](Walker& w) {
             hotKeys(w);
             machineHead(w);
             everyRow(w, "+3");
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             // A blank formatted +3 disk as a raw image.
             std::ofstream(fs::path(folder) / "walk.dsk", std::ios::binary) << std::string(368640, char(0xE5));
           }});
}

TEST_F(Walk, TS2068) {
  // This walk reaches the menus as the bar slides in at the top edge.
  run({.name = "ts2068",
       .args = {"-noaudio", "-model=ts2068"},
       .script =
           [](Walker& w) {
             hotKeys(w);
             machineHead(w);
             everyRow(w, "TS2068");
             w.quit();
           },
       .fixedBar = false});
}

TEST_F(Walk, NextWithoutBootFiles) {
  run({.name = "next", .args = {"-noaudio", "-model=next"}, .script = [](Walker& w) {
         w.step("the first-start window: Not now");
         w.until(
             "the first-start window", [](const TurnView& v) { return v.bar && v.bar->nextSetup; }, 60s);
         w.key(SDLK_ESCAPE);
         w.closeAll();
         hotKeys(w);
         machineHead(w);
         everyRow(w, "Next");
         w.quit();
       }});
}

TEST_F(Walk, ThreeMachines) {
  run({.name = "multi", .args = {"-noaudio", "-multi=48k,128k,plus3", kAnyDZRPPort}, .script = [](Walker& w) {
         hotKeys(w);
         w.step("Alt+2 (the 128K in front)");
         w.key(SDLK_2, {SDLK_LALT});
         w.until("machine 2 in front", [](const TurnView& v) { return v.deck->front == 1; });
         machineHead(w);
         everyRow(w, "three machines");
         modelsFollowTheFront(w);
         w.step("Alt+2, Machine > Stop (machine 2)");
         w.key(SDLK_2, {SDLK_LALT});
         const int running = w.onWindow(machineCount);
         w.pick({"Machine", "Stop"});
         w.until("machine 2 to close",
                 [running](const TurnView& v) { return machineCount(v) == running - 1 && !v.deck->stomp; });
         w.closeAll();
         dezogFromMenu(w);
         dock(w);
         dezogFromMenu(w);
         w.quit();
       }});
}

TEST_F(Walk, TheWindowAndThePreferences) {
  run({.name = "follows", .args = {"-noaudio", "-multi=plus3,128k"}, .script = [](Walker& w) {
         consoleTyping(w);
         consoleKeepsThePointer(w);
         escapeOverASubmenuRow(w);
         freeResize(w);
         preferencesAtOnce(w);
       }});
}

// The window opens at the zoom used, not the one asked for: raised to 1,
// brought down to 5, lowered to fit the 1280x1024 screen (the menu bar
// slides in, so it reserves no strip above the picture).
TEST_F(Walk, TheStartZoomIsTheOneUsed) {
  struct Case {
    std::string scale;
    int zoom;
  };
  for (const Case& c : {Case{"0", 1}, Case{"9", 4}, Case{"5", 4}, Case{"2", 2}}) {
    SCOPED_TRACE("-scale=" + c.scale);
    run({.name = "zoom" + c.scale,
         .args = {"-noaudio", "-model=48k", "-scale=" + c.scale},
         .script =
             [c](Walker& w) {
               w.step("the window at the zoom used");
               w.until("the picture at the zoom used", [c](const TurnView& v) {
                 return v.front->screen.multiplier == c.zoom && v.window->Width() == 320 * c.zoom;
               });
               w.turns(20);
               const auto [W, H] = w.size();
               w.check(W == 320 * c.zoom && H <= 1024, fmt::format("the window is {}x{}", W, H));
               w.quit();
             },
         .fixedBar = false});
  }
}

// Preferences' Display zoom at zoom 4, which Page Up reaches past the row's
// X3: the row shows X4, and a click on X1 takes the window to zoom 1, its
// size with it, and settings.json records it.
TEST_F(Walk, PreferencesDisplayZoomX1FromZoomFour) {
  run({.name = "zoom4-x1",
       .args = {"-noaudio", "-model=48k", "-scale=4"},
       .script =
           [](Walker& w) {
             w.until("the window at 4x", [](const TurnView& v) {
               return v.front->screen.multiplier == 4 && !v.bar->display->isAnimating && v.window->Width() == 1280;
             });
             w.step("File > Preferences...");
             w.pick({"File", "Preferences..."});
             w.until("the Preferences window", [](const TurnView& v) { return v.bar->prefs != nullptr; });
             // Where the row's options lie: the window's own layout, for this
             // window's size, through the renderer the bar draws with.
             const auto [ticked, x, y] = w.onWindow([](const TurnView& v) {
               prefsWindow p = newPrefsWindow(v.bar->prefSections(*v.front), "", {});
               p.layout(*v.bar->renderer, v.window->Width(), v.window->Height());
               for (std::size_t s = 0; s < p.sections.size(); ++s)
                 for (std::size_t i = 0; i < p.sections[s].rows.size(); ++i) {
                   const auto& g = p.radios[s][i];
                   if (p.sections[s].rows[i].label != "Display zoom" || !g) continue;
                   const kovui::Rect x1 =
                       g->Layout(p.areas[s][i], p.lineH, kovui::WidthAt(*v.bar->renderer, p.scale)).rects.at(0);
                   const std::string on =
                       g->Selected >= 0 ? g->Options.at(std::size_t(g->Selected)) : std::string("none");
                   return std::tuple{on, x1.X + x1.W / 2, x1.Y + x1.H / 2};
                 }
               return std::tuple{std::string("no row"), 0, 0};
             });
             w.check(ticked == "X4", "the Display zoom row ticks " + ticked);
             w.step("X1 clicked");
             w.click(x, y);
             w.until("the window at 1x", [](const TurnView& v) {
               return v.front->screen.multiplier == 1 && !v.bar->display->isAnimating && v.window->Width() == 320;
             });
             w.turns(10);
             const auto [W, H] = w.size();
             w.check(W == 320 && H == 256, fmt::format("the window is {}x{}", W, H));
             std::ifstream f("settings.json");
             const std::string saved{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
             const std::size_t at = saved.find("\"displayScale\": ");
             w.check(at != std::string::npos && saved.compare(at + 16, 2, "1,") == 0, "settings.json holds " + saved);
             w.closeAll();
             w.quit();
           },
       .fixedBar = false});
}

// A fixed menu bar's strip counts in the fit: -scale=5 on the 1280x1024
// screen opens at 3x with the strip above the picture, all of it on the
// screen; Page Up there says 3x is the most that fits.
TEST_F(Walk, AFixedBarFitsTheScreen) {
  run({.name = "fits", .args = {"-noaudio", "-model=48k", "-scale=5"}, .script = [](Walker& w) {
         w.step("the window at the zoom that fits with the strip");
         w.until("the picture at 3x under the bar's strip", [](const TurnView& v) {
           const DisplayManager* d = v.bar->display;
           return v.front->screen.multiplier == 3 && d->reservedTopHeight > 0 && v.window->Width() == 960 &&
                  v.window->Height() == 768 + d->reservedTopHeight;
         });
         w.turns(20);
         int W = 0, H = 0;
         std::tie(W, H) = w.size();
         w.check(W == 960 && H <= 1024, fmt::format("the window is {}x{}", W, H));
         w.step("Page Up (larger)");
         w.key(SDLK_PAGEUP);
         w.turns(20);
         std::tie(W, H) = w.size();
         const i64 zoom = w.onWindow([](const TurnView& v) { return v.front->screen.multiplier; });
         w.check(zoom == 3 && W == 960 && H <= 1024, fmt::format("at {}x the window is {}x{}", zoom, W, H));
         w.quit();
       }});
}

// A size the user gives the window holds: in the first turns (the window
// opens at its full size, the strip included, and does not move after), and
// after a zoom the window moved to.
TEST_F(Walk, TheUsersSizeHolds) {
  run({.name = "holds", .args = {"-noaudio", "-model=48k"}, .script = [](Walker& w) {
         const auto holds = [&w](int width, int height) {
           w.until(fmt::format("the window at {}x{}", width, height), [width, height](const TurnView& v) {
             return v.window->Width() == width && v.window->Height() == height && !v.bar->display->isAnimating;
           });
           w.turns(60);
           const auto [W, H] = w.size();
           w.check(W == width && H == height, fmt::format("the window went back to {}x{}", W, H));
         };
         w.step("the window dragged to 1000x800 at once");
         w.resizeTo(1000, 800);
         holds(1000, 800);
         w.step("Page Down (smaller) from the dragged window");
         w.key(SDLK_PAGEDOWN);
         w.until("the window at 2x", [](const TurnView& v) {
           const DisplayManager* d = v.bar->display;
           return v.front->screen.multiplier == 2 && !d->isAnimating && v.window->Width() == 640 &&
                  v.window->Height() == 512 + d->reservedTopHeight;
         });
         w.step("the window dragged to 900x700");
         w.resizeTo(900, 700);
         holds(900, 700);
         w.quit();
       }});
}

// File > Open of a file no loader knows, on a machine without a disk drive
// (which would take it onto its disk): the user is told the file's name and
// the kinds of file that open.
TEST_F(Walk, OpeningAFileOfNoKnownKindSaysSo) {
  run({.name = "open-unknown",
       .args = {"-noaudio", "-model=48k"},
       .script =
           [](Walker& w) {
             const std::string path = fs::absolute("notes.txt").string();
             w.step("File > Open...");
             w.pick({"File", "Open..."});
             w.until("the file dialog", [](const TurnView& v) { return v.bar->diskDialog != nullptr; });
             w.step("the path of notes.txt typed, then Enter");
             w.type(path);
             w.key(SDLK_RETURN);
             const std::string want =
                 "notes.txt is not a file this program opens: it opens .tap, .tzx, .sna, .z80, .szx, .tvs, .tms, "
                 ".rzx, .scr, .dsk and .nex files";
             w.until("the notice \"" + want + "\"",
                     [&want](const TurnView& v) { return v.bar->diskDialog == nullptr && v.said == want; });
             w.quit();
           },
       .prepare = [](const std::string& folder) { std::ofstream(fs::path(folder) / "notes.txt") << "a note\n"; }});
}

// The text of the NOTICES window open on the front machine, its lines
// joined again as read.
std::string noticesShown(Walker& w) {
  const auto [title, text] = w.onWindow([](const TurnView& v) {
    std::string all;
    if (v.bar->activeModal)
      for (const std::string& l : v.bar->activeModal->Lines()) all += (all.empty() ? "" : " ") + l;
    return std::pair{v.bar->activeModal ? v.bar->activeModal->Title() : "", all};
  });
  w.check(title == "NOTICES", "the window open is \"" + title + "\"");
  return text;
}

// Files given at start that the machine cannot use are said in the window,
// where they stay once the machine has started: a rom/48.rom of 100 bytes
// (the 48K runs its built-in ROM) and a -disk file for the 48K, which has no
// drive.
TEST_F(Walk, FilesGivenAtStartThatCannotBeUsedAreSaidInTheWindow) {
  run({.name = "unused-at-start",
       .args = {"-noaudio", "-model=48k", "-disk=blank.dsk"},
       .script =
           [](Walker& w) {
             w.step("the start");
             w.until(
                 "the machine started", [](const TurnView& v) { return !v.front->atBoot; }, 120s);
             const std::string text = noticesShown(w);
             for (const std::string said :
                  {"- The ROMs of the 48K could not be loaded (48.rom: ROM image must be 16384 bytes, got 100): its "
                   "built-in ROMs run",
                   "- Disks need a +3 with its drive enabled"})
               w.check(text.find(said) != std::string::npos, "the window says \"" + text + "\"");
             w.closeAll();
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             fs::create_directories(fs::path(folder) / "rom");
             std::ofstream(fs::path(folder) / "rom" / "48.rom", std::ios::binary) << std::string(100, '\xC9');
             std::ofstream(fs::path(folder) / "blank.dsk", std::ios::binary) << std::string(512, '\xE5');
           }});
}

// Types a file's path into File > Open's dialog and waits for the sentence
// the window then shows.
void openFromTheMenu(Walker& w, const std::string& name, const std::string& want) {
  w.step("File > Open... " + name);
  w.pick({"File", "Open..."});
  w.until("the file dialog", [](const TurnView& v) { return v.bar->diskDialog != nullptr; });
  w.type(fs::absolute(name).string());
  w.key(SDLK_RETURN);
  w.until("the notice \"" + want + "\"",
          [&want](const TurnView& v) { return v.bar->diskDialog == nullptr && v.said == want; });
}

// Media the machine refuses are said in the window: given at start (a TZX
// with a block of no known kind, an SZX whose block claims more bytes than
// the file has, a screen and a memory image that are not there), once the
// machine has started, in the NOTICES window; opened from File > Open (an
// empty tape, the TZX, the SZX, a disk for the 48K), each in its sentence.
TEST_F(Walk, RefusedMediaAreSaidInTheWindow) {
  run({.name = "refused-media",
       .args = {"-noaudio", "-model=48k", "-tape=invalid.tzx", "-snapshot=invalid.szx", "-scr=none.scr",
                "-bin=none.bin"},
       .script =
           [](Walker& w) {
             w.step("the start");
             w.until(
                 "the machine started", [](const TurnView& v) { return !v.front->atBoot; }, 120s);
             const std::string text = noticesShown(w);
             const std::string noFile = ": no such file or directory";
             for (const std::string& said :
                  std::vector<std::string>{"- invalid.tzx could not be loaded as a tape: TZX file loaded partially (0 "
                                           "block(s)): unsupported TZX "
                                           "block id 0xFF at offset 10",
                                           "- invalid.szx could not be loaded as a snapshot: decode .szx: szx: block "
                                           "at offset 8 claims size "
                                           "4294901760, past end of file",
                                           "- none.scr could not be loaded as a screen: open none.scr" + noFile,
                                           "- none.bin could not be loaded as a memory image: open none.bin" + noFile})
               w.check(text.find(said) != std::string::npos, "the window says \"" + text + "\"");
             w.closeAll();
             openFromTheMenu(w, "empty.tap", "The tape empty.tap is empty: it holds no blocks to load");
             openFromTheMenu(w, "invalid.tzx", "invalid.tzx could not be loaded as a tape");
             openFromTheMenu(w, "invalid.szx", "invalid.szx could not be loaded as a snapshot");
             openFromTheMenu(w, "blank.dsk", "Disks need a +3 with its drive enabled");
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             const fs::path f(folder);
             std::ofstream(f / "invalid.tzx", std::ios::binary) << std::string("ZXTape!\x1A\x01\x14\xFF", 11);
             // ZXST 1.4 of a 48K, then a CRTR block that claims 0xFFFF0000 bytes.
             std::ofstream(f / "invalid.szx", std::ios::binary) << std::string(
                 "ZXST\x01\x04\x01\x00"
                 "CRTR\x00\x00\xFF\xFF",
                 16);
             std::ofstream(f / "empty.tap", std::ios::binary);
             std::ofstream(f / "blank.dsk", std::ios::binary) << std::string(512, '\xE5');
           }});
}

// A -layout the machines are too few for: one machine fills the window, and
// the user is told so on standard output and in the window.
TEST_F(Walk, ALayoutTheMachinesAreTooFewForIsSaid) {
  static const std::string want =
      "-layout main-right needs at least 3 machines and this run has 2: one machine fills the window";
  const WalkResult r = runWalk(
      display(),
      {.name = "layout-unmet", .args = {"-noaudio", "-multi=2:48k", "-layout=main-right"}, .script = [](Walker& w) {
         w.step("the start");
         w.until("the notice \"" + want + "\"", [](const TurnView& v) { return v.said == want; });
         const auto [tiling, n] = w.onWindow([](const TurnView& v) {
           return std::pair{v.deck->tiling, v.deck->machines.size()};
         });
         w.check(tiling == deckLayout::single && n == 2, fmt::format("layout {} with {} machines", int(tiling), n));
         w.quit();
       }});
  EXPECT_TRUE(r.ok()) << r.report();
  EXPECT_NE(r.out.find("Warning: " + want + "\n"), std::string::npos) << r.out;
}

// Picks a model row of the Machine menu, the row named label under the title.
void pickModelRow(Walker& w, std::string_view title, std::string_view label) {
  const std::vector<Row> rows = w.openMenu("Machine");
  const auto under =
      std::ranges::find_if(rows, [title](const Row& r) { return r.label.find(title) != std::string::npos; });
  w.check(under != rows.end(), fmt::format("the Machine menu has no {} title", title));
  const auto row =
      std::find_if(under, rows.end(), [label](const Row& r) { return r.label.find(label) != std::string::npos; });
  w.check(row != rows.end() && row->enabled, fmt::format("no {} row under {}", label, title));
  w.click(row->rect.X + row->rect.W / 2, row->rect.Y + row->rect.H / 2);
}

// A model the machine cannot become (the TS2068, whose home ROM in the
// custom ROM folder and in the working folder's rom folder is cut short, each
// found before the built-in one) is refused with its reason: running, the Machine menu's tick, the
// deck's record (the label of the machine and of its tile in the dock) keep
// naming the 48K; stopped, nothing starts and the machine stays stopped. A
// Spanish model without its ROMs, picked while stopped, starts and runs its
// counterpart's ROMs, named as the Spanish model.
TEST_F(Walk, ARefusedModelSwitchKeepsTheMachinesName) {
  if (BuiltInROM("rom/128-spanish-0.rom")) GTEST_SKIP() << "the Spanish 128K's ROMs are built in";
  const std::string why = "ts2068-0.rom: TS2068 Home ROM must be 16384 bytes, got 100";
  run({.name = "refused-switch",
       .args = {"-noaudio", "-model=48k"},
       .script =
           [&why](Walker& w) {
             const auto named48K = [](const TurnView& v) {
               return v.bar->currentModel() == "48k" && frontRecordModel(v) == "48k" && !v.front->memory.is128K() &&
                      !v.front->memory.isTS2068();
             };
             w.until("the 48K ticked and recorded", named48K);
             w.step("Machine > Timex > Timex Sinclair 2068 (running)");
             pickModelRow(w, "Timex", "Timex Sinclair 2068");
             const std::string want =
                 "The ROMs of the ts2068 could not be loaded (" + why + "): the machine is as it was";
             w.until("the notice \"" + want + "\"", [&want](const TurnView& v) { return v.said == want; });
             // The deck copies the tick into its record each turn: a few turns
             // on, both still name the 48K.
             w.turns(5);
             w.check(w.onWindow(named48K), "the tick or the deck's record moved off the 48K");
             w.check(w.onWindow([](const TurnView& v) { return modelLabel(frontRecordModel(v)); }) == "48K",
                     "the machine's label is not 48K");
             w.closeAll();

             w.step("Machine > Stop");
             w.pick({"Machine", "Stop"});
             w.until("the machine to stop", [](const TurnView& v) { return stoppedFront(v) && !v.deck->stomp; });
             w.closeAll();
             w.step("Machine > Timex > Timex Sinclair 2068 (stopped)");
             pickModelRow(w, "Timex", "Timex Sinclair 2068");
             const std::string cannot =
                 "The TS2068 cannot start: the ROMs of the ts2068 could not be loaded (" + why + ")";
             w.until("the notice \"" + cannot + "\"", [&cannot](const TurnView& v) { return v.said == cannot; });
             w.turns(5);
             w.check(w.onWindow([](const TurnView& v) { return stoppedFront(v) && v.bar->currentModel() == "48k"; }),
                     "a machine started, or the tick moved, for a model that cannot run");
             w.closeAll();

             w.step("Machine > In Spanish > ZX Spectrum 128k (stopped)");
             pickModelRow(w, "In Spanish", "ZX Spectrum 128k");
             w.until("a Spanish 128K running the 128K's ROMs, ticked and recorded", [](const TurnView& v) {
               return !v.front->stopped && v.deck && v.deck->machines.size() == 1 &&
                      frontRecordModel(v) == "spanish128k" && v.bar->currentModel() == "spanish128k" &&
                      v.front->memory.is128K() && v.front->frameCount > 50;
             });
             w.check(w.onWindow([](const TurnView& v) {
               return v.said.starts_with("Switched to the Spanish 128K, which runs the ROMs of the 128K");
             }),
                     "no notice says which ROMs stand in");
             w.check(w.onWindow([](const TurnView& v) { return modelLabel(frontRecordModel(v)); }) == "128K ES",
                     "the machine's label is not 128K ES");
             w.closeAll();
             w.quit();
           },
       .prepare =
           [](const std::string& folder) {
             for (const char* roms : {"rom", "custom-roms"}) {
               fs::create_directories(fs::path(folder) / roms);
               std::ofstream(fs::path(folder) / roms / "ts2068-0.rom", std::ios::binary) << std::string(100, '\0');
             }
           }});
}

// The TS2068's quick save comes back as a TS2068: F9, then F10 adds a
// machine that the deck records, the dock labels and the Machine menu ticks
// as a TS2068, running the saved memory under the TS2068's frame.
TEST_F(Walk, ATS2068sQuickSaveComesBackAsATS2068) {
  run({.name = "ts2068-quick", .args = {"-noaudio", "-model=ts2068"}, .script = [](Walker& w) {
         w.until("the TS2068 ticked and recorded", [](const TurnView& v) {
           return v.bar->currentModel() == "ts2068" && frontRecordModel(v) == "ts2068" && v.front->memory.isTS2068() &&
                  v.front->frameCount > 50;
         });
         w.onWindow([](const TurnView& v) { v.front->memory.Write(0x8000, 0x68); });
         w.step("F9");
         w.key(SDLK_F9);
         w.until("the quick save", [](const TurnView& v) { return v.said.starts_with("Quick saved to "); });
         w.step("F10");
         w.key(SDLK_F10);
         w.until("a second machine in front", [](const TurnView& v) { return v.deck->machines.size() == 2; });
         w.turns(5);
         w.check(w.onWindow([](const TurnView& v) {
           return v.deck->front == 1 && frontRecordModel(v) == "ts2068" && v.bar->currentModel() == "ts2068" &&
                  v.front->memory.isTS2068() && v.front->memory.Read(0x8000) == 0x68 &&
                  v.front->cyclesPerFrame == kFrameTS2068;
         }),
                 "the quick save did not come back as a TS2068 with its memory");
         w.check(w.onWindow([](const TurnView& v) { return modelLabel(frontRecordModel(v)); }) == "TS2068",
                 "the new machine's label is not TS2068");
         w.closeAll();
         w.quit();
       }});
}

// -scr: the screen shows once the machine has started, and stays; the
// start-up draws its own screens, in its own mode, before (a Next's Timex
// mode comes with its hi-res screen, after the +3 menu is drawn).
// A burst of quick taps, every key pressed and let go between two frames as
// a fast typist or a tool typing for the user does, reaches the machine key
// by key; Alt tapped around M opens the dock and types nothing.
TEST_F(Walk, QuickTapsReachTheMachine) {
  // The 48K's ROM waits for keys in its editor: the error return it sets on
  // the stack (at ERR_SP) is the editor's own (ED-ERROR).
  const auto inEditor = [](Tarvo& m) {
    const u16 sp = u16(m.memory.Read(0x5C3D) | m.memory.Read(0x5C3E) << 8);
    return (m.memory.Read(sp) | m.memory.Read(u16(sp + 1)) << 8) == 0x107F;
  };
  // The 48K's edit line (from E_LINE up to its ENTER).
  const auto editLine = [](Tarvo& m) {
    u16 at = u16(m.memory.Read(0x5C59) | m.memory.Read(0x5C5A) << 8);
    std::string line;
    for (u8 c = m.memory.Read(at); c != 0x0D && line.size() < 64; c = m.memory.Read(++at)) line += char(c);
    return line;
  };
  run({.name = "quick-taps", .args = {"-noaudio", "-model=48k"}, .script = [&](Walker& w) {
         w.step("the 48K waits at its K cursor");
         w.until(
             "the machine started, its editor waiting with an empty line",
             [&](const TurnView& v) {
               return !v.front->atBoot && runningFront(v) && inEditor(*v.front) && editLine(*v.front).empty();
             },
             120s);
         w.step("twelve taps of 1 between two frames");
         std::vector<std::pair<SDL_Keycode, bool>> taps;
         for (int i = 0; i < 12; i++) taps.insert(taps.end(), {{SDLK_1, true}, {SDLK_1, false}});
         w.burst(taps);
         std::string seen;
         w.until("twelve 1s on the edit line", [&](const TurnView& v) {
           const std::string now = editLine(*v.front);
           seen = now;
           return seen.size() >= 12;
         });
         w.check(seen == "111111111111", "the edit line holds \"" + seen + "\", not twelve 1s");
         w.step("Alt pressed and let go around M between two frames");
         w.burst({{SDLK_LALT, true}, {SDLK_m, true}, {SDLK_m, false}, {SDLK_LALT, false}});
         w.until("the dock showing", [](const TurnView& v) { return v.deck->state == 1 || v.deck->state == 2; });
         w.until("the dock shown", [](const TurnView& v) { return v.deck->state == 2; });
         seen = w.onWindow([&](const TurnView& v) { return editLine(*v.front); });
         w.check(seen == "111111111111", "Alt+M typed into the machine: the edit line holds \"" + seen + "\"");
         w.closeAll();
         w.step("a space and a 2 tapped between two frames");
         w.burst({{SDLK_SPACE, true}, {SDLK_SPACE, false}, {SDLK_2, true}, {SDLK_2, false}});
         w.until("two more characters on the edit line", [&](const TurnView& v) {
           seen = editLine(*v.front);
           return seen.size() >= 14;
         });
         w.check(seen == "111111111111 2", "the edit line holds \"" + seen + "\"");
         w.quit();
       }});
}

TEST_F(Walk, TheStartScreenStays) {
  struct Case {
    std::string model, file;
    std::size_t size;
    u8 timexMode;  // on a Next, the mode the screen brings
  };
  const Case cases[] = {
      {"48k", "title.scr", 6912, 0},   {"128k", "title.scr", 6912, 0},   {"plus2a", "title.scr", 6912, 0},
      {"plus3", "title.scr", 6912, 0}, {"ts2068", "title.scr", 6912, 0}, {"next", "title.hires.scr", 12289, 0x2E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<u8> picture(c.size);
    for (std::size_t i = 0; i < picture.size(); i++) picture[i] = u8(i * 7 + i / 251);
    if (c.size > 12288) picture[12288] = 0x28;  // the hi-res colour bits 3-5
    // The screen as the machine holds it: the standard layout at 0x4000, or
    // a Next's two hi-res halves in bank 5.
    const auto shown = [c, picture](Tarvo& m) {
      if (c.timexMode == 0) {
        for (std::size_t i = 0; i < picture.size(); i++)
          if (m.memory.Read(u16(0x4000 + i)) != picture[i]) return false;
        return true;
      }
      const auto first = m.memory.PeekPage(10, 0, 6144), second = m.memory.PeekPage(11, 0, 6144);
      const NextDevices* nx = NextOf(m);
      return first && second && nx && std::equal(first->begin(), first->end(), picture.begin()) &&
             std::equal(second->begin(), second->end(), picture.begin() + 6144) &&
             (nx->nextRegs.regs[0x69] & 0x3F) == c.timexMode;
    };
    const auto timexMode = [](Tarvo& m) {
      const NextDevices* nx = NextOf(m);
      return nx ? nx->nextRegs.regs[0x69] & 0x3F : 0;
    };
    run({.name = "scr-" + c.model,
         .args = {"-noaudio", "-model=" + c.model, "-scr=" + c.file},
         .script =
             [&](Walker& w) {
               w.step("the machine starts, then shows the screen");
               bool modeEarly = false;
               w.until(
                   "the screen of the file, once the machine has started",
                   [&](const TurnView& v) {
                     if (v.front->atBoot) {
                       modeEarly = modeEarly || timexMode(*v.front) != 0;
                       return false;
                     }
                     return shown(*v.front);
                   },
                   120s);
               w.check(!modeEarly, "the screen's Timex mode came on while the machine started up");
               w.turns(50);
               w.check(w.onWindow([&](const TurnView& v) { return shown(*v.front); }), "the screen did not stay");
               w.quit();
             },
         .prepare =
             [&](const std::string& folder) {
               std::ofstream(fs::path(folder) / c.file, std::ios::binary)
                   .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
             }});
  }
}

}  // namespace
}  // namespace tarvo::walk
